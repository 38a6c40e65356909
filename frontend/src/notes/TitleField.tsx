// The open note's title: one line that grows with its text. Enter commits (it never
// inserts a line break), Escape reverts, leaving the field commits. The field sizes itself
// to its wrapped text whenever the text or the theme changes, and when a theme's style
// sheet or a font arrives later.
import { type KeyboardEvent, useLayoutEffect, useRef } from 'react';
import { THEME_LINK_ID } from '../settings/displaySettings';
import { useDisplaySetting } from '../settings/useDisplaySettings';
import { useStore } from '../store/createStore';
import { useNote } from './noteContext';
import type { OpenNoteView } from './createOpenNote';

const viewOf = (view: OpenNoteView) => view;

/** Makes the field exactly as tall as its wrapped text. */
function fitHeight(el: HTMLTextAreaElement): void {
  el.style.height = 'auto';
  el.style.height = `${el.scrollHeight}px`;
}

export function TitleField() {
  const note = useNote();
  const { editingTitle: value, titleInvalid: invalid, titleMessage: message } = useStore(note.view, viewOf);
  const spellCheck = useDisplaySetting('spellCheckOn');
  const theme = useDisplaySetting('activeTheme');
  const field = useRef<HTMLTextAreaElement>(null);

  useLayoutEffect(() => {
    if (field.current) fitHeight(field.current);
  }, [value]);

  // A theme changes the field's font and width; its sheet and fonts arrive after the switch.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    const fit = () => fitHeight(el);
    fit();
    const link = document.getElementById(THEME_LINK_ID);
    link?.addEventListener('load', fit);
    const fonts = document.fonts as FontFaceSet | undefined;
    fonts?.addEventListener?.('loadingdone', fit);
    return () => {
      link?.removeEventListener('load', fit);
      fonts?.removeEventListener?.('loadingdone', fit);
    };
  }, [theme]);

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      commit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      note.revertTitle();
    }
  }
  const commit = () => {
    note.commitTitleField().catch((err: unknown) => console.error('[app] title commit failed', err));
  };
  return (
    <>
      <textarea
        id="title"
        ref={field}
        placeholder="Title"
        autoComplete="off"
        spellCheck={spellCheck}
        rows={1}
        className={invalid ? 'invalid-entry' : undefined}
        value={value}
        autoFocus
        onChange={(event) => note.onTitleChange(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={commit}
      />
      {invalid && message !== null ? (
        <p className="invalid-entry invalid-entry-message" role="alert">
          {message}
        </p>
      ) : null}
    </>
  );
}
