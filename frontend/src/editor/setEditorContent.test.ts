import { afterEach, describe, expect, it, vi } from 'vitest';
import { setEditorContent } from './setEditorContent';
import { createTestEditor, destroyTestEditors } from './testEditor';

afterEach(destroyTestEditors);

describe('setEditorContent', () => {
  it('replaces the whole document without raising an update', () => {
    const onUpdate = vi.fn();
    const editor = createTestEditor({ onUpdate });
    setEditorContent(editor, '<h1>A</h1><p>note a</p>');
    setEditorContent(editor, '<p>note b</p>');
    expect(editor.getHTML()).toBe('<p>note b</p>');
    setEditorContent(editor, null);
    expect(editor.getHTML()).toBe('<p></p>');
    expect(onUpdate).not.toHaveBeenCalled();
    // An edit still reports.
    editor.commands.insertContent('x');
    expect(onUpdate).toHaveBeenCalledTimes(1);
  });

  it('keeps the spaces the note was saved with, and nothing between its blocks', () => {
    // What the editor writes: typed spaces stay as they are, at a paragraph's ends too.
    const editor = createTestEditor();
    editor.commands.insertContent('x');
    editor.commands.setContent('<p></p>');
    editor.commands.insertContent('  two  spaces ');
    const saved = editor.getHTML();
    expect(saved).toBe('<p>  two  spaces </p>');
    // Reopening the note shows the very same text, so its next save writes it back unchanged.
    for (const html of [saved, '<p> a</p><p>b  </p>']) {
      setEditorContent(editor, html);
      expect(editor.getHTML()).toBe(html);
    }
    // Line breaks between the blocks of a file written elsewhere are no text of the note.
    setEditorContent(editor, '<p>a</p>\n  <p>b</p>\n');
    expect(editor.getHTML()).toBe('<p>a</p><p>b</p>');
  });

  it('puts the cursor at the start of the new note', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>a long first note</p>');
    editor.commands.setTextSelection(10);
    setEditorContent(editor, '<p>b</p><p>second</p>');
    expect(editor.state.selection.from).toBe(1);
    expect(editor.state.selection.empty).toBe(true);
  });

  it('starts a fresh history: undo after switching notes never brings back the other note', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>note a</p>');
    editor.commands.setTextSelection(7);
    editor.commands.insertContent(' edited');
    expect(editor.getHTML()).toBe('<p>note a edited</p>');
    expect(editor.can().undo()).toBe(true);

    setEditorContent(editor, '<p>note b</p>');
    expect(editor.can().undo()).toBe(false);
    expect(editor.can().redo()).toBe(false);
    editor.commands.undo();
    editor.commands.undo();
    expect(editor.getHTML()).toBe('<p>note b</p>');

    // Edits in the new note undo back to the note as loaded, and no further.
    editor.commands.setTextSelection(7);
    editor.commands.insertContent('!');
    editor.commands.undo();
    expect(editor.getHTML()).toBe('<p>note b</p>');
    editor.commands.undo();
    expect(editor.getHTML()).toBe('<p>note b</p>');
    editor.commands.redo();
    expect(editor.getHTML()).toBe('<p>note b!</p>');
  });

  it('drops redo steps of the previous note', () => {
    const editor = createTestEditor();
    setEditorContent(editor, '<p>a</p>');
    editor.commands.insertContent('typed');
    editor.commands.undo();
    expect(editor.can().redo()).toBe(true);
    setEditorContent(editor, '<p>b</p>');
    expect(editor.can().redo()).toBe(false);
    editor.commands.redo();
    expect(editor.getHTML()).toBe('<p>b</p>');
  });
});
