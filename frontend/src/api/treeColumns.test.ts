import { describe, expect, it } from 'vitest';
import type { NoteNode } from './types';
import { columnsOf, nodesOf } from './treeColumns';

const node = (over: Partial<NoteNode>): NoteNode => ({
  id: 1,
  path: '/v/a.penm',
  title: 'a',
  is_dir: false,
  parent: '/v',
  accent_color: null,
  display_title: null,
  modified_at: 0,
  created_at: 0,
  sort_index: null,
  ...over,
});

describe('tree columns', () => {
  it.each<[string, NoteNode[]]>([
    ['no rows', []],
    ['one row', [node({})]],
    [
      'every kind of value',
      [
        node({ id: 7, path: '/v/F', title: 'F', is_dir: true, accent_color: '', display_title: 'F', sort_index: 0 }),
        node({ id: 2 ** 40, path: '/v/F/\u{1F642} é.penm', title: '\u{1F642} é', parent: '/v/F', accent_color: 'coral', display_title: 'Smile', modified_at: 1_700_000_000, created_at: 1, sort_index: 3 }),
        node({ id: 9, path: 'x.penm', title: '', parent: null, display_title: '' }),
      ],
    ],
  ])('%s: the columns give the nodes back', (_label, nodes) => {
    expect(nodesOf(columnsOf(nodes))).toEqual(nodes);
  });

  it('groups the rows by parent in the order parents first occur', () => {
    const c = columnsOf([
      node({ id: 1, parent: '/v' }),
      node({ id: 2, parent: '/v/F', path: '/v/F/b.penm' }),
      node({ id: 3, parent: '/v', path: '/v/c.penm' }),
      node({ id: 4, parent: null, path: 'd.penm' }),
    ]);
    expect(c.parentKeys).toEqual(['/v', '/v/F', '']);
    expect([...c.parentStart]).toEqual([0, 2, 3, 4]);
    expect([...c.parentRows]).toEqual([0, 2, 1, 3]);
  });
});
