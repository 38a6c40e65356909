// The web view of the page's window.
import { pluginInvoke } from './plugin';

/** Opens the web inspector, or closes it when it is open. */
export function toggleDevtools(): Promise<void> {
  return pluginInvoke('webview', 'internal_toggle_devtools');
}
