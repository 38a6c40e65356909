import { describe, expect, it } from 'vitest';
import { formatAge, originalFolderLabel } from './labels';

describe('originalFolderLabel', () => {
  it.each([
    ['C:/Users/me/data/Work/Plan.penm', 'Work/'],
    ['C:\\Users\\me\\data\\Work\\Plan.penm', 'Work/'],
    ['C:/Plan.penm', 'C:/'],
    ['/home/u/Plan.penm', 'u/'],
    ['/home/u/Work', 'u/'],
    ['Plan.penm', '(root)'],
    ['/Plan.penm', '(root)'],
    ['\\Plan.penm', '(root)'],
    ['', '(root)'],
    ['//Plan.penm', '(root)'],
  ])('%j → %j', (path, label) => {
    expect(originalFolderLabel(path)).toBe(label);
  });
});

describe('formatAge', () => {
  const now = 1_750_000_000;
  it.each([
    [86_400, '1 day ago'],
    [3 * 86_400 + 5, '3 days ago'],
    [86_399, '23 hours ago'],
    [7_200, '2 hours ago'],
    [3_600, '1 hour ago'],
    [3_599, '59 minutes ago'],
    [60, '1 minute ago'],
    [59, 'just now'],
    [0, 'just now'],
    [-500, 'just now'],
  ])('%i seconds ago → %j', (age, text) => {
    expect(formatAge(now - age, now)).toBe(text);
  });

  it('counts the fraction of the current second', () => {
    expect(formatAge(now - 60, now - 0.5)).toBe('just now');
    expect(formatAge(now - 59, now + 0.5)).toBe('just now');
    expect(formatAge(now - 59, now + 1)).toBe('1 minute ago');
  });

  it('counts the days since 1970 for an item without a time', () => {
    expect(formatAge(0, now)).toBe(`${Math.floor(now / 86_400)} days ago`);
  });

  it('reads the clock when no time is given', () => {
    expect(formatAge(Date.now() / 1000 - 7_200)).toBe('2 hours ago');
  });
});
