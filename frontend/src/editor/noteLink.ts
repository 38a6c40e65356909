// The link mark of notes: a link is an `a` with its `href` and nothing else, on the way out
// and on the way in. A new link, typed, pasted as text or set through the link editor,
// needs an address `isWritableLinkHref` accepts; a link read from a note file (or pasted as
// markup) keeps any address `isKeptLinkHref` accepts, so that loading and saving a note
// never drops a link it holds, only those that would run code or embed content.
import { Link, type LinkOptions } from '@tiptap/extension-link';
import { isKeptLinkHref, isWritableLinkHref } from './linkRules';

export const noteLink = Link.extend({
  addOptions(): LinkOptions {
    const parent = this.parent!();
    return {
      ...parent,
      openOnClick: false,
      enableClickSelection: false,
      autolink: true,
      linkOnPaste: true,
      markdownLinks: false,
      defaultProtocol: 'https',
      HTMLAttributes: {},
      isAllowedUri: (url) => isWritableLinkHref(url),
      // Called with the address as found in the text ("example.com", "ftp://host"): one
      // without a scheme gets the default one, one with a scheme must be allowed.
      shouldAutoLink: (url) => parent.shouldAutoLink(url) && isWritableLinkHref(url),
    };
  },

  parseHTML() {
    return [
      {
        tag: 'a[href]',
        getAttrs: (element) => (isKeptLinkHref(element.getAttribute('href')) ? null : false),
      },
    ];
  },

  addAttributes() {
    return {
      href: {
        default: null,
        parseHTML: (element) => element.getAttribute('href'),
      },
    };
  },

  renderHTML({ HTMLAttributes }) {
    const href: unknown = HTMLAttributes.href;
    return ['a', isKeptLinkHref(href) ? { href } : {}, 0];
  },
});
