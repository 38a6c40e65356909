"""The window on the desktop: the tree area's "Files" menu, the window's
minimum size, the system's reduced-motion preference, and the folder button
with the native folder dialog; the update flow end to end against a loopback
feed."""

import os
import shutil
import subprocess

from selenium.webdriver.common.keys import Keys

from penmoor_e2e import harness
from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT, NativeDialog
from penmoor_e2e.primitives import Fail, check, limit, stays, wait_for
from penmoor_e2e.update_feed import FEED_PATH, PACKAGE_PATH, UpdateFeed

# A point of the tree area that no row covers: half way between the last
# row's bottom and the area's bottom edge; null when the rows fill it.
_EMPTY_TREE_POINT = """
  const tree = document.querySelector('.fileexplorer');
  const t = tree.getBoundingClientRect();
  let bottom = t.top;
  for (const row of tree.querySelectorAll('.file, .foldertitle, .new-item-row, .settingsDropDown'))
    bottom = Math.max(bottom, row.getBoundingClientRect().bottom);
  const x = Math.round(t.left + t.width / 2), y = Math.round((bottom + Math.min(t.bottom, innerHeight)) / 2);
  if (y - bottom < 8) return null;
  const hit = document.elementFromPoint(x, y);
  return hit && tree.contains(hit) && !hit.closest('.file, .foldertitle') ? [x, y] : null;"""


def _files_menu(page):
    """Opens the tree area's menu with a right click where no row is."""
    page.explorer.reveal()
    x, y = wait_for(lambda: page.app.js(_EMPTY_TREE_POINT), TIMEOUT, "an empty part of the tree")
    page.menu.open_at(x, y)
    check(page.menu.title() == "Files", "menu title %r" % page.menu.title())
    check(page.menu.items() == ["New Folder", "New File"], "menu items %r" % page.menu.items())


@case(serial=True)
def files_menu(case):
    v = case.vault
    work = v.folder("Work")
    v.note(work, "Plan", "<p>plan</p>")
    v.note(None, "Inbox", "<p>inbox</p>")
    page = case.launch()
    ex = page.explorer

    # The menu holds the explorer on screen while the pointer is away.
    _files_menu(page)
    stays(ex.shown, 0.5, "the explorer hid under the open menu")
    page.shot("files-menu")

    # "New Folder" with no folder chosen: the new-item row at the root.
    page.menu.choose("New Folder")
    page.wait(".new-item-row input", "the new-item row")
    page.wait_gone(".contextmenu", "the menu")
    page.keys("Ideas", Keys.ENTER)
    page.wait_gone(".new-item-row", "the new-item row")
    wait_for(lambda: "Ideas/" in v.files(), TIMEOUT, "the folder Ideas on disk")

    # Opening a folder makes it the active one: "New File" creates the note
    # inside it and opens it.
    ex.reveal()
    page.steady(ex.wait_folder("Work"))
    ex.expand("Work")
    _files_menu(page)
    page.menu.choose("New File")
    page.wait(".new-item-row input", "the new-item row")
    page.keys("Agenda", Keys.ENTER)
    page.wait_gone(".new-item-row", "the new-item row")
    page.wait_opened("Agenda")
    wait_for(lambda: os.path.join("Work", "Agenda.penm") in v.files(), TIMEOUT,
             "the note Work/Agenda.penm on disk")
    check(v.read(v.path("Work", "Agenda.penm")).title == "Agenda", "the new note's header title")
    check(v.files() == ["Ideas/", "Inbox.penm", "Work/", "Work/Agenda.penm", "Work/Plan.penm"],
          "files: %r" % v.files())

    # A click in the page closes the menu and frees the explorer again.
    _files_menu(page)
    page.click(page.wait(".note-editor"))
    page.wait_gone(".contextmenu", "the menu to close on a click in the page")
    ex.reveal()
    ex.hide()
    check(v.files() == ["Ideas/", "Inbox.penm", "Work/", "Work/Agenda.penm", "Work/Plan.penm"],
          "files after the menu closed: %r" % v.files())


def _window_size(page):
    """The X window's size as the X server has it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", page.app.window()], capture_output=True,
                         text=True, timeout=limit(10)).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            w, h = line.split()[-1].split("x")
            return int(w), int(h)
    return None


@case
def minimum_window(case):
    v = case.vault
    for i in range(12):
        v.note(None, "Note %02d" % i, "<p>text %d</p>" % i)
    page = case.launch()
    check(page.size() == [1000, 700], "the window opened at %r" % page.size())
    window = page.app.window()
    # Asked for less than the minimum in either direction, the window keeps
    # 850 x 300; more is granted.
    cases = [((400, 200), [850, 300]), ((1200, 250), [1200, 300]), ((600, 500), [850, 500]),
             ((850, 300), [850, 300])]
    for asked, want in cases:
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(asked[0]), str(asked[1])],
                       capture_output=True, timeout=limit(10))
        wait_for(lambda: page.size() == want, TIMEOUT,
                 "the page at %r after asking for %r (now %r, window %r)" % (
                     want, asked, page.size(), _window_size(page)))

    # At 850 x 300 the explorer is 12rem wide (13vw is less), and its middle
    # part takes what the two bars and the margins leave.
    page.explorer.reveal()
    got = page.app.js("""
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
      const e = document.querySelector('.explorer').getBoundingClientRect();
      const m = document.querySelector('.explorer .middleNav').getBoundingClientRect();
      return [e.width / rem, m.height, rem];""")
    width, middle, rem = got
    check(abs(width - 12) < 0.05, "explorer width %.2frem at the minimum size" % width)
    check(abs(middle - (300 - 3 * rem - 2 * 4 * rem)) < 1,
          "the explorer's middle part is %.1fpx high at the minimum size" % middle)
    page.shot("minimum-size")
    # The notes still open there; the tree scrolls within its part.
    page.explorer.open_note("Note 00")
    page.editor.focus_end()
    page.editor.type(" more")
    page.editor.wait_text("text 0 more")


def _set_reduced_motion(env, on):
    """GTK's animations setting, which WebKit reads as the reduced-motion preference."""
    folder = os.path.join(env.env["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-enable-animations=%s\n" % ("false" if on else "true"))


_STRIKE = """
  const s = document.querySelector('.feather-eye-closed');
  const c = getComputedStyle(s);
  return [matchMedia('(prefers-reduced-motion: reduce)').matches,
          s.getAnimations().filter((a) => a.playState === 'running').length,
          parseFloat(c.strokeDashoffset), parseFloat(c.opacity)];"""


@case
def reduced_motion(case):
    case.vault.note(None, "Notes", "<p>text</p>")
    for reduced in (True, False):
        _set_reduced_motion(case.env, reduced)
        page = case.launch()
        page.explorer.reveal()
        page.explorer.open_note("Notes")
        page.explorer.hide()
        page.pointer_to_element(page.wait(page.focus.CSS))
        wait_for(lambda: "show-focus" in page.focus.classes(), TIMEOUT, "the focus button")
        page.focus.toggle()
        check(page.focus.on(), "focus mode is off")
        matches, running, offset, opacity = page.app.js(_STRIKE)
        check(matches == reduced, "prefers-reduced-motion is %r" % matches)
        if reduced:
            # Drawn whole at once, without an animation.
            check(running == 0 and offset == 0 and opacity == 1,
                  "the strike-through under reduced motion: %r" % [running, offset, opacity])
            page.shot("reduced-motion-on")
        else:
            # Drawn in: it ends whole, having moved.
            wait_for(lambda: page.app.js(_STRIKE)[1:] == [0, 0, 1], TIMEOUT,
                     "the strike-through to be drawn in")
        page.focus.toggle()
        check(not page.focus.on(), "focus mode stayed on")
        if reduced:
            _, running, _, opacity = page.app.js(_STRIKE)
            check(running == 0 and opacity == 0,
                  "the strike-through under reduced motion: %r" % [running, opacity])
        case.app.quit()


def _open_folder_dialog(page):
    page.explorer.reveal()
    page.click(page.wait("#folder-button"))
    return NativeDialog(page)


@case
def folder_dialog(case):
    v = case.vault
    v.note(None, "Home note", "<p>home</p>")
    other = os.path.join(case.env.root, "Other vault")
    os.makedirs(other)
    v.run("create_directory", {"path": os.path.join(other, "Drafts")})
    v.note(other, "Elsewhere", "<p>elsewhere</p>")
    # The dialog starts in a home folder of the case's own, or, as GTK's
    # file chooser is set here, in the folder the program started in: the
    # other vault.
    case.env.env["HOME"] = os.path.join(case.env.root, "home")
    os.makedirs(case.env.env["HOME"])
    case.env.env["GSETTINGS_BACKEND"] = "keyfile"
    keyfile = os.path.join(case.env.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
    os.makedirs(os.path.dirname(keyfile))
    with open(keyfile, "w") as f:
        f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
    here = os.getcwd()
    os.chdir(other)
    try:
        page = case.launch()
    finally:
        os.chdir(here)
    ex = page.explorer
    ex.reveal()
    ex.open_note("Home note")

    # While the dialog is open the pointer leaving does not hide the
    # explorer; a cancel leaves the root as it was, the explorer shown until
    # the pointer leaves again.
    dialog = _open_folder_dialog(page)
    ex.leave()
    stays(ex.shown, 0.5, "the explorer hid while the folder dialog was open")
    page.shot("folder-dialog")
    dialog.answer(False)
    check(ex.shown(), "the explorer hid when the dialog was cancelled")
    check(ex.rows() == [["note", "Home note"]], "rows after a cancel: %r" % ex.rows())
    ex.reveal()
    ex.hide()

    # Another root chosen: its notes show; the open note stays open.
    dialog = _open_folder_dialog(page)
    # The dialog shows the other vault: its Open button (Alt+O) chooses the
    # folder it is in.
    wait_for(lambda: not dialog.shown() or dialog.keys("alt+o"), TIMEOUT,
             "the dialog to take the typed folder", step=1)
    wait_for(lambda: not dialog.shown(), TIMEOUT, "the dialog to close with a choice")
    ex.reveal()
    wait_for(lambda: ex.rows() == [["folder", "Drafts"], ["note", "Elsewhere"]], TIMEOUT,
             "the chosen folder's rows")
    check(page.title.text() == "Home note", "the open note changed to %r" % page.title.text())

    # A note created now lands in the chosen folder.
    ex.reveal()
    ex.new_note("Made there")
    wait_for(lambda: os.path.exists(os.path.join(other, "Made there.penm")), TIMEOUT,
             "the new note in the chosen folder")
    page.editor.type("typed there")
    wait_for(lambda: "typed there" in (v.body(os.path.join(other, "Made there.penm")) or ""),
             TIMEOUT, "the typing saved in the chosen folder")
    check(not os.path.exists(v.path("Made there.penm")), "the note went to the data folder")


# The package the loopback feed offers: a new version that tells it was
# started, as what and with which arguments.
_NEW_VERSION = (b"#!/bin/sh\n# Penmoor 2.1.0, the update case's new version\n"
                b"printf '%s\\n' \"$0\" \"$@\" > \"$PENMOOR_TEST_RELAUNCHED\"\n")

def _question_texts(pid):
    """The texts (labels) and buttons of the application's message dialog,
    read through the accessibility bus; None while there is none."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is None or window.get_role() not in (Atspi.Role.ALERT, Atspi.Role.DIALOG):
                continue
            labels, buttons = [], []
            todo = [window]
            while todo:
                node = todo.pop(0)
                role = node.get_role()
                if role == Atspi.Role.LABEL and node.get_name():
                    labels.append(node.get_name())
                elif role == Atspi.Role.PUSH_BUTTON:
                    buttons.append(node.get_name())
                todo += [node.get_child_at_index(k) for k in range(node.get_child_count())]
            return labels, buttons
    return None


@case
def update_flow(case):
    """The update test program (the application with its feed settings
    from the environment) installed in a folder of the case's own, against
    a loopback feed offering 2.1.0: the question and its texts, the install
    of the verified package over the program, the open note's last keys on
    disk, and the relaunch into the new version."""
    t = case.tools
    # Built beside wm_close in the test tree.
    program = os.path.join(os.path.dirname(t.wm_close), "penmoor_update_test")
    check(os.path.exists(program), "no update test program at %s" % program)
    target = os.path.join(case.env.root, "opt", "penmoor", "penmoor")
    os.makedirs(os.path.dirname(target))
    shutil.copyfile(program, target)
    os.chmod(target, 0o755)
    marker = os.path.join(case.env.root, "relaunched.txt")
    feed = UpdateFeed(os.path.join(case.env.root, "feed"), "2.1.0", _NEW_VERSION,
                      hold_feed=True, hold_package=True)
    try:
        case.env.env.update(feed.environment())
        case.env.env["PENMOOR_TEST_RELAUNCHED"] = marker
        # The question's texts are read through the accessibility bus.
        case.env.env.pop("NO_AT_BRIDGE", None)
        case.tools = harness.Tools(target, t.cli, t.wm_close, t.artifacts, t.shots)
        v = case.vault
        path = v.note(None, "Draft", "<p>start</p>")
        page = case.launch()
        # The start-up check waits on the feed while the user opens a note.
        wait_for(lambda: FEED_PATH in feed.requests, TIMEOUT, "the start-up update check")
        page.explorer.reveal()
        page.explorer.open_note("Draft")
        feed.release_feed()

        # Found by its title: the application's other windows (a tooltip's, say) can be
        # visible beside the main one too.
        dialog = NativeDialog(page, "Update Available")
        # The accessible tree fills in while the dialog maps: wait for all of it.
        expected = (["Update to 2.1.0?"], ["Cancel", "Update"])
        seen = [None]

        def question_shown():
            seen[0] = _question_texts(page.app.pid)
            return seen[0] == expected

        try:
            wait_for(question_shown, TIMEOUT, "the question's texts and buttons")
        except Fail:
            raise Fail("the question's texts and buttons: %r" % (seen[0],))
        if t.shots:
            shot = os.path.join(t.artifacts, case.env.name, "update-question.png")
            os.makedirs(os.path.dirname(shot), exist_ok=True)
            subprocess.run(["import", "-window", dialog.window, shot], check=True, timeout=limit(20))
        check(not os.path.exists(marker) and open(target, "rb").read() != _NEW_VERSION,
              "the update went ahead before the user agreed")

        # "Update" is the question's default button.
        dialog.answer(True)
        wait_for(lambda: PACKAGE_PATH in feed.requests, TIMEOUT, "the package's download")
        # While the package downloads the user goes on typing; the last keys
        # are still waiting for their save when the install goes ahead.
        page.editor.focus_end()
        page.editor.type(" and the last keys")
        feed.release_package()

        wait_for(lambda: os.path.exists(marker) and open(marker).read().endswith("\n"),
                 3 * TIMEOUT, "the relaunch into the new version")
        started = open(marker).read().splitlines()
        check(started[:1] == [target], "the relaunch started %r, not the program" % started)
        with open(target, "rb") as f:
            check(f.read() == _NEW_VERSION, "the program was not replaced by the package")
        mode = os.stat(target).st_mode & 0o7777
        check(mode == 0o755, "the installed program's mode %o" % mode)
        check(v.body(path) == "<p>start and the last keys</p>",
              "the note on disk at the relaunch: %r" % v.body(path))
        log = case.app.log()
        at_install = log.find("[trace] invoke plugin:updater|download_and_install")
        at_restart = log.find("[trace] restart " + target)
        check(0 <= at_install < at_restart, "no install before the restart in the output")
        check(os.listdir(os.path.dirname(target)) == ["penmoor"],
              "the install left files beside the program: %r" % os.listdir(os.path.dirname(target)))
    finally:
        feed.close()
