import { useLayoutEffect, useRef } from 'react';
import { useNote } from '../notes/noteContext';
import { closeNewItem, commitNewItem, typeNewItemName, useExplorer } from '../store/explorerStore';
import { FileIcon, FolderChevron } from './icons';
import { scrollToShow } from './rowWindow';
import { useEndsOnce } from './useEndsOnce';

/** The row in which the name of a new folder or note under `parent` is typed; it commits once. */
export function NewItemRow({ parent }: { parent: string }) {
  const isDir = useExplorer((state) => state.newItem?.isDir ?? false);
  const name = useExplorer((state) => state.newItem?.name ?? '');
  const note = useNote();
  const ends = useEndsOnce(() => void commitNewItem(parent, note), closeNewItem);
  const row = useRef<HTMLDivElement>(null);
  // The row shows whole in the tree area, however long the list above it. The lists
  // above measure themselves again as the row arrives, so it is kept in view over the
  // next frames too, until it has stayed whole for two of them.
  useLayoutEffect(() => {
    const el = row.current;
    const area = el?.closest<HTMLElement>('.fileexplorer');
    if (!el || !area) return;
    let frame = 0;
    let settled = 0;
    const show = (left: number) => {
      const top = el.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
      const wanted = scrollToShow(area.scrollTop, area.clientHeight, top, el.offsetHeight);
      settled = wanted === area.scrollTop ? settled + 1 : 0;
      area.scrollTop = wanted;
      if (settled < 2 && left > 0) frame = requestAnimationFrame(() => show(left - 1));
    };
    show(30);
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div
      ref={row}
      className={`fileitem new-item-row ${isDir ? 'foldertitle' : 'file'}`}
      style={{ paddingLeft: '.5rem', height: '2rem' }}
    >
      {isDir ? <FolderChevron open={false} /> : <FileIcon />}
      <input
        className="fileitem folder-title"
        aria-label="New file name"
        autoFocus
        value={name}
        onChange={(e) => typeNewItemName(e.target.value)}
        onKeyDown={ends.onKeyDown}
        onBlur={ends.onBlur}
        onClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => e.stopPropagation()}
      />
    </div>
  );
}
