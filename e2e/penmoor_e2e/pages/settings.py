"""The settings panel: its switches and the theme list."""

from ..primitives import check, wait_for
from .common import TIMEOUT, text_of


class Settings:
    """The settings menu in the explorer (`#settings-button`)."""

    def __init__(self, page):
        self.page = page

    def shown(self):
        return self.page.find(".middleNav.settingsShown") is not None

    def open(self):
        self.page.explorer.reveal()
        if not self.shown():
            # The explorer may still be sliding in.
            self.page.press_still(self.page.wait("#settings-button"), "the settings button")
            wait_for(self.shown, TIMEOUT, "the settings menu to open")

    def close(self):
        if self.shown():
            self.page.press_still(self.page.wait("#settings-button"), "the settings button")
            wait_for(lambda: not self.shown(), TIMEOUT, "the settings menu to close")

    def _row(self, name, css=".settingsoption"):
        for opt in self.page.all(".settingsmenu " + css):
            if text_of(self.page.find(".settingsname", opt)) == name:
                return opt
        raise AssertionError("no setting %r" % name)

    def _toggle(self, name):
        return self._row(name, ".settingsToggleOption")

    def names(self):
        """The menu's rows by their titles, in order."""
        return [text_of(self.page.find(".settingsname", o))
                for o in self.page.all(".settingsmenu .settingsoption")]

    def is_on(self, name):
        switch = self.page.find(".settingsInteractionButton", self._toggle(name))
        return "on" in (switch.get_attribute("class") or "").split()

    def toggle(self, name):
        self.page.press_still(self._toggle(name), "the switch %r" % name)

    # --- the Theme drop-down ------------------------------------------------------

    def _list(self):
        return self.page.find(".settingsDropDown", self._row("Theme"))

    def theme(self):
        """The entry the Theme list shows as chosen."""
        el = self.page.find(".dropDownSelected .dropDownText", self._list())
        return el.get_attribute("textContent")

    def theme_options(self):
        """The other entries of the Theme list in order, shown or not."""
        return [e.get_attribute("textContent")
                for e in self.page.all(".dropDownUnselected .dropDownText", self._list())]

    def theme_list_open(self):
        return "opened" in (self._list().get_attribute("class") or "").split()

    def choose_theme(self, key):
        """Opens the Theme list and clicks the entry `key`, each once it stands
        still (the menu grows open, and closed entries have no height)."""
        if not self.theme_list_open():
            self.page.press_still(self.page.find(".dropDownSelected", self._list()), "the Theme list")
            wait_for(self.theme_list_open, TIMEOUT, "the Theme list to open")
        # Every entry at the selected entry's height and opaque: the list has grown open.
        wait_for(lambda: self.page.app.js("""
          const list = arguments[0], full = getComputedStyle(list.querySelector('.dropDownSelected')).height;
          return Array.from(list.querySelectorAll('.dropDownUnselected')).every((e) => {
            const st = getComputedStyle(e);
            return st.height === full && st.opacity === '1';
          });""", self._list()), TIMEOUT, "the Theme list to grow open")
        entries = [e for e in self.page.all(".dropDownUnselected", self._list())
                   if e.get_attribute("textContent") == key]
        check(entries, "no entry %r in the Theme list %r" % (key, self.theme_options()))
        self.page.press_still(entries[0], "the entry %r" % key)
