import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { FocusButton } from './FocusButton';

afterEach(cleanup);

it('shows focus mode and hover in its classes and toggles on click', () => {
  const toggleFocus = vi.fn();
  const view = render(<FocusButton focused={false} toggleFocus={toggleFocus} />);
  const button = view.container.querySelector('button')!;
  expect(button.className).toBe('focus-btn unfocused-btn hide-focus');
  fireEvent.mouseEnter(button);
  expect(button.className).toBe('focus-btn unfocused-btn show-focus');
  view.rerender(<FocusButton focused={true} toggleFocus={toggleFocus} />);
  expect(button.className).toBe('focus-btn focused-btn show-focus');
  fireEvent.mouseLeave(button);
  expect(button.className).toBe('focus-btn focused-btn hide-focus');
  fireEvent.click(button);
  expect(toggleFocus).toHaveBeenCalledTimes(1);

  const [eye, stroke] = [...button.querySelectorAll('.eye > svg')];
  expect(eye!.getAttribute('class')).toBe('featherfocus feather-eye');
  expect(eye!.getAttribute('stroke-width')).toBe('1.5');
  expect(stroke!.getAttribute('class')).toBe('featherfocusfixed feather-eye-closed');
  expect(stroke!.getAttribute('stroke-width')).toBe('2');
  const line = stroke!.querySelector('line')!;
  expect(['x1', 'y1', 'x2', 'y2', 'pathLength'].map((a) => line.getAttribute(a))).toEqual([
    '1',
    '1',
    '23',
    '23',
    '100',
  ]);
});
