import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ThemeRegistry } from '../themeUtils/ThemeRegistry';
import { buildFormatButtons } from './formatButtons';
import { emptyFormatState } from './formatState';
import { ToolbarPanel, type ToolbarPanelProps } from './ToolbarPanel';

const animate = vi.fn();
const cancel = vi.fn();

// The theme modules load once; later loads answer on the next turn.
beforeAll(async () => {
  await Promise.all([...ThemeRegistry.values()].map((theme) => theme.animations()));
});

beforeEach(() => {
  animate.mockReset();
  cancel.mockReset();
  // jsdom has no Web Animations API.
  Object.assign(HTMLElement.prototype, {
    animate,
    getAnimations: () => [{ cancel }],
  });
});

afterEach(() => {
  cleanup();
  const proto = HTMLElement.prototype as Partial<HTMLElement>;
  delete proto.animate;
  delete proto.getAnimations;
});

function panelProps(overrides: Partial<ToolbarPanelProps> = {}): ToolbarPanelProps {
  return {
    currentTheme: 'Eclipse',
    formatButtons: buildFormatButtons(null, emptyFormatState, false, () => {}),
    handleRightClick: vi.fn(),
    toolbarShown: false,
    changeToolbar: vi.fn(async () => true),
    ...overrides,
  };
}

// Lets the theme's module and the shell's answers arrive.
const settle = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

function zone(container: HTMLElement) {
  return container.querySelector<HTMLElement>('#detectFormatHover')!;
}

describe('ToolbarPanel', () => {
  it('marks the zone and the panel by toolbarShown', () => {
    const view = render(<ToolbarPanel {...panelProps()} />);
    const aside = () => view.container.querySelector('aside')!;
    expect(zone(view.container).className).toBe('formatdetectorunhovered');
    expect(aside().className).toBe('toolbar toolbar-hidden');
    view.rerender(<ToolbarPanel {...panelProps({ toolbarShown: true })} />);
    expect(zone(view.container).className).toBe('formatdetectorhovered');
    expect(aside().className).toBe('toolbar toolbar-shown');
  });

  it('asks the shell on entering and leaving, and plays the theme set when it accepts', async () => {
    const props = panelProps();
    const view = render(<ToolbarPanel {...props} />);
    await settle();

    fireEvent.mouseEnter(zone(view.container));
    await settle();
    expect(props.changeToolbar).toHaveBeenLastCalledWith(true);
    expect(animate).toHaveBeenCalledTimes(8);
    const [frames] = animate.mock.calls[0]!;
    expect(frames).toEqual([
      { opacity: 0, transform: 'translateY(.5rem)', filter: 'blur(.5rem)' },
      { opacity: 1, transform: 'translateY(0)', filter: 'blur(0)' },
    ]);
    // All buttons start together.
    expect(animate.mock.calls.map(([, t]) => t)).toEqual(
      Array(8).fill({ duration: 150, easing: 'ease-in', fill: 'forwards', delay: 0 }),
    );

    animate.mockClear();
    fireEvent.mouseLeave(zone(view.container));
    await settle();
    expect(props.changeToolbar).toHaveBeenLastCalledWith(false);
    expect(animate.mock.calls[0]![0]).toEqual([
      { opacity: 1, transform: 'translateY(0)', filter: 'blur(0)' },
      { opacity: 0, transform: 'translateY(.5rem)', filter: 'blur(.5rem)' },
    ]);
  });

  it('plays nothing when the shell refuses (locked toolbar)', async () => {
    const props = panelProps({ changeToolbar: vi.fn(async () => false) });
    const view = render(<ToolbarPanel {...props} />);
    await settle();
    fireEvent.mouseEnter(zone(view.container));
    fireEvent.mouseLeave(zone(view.container));
    await settle();
    expect(props.changeToolbar).toHaveBeenCalledTimes(2);
    expect(animate).not.toHaveBeenCalled();
  });

  it('plays nothing before the first set has arrived', async () => {
    const props = panelProps();
    const view = render(<ToolbarPanel {...props} />);
    fireEvent.mouseEnter(zone(view.container)); // the module is still on its way
    await settle();
    expect(props.changeToolbar).toHaveBeenCalledWith(true);
    expect(animate).not.toHaveBeenCalled();
  });

  it('the default set snaps to visible on showing and plays nothing on hiding', async () => {
    const view = render(<ToolbarPanel {...panelProps({ currentTheme: 'Default' })} />);
    await settle();
    fireEvent.mouseEnter(zone(view.container));
    await settle();
    expect(animate.mock.calls[0]).toEqual([
      [{ opacity: 1, transform: 'translateY(0)', filter: 'blur(0)' }],
      { duration: 0, easing: 'linear', fill: 'forwards', delay: 0 },
    ]);
    animate.mockClear();
    fireEvent.mouseLeave(zone(view.container));
    await settle();
    expect(animate).not.toHaveBeenCalled();
  });

  it('a theme change stops running animations at once and takes the new set', async () => {
    const view = render(<ToolbarPanel {...panelProps()} />);
    await settle();
    cancel.mockClear();
    view.rerender(<ToolbarPanel {...panelProps({ currentTheme: 'Default' })} />);
    expect(cancel).toHaveBeenCalledTimes(8);
    for (const b of view.container.querySelectorAll('button')) expect(b.style.animation).toBe('none');
    await settle();
    fireEvent.mouseEnter(zone(view.container));
    await settle();
    expect(animate.mock.calls[0]![1]).toMatchObject({ duration: 0 });
  });

  it('an unknown theme keeps the previous set', async () => {
    const view = render(<ToolbarPanel {...panelProps()} />);
    await settle();
    view.rerender(<ToolbarPanel {...panelProps({ currentTheme: 'constructor' })} />);
    await settle();
    fireEvent.mouseEnter(zone(view.container));
    await settle();
    expect(animate.mock.calls[0]![1]).toMatchObject({ duration: 150 });
  });
});
