import { useMemo } from 'react';
import type { NoteNode } from '../api/types';
import { disambiguatorFor, duplicateTitleIds } from '../notes/titleRules';
import { RowWrapper, SiblingList } from './dnd/slots';
import { FileRow } from './FileRow';
import { FolderRow } from './FolderRow';
import type { RowProps } from './rowProps';

export interface RowListProps extends RowProps {
  nodes: readonly NoteNode[];
  /** The top-level list: its notes all take position 0 and its wrappers are registered. */
  topLevel?: boolean;
  /** Receives the wrapper element of the row at each position (top level only). */
  registerWrapper?: (index: number, el: HTMLElement | null) => void;
}

/** One list of sibling rows, with disambiguators where titles collide. */
export function RowList({ nodes, topLevel = false, registerWrapper, ...rowProps }: RowListProps) {
  const duplicates = useMemo(() => duplicateTitleIds(nodes), [nodes]);
  const ids = useMemo(() => nodes.map((n) => n.id), [nodes]);
  const register = topLevel && !rowProps.manual ? registerWrapper : undefined;
  return (
    <SiblingList ids={ids} manual={rowProps.manual}>
      {nodes.map((node, index) => (
        <RowWrapper
          key={node.path}
          id={node.id}
          manual={rowProps.manual}
          register={register && ((el) => register(index, el))}
        >
          {node.is_dir ? (
            <FolderRow node={node} {...rowProps} />
          ) : (
            <FileRow
              path={node.path}
              filename={node.path}
              selectedFilePath={rowProps.selectedFilePath}
              onClick={() => rowProps.onFileClick(node)}
              position={topLevel ? 0 : index}
              title={node.title}
              displayTitle={node.display_title ?? node.title}
              disambiguator={duplicates.has(node.id) ? disambiguatorFor(node.path, false) : undefined}
              accent_color={node.accent_color}
              handleRightClick={rowProps.handleRightClick}
            />
          )}
        </RowWrapper>
      ))}
    </SiblingList>
  );
}
