import { useEffect, useRef, useState } from 'react';
import { invoke, listen } from './platform/core';

export const EXIT_REQUESTED_EVENT = 'app://exit-requested';

// Root component of the page. For now it only shows where the data folder is and hands
// the shell's exit request back as `exit_app`; the window's real content grows here.
export function App() {
  const [baseDir, setBaseDir] = useState<string | null>(null);
  const exitHandled = useRef(false);

  useEffect(() => {
    let mounted = true;
    invoke<string>('get_base_dir_path').then(
      (dir) => {
        if (mounted) setBaseDir(dir);
      },
      (err: unknown) => console.error('[app] setInitialFolder failed:', err),
    );
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let unmounted = false;
    listen(EXIT_REQUESTED_EVENT, () => {
      // The shell repeats the event on every close attempt; exiting once is enough, and
      // the flag is set before anything waits so a repeat during the wait is ignored.
      if (exitHandled.current) return;
      exitHandled.current = true;
      invoke('exit_app').catch((err: unknown) => console.error('[app] exit_app failed:', err));
    }).then(
      (fn) => {
        // Registration answers asynchronously; an unmount that came first removes it now.
        if (unmounted) fn();
        else unlisten = fn;
      },
      (err: unknown) => console.error(`[app] could not listen for ${EXIT_REQUESTED_EVENT}:`, err),
    );
    return () => {
      unmounted = true;
      unlisten?.();
    };
  }, []);

  return (
    <div className="big-container">
      <div className="container">
        <div className="default-background" />
        <div className="canvas">
          <p className="empty-state">
            Data folder: <code id="base-dir">{baseDir ?? ''}</code>
          </p>
        </div>
      </div>
    </div>
  );
}
