// A banner, not a dialog: the notes whose newest text is not on disk and why, until a
// save of each succeeds, a folder rename that failed, and the notes another program moved
// or removed that were saved again at their old place. `role="alert"` makes screen
// readers announce it when it appears or changes.
import { noteNameOf } from './restoreVersion';
import { clearRenameFailure, dismissSavedAgain, useSaveNotice } from '../store/saveProblems';

export interface SaveNoticeProps {
  /** Writes the unsaved notes again. */
  onRetry: () => void;
}

export function SaveNotice({ onRetry }: SaveNoticeProps) {
  const { unsaved, renameFailure, savedAgain } = useSaveNotice();
  if (unsaved.length === 0 && renameFailure === null && savedAgain.length === 0) return null;
  return (
    <div className="save-notice" role="alert">
      {unsaved.map((note) => (
        <p key={note.path} className="save-notice-line" title={note.path}>
          &quot;{noteNameOf(note.path)}&quot; is not saved: {note.message}
        </p>
      ))}
      {renameFailure !== null ? (
        <p className="save-notice-line">The folder could not be renamed: {renameFailure}</p>
      ) : null}
      {savedAgain.map((path) => (
        <p key={`again ${path}`} className="save-notice-line" title={path}>
          &quot;{noteNameOf(path)}&quot; was moved or removed outside Penmoor and was saved again
          at its old place.
        </p>
      ))}
      <div className="save-notice-actions">
        {unsaved.length > 0 ? (
          <button type="button" className="save-notice-button" onClick={onRetry}>
            Retry
          </button>
        ) : null}
        {renameFailure !== null || savedAgain.length > 0 ? (
          <button
            type="button"
            className="save-notice-button"
            onClick={() => {
              clearRenameFailure();
              dismissSavedAgain();
            }}
          >
            Dismiss
          </button>
        ) : null}
      </div>
    </div>
  );
}
