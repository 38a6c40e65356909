// The explorer's rows: a list of siblings, each row in its drag wrapper, a folder row with
// its contents (another list of rows) while it is open. Each row reads from the explorer
// store only what it shows, so a change renders again only the rows whose look changes.
import { memo, type MouseEvent, type ReactNode, useContext, useLayoutEffect, useMemo } from 'react';
import type { NoteNode } from '../api/types';
import { useRightClick } from '../menus/useRightClick';
import { useNote } from '../notes/noteContext';
import { disambiguatorFor, duplicateTitleIds } from '../rules/titleRules';
import {
  commitRename,
  endRename,
  isOpen,
  openFolder,
  rowRevealed,
  selectNote,
  toggleFolder,
  typeRename,
  useExplorer,
} from '../store/explorerStore';
import { useChildren } from '../store/useChildren';
import { parentOf } from '../rules/paths';
import { accentClass } from './accent';
import { RowWrapper, SiblingList, useFolderDropTarget } from './dnd/slots';
import { FileRow } from './FileRow';
import { FolderContents } from './FolderContents';
import { FolderChevron } from './icons';
import { NewItemRow } from './NewItemRow';
import { useEndsOnce } from './useEndsOnce';
import { scrollToShow } from './rowWindow';
import { TreeViewportContext } from './treeViewport';
import { useRowWindow } from './useRowWindow';

export interface RowListProps {
  nodes: readonly NoteNode[];
  /** The top-level list: its notes all take position 0 and its wrappers are registered. */
  topLevel?: boolean;
  /** Receives the wrapper element of the row at each position (top level only). */
  registerWrapper?: (index: number, el: HTMLElement | null) => void;
}

const isManual = (state: { order: string | undefined }) => state.order === 'Manual';

/**
 * One list of sibling rows, with disambiguators where titles collide. Only the rows in
 * view (and the dragged one) are rendered; spacers take the room of the others.
 */
export const RowList = memo(function RowList({ nodes, topLevel = false, registerWrapper }: RowListProps) {
  const manual = useExplorer(isManual);
  const duplicates = useMemo(() => duplicateTitleIds(nodes), [nodes]);
  const ids = useMemo(() => nodes.map((n) => n.id), [nodes]);
  const { anchor, lead, runs, spacer: between, offsetOf, rowPx } = useRowWindow(nodes);
  const viewport = useContext(TreeViewportContext);
  const reveal = useExplorer((state) => state.reveal);
  const revealAt = reveal === null ? -1 : nodes.findIndex((n) => n.path === reveal);
  // A row just made or restored in this list: the tree area scrolls to show it whole, once
  // the list knows where it is.
  useLayoutEffect(() => {
    if (revealAt < 0 || reveal === null) return;
    const area = viewport?.get().element;
    const top = offsetOf(revealAt);
    if (!area || top === null) return;
    area.scrollTop = scrollToShow(area.scrollTop, area.clientHeight, top, rowPx);
    rowRevealed(reveal);
  });
  const register = topLevel && !manual ? registerWrapper : undefined;
  const rows: ReactNode[] = [
    <div key="lead" className="row-spacer" aria-hidden="true" ref={anchor} style={lead} />,
  ];
  runs.forEach((run, k) => {
    if (k > 0) rows.push(spacer(`gap-${run.start}`, between(runs[k - 1]!.end, run.start)));
    for (let index = run.start; index < run.end; index++) {
      const node = nodes[index]!;
      rows.push(
        <Row
          key={node.path}
          node={node}
          position={topLevel ? 0 : index}
          manual={manual}
          register={register && ((el) => register(index, el))}
          duplicate={duplicates.has(node.id)}
        />,
      );
    }
  });
  const last = runs.at(-1)?.end ?? 0;
  if (last < nodes.length) rows.push(spacer('tail', between(last, nodes.length)));
  return (
    <SiblingList ids={ids} manual={manual}>
      {rows}
    </SiblingList>
  );
});

function spacer(key: string, height: number) {
  return <div key={key} className="row-spacer" aria-hidden="true" style={{ height }} />;
}

interface RowProps {
  node: NoteNode;
  /** Staggers a note row's CSS animation. */
  position: number;
  manual: boolean;
  register?: (el: HTMLElement | null) => void;
  /** Another sibling has the same title. */
  duplicate: boolean;
}

// The wrapper's `register` is a new function on each render of the list; the row is the
// same as long as its wrapper registers at all.
function sameRow(prev: RowProps, next: RowProps): boolean {
  return (
    prev.node === next.node &&
    prev.position === next.position &&
    prev.manual === next.manual &&
    prev.duplicate === next.duplicate &&
    (prev.register === undefined) === (next.register === undefined)
  );
}

const Row = memo(function Row({ node, position, manual, register, duplicate }: RowProps) {
  return (
    <RowWrapper id={node.id} manual={manual} register={register}>
      {node.is_dir ? <FolderRow node={node} /> : <NoteRow node={node} position={position} duplicate={duplicate} />}
    </RowWrapper>
  );
}, sameRow);

function NoteRow({ node, position, duplicate }: { node: NoteNode; position: number; duplicate: boolean }) {
  const selected = useExplorer((state) => state.selectedNote === node.path);
  const { changeContent } = useNote();
  const rightClick = useRightClick();
  const open = () => {
    changeContent(node.path).catch((err: unknown) =>
      console.error('[explorer] failed to open note', node.path, err),
    );
    selectNote(node.path, node.parent ?? parentOf(node.path));
  };
  return (
    <FileRow
      path={node.path}
      filename={node.path}
      selectedFilePath={selected ? node.path : null}
      onClick={open}
      position={position}
      title={node.title}
      displayTitle={node.display_title ?? node.title}
      disambiguator={duplicate ? disambiguatorFor(node.path, false) : undefined}
      accent_color={node.accent_color}
      handleRightClick={rightClick}
    />
  );
}

/** One folder of the explorer, with its contents while open. Every folder starts closed. */
function FolderRow({ node }: { node: NoteNode }) {
  const open = useExplorer((state) => isOpen(state, node));
  const active = useExplorer((state) => state.activeFolder === node.path);
  const renaming = useExplorer((state) => state.rename?.path === node.path);
  const { attach: attachDropTarget, isOver } = useFolderDropTarget(node.path);
  const rightClick = useRightClick();

  const onContextMenu = (e: MouseEvent) => {
    e.stopPropagation();
    openFolder(node);
    rightClick(e, 'folder', node.path);
  };

  const classes = ['folder', 'fileitem'];
  if (active) classes.push('activefileitem');
  classes.push(open ? 'folderOpen' : 'folderClosed');
  const titleClasses = ['foldertitle', 'fileitem'];
  const accent = accentClass(node.accent_color);
  if (accent) titleClasses.push(accent);
  if (isOver) titleClasses.push('dnd-drop-target');

  return (
    <div className={classes.join(' ')}>
      <div
        ref={attachDropTarget}
        className={titleClasses.join(' ')}
        title={node.title}
        onClick={() => toggleFolder(node)}
        onContextMenu={onContextMenu}
      >
        <FolderChevron open={open} />
        {renaming ? (
          <RenameInput path={node.path} />
        ) : (
          <p className="folder-title">{node.display_title ?? node.title}</p>
        )}
      </div>
      <FolderContents open={open}>
        <Contents path={node.path} />
      </FolderContents>
    </div>
  );
}

function Contents({ path }: { path: string }) {
  const children = useChildren(path);
  const newItemHere = useExplorer((state) => state.newItem?.parent === path);
  return (
    <>
      <RowList nodes={children} />
      {newItemHere && <NewItemRow parent={path} />}
    </>
  );
}

/** The folder's name as an input while it is renamed in place; Enter waits for a valid name. */
function RenameInput({ path }: { path: string }) {
  const name = useExplorer((state) => state.rename?.name ?? '');
  const invalid = useExplorer((state) => state.rename?.invalid ?? false);
  const note = useNote();
  const ends = useEndsOnce(() => void commitRename(path, note), endRename, !invalid);
  return (
    <input
      className={`fileitem folder-title${invalid ? ' invalid-entry' : ''}`}
      aria-label="Rename folder"
      autoFocus
      value={name}
      onChange={(e) => typeRename(e.target.value)}
      onKeyDown={ends.onKeyDown}
      onBlur={ends.onBlur}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
    />
  );
}
