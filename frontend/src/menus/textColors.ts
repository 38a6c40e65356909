// The colour names a user can pick from a menu's colour row, and the fixed values that the
// editor writes into a note for them. The explorer's accent colours carry the same names
// but take their shade from the theme; text colours are stored in the note as they are.

export interface AccentOption {
  /** The colour's name; the empty text stands for "no colour". */
  title: string;
}

export const accentOptions: readonly AccentOption[] = [
  { title: '' },
  { title: 'coral' },
  { title: 'amber' },
  { title: 'emerald' },
  { title: 'cerulean' },
];

export const textColors: Readonly<Record<string, string>> = {
  coral: '#FF4F4F',
  amber: '#FFC94D',
  emerald: '#1DBF73',
  cerulean: '#60A5FA',
};

const literalColor = /^(?:#(?:[0-9a-f]{3}|[0-9a-f]{6})$|rgba?\()/i;

/**
 * The colour value for a name picked in the editor's colour row. Hex and rgb()/rgba()
 * values pass unchanged, a known name becomes its fixed value, anything else (the empty
 * text among it, which means "remove the colour") is returned as it is.
 */
export function resolveTextColor(value: string): string {
  if (literalColor.test(value)) return value;
  return Object.hasOwn(textColors, value) ? textColors[value]! : value;
}
