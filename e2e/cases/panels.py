"""The side panels: the explorer at the left edge and the toolbar at the
right edge show under the pointer; focus mode freezes both."""

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import check, stays, wait_for


@case
def focus_mode_and_hover_zones(case):
    v = case.vault
    v.note(None, "Notes", "<p>text</p>")
    page = case.launch()
    ex, tb, focus = page.explorer, page.toolbar, page.focus

    # The hover zones are full-height strips at the window's edges: the left
    # one shows the explorer, the middle hides it; the right one shows the toolbar.
    w, h = page.size()
    left, right = page.zone(ex.ZONE), page.zone(tb.ZONE)
    check(left[0] == 0 and left[1] == 0 and left[3] == h and left[2] < w / 2,
          "explorer zone %r in a %dx%d window" % (left, w, h))
    check(right[2] == w and right[1] == 0 and right[3] == h and right[0] > w / 2,
          "toolbar zone %r in a %dx%d window" % (right, w, h))
    check(not ex.shown() and not tb.shown(), "a panel shows before the pointer came")
    ex.reveal()
    ex.open_note("Notes")
    page.title.wait_text("Notes")
    ex.hide()
    # Neither zone reaches into the editor, so a click on the start or the end of a line
    # reaches the text.
    box = page.app.js("const r = document.querySelector('.note-editor').getBoundingClientRect();"
                      " return [r.left, r.right];")
    left, right = page.zone(ex.ZONE), page.zone(tb.ZONE)
    check(left[2] <= box[0] + 0.5 and right[0] >= box[1] - 0.5,
          "zones %r, %r reach into the editor %r" % (left, right, box))
    tb.reveal()
    page.shot("toolbar")
    page.explorer.leave()
    wait_for(lambda: not tb.shown(), 10, "the toolbar to hide")

    # Focus mode: the panels stay hidden at their edges.
    page.pointer_to_element(page.wait(focus.CSS))
    wait_for(lambda: "show-focus" in focus.classes(), 5, "the focus button to show under the pointer")
    focus.toggle()
    check(focus.on(), "focus mode is off")
    page.shot("focus-mode")
    ex.point_at_edge()
    stays(lambda: not ex.shown(), 0.5, "the explorer showed in focus mode")
    tb.point_at_edge()
    stays(lambda: not tb.shown(), 0.5, "the toolbar showed in focus mode")

    # Leaving focus mode frees both again.
    focus.toggle()
    check(not focus.on(), "focus mode stayed on")
    ex.reveal()
    ex.hide()
    tb.reveal()
