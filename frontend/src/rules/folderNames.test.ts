import { describe, expect, it } from 'vitest';
import { cleanFolderName, isValidFolderName, lastSegment, refusedFolderName } from './folderNames';

describe('folder names', () => {
  it.each([
    // typed, cleaned, valid as a rename
    ['Reports', 'Reports', true],
    ['  Reports  ', 'Reports', true],
    ['Re:po<r>ts', 'Reports', false],
    ['a/b\\c|d?e*f"g', 'abcdefg', false],
    ['tab\there', 'tabhere', false],
    ['del\u007fok', 'del\u007fok', true],
    ['\u0085next line', '\u0085next line', true],
    [' <> ? ', '', false],
    ['   ', '', false],
    ['', '', false],
  ])('%j cleans to %j (valid: %s)', (typed, cleaned, valid) => {
    expect(cleanFolderName(typed)).toBe(cleaned);
    expect(isValidFolderName(typed)).toBe(valid);
  });

  it.each([
    ['.', true],
    ['..', true],
    ['...', true],
    ['.trash', true],
    ['.snapshots', true],
    ['Drafts.', true],
    ['Drafts .', true],
    ['.Trash', false],
    ['.hidden', false],
    ['v1.2', false],
    ['..a', false],
  ])('new folder %j refused: %s', (name, refused) => {
    expect(refusedFolderName(name) !== null).toBe(refused);
  });

  it.each([
    ['/vault/Projects', 'Projects'],
    ['C:\\Users\\u\\Notes', 'Notes'],
    ['C:\\Users/u\\Notes', 'u\\Notes'],
    ['Projects', 'Projects'],
  ])('last segment of %j is %j', (path, segment) => {
    expect(lastSegment(path)).toBe(segment);
  });
});
