// The toolbar's icons. The feather drawings use a 24-unit view box with stroke width 2 and
// round caps and joins; the style sheet sizes every icon of class `featherformat`.
import { Bold, CheckSquare, Italic, Link, List, Underline } from 'react-feather';

export const BoldIcon = () => <Bold className="featherformat feather-bold" />;
export const ItalicIcon = () => <Italic className="featherformat feather-italic" />;
export const UnderlineIcon = () => <Underline className="featherformat feather-underline" />;
export const ListIcon = () => <List className="featherformat feather-list" />;
export const LinkIcon = () => <Link className="featherformat feather-link" />;

/** A ticked square that keeps its own 36 x 36 size. */
export const CheckListIcon = () => (
  <CheckSquare size={36} strokeWidth={3} className="feather feather-check-square" />
);

/** The letter H and the digit 1, filled, in a 16-unit view box. */
export const Heading1Icon = () => (
  <svg
    xmlns="http://www.w3.org/2000/svg"
    width="16"
    height="16"
    viewBox="0 0 16 16"
    fill="currentColor"
    stroke="none"
    className="featherformat feather-heading-1"
  >
    <path d="M1 3h1.6v4.2h3.6V3h1.6v10H6.2V8.8H2.6V13H1z" />
    <path d="M11.6 3H13v10h-1.6V5.2L9.6 6.3V4.6z" />
  </svg>
);

/** Three lines numbered 1, 2, 3, in a 40-unit view box. */
export const NumListIcon = () => (
  <svg
    xmlns="http://www.w3.org/2000/svg"
    width="40"
    height="40"
    viewBox="0 0 40 40"
    fill="none"
    stroke="currentColor"
    strokeWidth="2"
    strokeLinecap="round"
    strokeLinejoin="round"
    className="featherformat feather-num-list"
  >
    <line x1="16" y1="10" x2="35" y2="10" />
    <line x1="16" y1="20" x2="35" y2="20" />
    <line x1="16" y1="30" x2="35" y2="30" />
    <path d="M6 7.5 8 6v8" />
    <path d="M5.5 17.5a2.3 2.3 0 1 1 4 1.6L5.5 23.5h4.5" />
    <path d="M5.5 26.5h4l-2.4 3a2.3 2.3 0 1 1-1.8 3.8" />
  </svg>
);
