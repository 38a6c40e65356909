import { describe, expect, it } from 'vitest';
import { accentOptions, resolveTextColor, textColors } from './textColors';

describe('resolveTextColor', () => {
  it.each([
    ['coral', '#FF4F4F'],
    ['amber', '#FFC94D'],
    ['emerald', '#1DBF73'],
    ['cerulean', '#60A5FA'],
    // literal colours pass unchanged, in either case
    ['#abc', '#abc'],
    ['#A1B2C3', '#A1B2C3'],
    ['rgb(1, 2, 3)', 'rgb(1, 2, 3)'],
    ['RGBA(1, 2, 3, 0.5)', 'RGBA(1, 2, 3, 0.5)'],
    // the empty text stays empty: the editor removes the colour for it
    ['', ''],
    // names it does not know, and near-misses of the hex form, come back as they are
    ['violet', 'violet'],
    ['Coral', 'Coral'],
    ['#abcd', '#abcd'],
    ['#ggg', '#ggg'],
    ['constructor', 'constructor'],
    ['toString', 'toString'],
  ])('%j → %j', (value, expected) => {
    expect(resolveTextColor(value)).toBe(expected);
  });

  it('knows every named entry of the colour row', () => {
    const named = accentOptions.map((o) => o.title).filter((t) => t !== '');
    expect(named).toEqual(['coral', 'amber', 'emerald', 'cerulean']);
    expect(Object.keys(textColors)).toEqual(named);
  });
});
