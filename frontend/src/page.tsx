// The page as the root element holds it.
import { StrictMode, useEffect } from 'react';
import { App } from './App';

/** Calls `run` once the page has been rendered into the document. */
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
