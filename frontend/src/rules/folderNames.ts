// Rules for folder names typed into the explorer: the new-item row cleans a name silently,
// the in-place rename tests it and refuses.

// < > : " / \ | ? * and the C0 controls; DEL is allowed in folder names.
// eslint-disable-next-line no-control-regex -- the control characters are what it matches
const forbiddenChars = /[<>:"/\\|?*\u0000-\u001f]/g;
// eslint-disable-next-line no-control-regex -- as above
const hasForbiddenChar = /[<>:"/\\|?*\u0000-\u001f]/;

/** The name without forbidden characters, trimmed. */
export function cleanFolderName(text: string): string {
  return text.replace(forbiddenChars, '').trim();
}

/** True when the trimmed name is not empty and holds no forbidden character. */
export function isValidFolderName(text: string): boolean {
  const trimmed = text.trim();
  return trimmed !== '' && !hasForbiddenChar.test(trimmed);
}

/** Names of the app's recovery folders; the vault's listings never show them. */
const reservedNames = new Set(['.trash', '.snapshots']);

/**
 * Why a cleaned new-folder name cannot be created as typed, or null when it can. The back
 * end creates a folder at the path it is sent, so "." or ".." would name the parent
 * itself, a recovery folder's name would make the folder invisible in the tree, and a
 * name ending in a dot or a space is not kept as typed by Windows file systems nor by the
 * back end's rename rules.
 */
export function refusedFolderName(cleaned: string): string | null {
  if (/^\.+$/.test(cleaned)) return 'a name of dots only names no new folder';
  if (reservedNames.has(cleaned)) return 'that name is reserved for the recovery folders';
  if (/[. ]$/.test(cleaned)) return 'a name ending in a dot or a space would not be kept';
  return null;
}

/** The last segment of a folder path: after the last "/", or after the last "\" without "/". */
export function lastSegment(path: string): string {
  const slash = path.lastIndexOf('/');
  if (slash >= 0) return path.slice(slash + 1);
  return path.slice(path.lastIndexOf('\\') + 1);
}
