// The texts of a trash item's row: the folder it came from and how long ago it went.

/** The immediate parent folder of `path` followed by "/", or "(root)". */
export function originalFolderLabel(path: string): string {
  const p = path.replace(/\\/g, '/');
  const cut = p.lastIndexOf('/');
  if (cut <= 0) return '(root)';
  const parent = p.slice(0, cut);
  const name = parent.slice(parent.lastIndexOf('/') + 1);
  return name === '' ? '(root)' : `${name}/`;
}

function count(n: number, unit: string): string {
  return n === 1 ? `1 ${unit} ago` : `${n} ${unit}s ago`;
}

/** The time since `deletedAt` (seconds since the epoch) as "3 days ago" … "just now". */
export function formatAge(deletedAt: number, nowSeconds: number = Date.now() / 1000): string {
  const age = Math.max(0, nowSeconds - deletedAt);
  const days = Math.floor(age / 86400);
  if (days >= 1) return count(days, 'day');
  const hours = Math.floor(age / 3600);
  if (hours >= 1) return count(hours, 'hour');
  const minutes = Math.floor(age / 60);
  if (minutes >= 1) return count(minutes, 'minute');
  return 'just now';
}
