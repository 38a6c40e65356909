/**
 * The theme to show once the stored key has arrived: none when the user has picked one in
 * the meantime (the pick wins), the stored key when it is registered, else the fallback.
 */
export function resolveStoredTheme(
  storedKey: string | null | undefined,
  picked: boolean,
  isRegistered: (key: unknown) => boolean,
  fallback: string,
): string | null {
  if (picked) return null;
  return typeof storedKey === 'string' && isRegistered(storedKey) ? storedKey : fallback;
}
