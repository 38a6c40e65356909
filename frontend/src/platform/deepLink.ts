// Deep links (penmoor:// URLs) the application was started or reached with.
import { pluginInvoke } from './plugin';

/** The latest deep-link URLs, or null when there were none. */
export function getCurrent(): Promise<string[] | null> {
  return pluginInvoke('deep-link', 'get_current');
}
