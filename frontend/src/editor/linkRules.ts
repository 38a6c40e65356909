// What may be written into a link and what may be opened from one.

/** The schemes a link may have to be opened from the page. */
export const linkProtocols: readonly string[] = ['http:', 'https:', 'mailto:'];

/** The link editor's address field is never narrower than this, in pixels. */
export const linkFieldMinWidth = 150;

/**
 * A scheme at the start of a typed address: a letter, then letters, digits, "+", "." or
 * "-", then ":" not followed by a digit. So "mailto:" is a scheme, while a host name with a
 * port ("localhost:8080") is not.
 */
export const schemePattern = /^[a-z][a-z\d+.-]*:(?!\d)/i;

/** True when the text is an absolute URL whose scheme is one of `linkProtocols`. */
export function isOpenableUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return linkProtocols.includes(url.protocol.toLowerCase());
}

/**
 * The address the link editor applies for a typed text: trimmed; empty stays empty; a text
 * that starts with a scheme stays as it is; anything else is taken as a web address.
 */
export function normalizeLinkUrl(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  return schemePattern.test(trimmed) ? trimmed : `https://${trimmed}`;
}

// Browsers ignore white space and control characters around and inside a scheme
// ("java\tscript:" is "javascript:"), so the scheme tests must too.
// eslint-disable-next-line no-control-regex -- control characters are what it matches
const ignoredInScheme = /[\u0000-\u0020\u007f-\u00a0\u1680\u180e\u2000-\u200f\u2028\u2029\u205f\u3000\ufeff]/g;
const leadingScheme = /^([a-z][a-z\d+.-]*):/i;

/** Schemes whose address runs code or embeds content instead of naming a place. */
const activeSchemes: readonly string[] = ['javascript:', 'vbscript:', 'data:'];

/**
 * The scheme an `href` has as a browser reads it, in lower case with its ":"; null for a
 * relative address; undefined when it is no address at all (not a text, or empty).
 */
function schemeOf(href: unknown): string | null | undefined {
  if (typeof href !== 'string') return undefined;
  const compact = href.replace(ignoredInScheme, '');
  if (compact === '') return undefined;
  const scheme = leadingScheme.exec(compact);
  return scheme === null ? null : `${scheme[1]!.toLowerCase()}:`;
}

/**
 * Whether an address may become a new link, typed, pasted as text or set through the link
 * editor: a relative address (no scheme), or an absolute one with a scheme of
 * `linkProtocols`. "javascript:", "data:", "tel:", "file:" and every other scheme are
 * refused, as is the empty text.
 */
export function isWritableLinkHref(href: unknown): href is string {
  const scheme = schemeOf(href);
  return scheme === null || (scheme !== undefined && linkProtocols.includes(scheme));
}

/**
 * Whether a link read from a note (or pasted as markup) keeps its `href`: any address but
 * one that runs code or embeds content ("javascript:", "vbscript:", "data:", however
 * spelled), so that a note's "tel:" or "ftp:" link survives being opened and saved. Which
 * links can be opened is a separate, narrower rule (`isOpenableUrl`).
 */
export function isKeptLinkHref(href: unknown): href is string {
  const scheme = schemeOf(href);
  return scheme === null || (scheme !== undefined && !activeSchemes.includes(scheme));
}
