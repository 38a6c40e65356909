// The open note's title: one line that grows with its text. Enter commits (it never
// inserts a line break), Escape reverts, leaving the field commits.
import type { KeyboardEvent } from 'react';

export interface TitleFieldProps {
  value: string;
  invalid: boolean;
  message: string | null;
  spellCheck: boolean;
  onChange: (text: string) => void;
  onCommit: () => void;
  onRevert: () => void;
}

export function TitleField({
  value,
  invalid,
  message,
  spellCheck,
  onChange,
  onCommit,
  onRevert,
}: TitleFieldProps) {
  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      onCommit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onRevert();
    }
  }
  return (
    <>
      <textarea
        id="title"
        placeholder="Title"
        autoComplete="off"
        spellCheck={spellCheck}
        rows={1}
        className={invalid ? 'invalid-entry' : undefined}
        value={value}
        autoFocus
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={onCommit}
      />
      {invalid && message !== null ? (
        <p className="invalid-entry invalid-entry-message" role="alert">
          {message}
        </p>
      ) : null}
    </>
  );
}

/** Makes the title field exactly as tall as its wrapped text. */
export function autoResizeTitle(): void {
  const el = document.getElementById('title');
  if (!el) return;
  el.style.height = 'auto';
  el.style.height = `${el.scrollHeight}px`;
}
