// The update feed. The shell verifies a package's signature before it installs anything;
// the page only decides whether to ask and when.
import { pluginInvoke } from './plugin';

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string;
  date: string;
}

export class Update implements UpdateInfo {
  readonly version: string;
  readonly currentVersion: string;
  readonly notes: string;
  readonly date: string;

  constructor(info: UpdateInfo) {
    this.version = info.version;
    this.currentVersion = info.currentVersion;
    this.notes = info.notes;
    this.date = info.date;
  }

  // The shell acts on the offer of its last successful check, which is this one unless
  // the page checked again meanwhile.
  download(): Promise<void> {
    return pluginInvoke('updater', 'download');
  }
  install(): Promise<void> {
    return pluginInvoke('updater', 'install');
  }
  downloadAndInstall(): Promise<void> {
    return pluginInvoke('updater', 'download_and_install');
  }
}

/** Asks the configured feed; null when it offers nothing newer than the running version. */
export async function check(): Promise<Update | null> {
  const info = await pluginInvoke<UpdateInfo | null>('updater', 'check');
  return info === null ? null : new Update(info);
}
