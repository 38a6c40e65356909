// Ctrl (or Cmd) with a primary click opens a note's link with the system's handler. The
// page's own opening is the only one: every click on a link inside the editor has its
// default cancelled, so neither the web view nor the shell's link-click handling opens it
// a second time (or opens addresses this page would not, such as "tel:" or Shift+click).
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { message, openUrl } from '../api/shell';
import { isOpenableUrl } from './linkRules';

export const openLinksKey = new PluginKey('openLinks');

/**
 * The address a click asks to open: only for the primary button with Ctrl or Meta held, on
 * a link with an openable `href` inside the editor's root; otherwise null.
 */
export function linkFromClick(event: MouseEvent, root: Element): string | null {
  if (event.button !== 0 || !(event.ctrlKey || event.metaKey)) return null;
  const target = event.target;
  if (!(target instanceof Element)) return null;
  const link = target.closest('a[href]');
  if (!link || !root.contains(link)) return null;
  const href = link.getAttribute('href');
  if (!href || !isOpenableUrl(href)) return null;
  return href;
}

/** Hands the address to the system's handler; a failure is logged and shown. */
export function openLink(href: string): void {
  openUrl(href).catch((err: unknown) => {
    console.error('Failed to open link:', href, err);
    message(`Couldn't open the link:\n${href}`, { title: 'Link', kind: 'error' }).catch(
      (shown: unknown) => console.error('Failed to show link-open error:', shown),
    );
  });
}

function isLinkClick(event: Event, root: Element): boolean {
  const target = event.target;
  if (!(target instanceof Element)) return false;
  const link = target.closest('a');
  return link !== null && root.contains(link);
}

export const openLinks = Extension.create({
  name: 'openLinks',

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: openLinksKey,
        props: {
          // ProseMirror calls this on the button's release.
          handleClick(view, _pos, event) {
            const href = linkFromClick(event, view.dom);
            if (href === null) return false;
            event.preventDefault();
            openLink(href);
            return true;
          },
          handleDOMEvents: {
            // The click event that follows the release: never a navigation.
            click(view, event) {
              if (isLinkClick(event, view.dom)) event.preventDefault();
              return false;
            },
          },
        },
      }),
    ];
  },
});
