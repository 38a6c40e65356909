// The toolbar's hover zone at the right edge and its column of buttons. Showing and hiding
// is the shell's decision (`changeToolbar`); when it accepts, the theme's button animation
// plays on the button elements directly, without a render.
import { type MouseEvent as ReactMouseEvent, useEffect, useRef } from 'react';
import {
  type AnimationSet,
  cancelAnimations,
  playEntry,
  withDefaults,
} from '../settings/animations';
import { isRegisteredTheme, ThemeRegistry } from '../themeUtils/ThemeRegistry';
import type { FormatButton } from './formatButtons';

export type RightClickHandler = (event: ReactMouseEvent, targetType: string) => void;

export interface ToolbarPanelProps {
  currentTheme: string;
  formatButtons: readonly FormatButton[];
  handleRightClick: RightClickHandler;
  toolbarShown: boolean;
  /** Resolves true when the shell accepted the request. */
  changeToolbar: (show: boolean) => Promise<boolean>;
}

function buttonsOf(panel: HTMLElement | null): HTMLButtonElement[] {
  return panel ? [...panel.querySelectorAll('button')] : [];
}

export function ToolbarPanel({
  currentTheme,
  formatButtons,
  handleRightClick,
  toolbarShown,
  changeToolbar,
}: ToolbarPanelProps) {
  const panel = useRef<HTMLElement>(null);
  // None until the first theme's module has arrived: nothing plays before that.
  const animations = useRef<Required<AnimationSet> | null>(null);

  useEffect(() => {
    cancelAnimations(buttonsOf(panel.current));
    // Reading the layout makes the engine apply the cancelled state at once.
    void document.documentElement.getBoundingClientRect();
    if (!isRegisteredTheme(currentTheme)) return;
    let current = true;
    ThemeRegistry.get(currentTheme)!
      .animations()
      .then(
        (module) => {
          // A theme switched away from while its module loaded does not override the newer one.
          if (current) animations.current = withDefaults(module.default);
        },
        (err: unknown) => console.error('[toolbar] theme animations failed to load:', err),
      );
    return () => {
      current = false;
    };
  }, [currentTheme]);

  function request(show: boolean): void {
    changeToolbar(show).then(
      (accepted) => {
        if (!accepted || !animations.current) return;
        const kind = show ? 'entrance' : 'exit';
        playEntry(animations.current.formatButton, kind, buttonsOf(panel.current), 0);
      },
      (err: unknown) => console.error('[toolbar] show or hide request failed:', err),
    );
  }

  return (
    <div
      id="detectFormatHover"
      className={toolbarShown ? 'formatdetectorhovered' : 'formatdetectorunhovered'}
      onMouseEnter={() => request(true)}
      onMouseLeave={() => request(false)}
    >
      <aside ref={panel} className={`toolbar ${toolbarShown ? 'toolbar-shown' : 'toolbar-hidden'}`}>
        {formatButtons.map((button) => (
          <button
            key={button.id}
            id={button.id}
            type="button"
            className={button.isActive ? 'largeButton button is-active' : 'largeButton button'}
            // Keeps the editor's focus and selection, so the format applies to it.
            onMouseDown={(event) => event.preventDefault()}
            onClick={button.onClick}
            onContextMenu={(event) => handleRightClick(event, `format ${button.id}`)}
          >
            {button.svg}
          </button>
        ))}
      </aside>
    </div>
  );
}
