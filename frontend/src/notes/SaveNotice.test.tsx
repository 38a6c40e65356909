import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SaveNotice } from './SaveNotice';
import { reportRenameFailure, reportSavedAgain, resetSaveNotice, setUnsavedNotes } from '../store/saveProblems';

describe('SaveNotice', () => {
  beforeEach(() => resetSaveNotice());
  afterEach(() => cleanup());

  it('shows nothing while every write succeeded', () => {
    render(<SaveNotice onRetry={() => {}} />);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    {
      name: 'unsaved notes, each with its error, and a retry',
      report: () =>
        setUnsavedNotes([
          { path: '/v/Box/Idea.penm', error: new Error('Permission denied') },
          { path: '/v/Plan.penm', error: new Error('No space left on device') },
        ]),
      lines: ['"Idea" is not saved: Permission denied', '"Plan" is not saved: No space left on device'],
      buttons: ['Retry'],
    },
    {
      name: 'a failed folder rename',
      report: () => reportRenameFailure(new Error('An item named "Box2" already exists.')),
      lines: ['The folder could not be renamed: An item named "Box2" already exists.'],
      buttons: ['Dismiss'],
    },
    {
      name: 'notes another program moved or removed, saved again at their old place',
      report: () => {
        reportSavedAgain('/v/Box/Idea.penm');
        reportSavedAgain('/v/Plan.penm');
        reportSavedAgain('/v/Box/Idea.penm');
      },
      lines: [
        '"Idea" was moved or removed outside Penmoor and was saved again at its old place.',
        '"Plan" was moved or removed outside Penmoor and was saved again at its old place.',
      ],
      buttons: ['Dismiss'],
    },
  ])('$name', ({ report, lines, buttons }) => {
    render(<SaveNotice onRetry={() => {}} />);
    act(() => report());
    const alert = screen.getByRole('alert');
    expect([...alert.querySelectorAll('p')].map((p) => p.textContent)).toEqual(lines);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });

  it('Retry asks for the writes; Dismiss hides a failed rename', () => {
    const retry = vi.fn();
    render(<SaveNotice onRetry={retry} />);
    act(() => setUnsavedNotes([{ path: '/v/A.penm', error: new Error('EACCES') }]));
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(retry).toHaveBeenCalledTimes(1);
    act(() => {
      setUnsavedNotes([]);
      reportRenameFailure(new Error('exists'));
    });
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => reportSavedAgain('/v/A.penm'));
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
