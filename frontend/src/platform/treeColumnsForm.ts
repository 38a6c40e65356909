// The tree as columns, and the decoder of the shell's compact form of `read_tree`'s
// answer ("tree-columns"), which the tree reader's worker runs. The layout is the back
// end's (backend/src/db/tree_columns.h): numbers as typed arrays, each row's strings as
// references — to the parent's row, to a name sent once, to a prefix of that name, or
// to a string sent whole — so the decoder copies the numbers, lays every path into one
// text and never builds a node.

/** A read of the tree as columns: row r is the r-th node of the listing. */
export interface TreeColumns {
  count: number;
  /** Every string of the rows, one after another; the offset pairs below index into it. */
  text: string;
  id: Float64Array;
  /** 1 for a folder. */
  isDir: Uint8Array;
  modifiedAt: Float64Array;
  createdAt: Float64Array;
  /** NaN for null. */
  sortIndex: Float64Array;
  /** Two per row, start and end in `text`; the nullable ones start at -1 for null. */
  path: Int32Array;
  title: Int32Array;
  displayTitle: Int32Array;
  accent: Int32Array;
  parent: Int32Array;
  /** The parents in the order they first occur (a null parent as ""), each with its rows. */
  parentKeys: string[];
  /** `parentKeys.length + 1` offsets into `parentRows`. */
  parentStart: Int32Array;
  parentRows: Int32Array;
}

/** The form's name, as the page asks for it. */
export const TREE_COLUMNS_FORM = 'tree-columns';

const MAGIC = 0x43544d50; // "PMTC", little-endian
const VERSION = 1;
const HEADER_BYTES = 32;
const NULL = -1;
const SAME_AS_TITLE = -2;
const STRING = -3;

// Kept as they are: a byte order mark that begins a string is part of it.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true, fatal: true });
// For the paths, laid out from names and strings already found to be UTF-8.
const utf8Checked = new TextDecoder('utf-8', { ignoreBOM: true });

function malformed(what: string): Error {
  return new Error(`the tree's columns arrived malformed (${what})`);
}

/** The typed arrays of the columns, for handing them over without a copy. */
export function columnBuffers(c: TreeColumns): ArrayBuffer[] {
  return [c.id, c.isDir, c.modifiedAt, c.createdAt, c.sortIndex, c.path, c.title, c.displayTitle,
    c.accent, c.parent, c.parentStart, c.parentRows].map((a) => a.buffer as ArrayBuffer);
}

/** UTF-16 units of the UTF-8 in `bytes[start, end)`: a unit a sequence, two for four bytes. */
function unitsOf(bytes: Uint8Array, start: number, end: number): number {
  let n = 0;
  for (let i = start; i < end; i++) {
    const b = bytes[i]!;
    if ((b & 0xc0) !== 0x80) n += b >= 0xf0 ? 2 : 1;
  }
  return n;
}

/** The text of UTF-8 bytes; throws on bytes that are not UTF-8. */
function textOf(bytes: Uint8Array): string {
  try {
    return utf8.decode(bytes);
  } catch {
    throw malformed('text');
  }
}

/**
 * Decodes the form's bytes; throws on bytes that are not the form. The page's text is
 * laid out as UTF-8 — every path in row order, then the strings — and decoded once.
 */
export function decodeTreeColumns(bytes: Uint8Array): TreeColumns {
  if (bytes.byteLength < HEADER_BYTES) throw malformed('no header');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== MAGIC || view.getUint32(4, true) !== VERSION) {
    throw malformed('not the known form');
  }
  const count = view.getUint32(8, true);
  const stringCount = view.getUint32(12, true);
  const nameBytes = view.getUint32(16, true);
  const stringBytes = view.getUint32(20, true);
  let at = HEADER_BYTES;
  const isDirEnd = at + count * (4 * 8 + 5 * 4 + 1);
  const lengthsAt = isDirEnd + ((4 - (isDirEnd % 4)) % 4);
  if (lengthsAt + stringCount * 4 + stringBytes + nameBytes !== bytes.byteLength) {
    throw malformed('sizes');
  }
  // Copies, so that each column owns its buffer and the bytes can go.
  const f64 = () => {
    const out = new Float64Array(count);
    new Uint8Array(out.buffer).set(bytes.subarray(at, (at += 8 * count)));
    return out;
  };
  const i32 = (n: number) => {
    const out = new Int32Array(n);
    new Uint8Array(out.buffer).set(bytes.subarray(at, (at += 4 * n)));
    return out;
  };
  const id = f64();
  const modifiedAt = f64();
  const createdAt = f64();
  const sortIndex = f64();
  const parentRef = i32(count);
  const nameRef = i32(count);
  const titleRef = i32(count);
  const displayRef = i32(count);
  const accentRef = i32(count);
  const isDir = bytes.slice(at, (at += count));
  at = lengthsAt;
  const stringLength = i32(stringCount);
  const stringBlob = bytes.subarray(at, (at += stringBytes));
  const nameBlob = bytes.subarray(at, (at += nameBytes));

  // Where each string starts, in bytes and in UTF-16 units (the same for ASCII, the
  // one text as long as its bytes).
  const strings = textOf(stringBlob);
  const stringsAscii = strings.length === stringBytes;
  const stringStart = new Int32Array(stringCount + 1);
  const stringUnit = stringsAscii ? stringStart : new Int32Array(stringCount + 1);
  for (let k = 0; k < stringCount; k++) {
    const len = stringLength[k]!;
    if (len < 0) throw malformed('a string length');
    stringStart[k + 1] = stringStart[k]! + len;
    if (!stringsAscii) {
      stringUnit[k + 1] = stringUnit[k]! + unitsOf(stringBlob, stringStart[k]!, stringStart[k + 1]!);
    }
  }
  if (stringStart[stringCount] !== stringBytes) throw malformed('string lengths');
  const stringOf = (ref: number) => {
    const k = STRING - ref;
    if (k < 0 || k >= stringCount) throw malformed('a reference');
    return k;
  };

  // Each derived name's place in the names, and its length in units.
  const namesAscii = textOf(nameBlob).length === nameBytes;
  const nameStart = new Int32Array(count);
  const nameUnits = new Int32Array(count);
  let nameAt = 0;
  for (let r = 0; r < count; r++) {
    const len = nameRef[r]!;
    if (len < 0) continue;
    nameStart[r] = nameAt;
    nameUnits[r] = namesAscii ? len : unitsOf(nameBlob, nameAt, nameAt + len);
    nameAt += len;
  }
  if (nameAt !== nameBytes) throw malformed('name lengths');

  // Each path's length in bytes and units. A derived path needs its parent's first, so
  // the rows are taken in an order that puts every parent row before the rows derived
  // from it.
  const pathBytes = new Int32Array(count).fill(-1);
  const pathUnits = new Int32Array(count);
  const order = new Int32Array(count);
  let laid = 0;
  const stack: number[] = [];
  for (let r = 0; r < count; r++) {
    if (pathBytes[r]! >= 0) continue;
    stack.push(r);
    while (stack.length > 0) {
      const q = stack[stack.length - 1]!;
      const p = parentRef[q]!;
      if (p >= count) throw malformed('a parent row');
      const derived = nameRef[q]! >= 0;
      if (derived && p >= 0 && pathBytes[p]! < 0) {
        if (stack.length > count) throw malformed('a loop of parents');
        stack.push(p);
        continue;
      }
      stack.pop();
      if (pathBytes[q]! >= 0) continue;
      if (derived) {
        let b: number;
        let u: number;
        if (p >= 0) {
          b = pathBytes[p]!;
          u = pathUnits[p]!;
        } else {
          if (p === NULL) throw malformed('a name without a parent');
          const k = stringOf(p);
          b = stringStart[k + 1]! - stringStart[k]!;
          u = stringUnit[k + 1]! - stringUnit[k]!;
        }
        pathBytes[q] = b + 1 + nameRef[q]!;
        pathUnits[q] = u + 1 + nameUnits[q]!;
      } else {
        const k = stringOf(nameRef[q]!);
        pathBytes[q] = stringStart[k + 1]! - stringStart[k]!;
        pathUnits[q] = stringUnit[k + 1]! - stringUnit[k]!;
      }
      order[laid++] = q;
    }
  }

  // The text: the paths in row order (laid out as UTF-8 and decoded at once), then the
  // strings.
  const path = new Int32Array(2 * count);
  const byteStart = new Int32Array(count);
  let bytesEnd = 0;
  let unitsEnd = 0;
  for (let r = 0; r < count; r++) {
    byteStart[r] = bytesEnd;
    bytesEnd += pathBytes[r]!;
    path[2 * r] = unitsEnd;
    unitsEnd += pathUnits[r]!;
    path[2 * r + 1] = unitsEnd;
  }
  const pathsEnd = unitsEnd;
  const all = new Uint8Array(bytesEnd);
  for (let i = 0; i < count; i++) {
    const r = order[i]!;
    let to = byteStart[r]!;
    const name = nameRef[r]!;
    if (name < 0) {
      const k = stringOf(name);
      for (let b = stringStart[k]!; b < stringStart[k + 1]!; b++) all[to++] = stringBlob[b]!;
      continue;
    }
    const p = parentRef[r]!;
    if (p >= 0) {
      all.copyWithin(to, byteStart[p]!, byteStart[p]! + pathBytes[p]!);
      to += pathBytes[p]!;
    } else {
      const k = stringOf(p);
      for (let b = stringStart[k]!; b < stringStart[k + 1]!; b++) all[to++] = stringBlob[b]!;
    }
    all[to++] = 0x2f; // '/'
    for (let b = nameStart[r]!, e = b + name; b < e; b++) all[to++] = nameBlob[b]!;
  }
  const text = utf8Checked.decode(all) + strings;
  if (text.length !== pathsEnd + stringUnit[stringCount]!) throw malformed('text lengths');

  // The other strings as ranges of the text.
  const range = (into: Int32Array, r: number, ref: number) => {
    if (ref === NULL) {
      into[2 * r] = -1;
      into[2 * r + 1] = -1;
    } else {
      const k = stringOf(ref);
      into[2 * r] = pathsEnd + stringUnit[k]!;
      into[2 * r + 1] = pathsEnd + stringUnit[k + 1]!;
    }
  };
  const parent = new Int32Array(2 * count);
  const title = new Int32Array(2 * count);
  const displayTitle = new Int32Array(2 * count);
  const accent = new Int32Array(2 * count);
  for (let r = 0; r < count; r++) {
    const p = parentRef[r]!;
    if (p >= 0) {
      parent[2 * r] = path[2 * p]!;
      parent[2 * r + 1] = path[2 * p + 1]!;
    } else {
      range(parent, r, p);
    }
    const a = accentRef[r]!;
    if (a === NULL) {
      accent[2 * r] = -1;
      accent[2 * r + 1] = -1;
    } else {
      range(accent, r, a);
    }
    const t = titleRef[r]!;
    if (t >= 0) {
      if (nameRef[r]! < 0 || t > nameRef[r]!) throw malformed('a title');
      const start = path[2 * r + 1]! - nameUnits[r]!;
      const units = namesAscii ? t : unitsOf(nameBlob, nameStart[r]!, nameStart[r]! + t);
      title[2 * r] = start;
      title[2 * r + 1] = start + units;
    } else {
      range(title, r, t);
    }
    const d = displayRef[r]!;
    if (d === SAME_AS_TITLE) {
      displayTitle[2 * r] = title[2 * r]!;
      displayTitle[2 * r + 1] = title[2 * r + 1]!;
    } else {
      range(displayTitle, r, d);
    }
  }

  // The rows of each parent: grouped by reference (a parent row, a string, none), then
  // groups of the same text (a null parent and an empty one) joined, keeping the order
  // in which the parents first occur.
  const groupOfRow = new Int32Array(count).fill(-1);
  const groupOfString = new Map<number, number>();
  const keys: string[] = [];
  const rowGroup = new Int32Array(count);
  for (let r = 0; r < count; r++) {
    const ref = parentRef[r]!;
    let g = ref >= 0 ? groupOfRow[ref]! : (groupOfString.get(ref) ?? -1);
    if (g < 0) {
      g = keys.length;
      if (ref >= 0) groupOfRow[ref] = g;
      else groupOfString.set(ref, g);
      keys.push(ref === NULL ? '' : text.slice(parent[2 * r], parent[2 * r + 1]));
    }
    rowGroup[r] = g;
  }
  const firstOfKey = new Map<string, number>();
  const joined = new Int32Array(keys.length);
  const parentKeys: string[] = [];
  keys.forEach((key, g) => {
    const first = firstOfKey.get(key);
    if (first === undefined) {
      firstOfKey.set(key, parentKeys.length);
      joined[g] = parentKeys.length;
      parentKeys.push(key);
    } else {
      joined[g] = first;
    }
  });
  const parentStart = new Int32Array(parentKeys.length + 1);
  for (let r = 0; r < count; r++) parentStart[joined[rowGroup[r]!]! + 1]!++;
  for (let k = 0; k < parentKeys.length; k++) parentStart[k + 1]! += parentStart[k]!;
  const fill = parentStart.slice(0, parentKeys.length);
  const parentRows = new Int32Array(count);
  for (let r = 0; r < count; r++) parentRows[fill[joined[rowGroup[r]!]!]!++] = r;

  return {
    count,
    text,
    id,
    isDir,
    modifiedAt,
    createdAt,
    sortIndex,
    path,
    title,
    displayTitle,
    accent,
    parent,
    parentKeys,
    parentStart,
    parentRows,
  };
}
