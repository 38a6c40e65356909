// The accent colours a row can carry as a class; the style sheets colour the text by it.
const accents = new Set(['coral', 'amber', 'emerald', 'cerulean']);

/** The row's accent class, or null for an uncoloured (or unknown) accent. */
export function accentClass(accent: string | null | undefined): string | null {
  return accent && accents.has(accent) ? accent : null;
}
