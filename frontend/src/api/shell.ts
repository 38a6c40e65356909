// The shell's services that the page uses besides the back end's commands: native dialogs,
// the clipboard, the system's URL opener, the page's window and application events, the
// settings store file, the updater and the relaunch. The stores and hooks reach the
// platform layer only through this module and `commands`.
export { ask, message, open as openDialog } from '../platform/dialog';
export type { AskOptions, MessageOptions } from '../platform/dialog';
export { writeHtml, writeText } from '../platform/clipboard';
export { openUrl } from '../platform/opener';
export { listen } from '../platform/event';
export type { UnlistenFn } from '../platform/event';
export { getCurrentWindow, CloseRequestedEvent } from '../platform/window';
export { load as loadSettingsFile, Store as SettingsFile } from '../platform/store';
export { check as checkForUpdate } from '../platform/updater';
export { relaunch } from '../platform/process';
