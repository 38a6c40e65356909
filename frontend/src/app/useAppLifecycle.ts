// What the page does for the whole of its life: the start-up, the flushes before the window
// closes, before the application exits and when the window loses the focus, and the
// update check at start and every 6 hours.
import { useEffect, useRef } from 'react';
import { exitApp } from '../api/commands';
import { ask, checkForUpdate, getCurrentWindow, listen, message, relaunch } from '../api/shell';
import type { OpenNote } from '../notes/createOpenNote';
import { loadStoredTheme } from '../settings/displaySettings';
import { installCloseHandler, installExitListener, registerOnce } from './lifecycle';
import { startApp } from './startup';
import { scheduleUpdateChecks } from './updates';

export function useAppLifecycle({ flushForExit, flushOnFocusLoss }: OpenNote): void {
  // Start-up, once: the data folder and its tree, then the stored settings in order; the
  // stored theme meanwhile.
  useEffect(() => {
    let live = true;
    loadStoredTheme();
    void startApp(() => live);
    return () => {
      live = false;
    };
  }, []);

  // Close, exit and focus loss.
  useEffect(() => {
    const win = getCurrentWindow();
    const removeClose = installCloseHandler({
      onCloseRequested: (handler) => win.onCloseRequested(handler),
      close: () => win.close(),
      flush: flushForExit,
    });
    const removeExit = installExitListener({
      listen: (event, handler) => listen(event, handler),
      flush: flushForExit,
      exitApp,
    });
    const removeFocus = registerOnce(() =>
      win.onFocusChanged((focus) => void flushOnFocusLoss(focus.payload)),
    );
    return () => {
      removeClose();
      removeExit();
      removeFocus();
    };
  }, [flushForExit, flushOnFocusLoss]);

  // The update check: once per page load, then every 6 hours while the page is mounted.
  const updatesStarted = useRef(false);
  useEffect(() => {
    const first = !updatesStarted.current;
    updatesStarted.current = true;
    return scheduleUpdateChecks(
      {
        check: checkForUpdate,
        ask: (text, options) => ask(text, options),
        tell: (text, options) => message(text, options),
        flush: flushForExit,
        relaunch,
      },
      first,
    );
  }, [flushForExit]);
}
