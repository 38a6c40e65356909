// The editor as it arrives after the first frame, in a chunk of its own with the editor
// library: the component that creates the page's editor, the editor's surface, the link
// editor and the one way note content enters the editor.
export { LinkEditor } from './LinkEditor';
export { PageEditorHost } from './PageEditorHost';
export { setEditorContent } from './setEditorContent';
export { SmoothCaretEditor } from './SmoothCaretEditor';
export { editorSink } from './typeKeys';
