// The explorer's icons: drawings of the Feather set on a 24-unit view box, stroked in the
// current colour with round caps and joins.
import { FilePlus, FileText } from 'react-feather';
import { Chevron } from '../settings/Chevron';

/** The new-note drawing; `CLASSNAME` is its class. */
export function FilePlusIcon({ CLASSNAME }: { CLASSNAME?: string }) {
  return <FilePlus className={CLASSNAME} aria-hidden="true" />;
}

export function FileIcon() {
  return <FileText className="featherfile feather-file-text" aria-hidden="true" />;
}

/** A folder's chevron; it morphs between the closed and the open drawing. */
export function FolderChevron({ open }: { open: boolean }) {
  return <Chevron open={open} className="featherfolder feather-chevron" strokeWidth={1.5} />;
}
