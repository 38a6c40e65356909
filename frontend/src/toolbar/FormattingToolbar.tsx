// The formatting toolbar: follows the editor's format state and builds the buttons the
// shell asks for, in its order. The descriptors are rebuilt only when their inputs change.
import type { Editor } from '@tiptap/core';
import { useMemo } from 'react';
import { buildFormatButtons } from './formatButtons';
import { type RightClickHandler, ToolbarPanel } from './ToolbarPanel';
import { useFormatState } from './useFormatState';

export interface FormattingToolbarProps {
  editor: Editor | null;
  linking: boolean;
  setLinking: (linking: boolean) => void;
  visibleButtonIds: readonly string[];
  toolbarShown: boolean;
  changeToolbar: (show: boolean) => Promise<boolean>;
  handleRightClick: RightClickHandler;
  currentTheme: string;
}

export function FormattingToolbar({
  editor,
  linking,
  setLinking,
  visibleButtonIds,
  toolbarShown,
  changeToolbar,
  handleRightClick,
  currentTheme,
}: FormattingToolbarProps) {
  const formatState = useFormatState(editor);
  const buttons = useMemo(
    () => buildFormatButtons(editor, formatState, linking, setLinking),
    [editor, formatState, linking, setLinking],
  );
  const visible = useMemo(() => {
    const byId = new Map(buttons.map((b) => [b.id, b]));
    return visibleButtonIds.flatMap((id) => {
      const button = byId.get(id);
      return button ? [button] : [];
    });
  }, [buttons, visibleButtonIds]);

  return (
    <ToolbarPanel
      currentTheme={currentTheme}
      formatButtons={visible}
      handleRightClick={handleRightClick}
      toolbarShown={toolbarShown}
      changeToolbar={changeToolbar}
    />
  );
}
