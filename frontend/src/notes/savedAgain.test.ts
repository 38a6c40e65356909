import { afterEach, describe, expect, it } from 'vitest';
import type { NoteNode, SavedAgain } from '../api/types';
import { childrenOf, resetTreeStore, setTree, treeChanged } from '../store/treeStore';
import { onSaveAnswer } from './savedAgain';
import { reportSavedAgain, resetSaveNotice, saveNoticeState } from '../store/saveProblems';

function node(id: number, path: string, isDir = false, display: string | null = null): NoteNode {
  const cut = path.lastIndexOf('/');
  return {
    id,
    path,
    title: path.slice(cut + 1).replace(/\.penm$/, ''),
    is_dir: isDir,
    parent: path.slice(0, cut),
    accent_color: null,
    display_title: display ?? path.slice(cut + 1).replace(/\.penm$/, ''),
    modified_at: 0,
    created_at: 0,
    sort_index: null,
  };
}

const ROOT = '/d/data';
const deps = { treeChanged, report: reportSavedAgain };
const shown = (parent: string) => childrenOf(parent).map((n) => `${n.id} ${n.path} ${n.display_title}`);

describe('a save that wrote the note again at its old place', () => {
  afterEach(() => {
    resetTreeStore();
    resetSaveNotice();
  });

  it.each([
    {
      name: 'a note moved or retitled elsewhere (its old row went with it): the new row takes its place',
      answer: { saved_again: true, note: node(9, `${ROOT}/Box/Idea.penm`, false, 'My idea'), folders: [] },
      box: ['9 /d/data/Box/Idea.penm My idea', '3 /d/data/Box/Other.penm Other'],
      top: ['2 /d/data/Box Box'],
    },
    {
      name: 'its folder removed and made again: the folder and the note are listed anew',
      answer: {
        saved_again: true,
        note: node(11, `${ROOT}/Box/Idea.penm`, false, 'My idea'),
        folders: [node(10, `${ROOT}/Box`, true)],
      },
      box: ['11 /d/data/Box/Idea.penm My idea'],
      top: ['10 /d/data/Box Box'],
    },
  ] satisfies { name: string; answer: SavedAgain; box: string[]; top: string[] }[])(
    '$name',
    ({ answer, box, top }) => {
      setTree(
        [node(2, `${ROOT}/Box`, true), node(1, `${ROOT}/Box/Idea.penm`, false, 'My idea'), node(3, `${ROOT}/Box/Other.penm`)],
        ROOT,
      );
      onSaveAnswer(`${ROOT}/Box/Idea.penm`, answer, deps);
      expect(shown(`${ROOT}/Box`)).toEqual(box);
      expect(shown(ROOT)).toEqual(top);
      expect(saveNoticeState().savedAgain).toEqual([`${ROOT}/Box/Idea.penm`]);
    },
  );

  it('an ordinary save changes nothing and says nothing', () => {
    setTree([node(1, `${ROOT}/Idea.penm`)], ROOT);
    const before = childrenOf(ROOT);
    onSaveAnswer(`${ROOT}/Idea.penm`, null, deps);
    expect(childrenOf(ROOT)).toBe(before);
    expect(saveNoticeState().savedAgain).toEqual([]);
  });

  it('a busy index still tells the user, once per note', () => {
    setTree([node(1, `${ROOT}/Idea.penm`)], ROOT);
    const answer: SavedAgain = { saved_again: true, note: null, folders: [] };
    onSaveAnswer(`${ROOT}/Idea.penm`, answer, deps);
    onSaveAnswer(`${ROOT}/Idea.penm`, answer, deps);
    expect(saveNoticeState().savedAgain).toEqual([`${ROOT}/Idea.penm`]);
    expect(shown(ROOT)).toEqual(['1 /d/data/Idea.penm Idea']);
  });
});
