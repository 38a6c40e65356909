"""Page objects, one per component of the page, over the ids and classes the
components carry. They act as a person does (pointer to the left edge to
reveal the explorer, clicks, keys) and read what the person sees. One
module per component; `Page` (page.py) holds one object of each."""

from .common import DIALOG_ANSWERED, KEY_COST_MS, TIMEOUT, Component
from .context_menu import ContextMenu
from .editor import Editor
from .explorer import Explorer
from .link_editor import LinkEditor
from .native import NativeDialog, NativeWindow
from .page import Page
from .question import Question
from .recently_deleted import RecentlyDeleted
from .settings import Settings
from .title_field import TitleField
from .toolbar import FocusButton, Toolbar

__all__ = ["DIALOG_ANSWERED", "KEY_COST_MS", "TIMEOUT", "Component", "ContextMenu", "Editor",
           "Explorer", "LinkEditor", "NativeDialog", "NativeWindow", "Page", "Question",
           "RecentlyDeleted", "Settings", "TitleField", "Toolbar", "FocusButton"]
