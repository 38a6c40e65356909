import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { resetWarning, showWarning } from './warning';
import { WarningModal } from './WarningModal';

afterEach(() => {
  cleanup();
  resetWarning();
});

const request = {
  main_warning: 'Delete this folder?',
  sub_warning: 'It and all of its notes will move to Recently Deleted.',
  options: [
    { label: 'Cancel', bool: false },
    { label: 'Delete', bool: true, color: '#FF4F4F' },
  ],
};

describe('WarningModal', () => {
  it('is an empty inactive layer while nothing is asked', () => {
    const { container } = render(<WarningModal />);
    const layer = container.querySelector('.warning-blur')!;
    expect(layer.className).toBe('warning-blur');
    expect(layer.children).toHaveLength(0);
  });

  it.each([
    ['Cancel', false],
    ['Delete', true],
  ])('answers %s with %s and hides', async (label, answer) => {
    const { container, getByText } = render(<WarningModal />);
    let promise!: Promise<boolean>;
    act(() => {
      promise = showWarning(request);
    });

    const layer = container.querySelector('.warning-blur')!;
    expect(layer.className).toBe('warning-blur active');
    expect(container.querySelector('.main-warning')!.textContent).toBe('Delete this folder?');
    expect(container.querySelector('.sub-warning')!.textContent).toBe(request.sub_warning);
    const options = [...container.querySelectorAll<HTMLElement>('.warning-options .warning-option')];
    expect(options.map((o) => o.textContent)).toEqual(['Cancel', 'Delete']);
    expect(options[0]!.style.background).toBe('');
    expect(options[1]!.style.background).toBe('rgb(255, 79, 79)');

    // Beside the options, and keys, answer nothing.
    fireEvent.click(container.querySelector('.warning-menu')!);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(layer.className).toBe('warning-blur active');

    act(() => fireEvent.click(getByText(label)));
    await expect(promise).resolves.toBe(answer);
    expect(layer.className).toBe('warning-blur');
    expect(container.querySelector('.warning-menu')).toBeNull();
  });

  it('shows no sub-warning for an empty one', () => {
    const { container } = render(<WarningModal />);
    act(() => {
      void showWarning({ ...request, sub_warning: '' });
    });
    expect(container.querySelector('.sub-warning')).toBeNull();
  });

  it('answers a request that another one replaced with false', async () => {
    const { getByText } = render(<WarningModal />);
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = showWarning(request);
    });
    act(() => {
      second = showWarning({ main_warning: 'Second?', options: [{ label: 'Yes', bool: true }] });
    });
    await expect(first).resolves.toBe(false);
    act(() => fireEvent.click(getByText('Yes')));
    await expect(second).resolves.toBe(true);
  });
});
