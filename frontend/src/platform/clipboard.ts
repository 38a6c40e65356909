// Writing to the system clipboard; the page is not granted reading it.
import { pluginInvoke } from './plugin';

export function writeText(text: string): Promise<void> {
  return pluginInvoke('clipboard-manager', 'write_text', { text });
}

/** Offers the HTML, and `altText` (else the HTML itself) to programs that take plain text. */
export function writeHtml(html: string, altText?: string): Promise<void> {
  return pluginInvoke('clipboard-manager', 'write_html', { html, altText });
}
