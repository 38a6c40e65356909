// The application's identity as configured at build time.
import { pluginInvoke } from './plugin';

export const getVersion = (): Promise<string> => pluginInvoke('app', 'version');
export const getName = (): Promise<string> => pluginInvoke('app', 'name');
export const getIdentifier = (): Promise<string> => pluginInvoke('app', 'identifier');
/** The version of the native shell itself. */
export const getShellVersion = (): Promise<string> => pluginInvoke('app', 'shell_version');
