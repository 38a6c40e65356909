// The link mark of notes: a link is an `a` with its `href` and nothing else, on the way out
// and on the way in, and only an address `isWritableLinkHref` accepts becomes one, whether
// typed, pasted, set through the link editor or read from a note file.
import { Link, type LinkOptions } from '@tiptap/extension-link';
import { isWritableLinkHref } from './linkRules';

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
    return ['a', isWritableLinkHref(href) ? { href } : {}, 0];
  },
});
