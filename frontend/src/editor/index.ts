// What the page's shell uses of the editor.
export { editorExtensions } from './editorExtensions';
export { FocusButton, type FocusButtonProps } from './FocusButton';
export { LinkEditor, type LinkEditorProps } from './LinkEditor';
export {
  isOpenableUrl,
  linkFieldMinWidth,
  linkProtocols,
  normalizeLinkUrl,
  schemePattern,
} from './linkRules';
export { linkFromClick, openLinks } from './openLinks';
export { selectionRect } from './selectionRect';
export { setEditorContent } from './setEditorContent';
export { SmoothCaretEditor, type SmoothCaretEditorProps } from './SmoothCaretEditor';
export { type PageEditorHandlers, usePageEditor } from './usePageEditor';
