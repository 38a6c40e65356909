// The menus and dialogs as they arrive after the first frame, in a chunk of their own: the
// context menus, the confirmation modal, Recently Deleted and the settings menu's items.
export { OpenMenu } from '../menus/OpenMenu';
export { WarningModal } from '../menus/WarningModal';
export { RecentlyDeleted } from '../recentlyDeleted/RecentlyDeleted';
export { SettingsItems } from '../settings/SettingsItems';
