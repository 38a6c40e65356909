// Process control granted to the page: only the relaunch.
import { pluginInvoke } from './plugin';

/** Starts the program again with its original arguments; never settles. Flush first. */
export function relaunch(): Promise<void> {
  return pluginInvoke('process', 'restart');
}
