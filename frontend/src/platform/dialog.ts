// Native dialogs, modal to the window. Their texts are shown as plain text.
import { pluginInvoke } from './plugin';

export type DialogKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
}

export interface AskOptions extends MessageOptions {
  cancelLabel?: string;
}

export interface DialogFilter {
  name: string;
  /** Without the dot: "penm". */
  extensions: string[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenOptions extends SaveOptions {
  directory?: boolean;
  multiple?: boolean;
}

/** A yes/no question: true for the OK button; closing the dialog answers false. */
export function ask(message: string, options: AskOptions = {}): Promise<boolean> {
  return pluginInvoke('dialog', 'ask', { message, ...options });
}

/** As `ask`, with "Ok" and "Cancel" as the default labels. */
export function confirm(message: string, options: AskOptions = {}): Promise<boolean> {
  return pluginInvoke('dialog', 'confirm', { message, ...options });
}

/** A notice; resolves once dismissed. */
export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return pluginInvoke('dialog', 'message', { message: text, ...options });
}

/** A file or folder picker: the chosen path, the chosen paths with `multiple`, or null. */
export function open(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenOptions & { multiple?: false }): Promise<string | null>;
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return pluginInvoke('dialog', 'open', { ...options });
}

/** A save-as picker: the chosen path, or null when cancelled. */
export function save(options: SaveOptions = {}): Promise<string | null> {
  return pluginInvoke('dialog', 'save', { ...options });
}
