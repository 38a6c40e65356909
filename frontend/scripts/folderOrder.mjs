// The folders of src/, the top first. A module imports values only from its own folder and
// the folders below it; types it may import from any. The files at the top of src/ (the
// page's entry and `App`) sit above them all, and test/ (the tests' helpers) is for tests.
export const folderOrder = [
  'app', // the page assembled: its lifecycle, the opening flow, the menus' shell, the dialogs
  'toolbar',
  'recentlyDeleted',
  'explorer',
  'menus',
  'notes', // the open note: its save, title and restore flows
  'settings',
  'editor',
  'parts', // the loader of the parts that arrive after the first frame
  'store', // the page's state: the tree, the explorer, the panels, the save problems
  'rules', // path, title and folder-name rules
  'themeUtils',
  'utils',
  'api', // the back end's commands and the shell's services
  'platform', // the window's bridge
];

// Folders without modules of the page's own: the stylesheets and the tests' alone.
export const otherFolders = ['styles', 'boot', 'test'];
