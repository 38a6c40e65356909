import { startTransition } from 'react';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { firstFramePainted, loadLaterParts, nextFramePainted } from './parts/laterParts';
import { watchPointerEntry } from './app/pointerEntry';
import { page } from './page';
import './styles/base.css';

const root = document.getElementById('root');
if (!root) throw new Error('[app] the page has no #root element');

const takingOver = root.firstElementChild !== null;
const pointer = takingOver ? watchPointerEntry() : null;

// Once the page is live and that frame is on the screen, what the first frame does without
// (the editor, drag and drop, the menus and dialogs) loads. The marks tell the page's tests
// and benchmarks how far it is.
let shown = false;
function onShown(): void {
  if (shown) return;
  shown = true;
  pointer?.replay();
  performance.mark('penmoor:page-live');
  void firstFramePainted()
    .then(() => loadLaterParts(nextFramePainted))
    .then(() => performance.mark('penmoor:later-parts'))
    .catch(() => undefined);
}

// The built page holds its first frame's markup, drawn before this script ran: the page
// takes those elements over as they stand. Without it (the development server) the page
// renders itself.
if (takingOver) {
  // As a transition the take-over renders in slices and lets the browser paint between them,
  // instead of holding one frame for the whole page; the markup stands on the screen as
  // drawn meanwhile, and the pointer's entry is replayed once the page is live.
  startTransition(() => {
    hydrateRoot(root, page(onShown), {
      onRecoverableError: (err) => console.error('[app] the first frame was rendered anew:', err),
    });
  });
} else {
  createRoot(root).render(page(onShown));
}
