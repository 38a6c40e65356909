// Lint rules of the page: the TypeScript recommendations, the React hooks rules and the
// direction of its imports. Runs with the type check (`npm run typecheck`).
import fs from 'node:fs';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { folderOrder } from './scripts/folderOrder.mjs';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'themes/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['scripts/**/*.mjs', 'eslint.config.js'],
    languageOptions: { globals: globals.node },
  },
  // Imports run one way: down the folders of scripts/folderOrder.mjs, so that
  // components → stores and hooks → api/ → platform/. A module may import the types of any
  // folder; tests and their helpers may import anything. scripts/checkImports.mjs (run
  // with this lint) finds the import cycles.
  ...layers(),
);

/** One `no-restricted-imports` entry per set of files: a later entry would replace it. */
function restrict(files, ignores, patterns) {
  return {
    files,
    ignores,
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: patterns.map(([regex, message]) => ({ regex, message, allowTypeImports: true })) },
      ],
    },
  };
}

function layers() {
  const tests = ['src/**/*.test.ts', 'src/**/*.test.tsx', 'src/test/**'];
  // The files at the top of src/ (the entry and `App`), by name without extension.
  const topFiles = fs
    .readdirSync(new URL('./src', import.meta.url))
    .filter((name) => /\.tsx?$/.test(name) && !/\.(test|d)\.tsx?$/.test(name))
    .map((name) => name.replace(/\.tsx?$/, ''));
  const viaApi = ['(^|/)platform/', 'stores and hooks reach the shell through api/, not platform/'];
  const component = [
    '(^|/)(platform/|api/(?!types$))',
    'components reach the back end and the shell through stores and hooks, not api/ or platform/',
  ];
  const top = [
    `^(\\.\\./)+(${topFiles.join('|')})$`,
    'the files at the top of src/ import the folders, not the other way round',
  ];
  const helpers = ['(^|/)test/', 'test/ holds the tests\' helpers: only tests import it'];
  const configs = [restrict(['src/*.ts'], tests, [viaApi, helpers]), restrict(['src/*.tsx'], tests, [component, helpers])];
  folderOrder.forEach((folder, i) => {
    const above = folderOrder.slice(0, i);
    const order = above.length
      ? [[`^(\\.\\./)+(${above.join('|')})/`, `${folder}/ sits below ${above.join(', ')} (scripts/folderOrder.mjs): it imports none of their values`]]
      : [];
    const own = [top, helpers, ...order];
    if (folder === 'platform') own.push(['^\\.\\./', 'platform/ is the bottom layer: it imports nothing else of the page']);
    if (folder === 'api') own.push(['^\\.\\./(?!platform/)', 'api/ imports only platform/']);
    const below = folder === 'api' || folder === 'platform' ? [] : [viaApi];
    configs.push(restrict([`src/${folder}/**/*.ts`], tests, [...own, ...below]));
    configs.push(restrict([`src/${folder}/**/*.tsx`], tests, [...own, component]));
  });
  return configs;
}
