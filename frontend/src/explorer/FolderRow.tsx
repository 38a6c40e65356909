import { type MouseEvent, useState } from 'react';
import type { NoteNode } from '../api/types';
import { useChildren } from '../store/useChildren';
import { accentClass } from './accent';
import { useFolderDropTarget } from './dnd/slots';
import { FolderContents } from './FolderContents';
import { FolderChevron } from './icons';
import { NewItemRow } from './NewItemRow';
import type { RowProps } from './rowProps';
import { RowList } from './RowList';
import { useEndsOnce } from './useEndsOnce';

export interface FolderRowProps extends RowProps {
  node: NoteNode;
}

/** One folder of the explorer, with its contents while open. Every folder starts closed. */
export function FolderRow(props: FolderRowProps) {
  const { node } = props;
  const [open, setOpen] = useState(false);
  const { attach: attachDropTarget, isOver } = useFolderDropTarget(node.path);

  const toggle = () => {
    const next = !open;
    setOpen(next);
    props.onFolderSelect(next ? node.path : (node.parent ?? ''));
  };
  const onContextMenu = (e: MouseEvent) => {
    e.stopPropagation();
    if (!open) setOpen(true);
    props.handleRightClick(e, 'folder', node.path);
  };

  const classes = ['folder', 'fileitem'];
  if (node.path === props.activeFolderPath) classes.push('activefileitem');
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
        onClick={toggle}
        onContextMenu={onContextMenu}
      >
        <FolderChevron open={open} />
        {props.editingFolderPath === node.path ? (
          <RenameInput {...props} />
        ) : (
          <p className="folder-title">{node.display_title ?? node.title}</p>
        )}
      </div>
      <FolderContents open={open}>
        <Contents {...props} />
      </FolderContents>
    </div>
  );
}

function Contents(props: FolderRowProps) {
  const { node, ...rowProps } = props;
  const children = useChildren(node.path);
  return (
    <>
      <RowList nodes={children} {...rowProps} />
      {props.creatingFileParent === node.path && (
        <NewItemRow
          creatingDir={props.creatingDir}
          newFileName={props.newFileName}
          setNewFilename={props.setNewFilename}
          commitNewFile={() => props.commitNewFile(node.path)}
          cancelNewFile={props.cancelNewFile}
        />
      )}
    </>
  );
}

/** The folder's name as an input while it is renamed in place; Enter waits for a valid name. */
function RenameInput(props: FolderRowProps) {
  const { node } = props;
  const ends = useEndsOnce(
    () => props.commitRenameFolder(node.path),
    props.cancelRenameFolder,
    !props.renameFolderInvalid,
  );
  return (
    <input
      className={`fileitem folder-title${props.renameFolderInvalid ? ' invalid-entry' : ''}`}
      aria-label="Rename folder"
      autoFocus
      value={props.editingFolderName}
      onChange={(e) => {
        props.testRenameFolder(e.target.value);
        props.setEditingFolderName(e.target.value);
      }}
      onKeyDown={ends.onKeyDown}
      onBlur={ends.onBlur}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
    />
  );
}
