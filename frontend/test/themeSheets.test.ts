// The theme sheets as the page links them: every colour variable that a theme's sheets or the
// base sheet read is defined for both modes (or its absence is meant), and every picture a
// sheet names is there, in the size its name promises.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const base = readFileSync(join(root, 'src/styles/base.css'), 'utf8');

function sheet(theme: string, name: string): string {
  return readFileSync(join(root, 'themes', `${theme}Theme`, 'styling', name), 'utf8');
}

function withoutComments(css: string): string {
  return css.replace(/\/\*[\s\S]*?\*\//g, '');
}

/** Variables defined in rules whose selector list names `selector`. */
function definedUnder(css: string, selector: string): Set<string> {
  const names = new Set<string>();
  for (const m of withoutComments(css).matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const selectors = m[1]!.split(';').at(-1)!.split(',').map((s) => s.trim());
    if (!selectors.includes(selector)) continue;
    for (const d of m[2]!.matchAll(/(--[\w-]+)\s*:/g)) names.add(d[1]!);
  }
  return names;
}

/** Variables read without a fallback. */
function readBare(css: string): Set<string> {
  const names = new Set<string>();
  for (const m of withoutComments(css).matchAll(/var\(\s*(--[\w-]+)\s*(,)?/g)) {
    if (!m[2]) names.add(m[1]!);
  }
  return names;
}

// The theme's own sheet, and what it imports besides its colours (the importing sheet first).
const panels = sheet('Default', 'panels.css');
const fadingPanels = sheet('Eclipse', 'panels.css');
const sheets: Record<string, string[]> = {
  Default: [sheet('Default', 'stylesheet.css'), panels],
  Aurora: [sheet('Aurora', 'stylesheet.css'), panels],
  Eclipse: [sheet('Eclipse', 'stylesheet.css'), fadingPanels],
  Mountain: [sheet('Mountain', 'stylesheet.css'), fadingPanels],
  CherryBlossom: [sheet('CherryBlossom', 'stylesheet.css'), sheet('Default', 'stylesheet.css'), panels],
};

// Meant to be absent: headings then take the ordinary text colour.
const absent: Record<string, Record<'dark' | 'light', string[]>> = {
  Default: { dark: ['--text-muted'], light: [] },
  Aurora: { dark: ['--text-muted'], light: [] },
  Eclipse: { dark: [], light: [] },
  Mountain: { dark: [], light: [] },
  CherryBlossom: { dark: [], light: [] },
};

describe('colour sheets', () => {
  for (const [theme, own] of Object.entries(sheets)) {
    it(`${theme} defines, for both modes, every variable its sheets and the base sheet read`, () => {
      const colours = sheet(theme, 'colors.css');
      const everywhere = new Set([...definedUnder(base, ':root'), ...own.flatMap((s) => [...definedUnder(s, ':root')])]);
      const read = new Set([...readBare(base), ...own.flatMap((s) => [...readBare(s)])]);
      for (const mode of ['dark', 'light'] as const) {
        const defined = new Set([...everywhere, ...definedUnder(colours, `.${mode}`)]);
        const missing = [...read].filter((v) => !defined.has(v)).sort();
        expect(missing, `${theme} ${mode}`).toEqual(absent[theme]![mode]);
      }
    });
  }

  it('gives every theme its panel offsets, and Eclipse its button shift', () => {
    const offsets = (theme: string) => {
      const own = sheets[theme]!;
      const vars = new Map<string, string>();
      // Later sheets first in the list are the importing ones: read imports first.
      for (const css of [...own].reverse()) {
        for (const m of withoutComments(css).matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) {
          vars.set(m[1]!, m[2]!.trim());
        }
      }
      return Object.fromEntries(
        ['--explorer-translatex', '--toolbar-translatex', '--format-translatey'].map((v) => [v, vars.get(v)]),
      );
    };
    expect(offsets('Default')).toEqual({
      '--explorer-translatex': '-180%',
      '--toolbar-translatex': '250%',
      '--format-translatey': undefined,
    });
    expect(offsets('Eclipse')).toEqual({
      '--explorer-translatex': '0',
      '--toolbar-translatex': '0%',
      '--format-translatey': '0.5rem',
    });
    expect(offsets('Mountain')).toEqual(offsets('Eclipse'));
    expect(offsets('CherryBlossom')).toMatchObject({
      '--explorer-translatex': '-120%',
      '--toolbar-translatex': '220%',
    });
  });
});

/** Width and height from an AVIF file's image spatial extents box. */
function avifSize(bytes: Buffer): [number, number] | null {
  if (bytes.toString('latin1', 4, 12) !== 'ftypavif') return null;
  const at = bytes.indexOf('ispe', 0, 'latin1');
  if (at < 0) return null;
  return [bytes.readUInt32BE(at + 8), bytes.readUInt32BE(at + 12)];
}

describe('Mountain photos', () => {
  const css = withoutComments(sheet('Mountain', 'stylesheet.css'));
  const styling = join(root, 'themes/MountainTheme/styling');
  const named = [...css.matchAll(/url\(\s*["']?([^"')]+)["']?\s*\)/g)].map((m) => m[1]!);

  it('names a light and a dark photo at two densities', () => {
    expect([...new Set(named)].sort()).toEqual([
      '../mountain-dark@1x.avif',
      '../mountain-dark@2x.avif',
      '../mountain-light@1x.avif',
      '../mountain-light@2x.avif',
    ]);
  });

  it.each(named.filter((n, i) => named.indexOf(n) === i))('%s is an AVIF of its size', (name) => {
    const file = resolve(styling, name);
    expect(existsSync(file), file).toBe(true);
    const size = avifSize(readFileSync(file));
    expect(size).toEqual(name.includes('@2x') ? [3840, 2560] : [1920, 1280]);
  });
});
