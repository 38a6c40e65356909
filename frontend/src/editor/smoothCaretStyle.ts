// The smooth caret's own rules, put into the page beside the caret while it is on. Its
// place and height come from custom properties that the component writes on the element.
export const smoothCaretStyle = `
.smooth-caret-wrap { position: relative; }
.smooth-caret-wrap .note-editor { caret-color: transparent; }
.smooth-caret-wrap .note-editor ::selection {
  background: color-mix(in srgb, var(--caret-color) 20%, transparent);
}
.smooth-caret {
  position: absolute;
  left: var(--caret-x, 0px);
  top: var(--caret-y, 0px);
  width: var(--caret-w, 2px);
  height: var(--caret-h, 0px);
  background: var(--caret-color);
  border-radius: 1px;
  pointer-events: none;
  z-index: 1;
  transition: left 90ms ease-out, top 90ms ease-out, height 90ms ease-out, opacity 120ms ease-out;
}
.smooth-caret[data-visible="0"] { opacity: 0; height: 0px; }
.smooth-caret.blinking { animation: caret-blink var(--blink-ms) infinite; }
.smooth-caret.solid { animation: none; }
/* A hidden caret does not blink: its animation would keep the page painting at idle. */
.smooth-caret[data-visible="0"] { animation: none; }
@keyframes caret-blink {
  0% { opacity: 0; transform: scaleY(0); }
  35% { opacity: 1; transform: scaleY(1); }
  65% { opacity: 1; transform: scaleY(1); }
  100% { opacity: 0; transform: scaleY(0); }
}
`;
