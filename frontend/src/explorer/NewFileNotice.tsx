import { FilePlusIcon } from './icons';

/** Shown in the canvas while no note is open. */
export function NewFileNotice() {
  return (
    <div className="new-file-notice">
      Click the <FilePlusIcon CLASSNAME="new-file-notice-fileplus" /> in the explorer (left) to get
      started!
    </div>
  );
}
