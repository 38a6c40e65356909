"""The Recently Deleted dialog in the real window: its list, restoring a note
(which then opens), deleting an item for good and emptying the trash after
the native questions."""

import os

from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT, NativeDialog
from penmoor_e2e.primitives import check, wait_for


def _trash(v):
    return v.run("list_trash")


def _open_dialog(page):
    """Opens the dialog once the explorer has slid in (its buttons hold still)."""
    page.explorer.reveal()
    page.steady(page.wait("#trashbutton"))
    page.trash.open()


@case
def restore_opens_note(case):
    v = case.vault
    work = v.folder("Work")
    plan = v.note(work, "Plan", "<p>kept</p>")
    archive = v.folder("Archive")
    v.note(archive, "Old", "<p>old</p>")
    v.run("delete_file", {"path": plan})
    v.run("delete_folder", {"path": archive})
    page = case.launch()
    dialog = page.trash
    _open_dialog(page)
    wait_for(lambda: sorted(dialog.titles()) == ["Archive (folder)", "Plan"], TIMEOUT,
             "the deleted items (%r)" % dialog.titles())
    # Each row names the folder it came from (the vault's root by its name) and its age.
    rows = sorted(zip(dialog.titles(), dialog.folders(), dialog.ages()))
    check(rows == [("Archive (folder)", "data/", "just now"), ("Plan", "Work/", "just now")],
          "rows %r" % rows)
    page.shot("dialog")

    # A folder comes back without opening anything.
    dialog.restore("Archive (folder)")
    page.wait_gone(dialog.ROOT, "the dialog")
    wait_for(lambda: "Archive/Old.penm" in v.files(), TIMEOUT, "the folder on disk (%r)" % v.files())
    check(page.empty_notice() is not None, "a note opened after a folder's restore")

    # A note comes back and opens.
    _open_dialog(page)
    wait_for(lambda: dialog.titles() == ["Plan"], TIMEOUT, "the list after the restore")
    dialog.restore("Plan")
    page.wait_gone(dialog.ROOT, "the dialog")
    page.title.wait_text("Plan")
    page.editor.wait_text("kept")
    check(v.body(plan) == "<p>kept</p>", "restored body")
    page.explorer.reveal()
    page.steady(page.explorer.wait_folder("Work"))
    page.explorer.expand("Work")
    page.explorer.wait_note("Plan")
    check(_trash(v) == [], "trash after the restores %r" % _trash(v))


@case(serial=True)
def delete_forever_and_empty(case):
    v = case.vault
    for title in ("One", "Two", "Three"):
        v.run("delete_file", {"path": v.note(None, title, "<p>%s</p>" % title)})
    page = case.launch()
    dialog = page.trash
    _open_dialog(page)
    wait_for(lambda: sorted(dialog.titles()) == ["One", "Three", "Two"], TIMEOUT,
             "the deleted items (%r)" % dialog.titles())
    trash_dir = v.path(".trash")

    # No keeps the item.
    dialog.delete_forever("Two")
    NativeDialog(page, "Delete Forever").answer(False)
    check(sorted(dialog.titles()) == ["One", "Three", "Two"], "No deleted %r" % dialog.titles())
    check(len(_trash(v)) == 3, "trash after No %r" % _trash(v))

    dialog.delete_forever("Two")
    NativeDialog(page, "Delete Forever").answer(True)
    wait_for(lambda: sorted(dialog.titles()) == ["One", "Three"], TIMEOUT,
             "the item to leave the list (%r)" % dialog.titles())
    check(sorted(i["title"] for i in _trash(v)) == ["One", "Three"], "trash %r" % _trash(v))
    check(len(os.listdir(trash_dir)) == 2, "item folders %r" % os.listdir(trash_dir))

    dialog.empty()
    NativeDialog(page, "Empty Trash").answer(False)
    check(len(_trash(v)) == 2, "No emptied the trash")
    dialog.empty()
    NativeDialog(page, "Empty Trash").answer(True)
    page.wait(dialog.ROOT + " .recently-deleted-empty", "the empty notice")
    check(page.find(dialog.ROOT + " .recently-deleted-empty").text
          == "Nothing here — deleted notes appear for 30 days.", "notice")
    check(not page.find(dialog.ROOT + " .recently-deleted-empty-btn").is_enabled(),
          "Empty Trash is enabled for an empty trash")
    check(_trash(v) == [] and os.listdir(trash_dir) == [], "trash after emptying %r" % _trash(v))
    page.shot("empty")
    dialog.close()
