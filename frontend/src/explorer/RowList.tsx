import { memo, useMemo } from 'react';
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
        <Row
          key={node.path}
          node={node}
          index={index}
          topLevel={topLevel}
          registerWrapper={register}
          duplicate={duplicates.has(node.id)}
          {...rowProps}
        />
      ))}
    </SiblingList>
  );
}

export interface RowItemProps extends RowProps {
  node: NoteNode;
  index: number;
  topLevel: boolean;
  registerWrapper?: (index: number, el: HTMLElement | null) => void;
  /** Another sibling has the same title. */
  duplicate: boolean;
}

/**
 * Whether a row would render the same with `next` as with `prev`. A folder row passes
 * everything on to its contents, so it compares every prop; a note row only what it shows
 * or calls, and of the highlighted path only whether it is its own. So a list of
 * thousands of notes renders again only the rows whose look changed, not all of them
 * whenever the explorer's state moves.
 */
export function sameRow(prev: RowItemProps, next: RowItemProps): boolean {
  if (next.node.is_dir || prev.node.is_dir) {
    const keys = new Set([...Object.keys(prev), ...Object.keys(next)]) as Set<keyof RowItemProps>;
    for (const key of keys) if (!Object.is(prev[key], next[key])) return false;
    return true;
  }
  return (
    prev.node === next.node &&
    prev.index === next.index &&
    prev.topLevel === next.topLevel &&
    prev.registerWrapper === next.registerWrapper &&
    prev.duplicate === next.duplicate &&
    prev.manual === next.manual &&
    prev.onFileClick === next.onFileClick &&
    prev.handleRightClick === next.handleRightClick &&
    (prev.selectedFilePath === prev.node.path) === (next.selectedFilePath === next.node.path)
  );
}

const Row = memo(function Row({
  node,
  index,
  topLevel,
  registerWrapper,
  duplicate,
  ...rowProps
}: RowItemProps) {
  return (
    <RowWrapper
      id={node.id}
      manual={rowProps.manual}
      register={registerWrapper && ((el) => registerWrapper(index, el))}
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
          disambiguator={duplicate ? disambiguatorFor(node.path, false) : undefined}
          accent_color={node.accent_color}
          handleRightClick={rowProps.handleRightClick}
        />
      )}
    </RowWrapper>
  );
}, sameRow);
