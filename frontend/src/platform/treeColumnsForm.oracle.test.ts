/// <reference types="node" />
// The tree columns against the JSON: on vaults built through the real back end, and on
// rows written straight into its index that no command makes, the page's decoding of
// `read_tree`'s compact answer gives the JSON answer node for node, in every sort order,
// with the same parents and rows per parent as the columns the page builds from the JSON.
// The compact answers come from `penmoor-tree-columns` (PENMOOR_TREE_COLUMNS), which
// calls the dispatcher as the page's bridge does.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { columnsOf, nodesOf } from '../api/treeColumns';
import type { NoteNode } from '../api/types';
import { SORT_MODES } from '../api/types';
import { BackEnd, type Call, cliPath, seeded } from '../test/backEnd';
import { decodeTreeColumns, type TreeColumns } from './treeColumnsForm';

const toolPath = process.env.PENMOOR_TREE_COLUMNS ?? '';

// Names of every kind: punctuation, spaces at the ends, letters of other scripts,
// combining marks, characters past U+FFFF, joiners, a byte order mark, look-alikes of
// the separators, dots.
const NAMES = ['plan', 'Plan', ' spaced ', 'a.b.c', '.hidden', '..dots', 'x.penm', 'tab\there',
  'Äpfel', 'e\u0301cole', '日本語のノート', 'עברית', 'مرحبا', '\u{1F642} smile', '\u{1F468}\u200D\u{1F469}',
  '\uFEFFbom', '\u200Bzero', 'fullwidth\uFF0Fslash', 'back\\slash', 'quote"s', "it's", '#%&{}<>*?$!@',
  '\u{10FFFF}end', 'a', 'A', '1', '-', '_'];

const backEnds: BackEnd[] = [];
afterAll(() => backEnds.forEach((b) => b.dispose()));

type Answer = { ok: unknown } | { err: string } | { columns: string };

/** Runs the calls through the tool in one process; answers each line as it came. */
function viaTool(be: BackEnd, calls: (Call & { form?: string })[]): Answer[] {
  const run = spawnSync(toolPath, [], {
    input: calls.map((c) => JSON.stringify(c)).join('\n') + '\n',
    env: { ...process.env, XDG_DATA_HOME: be.home },
    maxBuffer: 1 << 30,
    encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error(`penmoor-tree-columns failed: ${run.stderr}`);
  return run.stdout
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as Answer);
}

function decoded(answer: Answer | undefined): TreeColumns {
  if (answer === undefined || !('columns' in answer)) {
    throw new Error(`no columns: ${JSON.stringify(answer)}`);
  }
  const bytes = Buffer.from(answer.columns, 'base64');
  return decodeTreeColumns(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
}

function groups(c: TreeColumns) {
  return { keys: c.parentKeys, start: [...c.parentStart], rows: [...c.parentRows] };
}

/** In every sort order, the columns of `root` decode to the JSON; answers the listings. */
function expectSameInEveryOrder(be: BackEnd, root: string): NoteNode[][] {
  const answers = viaTool(
    be,
    SORT_MODES.flatMap((order) => [
      { cmd: 'set_order', args: { order } },
      { cmd: 'read_tree', args: { root } },
      { cmd: 'read_tree', args: { root }, form: 'tree-columns' },
    ]),
  );
  return SORT_MODES.map((order, i) => {
    const json = answers[3 * i + 1]!;
    if (!('ok' in json)) throw new Error(`read_tree in ${order}: ${JSON.stringify(json)}`);
    const nodes = json.ok as NoteNode[];
    const columns = decoded(answers[3 * i + 2]);
    expect(columns.count, order).toBe(nodes.length);
    expect(nodesOf(columns), order).toStrictEqual(nodes);
    expect(groups(columns), order).toStrictEqual(groups(columnsOf(nodes)));
    return nodes;
  });
}

function sql(be: BackEnd, statements: string): void {
  const run = spawnSync('sqlite3', [join(be.base, 'penmoor_data.db'), statements], {
    encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
}

const q = (text: string) => `'${text.replaceAll("'", "''")}'`;

function newBackEnd(): BackEnd {
  const be = new BackEnd();
  backEnds.push(be);
  return be;
}

/** A seeded vault: folders of random names, some left empty, notes, colours, positions. */
function randomVault(seed: number): { be: BackEnd; root: string } {
  const be = newBackEnd();
  const rng = seeded(seed);
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(rng() * xs.length)]!;
  const root = be.base;
  const folders = [root];
  const calls: Call[] = [];
  for (let k = 0; k < 24; k++) {
    const path = `${pick(folders)}/${pick(NAMES)}${k % 3 === 0 ? '' : ` ${k}`}`;
    if (folders.includes(path)) continue;
    folders.push(path);
    calls.push({ cmd: 'create_directory', args: { path } });
  }
  for (let k = 0; k < 90; k++) {
    calls.push({ cmd: 'create_note', args: { parent: pick(folders), title: pick(NAMES) } });
  }
  be.batch(calls);
  const nodes = be.one('read_tree', { root }) as NoteNode[];
  const more: Call[] = [];
  for (const n of nodes) {
    if (rng() < 0.3) more.push({ cmd: 'set_accent', args: { path: n.path, accentColor: pick(['coral', 'amber', '']) } });
  }
  for (const parent of folders) {
    const ids = nodes.filter((n) => n.parent === parent && rng() < 0.5).map((n) => n.id);
    if (ids.length > 0) more.push({ cmd: 'reorder_children', args: { parent, orderedIds: ids } });
  }
  be.batch(more);
  return { be, root };
}

describe.skipIf(cliPath === '' || toolPath === '')('tree columns against the JSON', () => {
  it('an empty vault, a root without rows and a root that does not exist: no rows', () => {
    const be = newBackEnd();
    be.one('create_directory', { path: `${be.base}/only` });
    for (const root of [`${be.base}/only`, `${be.base}/none here`]) {
      for (const nodes of expectSameInEveryOrder(be, root)) expect(nodes).toEqual([]);
    }
  });

  it('one row', () => {
    const be = newBackEnd();
    be.one('create_note', { parent: be.base, title: 'Only' });
    for (const nodes of expectSameInEveryOrder(be, be.base)) expect(nodes).toHaveLength(1);
  });

  it('empty folders and a chain of 60 folders, each with a note', () => {
    const be = newBackEnd();
    const calls: Call[] = [];
    // A backslash is a separator in a path the page sends, so no such name here.
    const names = NAMES.filter((n) => !n.includes('\\'));
    let at = be.base;
    for (let k = 0; k < 60; k++) {
      at = `${at}/${names[k % names.length]}`;
      calls.push({ cmd: 'create_directory', args: { path: at } });
      calls.push({ cmd: 'create_note', args: { parent: at, title: `note ${k}` } });
      calls.push({ cmd: 'create_directory', args: { path: `${at}-empty` } });
    }
    be.batch(calls);
    for (const nodes of expectSameInEveryOrder(be, be.base)) expect(nodes).toHaveLength(180);
  });

  it.each([1, 2, 3, 4, 5])('seed %i: names of every kind, in every sort order', (seed) => {
    const { be, root } = randomVault(seed);
    const listings = expectSameInEveryOrder(be, root);
    expect(listings[0]!.length).toBeGreaterThan(80);
    const sub = listings[0]!.find((n) => n.is_dir && listings[0]!.some((m) => m.parent === n.path));
    if (sub) expectSameInEveryOrder(be, sub.path);
  });

  it('rows whose strings cannot be derived, and values at the edges of a double', () => {
    const { be, root } = randomVault(9);
    const kid = `${root}/elsewhere`;
    sql(
      be,
      [
        // A path that is not its parent's + "/" + a name, and a row below that path; rows
        // that hang below the root but name something elsewhere, which neither form lists.
        `INSERT INTO penmoornotes (path, title, is_dir, parent, modified_at, created_at) VALUES
           (${q(root + '/x/folder')}, 'folder', 1, ${q(root)}, 1, 1),
           (${q(root + '/x/folder/kid.penm')}, 'kid', 0, ${q(root + '/x/folder')}, 2, 2),
           (${q(kid + 'glued')}, 'glued', 0, ${q(root)}, 3, 3),
           ('/outside/folder', 'outside', 1, ${q(root)}, 1, 1),
           ('/outside/folder/kid.penm', 'outside kid', 0, '/outside/folder', 2, 2),
           (${q(root + 'glued')}, 'outside glued', 0, ${q(root)}, 3, 3),
           (${q(kid)}, 'elsewhere', 1, ${q(root)}, 4, 4),
           (${q(kid + '/a/b.penm')}, 'b', 0, ${q(kid)}, 5, 5),
           (${q(kid + '/')}, '', 0, ${q(kid)}, 6, 6),
           (${q(kid + '/titled.penm')}, 'Not the name', 0, ${q(kid)}, 7, 7),
           (${q(kid + '/long.penm')}, 'long.penm and more', 0, ${q(kid)}, 8, 8),
           (${q(kid + '/same')}, ${q(kid + '/same')}, 1, ${q(kid)}, 9, 9)`,
        // Texts that are not UTF-8, and one holding a NUL.
        `INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, modified_at, created_at)
           VALUES (${q(kid)} || CAST(x'2f41ff42' AS TEXT), CAST(x'41ff42' AS TEXT), 0, ${q(kid)},
                   CAST(x'c3' AS TEXT), 10, 10),
                  (${q(kid)} || CAST(x'2f6e756c00782e70656e6d' AS TEXT), CAST(x'6e756c0078' AS TEXT),
                   0, ${q(kid)}, 'coral', 11, 11)`,
        // Display titles: none (the title is shown), another, one like another row's path.
        `UPDATE penmoornotes SET display_title = NULL WHERE title = 'b'`,
        `UPDATE penmoornotes SET display_title = 'Shown \u{1F642}' WHERE title = 'kid'`,
        `UPDATE penmoornotes SET display_title = ${q(kid)} WHERE title = 'glued'`,
        // Numbers past 2^53, negative and at the ends of int64; colours of every kind.
        `UPDATE penmoornotes SET id = 9007199254740993, sort_index = -9007199254740993,
           modified_at = 9223372036854775807, created_at = -9223372036854775808 WHERE title = 'glued'`,
        `UPDATE penmoornotes SET sort_index = 0, modified_at = -1, accent_color = '' WHERE title = 'kid'`,
        `UPDATE penmoornotes SET accent_color = 'a colour \u2713' WHERE path = ${q(kid)}`,
      ].join(';\n'),
    );
    const listings = expectSameInEveryOrder(be, root);
    const paths = new Set(listings[0]!.map((n) => n.path));
    for (const p of [`${root}/x/folder/kid.penm`, `${kid}/a/b.penm`, `${kid}/`, `${kid}glued`]) {
      expect(paths, p).toContain(p);
    }
    for (const p of ['/outside/folder', '/outside/folder/kid.penm', `${root}glued`]) {
      expect(paths, p).not.toContain(p);
    }
    expect(listings[0]!.some((n) => n.path.includes('\uFFFD'))).toBe(true);
    expect(listings[0]!.some((n) => n.title.includes('\0'))).toBe(true);
    expectSameInEveryOrder(be, kid);
  });

  it('a failing listing fails alike in both forms', () => {
    const be = newBackEnd();
    be.one('create_note', { parent: be.base, title: 'n' });
    sql(be, `UPDATE penmoornotes SET title = x'41'`);
    const [json, columns] = viaTool(be, [
      { cmd: 'read_tree', args: { root: be.base } },
      { cmd: 'read_tree', args: { root: be.base }, form: 'tree-columns' },
    ]);
    expect(json).toHaveProperty('err');
    expect(columns).toStrictEqual(json);
  });
});
