// The capabilities the page's one editor is built with, in order. Each comes from its own
// package: a bundle would add nodes (code, quotes, rules …) that note files do not have.
import type { AnyExtension } from '@tiptap/core';
import Bold from '@tiptap/extension-bold';
import BulletList from '@tiptap/extension-bullet-list';
import Color from '@tiptap/extension-color';
import Document from '@tiptap/extension-document';
import Heading from '@tiptap/extension-heading';
import Italic from '@tiptap/extension-italic';
import ListItem from '@tiptap/extension-list-item';
import ListKeymap from '@tiptap/extension-list-keymap';
import OrderedList from '@tiptap/extension-ordered-list';
import Paragraph from '@tiptap/extension-paragraph';
import TaskItem from '@tiptap/extension-task-item';
import TaskList from '@tiptap/extension-task-list';
import Text from '@tiptap/extension-text';
import Underline from '@tiptap/extension-underline';
import { Focus, Placeholder, UndoRedo } from '@tiptap/extensions';
import { noteLink } from './noteLink';
import { noteTextStyle } from './noteTextStyle';
import { openLinks } from './openLinks';

export const editorExtensions: readonly AnyExtension[] = Object.freeze([
  Document,
  Paragraph,
  Text,
  Bold,
  Italic,
  Underline,
  BulletList,
  OrderedList,
  ListItem,
  // Delete and Backspace at the edges of both kinds of list item (its default list types).
  ListKeymap,
  Heading.configure({ levels: [1, 2] }),
  // The defaults: 100 steps, changes less than 500 ms apart are one step.
  UndoRedo,
  Focus.configure({ className: 'has-focus', mode: 'all' }),
  Placeholder.configure({ placeholder: '' }),
  noteLink,
  openLinks,
  Color,
  noteTextStyle,
  TaskItem.configure({ nested: true }),
  TaskList,
]);
