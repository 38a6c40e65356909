import { useEffect } from 'react';
import { dialogsPart } from '../parts/laterParts';
import { useLazyPart } from '../parts/lazyPart';
import { useExplorer } from '../store/explorerStore';

/**
 * The settings menu of the explorer. Its frame (closed, it has no height) is part of the
 * first frame; its items arrive with the menus and dialogs, at once when the menu opens
 * before them.
 */
export function SettingsMenu() {
  const part = useLazyPart(dialogsPart);
  const shown = useExplorer((state) => state.settingsShown);
  useEffect(() => {
    if (shown && !part) void dialogsPart.load().catch(() => undefined);
  }, [shown, part]);
  return <div className="settingsmenu">{part ? <part.SettingsItems /> : null}</div>;
}
