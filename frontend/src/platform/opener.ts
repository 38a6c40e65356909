// Opens a URL with the system's handler. The shell refuses anything but mailto:, tel:,
// http: and https: URLs.
import { pluginInvoke } from './plugin';

export function openUrl(url: string): Promise<void> {
  return pluginInvoke('opener', 'open_url', { url });
}
