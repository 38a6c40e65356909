// What the page's shell uses of the formatting toolbar.
export { buildFormatButtons, defaultButtonOrder, type FormatButton } from './formatButtons';
export { emptyFormatState, type FormatState, readFormatState, sameFormatState } from './formatState';
export { FormattingToolbar, type FormattingToolbarProps } from './FormattingToolbar';
export { ToolbarPanel, type ToolbarPanelProps } from './ToolbarPanel';
export { useFormatButtons } from './useFormatButtons';
export { useFormatState } from './useFormatState';
