import type { MouseEvent } from 'react';

/** `App`'s context-menu opener: the event, the target type and the item's path. */
export type RightClick = (event: MouseEvent, targetType: string, path?: string) => void;
