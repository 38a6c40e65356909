import type { MouseEvent } from 'react';
import type { RightClick } from '../menus/useRightClick';
import { accentClass } from './accent';
import { FileIcon } from './icons';

export interface FileRowProps {
  path: string;
  /** The path again; the row is highlighted when it equals `selectedFilePath`. */
  filename: string;
  selectedFilePath: string | null;
  onClick: () => void;
  /** Position in its list, counted from 0; staggers the row's CSS animation. */
  position: number;
  /** The file stem, shown as the tooltip. */
  title: string;
  displayTitle: string;
  /** Tells the note apart from siblings of the same title; absent unless they collide. */
  disambiguator?: string;
  accent_color: string | null;
  handleRightClick: RightClick;
}

/** One note of the explorer. */
export function FileRow(props: FileRowProps) {
  const classes = [accentClass(props.accent_color) ?? 'none', 'file', 'fileitem'];
  if (props.filename === props.selectedFilePath) classes.push('activefileitem');
  const onContextMenu = (e: MouseEvent) => {
    e.stopPropagation();
    props.handleRightClick(e, 'file', props.path);
  };
  return (
    <div
      className={classes.join(' ')}
      title={props.title}
      style={{
        display: 'flex',
        animationDelay: `calc(var(--toolbar-fade-in-time) * ${props.position + 1} + var(--toolbar-fade-in-delay))`,
      }}
      onClick={props.onClick}
      onContextMenu={onContextMenu}
    >
      <FileIcon />
      <p className="file-title">{props.displayTitle}</p>
      {props.disambiguator !== undefined && (
        <span className="file-title-disambiguator">{` — ${props.disambiguator}`}</span>
      )}
    </div>
  );
}
