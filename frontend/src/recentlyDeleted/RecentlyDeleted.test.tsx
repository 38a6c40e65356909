import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TrashItem } from '../api/types';
import { type FakeBridge, installFakeBridge, removeBridge } from '../test/fakeBridge';
import { RecentlyDeleted } from './RecentlyDeleted';

const ASK = 'plugin:dialog|ask';
const now = Math.floor(Date.now() / 1000);
const note: TrashItem = {
  id: '1750000000000-1',
  original_path: '/home/u/vault/Work/Plan.penm',
  title: 'Plan',
  kind: 'file',
  deleted_at: now - 7_200,
};
const folder: TrashItem = {
  id: '1750000000000-2',
  original_path: '',
  title: 'Archive',
  kind: 'folder',
  deleted_at: now - 30,
};

let fake: FakeBridge;
let trash: TrashItem[];
let answers: boolean[];
/** Commands and callbacks, in order. */
let log: string[];
const callbacks = {
  onClose: vi.fn(() => void log.push('onClose')),
  onChanged: vi.fn(() => void log.push('onChanged')),
  onRestored: vi.fn((path: string, kind: string) => void log.push(`onRestored ${path} ${kind}`)),
};

beforeEach(() => {
  fake = installFakeBridge();
  trash = [note, folder];
  answers = [];
  log = [];
  fake.on('list_trash', () => {
    log.push('list_trash');
    return trash;
  });
  fake.on(ASK, (args) => {
    log.push(`ask ${JSON.stringify(args)}`);
    return answers.shift() ?? false;
  });
  for (const fn of Object.values(callbacks)) fn.mockClear();
});

afterEach(() => {
  cleanup();
  removeBridge();
});

async function show() {
  let view!: ReturnType<typeof render>;
  await act(async () => {
    view = render(<RecentlyDeleted shown {...callbacks} />);
  });
  return view;
}

function rows(container: HTMLElement) {
  return [...container.querySelectorAll('.recently-deleted-item')].map((row) => ({
    title: row.querySelector('.recently-deleted-item-title')!.textContent,
    folder: row.querySelector('.recently-deleted-item-folder')!.textContent,
    time: row.querySelector('.recently-deleted-item-time')!.textContent,
  }));
}

const settle = () => act(async () => {});

describe('RecentlyDeleted', () => {
  it('renders nothing while hidden and loads each time it is shown', async () => {
    const { container, rerender } = render(<RecentlyDeleted shown={false} {...callbacks} />);
    expect(container.innerHTML).toBe('');
    expect(fake.calls('list_trash')).toHaveLength(0);

    await act(async () => rerender(<RecentlyDeleted shown {...callbacks} />));
    expect(fake.calls('list_trash')).toHaveLength(1);
    expect(rows(container)).toEqual([
      { title: 'Plan', folder: 'Work/', time: '2 hours ago' },
      { title: 'Archive (folder)', folder: '(root)', time: 'just now' },
    ]);

    await act(async () => rerender(<RecentlyDeleted shown={false} {...callbacks} />));
    expect(fake.calls('list_trash')).toHaveLength(1);
    await act(async () => rerender(<RecentlyDeleted shown {...callbacks} />));
    expect(fake.calls('list_trash')).toHaveLength(2);
  });

  it('lays out the dialog with its header, list and footer', async () => {
    const { container } = await show();
    const dialog = screen.getByRole('dialog', { name: 'Recently Deleted' });
    expect(dialog.className).toBe('recently-deleted');
    expect(dialog.parentElement!.className).toBe('recently-deleted-backdrop');
    expect([...dialog.children].map((c) => c.className)).toEqual([
      'recently-deleted-header',
      'recently-deleted-list',
      'recently-deleted-footer',
    ]);
    expect(container.querySelector('.recently-deleted-title')!.textContent).toBe('Recently Deleted');
    expect(screen.getByRole('button', { name: 'Close' }).textContent).toBe('×');
    expect(container.querySelector('.recently-deleted-note')!.textContent).toBe('Items are kept for 30 days.');
    const first = container.querySelector('.recently-deleted-item-actions')!;
    expect([...first.children].map((b) => [b.className, b.textContent])).toEqual([
      ['recently-deleted-restore', 'Restore'],
      ['recently-deleted-forever', 'Delete Forever'],
    ]);
    expect(container.querySelector<HTMLButtonElement>('.recently-deleted-empty-btn')!.disabled).toBe(false);
  });

  it('shows neither notice nor items while the first load runs, then the notice for an empty trash', async () => {
    let reply!: (items: TrashItem[]) => void;
    fake.on('list_trash', () => new Promise<TrashItem[]>((resolve) => (reply = resolve)));
    const { container } = await show();
    expect(container.querySelector('.recently-deleted-empty')).toBeNull();
    expect(container.querySelector('.recently-deleted-item')).toBeNull();

    await act(async () => reply([]));
    expect(container.querySelector('.recently-deleted-empty')!.textContent).toBe(
      'Nothing here — deleted notes appear for 30 days.',
    );
    expect(container.querySelector<HTMLButtonElement>('.recently-deleted-empty-btn')!.disabled).toBe(true);
  });

  it('shows the last list when reopened until the new answer arrives', async () => {
    const { container, rerender } = await show();
    let reply!: (items: TrashItem[]) => void;
    fake.on('list_trash', () => new Promise<TrashItem[]>((resolve) => (reply = resolve)));
    await act(async () => rerender(<RecentlyDeleted shown={false} {...callbacks} />));
    await act(async () => rerender(<RecentlyDeleted shown {...callbacks} />));
    expect(rows(container).map((r) => r.title)).toEqual(['Plan', 'Archive (folder)']);
    await act(async () => reply([folder]));
    expect(rows(container).map((r) => r.title)).toEqual(['Archive (folder)']);
  });

  it('logs a failed load and shows an empty list', async () => {
    fake.on('list_trash', () => {
      throw new Error('database is locked');
    });
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = await show();
    expect(err).toHaveBeenCalledWith('[RecentlyDeleted] listTrash failed', expect.any(Error));
    expect(container.querySelector('.recently-deleted-empty')).not.toBeNull();
  });

  it('restores an item, tells the shell and closes without reloading', async () => {
    fake.on('restore_trash_item', (args) => {
      log.push(`restore_trash_item ${String(args.id)}`);
      return '/home/u/vault/Work/Plan 2.penm';
    });
    const { container } = await show();
    log = [];
    fireEvent.click(container.querySelectorAll('.recently-deleted-restore')[0]!);
    await settle();
    expect(log).toEqual([
      `restore_trash_item ${note.id}`,
      'onChanged',
      'onRestored /home/u/vault/Work/Plan 2.penm file',
      'onClose',
    ]);
  });

  it('passes a folder’s kind on restore', async () => {
    fake.on('restore_trash_item', () => '/home/u/vault/Archive');
    const { container } = await show();
    fireEvent.click(container.querySelectorAll('.recently-deleted-restore')[1]!);
    await settle();
    expect(callbacks.onRestored).toHaveBeenCalledWith('/home/u/vault/Archive', 'folder');
  });

  it('logs a failed restore, reloads and stays open', async () => {
    fake.on('restore_trash_item', () => {
      throw new Error('Trash item not found');
    });
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = await show();
    log = [];
    fireEvent.click(container.querySelectorAll('.recently-deleted-restore')[0]!);
    await settle();
    expect(err).toHaveBeenCalledWith('[RecentlyDeleted] restore failed', expect.any(Error));
    expect(log).toEqual(['list_trash']);
    expect(callbacks.onClose).not.toHaveBeenCalled();
  });

  it.each([
    [
      'Delete Forever',
      () => document.querySelectorAll<HTMLElement>('.recently-deleted-forever')[0]!,
      { message: 'Permanently delete "Plan"? This cannot be undone.', title: 'Delete Forever', kind: 'warning' },
      'delete_trash_item',
      { id: note.id },
      '[RecentlyDeleted] delete forever failed',
    ],
    [
      'Empty Trash',
      () => document.querySelector<HTMLElement>('.recently-deleted-empty-btn')!,
      {
        message: 'Permanently delete all items in the trash? This cannot be undone.',
        title: 'Empty Trash',
        kind: 'warning',
      },
      'purge_trash',
      { all: true },
      '[RecentlyDeleted] empty trash failed',
    ],
  ])('%s asks first', async (_name, button, question, cmd, args, failure) => {
    fake.on(cmd, (a) => {
      log.push(`${cmd} ${JSON.stringify(a)}`);
      return null;
    });
    await show();
    const asked = `ask ${JSON.stringify(question)}`;

    // No: nothing changes and the list is not re-read.
    log = [];
    fireEvent.click(button());
    await settle();
    expect(log).toEqual([asked]);

    // Yes: the command, the shell's refresh, a fresh list.
    log = [];
    answers = [true];
    fireEvent.click(button());
    await settle();
    expect(log).toEqual([asked, `${cmd} ${JSON.stringify(args)}`, 'onChanged', 'list_trash']);

    // A failure is logged and the list re-read all the same.
    fake.on(cmd, () => {
      throw new Error('Permission denied (os error 13)');
    });
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    log = [];
    answers = [true];
    fireEvent.click(button());
    await settle();
    expect(log).toEqual([asked, 'list_trash']);
    expect(err).toHaveBeenCalledWith(failure, expect.any(Error));
  });

  it('closes from the backdrop and the × without any command, not from inside', async () => {
    const { container } = await show();
    const before = fake.invoke.mock.calls.length;
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.click(container.querySelector('.recently-deleted-item')!);
    expect(callbacks.onClose).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector('.recently-deleted-backdrop')!);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(callbacks.onClose).toHaveBeenCalledTimes(2);
    expect(fake.invoke.mock.calls.length).toBe(before);
  });
});

describe('a long trash', () => {
  const ROW_PX = 40;
  const VIEW_PX = 400;
  const many: TrashItem[] = Array.from({ length: 5000 }, (_, i) => ({
    ...note,
    id: `1750000000000-${i + 10}`,
    title: `Note ${i}`,
    original_path: `/home/u/vault/Note ${i}.penm`,
  }));

  beforeEach(() => {
    trash = many;
    // A layout: the list shows 400 px, each item is 40 px tall.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('recently-deleted-list') ? VIEW_PX : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('recently-deleted-item') ? ROW_PX : 0;
    });
    // The list's content moves up as it scrolls (the leading spacer starts the content).
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const list = this.closest('.recently-deleted-list');
      const top = list && list !== this ? -list.scrollTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) };
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it('renders only the items in view, and the last one restores with one click', async () => {
    fake.on('restore_trash_item', () => '/home/u/vault/Note 4999.penm');
    await show();
    const rendered = () => document.querySelectorAll('.recently-deleted-item').length;
    expect(rendered()).toBeGreaterThan(0);
    expect(rendered()).toBeLessThan(100);
    const list = document.querySelector('.recently-deleted-list') as HTMLElement;
    await act(async () => {
      Object.defineProperty(list, 'scrollTop', { configurable: true, value: many.length * ROW_PX - VIEW_PX });
      fireEvent.scroll(list);
    });
    expect(rendered()).toBeLessThan(100);
    const last = screen.getByText('Note 4999').closest('.recently-deleted-item')!;
    await act(async () => {
      fireEvent.click(last.querySelector('.recently-deleted-restore')!);
    });
    expect(fake.calls('restore_trash_item')).toEqual([{ id: many.at(-1)!.id }]);
  });
});
