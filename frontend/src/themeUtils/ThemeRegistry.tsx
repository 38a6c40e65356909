// The themes the page offers, in the order it offers them. The page shows the keys.
import type { ComponentType } from 'react';
import type { AnimationModule } from '../settings/animations';

export interface ThemeEntry {
  name: string;
  /** Address of the theme's style sheet; it imports the theme's colour sheet. */
  styleSheet: string;
  /** Loads the theme's animation module on demand. */
  animations: () => Promise<AnimationModule>;
  /** Drawn behind the whole page. */
  background: ComponentType;
}

export function EmptyBackground() {
  return <div />;
}

/** The photo layer of the Mountain theme; its style sheet gives it the picture. */
export function FixedBackground() {
  return <div className="bg-fixed" aria-hidden="true" />;
}

const emptySet = () => import('./animations/empty');

export const ThemeRegistry: ReadonlyMap<string, ThemeEntry> = new Map<string, ThemeEntry>([
  [
    'Default',
    {
      name: 'Default',
      styleSheet: '/themes/DefaultTheme/styling/stylesheet.css',
      animations: emptySet,
      background: EmptyBackground,
    },
  ],
  [
    'Aurora',
    {
      name: 'Aurora',
      styleSheet: '/themes/AuroraTheme/styling/stylesheet.css',
      animations: emptySet,
      background: EmptyBackground,
    },
  ],
  [
    'Eclipse',
    {
      name: 'Eclipse',
      styleSheet: '/themes/EclipseTheme/styling/stylesheet.css',
      animations: () => import('./animations/eclipse'),
      background: EmptyBackground,
    },
  ],
  [
    'Mountain',
    {
      name: 'Mountain Range',
      styleSheet: '/themes/MountainTheme/styling/stylesheet.css',
      animations: emptySet,
      background: FixedBackground,
    },
  ],
]);

/** The registry's own keys only: "constructor" or "__proto__" are no themes. */
export function isRegisteredTheme(key: unknown): key is string {
  return typeof key === 'string' && ThemeRegistry.has(key);
}

export const themeKeys: readonly string[] = [...ThemeRegistry.keys()];
