// Calls of the shell's plugins. The shell checks each one against the window's grants
// before the plugin sees it, so a call that is not granted rejects like any other failure.
import { invoke } from './core';

export function pluginInvoke<T = unknown>(
  plugin: string,
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return invoke<T>(`plugin:${plugin}|${command}`, args);
}
