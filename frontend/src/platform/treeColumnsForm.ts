// The tree as columns, and the decoder of the shell's compact form of `read_tree`'s
// answer ("tree-columns"), which the tree reader's worker runs. The layout is the back
// end's (backend/src/db/tree_columns.h): numbers as typed arrays, each row's strings as
// references — to the parent's row, to a name sent once, to a prefix of that name, or
// to a string sent whole — so the decoder copies the numbers, lays every path into one
// text and never builds a node.

/**
 * A read of the tree as columns: row r is the r-th node of the listing. The strings stay
 * UTF-8 in `bytes`, as byte ranges, and a path made from its parent's and a name stays
 * so: the page decodes a row's strings when it builds that row's node.
 */
export interface TreeColumns {
  count: number;
  id: Float64Array;
  /** 1 for a folder. */
  isDir: Uint8Array;
  modifiedAt: Float64Array;
  createdAt: Float64Array;
  /** NaN for null. */
  sortIndex: Float64Array;
  /** The UTF-8 of the rows' strings; the ranges below are pairs of byte offsets in it. */
  bytes: Uint8Array;
  /** The row's whole path, or [-1, -1] where it is its parent's key + "/" + `name`. */
  path: Int32Array;
  /** The row's name where its path is made from it, else [-1, -1]. */
  name: Int32Array;
  title: Int32Array;
  /** [-2, -2]: the same as the title; [-1, -1]: null. */
  displayTitle: Int32Array;
  /** [-1, -1]: null. */
  accent: Int32Array;
  /** The parents in the order they first occur (a null parent as ""), each with its rows. */
  parentKeys: string[];
  /** `parentKeys.length + 1` offsets into `parentRows`. */
  parentStart: Int32Array;
  parentRows: Int32Array;
  /** Per row, its parent's index in `parentKeys`. */
  parentOf: Int32Array;
  /** Per row, 1 where its parent is null (its key then is ""). */
  nullParent: Uint8Array;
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

/** The buffers of the columns, for handing them over without a copy. */
export function columnBuffers(c: TreeColumns): ArrayBuffer[] {
  const arrays = [c.id, c.isDir, c.modifiedAt, c.createdAt, c.sortIndex, c.bytes, c.path, c.name,
    c.title, c.displayTitle, c.accent, c.parentStart, c.parentRows, c.parentOf, c.nullParent];
  return [...new Set(arrays.map((a) => a.buffer as ArrayBuffer))];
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
 * Decodes the form's bytes; throws on bytes that are not the form. The numbers are read
 * in place (the columns are views of `bytes`' buffer where they lie aligned) and the
 * strings are left as byte ranges: only the parents' keys are decoded here.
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
  const aligned = (size: number) => (bytes.byteOffset + at) % size === 0;
  const f64 = () => {
    const out = aligned(8)
      ? new Float64Array(bytes.buffer, bytes.byteOffset + at, count)
      : new Float64Array(bytes.slice(at, at + 8 * count).buffer);
    at += 8 * count;
    return out;
  };
  const i32 = (n: number) => {
    const out = aligned(4)
      ? new Int32Array(bytes.buffer, bytes.byteOffset + at, n)
      : new Int32Array(bytes.slice(at, at + 4 * n).buffer);
    at += 4 * n;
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
  const isDir = bytes.subarray(at, (at += count));
  at = lengthsAt;
  const stringLength = i32(stringCount);
  const stringsAt = at;
  const namesAt = stringsAt + stringBytes;
  // Checked once here, so that a row's strings decode as they are when its node is built.
  textOf(bytes.subarray(stringsAt, namesAt));
  textOf(bytes.subarray(namesAt, namesAt + nameBytes));

  const stringStart = new Int32Array(stringCount + 1);
  for (let k = 0; k < stringCount; k++) {
    const len = stringLength[k]!;
    if (len < 0) throw malformed('a string length');
    stringStart[k + 1] = stringStart[k]! + len;
  }
  if (stringStart[stringCount] !== stringBytes) throw malformed('string lengths');
  const stringOf = (ref: number) => {
    const k = STRING - ref;
    if (k < 0 || k >= stringCount) throw malformed('a reference');
    return k;
  };
  const putString = (into: Int32Array, r: number, ref: number) => {
    const k = stringOf(ref);
    into[2 * r] = stringsAt + stringStart[k]!;
    into[2 * r + 1] = stringsAt + stringStart[k + 1]!;
  };
  const putNull = (into: Int32Array, r: number, mark: number) => {
    into[2 * r] = mark;
    into[2 * r + 1] = mark;
  };

  const path = new Int32Array(2 * count);
  const name = new Int32Array(2 * count);
  const title = new Int32Array(2 * count);
  const displayTitle = new Int32Array(2 * count);
  const accent = new Int32Array(2 * count);
  let nameAt = namesAt;
  for (let r = 0; r < count; r++) {
    const n = nameRef[r]!;
    if (n >= 0) {
      putNull(path, r, NULL);
      name[2 * r] = nameAt;
      name[2 * r + 1] = nameAt += n;
      if (parentRef[r] === NULL) throw malformed('a name without a parent');
    } else {
      putString(path, r, n);
      putNull(name, r, NULL);
    }
    const t = titleRef[r]!;
    if (t >= 0) {
      if (n < 0 || t > n) throw malformed('a title');
      title[2 * r] = name[2 * r]!;
      title[2 * r + 1] = name[2 * r]! + t;
    } else {
      putString(title, r, t);
    }
    const d = displayRef[r]!;
    if (d === SAME_AS_TITLE) putNull(displayTitle, r, SAME_AS_TITLE);
    else putString(displayTitle, r, d);
    const a = accentRef[r]!;
    if (a === NULL) putNull(accent, r, NULL);
    else putString(accent, r, a);
  }
  if (nameAt !== namesAt + nameBytes) throw malformed('name lengths');

  // The parents' keys: the path of a parent row (made from its own parent's key and its
  // name, rows before the rows made from them), or a string.
  const text = (range: Int32Array, r: number) => utf8Checked.decode(bytes.subarray(range[2 * r], range[2 * r + 1]));
  const rowPath = new Map<number, string>();
  const pathOfRow = (row: number): string => {
    const chain: number[] = [];
    let r = row;
    while (!rowPath.has(r)) {
      if (chain.length > count) throw malformed('a loop of parents');
      chain.push(r);
      const p = parentRef[r]!;
      if (p >= count) throw malformed('a parent row');
      if (nameRef[r]! < 0 || p < 0) break;
      r = p;
    }
    for (let i = chain.length - 1; i >= 0; i--) {
      const q = chain[i]!;
      if (rowPath.has(q)) continue;
      const p = parentRef[q]!;
      rowPath.set(
        q,
        nameRef[q]! < 0 ? text(path, q) : `${p >= 0 ? rowPath.get(p)! : keyOfString(p)}/${text(name, q)}`,
      );
    }
    return rowPath.get(row)!;
  };
  const stringText = new Map<number, string>();
  const keyOfString = (ref: number) => {
    let s = stringText.get(ref);
    if (s === undefined) {
      const k = stringOf(ref);
      s = utf8Checked.decode(bytes.subarray(stringsAt + stringStart[k]!, stringsAt + stringStart[k + 1]!));
      stringText.set(ref, s);
    }
    return s;
  };

  // The rows of each parent: grouped by reference (a parent row, a string, none), then
  // groups of the same text (a null parent and an empty one) joined, keeping the order
  // in which the parents first occur.
  const groupOfRow = new Int32Array(count).fill(-1);
  const groupOfString = new Map<number, number>();
  const keys: string[] = [];
  const rowGroup = new Int32Array(count);
  const nullParent = new Uint8Array(count);
  for (let r = 0; r < count; r++) {
    const ref = parentRef[r]!;
    if (ref >= count) throw malformed('a parent row');
    let g = ref >= 0 ? groupOfRow[ref]! : (groupOfString.get(ref) ?? -1);
    if (g < 0) {
      g = keys.length;
      if (ref >= 0) groupOfRow[ref] = g;
      else groupOfString.set(ref, g);
      keys.push(ref === NULL ? '' : ref >= 0 ? pathOfRow(ref) : keyOfString(ref));
    }
    rowGroup[r] = g;
    if (ref === NULL) nullParent[r] = 1;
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
  const parentOf = new Int32Array(count);
  const parentStart = new Int32Array(parentKeys.length + 1);
  for (let r = 0; r < count; r++) {
    parentOf[r] = joined[rowGroup[r]!]!;
    parentStart[parentOf[r]! + 1]!++;
  }
  for (let k = 0; k < parentKeys.length; k++) parentStart[k + 1]! += parentStart[k]!;
  const fill = parentStart.slice(0, parentKeys.length);
  const parentRows = new Int32Array(count);
  for (let r = 0; r < count; r++) parentRows[fill[parentOf[r]!]!++] = r;

  return {
    count,
    id,
    isDir,
    modifiedAt,
    createdAt,
    sortIndex,
    bytes,
    path,
    name,
    title,
    displayTitle,
    accent,
    parentKeys,
    parentStart,
    parentRows,
    parentOf,
    nullParent,
  };
}
