// Key-value stores kept by the shell, one JSON file each under the application's data
// folder. A store is opened by its path and then addressed by the shell's resource id.
import { pluginInvoke } from './plugin';

export interface StoreOptions {
  /** Values that `reset` goes back to and that stand in for missing keys. */
  defaults?: Record<string, unknown>;
  /** Write the file after every change (the shell's default). */
  autoSave?: boolean;
}

export class Store {
  constructor(readonly rid: number) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return pluginInvoke<T>('store', command, { rid: this.rid, ...args });
  }

  /** The value, or null when the key is absent. */
  get<T = unknown>(key: string): Promise<T | null> {
    return this.call('get', { key });
  }
  set(key: string, value: unknown): Promise<void> {
    return this.call('set', { key, value });
  }
  has(key: string): Promise<boolean> {
    return this.call('has', { key });
  }
  /** Whether the key was there. */
  delete(key: string): Promise<boolean> {
    return this.call('delete', { key });
  }
  clear(): Promise<void> {
    return this.call('clear');
  }
  reset(): Promise<void> {
    return this.call('reset');
  }
  keys(): Promise<string[]> {
    return this.call('keys');
  }
  values<T = unknown>(): Promise<T[]> {
    return this.call('values');
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return this.call('entries');
  }
  length(): Promise<number> {
    return this.call('length');
  }
  /** Reads the file again. */
  reload(): Promise<void> {
    return this.call('reload');
  }
  save(): Promise<void> {
    return this.call('save');
  }
}

/** Opens the store file at `path` (the same store again when it is open already). */
export async function load(path: string, options: StoreOptions = {}): Promise<Store> {
  return new Store(await pluginInvoke<number>('store', 'load', { path, ...options }));
}

/** The store already open at `path`, or null. */
export async function getStore(path: string): Promise<Store | null> {
  const rid = await pluginInvoke<number | null>('store', 'get_store', { path });
  return rid === null ? null : new Store(rid);
}
