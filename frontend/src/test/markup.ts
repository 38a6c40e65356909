// Test helper: markup in one form whether the server renderer wrote it or the document
// serialised it: comments (the renderer's text separators) dropped, neighbouring texts
// joined, and style attributes as the document writes them.
import { act } from '@testing-library/react';

export function normalizedMarkup(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  const root = template.content;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_COMMENT);
  const comments: Node[] = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  for (const comment of comments) comment.parentNode?.removeChild(comment);
  root.normalize();
  for (const el of root.querySelectorAll<HTMLElement | SVGElement>('[style]')) {
    el.setAttribute('style', el.style.cssText);
  }
  const holder = document.createElement('div');
  holder.append(root);
  return holder.innerHTML;
}

/**
 * The container's markup, in the form above, once start-up is done and nothing moves any
 * more (animations included). The drag library numbers its hidden texts page-wide, from 0
 * in a page: the numbers are left out.
 */
export async function settledMarkup(container: HTMLElement): Promise<string> {
  let last = '';
  for (let tries = 0; tries < 100; tries++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 100));
    });
    const now = normalizedMarkup(container.innerHTML).replace(/(Dnd[A-Za-z]+)-\d+/g, '$1');
    if (now === last) return now;
    last = now;
  }
  throw new Error('the page did not settle');
}
