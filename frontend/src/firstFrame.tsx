// The page's first frame as markup: rendered from the page's own components when the page
// is built (`render-first-frame.mjs`) and written into index.html's root element, so that
// the window shows the page's layout as soon as the document and its style sheets are in,
// before any of the page's script has run. The script then hydrates that markup
// (`main.tsx`): it takes the elements over as they stand, so nothing on the screen changes.
import { renderToString } from 'react-dom/server';
import { page } from './page';

/** The root element's markup as a fresh page first renders it, nothing stored. */
export function renderFirstFrame(): string {
  return renderToString(page());
}
