// Path helpers of the page. Paths of nodes are normalised by the back end (forward
// slashes); the explorer root keeps the form the back end or the folder dialog gave it, so
// comparisons between the two go through `normalizePath`.

/** True when `path` is `folder` itself or lies below it ("/" or "\" after the folder). */
export function isWithin(path: string | null | undefined, folder: string): boolean {
  if (!path) return false;
  if (path === folder) return true;
  return path.startsWith(folder + '/') || path.startsWith(folder + '\\');
}

/** `path` with the prefix `from` replaced by `to`; other paths unchanged. */
export function rebasePath(path: string, from: string, to: string): string {
  if (path === from) return to;
  if (path.startsWith(from + '/') || path.startsWith(from + '\\')) {
    return to + path.slice(from.length);
  }
  return path;
}

/**
 * The back end's normal form: every "\" becomes "/", runs of "/" collapse to one, and
 * trailing "/" go while the text is longer than one character.
 */
export function normalizePath(path: string): string {
  let out = path.replace(/\\/g, '/').replace(/\/{2,}/g, '/');
  while (out.length > 1 && out.endsWith('/')) out = out.slice(0, -1);
  return out;
}

/** True when the two paths name the same folder once normalised. */
export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (a == null || b == null) return false;
  return normalizePath(a) === normalizePath(b);
}

/** The parent of a normalised path: the text before its last "/"; "/" for "/x". */
export function parentOf(path: string): string | null {
  const i = path.lastIndexOf('/');
  if (i < 0 || path === '/') return null;
  return i === 0 ? '/' : path.slice(0, i);
}
