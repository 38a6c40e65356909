// The page's own window. Every command acts on the calling window, so none names a label.
import { listen, type EventMessage, type UnlistenFn } from './event';
import { pluginInvoke } from './plugin';

export const CLOSE_REQUESTED_EVENT = 'window://close-requested';
export const FOCUS_CHANGED_EVENT = 'window://focus-changed';

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
}

/** Handed to a close-requested handler; `preventDefault` keeps the window open. */
export class CloseRequestedEvent {
  private prevented = false;

  preventDefault(): void {
    this.prevented = true;
  }

  isPreventDefault(): boolean {
    return this.prevented;
  }
}

function call<T = void>(command: string, args?: Record<string, unknown>): Promise<T> {
  return pluginInvoke<T>('window', command, args);
}

export interface PageWindow {
  /**
   * While a handler is registered the shell leaves every close request to the page: the
   * window closes once the handler has finished, unless it prevented that, in which case
   * the handler closes the window itself when it is ready (`close`).
   */
  onCloseRequested(
    handler: (event: CloseRequestedEvent) => void | Promise<void>,
  ): Promise<UnlistenFn>;
  /** The handler gets true when the window gained the focus, false when it lost it. */
  onFocusChanged(handler: (message: EventMessage<boolean>) => void): Promise<UnlistenFn>;
  /** Closes the window; always let through, even while a close handler is registered. */
  close(): Promise<void>;
  maximize(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  setFullscreen(value: boolean): Promise<void>;
  startDragging(): Promise<void>;
  title(): Promise<string>;
  isFullscreen(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  isDecorated(): Promise<boolean>;
  isResizable(): Promise<boolean>;
  isMaximizable(): Promise<boolean>;
  isMinimizable(): Promise<boolean>;
  isClosable(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  isEnabled(): Promise<boolean>;
  isAlwaysOnTop(): Promise<boolean>;
  scaleFactor(): Promise<number>;
  innerSize(): Promise<PhysicalSize>;
  outerSize(): Promise<PhysicalSize>;
  innerPosition(): Promise<PhysicalPosition>;
  outerPosition(): Promise<PhysicalPosition>;
  theme(): Promise<'light' | 'dark'>;
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  availableMonitors(): Promise<Monitor[]>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  cursorPosition(): Promise<PhysicalPosition>;
}

const currentWindow: PageWindow = {
  onCloseRequested(handler) {
    return listen(CLOSE_REQUESTED_EVENT, async () => {
      const event = new CloseRequestedEvent();
      try {
        await handler(event);
      } catch (err) {
        // A failing handler must not leave the user unable to close the window.
        console.error('[window] close-requested handler failed:', err);
      }
      if (!event.isPreventDefault()) {
        await call('close').catch((err: unknown) => console.error('[window] close failed:', err));
      }
    });
  },
  onFocusChanged(handler) {
    return listen<boolean>(FOCUS_CHANGED_EVENT, handler);
  },
  close: () => call('close'),
  maximize: () => call('maximize'),
  minimize: () => call('minimize'),
  toggleMaximize: () => call('internal_toggle_maximize'),
  setFullscreen: (value) => call('set_fullscreen', { value }),
  startDragging: () => call('start_dragging'),
  title: () => call('title'),
  isFullscreen: () => call('is_fullscreen'),
  isMinimized: () => call('is_minimized'),
  isMaximized: () => call('is_maximized'),
  isFocused: () => call('is_focused'),
  isDecorated: () => call('is_decorated'),
  isResizable: () => call('is_resizable'),
  isMaximizable: () => call('is_maximizable'),
  isMinimizable: () => call('is_minimizable'),
  isClosable: () => call('is_closable'),
  isVisible: () => call('is_visible'),
  isEnabled: () => call('is_enabled'),
  isAlwaysOnTop: () => call('is_always_on_top'),
  scaleFactor: () => call('scale_factor'),
  innerSize: () => call('inner_size'),
  outerSize: () => call('outer_size'),
  innerPosition: () => call('inner_position'),
  outerPosition: () => call('outer_position'),
  theme: () => call('theme'),
  currentMonitor: () => call('current_monitor'),
  primaryMonitor: () => call('primary_monitor'),
  availableMonitors: () => call('available_monitors'),
  monitorFromPoint: (x, y) => call('monitor_from_point', { x, y }),
  cursorPosition: () => call('cursor_position'),
};

/** The window this page runs in. */
export function getCurrentWindow(): PageWindow {
  return currentWindow;
}

/** The labels of the application's windows. */
export function getAllWindows(): Promise<string[]> {
  return call('get_all_windows');
}
