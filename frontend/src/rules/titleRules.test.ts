import { describe, expect, it } from 'vitest';
import type { NoteNode } from '../api/types';
import {
  disambiguatorFor,
  duplicateTitleIds,
  stripControlChars,
  titleKey,
  validateTitle,
} from './titleRules';

describe('validateTitle', () => {
  const astral = '\u{1F600}';
  it.each([
    ['   ', "Title can't be empty."],
    [' .. ', "Title can't be '.' or '..'."],
    ['.', "Title can't be '.' or '..'."],
    [astral.repeat(301), 'Title is too long.'],
    ['a'.repeat(301), 'Title is too long.'],
  ])('%j is refused with %j', (title, message) => {
    expect(validateTitle(title)).toEqual({ kind: 'structural', message });
  });

  it.each([astral.repeat(300), 'a'.repeat(300), '...', ' Idea '])('%j is accepted', (title) => {
    expect(validateTitle(title)).toEqual({ kind: 'ok' });
  });
});

describe('title keys and control characters', () => {
  it('same title across letter case and full-width letters, not across a plural', () => {
    expect(titleKey('Idea')).toBe(titleKey(' IDEA '));
    expect(titleKey('Idea')).toBe(titleKey('\uFF29\uFF44\uFF45\uFF41'));
    expect(titleKey('Idea')).not.toBe(titleKey('Ideas'));
  });

  it('removes C0 controls and DEL, keeps C1', () => {
    expect(stripControlChars('a\nb\tc\u007fd\u0085e')).toBe('abcd\u0085e');
  });
});

describe('disambiguators', () => {
  it.each([
    ['/v/Notes/Idea.penm', false, 'Idea'],
    ['C:\\v\\Notes\\Idea.penm', false, 'Idea'],
    ['/v/Notes/Idea.PENM', false, 'Idea.PENM'],
    ['/v/Notes', true, 'Notes'],
    ['Idea.penm', false, 'Idea'],
  ])('%s (folder: %s) → %s', (path, isDir, expected) => {
    expect(disambiguatorFor(path, isDir)).toBe(expected);
  });

  it('marks every sibling whose title collides, folders included', () => {
    const n = (id: number, title: string, display: string | null = null) =>
      ({ id, title, display_title: display }) as NoteNode;
    const ids = duplicateTitleIds([
      n(1, 'idea'),
      n(2, 'x', 'IDEA'),
      n(3, 'Plan'),
      n(4, 'plan'),
      n(5, 'other'),
    ]);
    expect([...ids].sort()).toEqual([1, 2, 3, 4]);
  });
});
