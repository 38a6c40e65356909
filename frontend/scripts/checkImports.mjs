// Fails when the page's modules import each other in a cycle, or when src/ holds a folder
// that scripts/folderOrder.mjs does not place (ESLint holds each folder to that order).
// Counts the imports that load a value when the module loads: type-only imports are left
// out, and so are dynamic `import()`s, which load a later part's chunk once the page runs.
// Tests and their helpers (src/test/) are not checked.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { folderOrder, otherFolders } from './folderOrder.mjs';

const src = path.resolve(import.meta.dirname, '../src');
const problems = [];

for (const entry of fs.readdirSync(src, { withFileTypes: true })) {
  if (entry.isDirectory() && !folderOrder.includes(entry.name) && !otherFolders.includes(entry.name))
    problems.push(`src/${entry.name}/ has no place in scripts/folderOrder.mjs`);
}

const modules = [];
(function walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (file !== path.join(src, 'test')) walk(file);
    } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) {
      modules.push(file);
    }
  }
})(src);

function resolve(from, spec) {
  const base = path.resolve(path.dirname(from), spec);
  for (const file of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (fs.existsSync(file) && fs.statSync(file).isFile()) return file;
  }
  return null;
}

/** The modules of the page that `file` loads with it. */
function valueImports(file) {
  const source = ts.createSourceFile(file, fs.readFileSync(file, 'utf8'), ts.ScriptTarget.Latest);
  const found = [];
  for (const node of source.statements) {
    let spec = null;
    if (ts.isImportDeclaration(node)) {
      const clause = node.importClause;
      const named = clause?.namedBindings;
      const onlyTypes =
        clause !== undefined &&
        (clause.isTypeOnly ||
          (!clause.name && named !== undefined && ts.isNamedImports(named) && named.elements.length > 0 &&
            named.elements.every((element) => element.isTypeOnly)));
      if (!onlyTypes) spec = node.moduleSpecifier.text;
    } else if (ts.isExportDeclaration(node) && !node.isTypeOnly && node.moduleSpecifier) {
      spec = node.moduleSpecifier.text;
    }
    if (spec?.startsWith('.')) {
      const target = resolve(file, spec);
      if (target && modules.includes(target)) found.push(target);
    }
  }
  return found;
}

const graph = new Map(modules.map((file) => [file, valueImports(file)]));

// Depth-first search; a module met again while still on the path closes a cycle.
const state = new Map();
const onPath = [];
const cycles = new Set();
function visit(file) {
  state.set(file, 'open');
  onPath.push(file);
  for (const next of graph.get(file)) {
    if (state.get(next) === 'open') {
      const cycle = onPath.slice(onPath.indexOf(next)).concat(next);
      cycles.add(cycle.map((m) => path.relative(src, m)).join(' → '));
    } else if (!state.has(next)) {
      visit(next);
    }
  }
  onPath.pop();
  state.set(file, 'done');
}
for (const file of modules) if (!state.has(file)) visit(file);
for (const cycle of cycles) problems.push(`import cycle: ${cycle}`);

if (problems.length > 0) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
console.log(`no import cycle among the page's ${modules.length} modules`);
