// The page as the root element holds it: the same tree for the first frame's markup
// rendered when the page is built (`firstFrame.tsx`) and for the page that takes it over.
import { StrictMode, useEffect } from 'react';
import { App } from './App';

/** Calls `run` once the page has been rendered into the document (or taken it over). */
function WhenShown({ run }: { run?: () => void }) {
  useEffect(() => run?.(), [run]);
  return null;
}

export function page(onShown?: () => void) {
  return (
    <StrictMode>
      <App />
      <WhenShown run={onShown} />
    </StrictMode>
  );
}
