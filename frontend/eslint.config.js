// Lint rules of the page: the TypeScript recommendations, the React hooks rules and the
// direction of its imports. Runs with the type check (`npm run typecheck`).
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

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
  // Imports run one way: components → stores and hooks → api/ → platform/. A layer may
  // import the types of any layer below it; tests and their helpers may import anything.
  ...layers(),
);

function restrict(files, ignores, regex, message) {
  return {
    files,
    ignores,
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [{ regex, message, allowTypeImports: true }] },
      ],
    },
  };
}

function layers() {
  const tests = ['src/**/*.test.ts', 'src/**/*.test.tsx', 'src/test/**'];
  return [
    restrict(
      ['src/platform/**/*.ts'],
      tests,
      '^\\.\\./',
      'platform/ is the bottom layer: it imports nothing else of the page',
    ),
    restrict(
      ['src/api/**/*.ts'],
      tests,
      '^\\.\\./(?!platform/)',
      'api/ imports only platform/',
    ),
    restrict(
      ['src/**/*.ts'],
      [...tests, 'src/platform/**', 'src/api/**'],
      '(^|/)platform/',
      'stores and hooks reach the shell through api/, not platform/',
    ),
    restrict(
      ['src/**/*.tsx'],
      tests,
      '(^|/)(platform/|api/(?!types$))',
      'components reach the back end and the shell through stores and hooks, not api/ or platform/',
    ),
  ];
}
