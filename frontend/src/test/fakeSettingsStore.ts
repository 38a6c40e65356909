// The shell's settings store for page tests: "settings.json" as a plain object behind the
// store plugin's commands on a fake bridge. `values` is the file's content; `fail` makes the
// named store command reject.
import type { FakeBridge } from './fakeBridge';

export interface FakeSettingsStore {
  values: Record<string, unknown>;
  fail: Set<string>;
  /** The store commands in the order they arrived, as "set darkMode" or "save". */
  log: string[];
}

export const SETTINGS_RID = 41;

export function installFakeSettingsStore(
  bridge: FakeBridge,
  initial: Record<string, unknown> = {},
): FakeSettingsStore {
  const fake: FakeSettingsStore = { values: { ...initial }, fail: new Set(), log: [] };
  const answer = (cmd: string, fn: (args: Record<string, unknown>) => unknown) => {
    bridge.on(`plugin:store|${cmd}`, (args) => {
      if (fake.fail.has(cmd)) throw new Error(`store ${cmd} failed`);
      return fn(args);
    });
  };
  answer('load', () => {
    fake.log.push('load');
    return SETTINGS_RID;
  });
  answer('get', ({ key }) => {
    fake.log.push(`get ${String(key)}`);
    return Object.hasOwn(fake.values, String(key)) ? fake.values[String(key)] : null;
  });
  answer('set', ({ key, value }) => {
    fake.log.push(`set ${String(key)}`);
    fake.values[String(key)] = value;
  });
  answer('save', () => {
    fake.log.push('save');
  });
  return fake;
}
