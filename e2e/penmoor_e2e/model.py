"""What the vault must hold after a run of user actions: every note with its
path, its title and the text the user last typed into it, the folders, and
what the trash holds. The rules are the back end's and the page's own, written
down again here so that the model never asks the application what it should
have done: file names from titles, folder renames and moves with their
refusals, the trash's free names on restore, and the editor's HTML for what
was typed.

`Vault` is the model; `diff_disk` and `diff_index` compare it with the
`.penm` files and with the index rows and answer what differs."""

import html
import os
import re
import unicodedata

NOTE_EXT = ".penm"
RECOVERY_FOLDERS = (".trash", ".snapshots")
ORDERS = ("Alphabetical", "Created", "Modified", "Color", "Manual")
MAX_STEM_BYTES = 100
MAX_NAME_BYTES = 255
MAX_TITLE_CODE_POINTS = 300


# --- names ------------------------------------------------------------------------------


def parent_of(path):
    return path.rsplit("/", 1)[0]


def name_of(path):
    return path.rsplit("/", 1)[1]


def stem_of(path):
    name = name_of(path)
    return name[:-len(NOTE_EXT)] if name.endswith(NOTE_EXT) else name


def within(path, folder):
    """The page's isWithin: the path is the folder or lies below it."""
    return bool(path) and (path == folder or path.startswith(folder + "/"))


def rebase(path, old, new):
    if path == old:
        return new
    if path.startswith(old + "/"):
        return new + path[len(old):]
    return path


def _utf8_prefix(text, limit):
    """The longest prefix of at most `limit` UTF-8 bytes that ends on a character."""
    out, size = [], 0
    for ch in text:
        n = len(ch.encode("utf-8"))
        if size + n > limit:
            break
        out.append(ch)
        size += n
    return "".join(out)


def _reserved_device(name):
    base = name.split(".", 1)[0].lower()
    if base in ("con", "prn", "aux", "nul"):
        return True
    return len(base) == 4 and base[:3] in ("com", "lpt") and base[3].isdigit() and base[3].isascii()


def sanitize(name):
    """The file-name sanitiser with Windows rules: forbidden characters and
    controls removed, dot-only and device names emptied, trailing dots and
    spaces dropped, at most 255 bytes."""
    out = "".join(ch for ch in name if ord(ch) >= 0x20 and ch not in '/?<>\\:*|"'
                  and not 0x80 <= ord(ch) <= 0x9F)
    if out and out.strip(".") == "":
        out = ""
    if _reserved_device(out):
        out = ""
    out = out.rstrip(". ")
    out = _utf8_prefix(out, MAX_NAME_BYTES).rstrip(". ")
    if _reserved_device(out):
        out = ""
    return out


def base_stem(title):
    stem = sanitize(title).strip()
    if len(stem.encode("utf-8")) > MAX_STEM_BYTES:
        stem = _utf8_prefix(stem, MAX_STEM_BYTES).strip()
    if _reserved_device(stem):
        stem = ""
    return stem or "Untitled"


def validate_title(text):
    """The page's title rule: None when valid, else its message."""
    t = text.strip()
    if t == "":
        return "Title can't be empty."
    if t in (".", ".."):
        return "Title can't be '.' or '..'."
    if len(t) > MAX_TITLE_CODE_POINTS:
        return "Title is too long."
    return None


FOLDER_FORBIDDEN = re.compile(r'[<>:"/\\|?*\x00-\x1f]')


def clean_folder_name(text):
    return FOLDER_FORBIDDEN.sub("", text).strip()


def valid_folder_name(text):
    t = text.strip()
    return t != "" and not FOLDER_FORBIDDEN.search(t)


def refused_new_folder(cleaned):
    return (re.fullmatch(r"\.+", cleaned) is not None or cleaned in RECOVERY_FOLDERS
            or cleaned.endswith((".", " ")))


def folder_label(path):
    """Recently Deleted's label of the folder an item came from."""
    p = path.replace("\\", "/")
    cut = p.rfind("/")
    if cut <= 0:
        return "(root)"
    parent = p[:cut]
    name = parent[parent.rfind("/") + 1:]
    return "(root)" if name == "" else name + "/"


# --- the editor's text --------------------------------------------------------------------


def body_html(paras):
    """The editor's HTML for paragraphs of plain text."""
    return "".join("<p>%s</p>" % html.escape(p, quote=False) for p in paras)


_PARA = re.compile(r"<p>(.*?)</p>", re.S)


def paras_of(body):
    """The paragraphs of a body the editor wrote (or of an empty note)."""
    if body == "":
        return [""]
    found = _PARA.findall(body)
    if body_html([html.unescape(p) for p in found]) != body:
        raise ValueError("not a body of plain paragraphs: %r" % body)
    return [html.unescape(p) for p in found]


BACKSPACE = "\b"
ENTER = "\n"


def apply_keys(paras, keys):
    """The paragraphs after `keys` (characters, BACKSPACE, ENTER) typed at the
    end of the note; answers (paragraphs, changed)."""
    paras = list(paras)
    changed = False
    for k in keys:
        if k == ENTER:
            paras.append("")
            changed = True
        elif k == BACKSPACE:
            if paras[-1]:
                paras[-1] = paras[-1][:-1]
                changed = True
            elif len(paras) > 1:
                paras.pop()
                changed = True
        else:
            paras[-1] += k
            changed = True
    return paras, changed


# --- the model ----------------------------------------------------------------------------


class Note:
    """One note: its title (the header's) and its body as the disk must hold
    them. `history` keeps every (title, body) the note has had, so that a
    snapshot or a file after a crash can be told apart from another note's."""

    def __init__(self, title, body=""):
        self.title = title
        self.body = body
        self.history = {(title, body)}

    def set(self, title=None, body=None):
        if title is not None:
            self.title = title
        if body is not None:
            self.body = body
        self.history.add((self.title, self.body))

    def copy(self):
        n = Note(self.title, self.body)
        n.history = set(self.history)
        return n

    def __repr__(self):
        return "Note(%r, %r)" % (self.title, self.body)


class TrashEntry:
    """One item in the trash: where it came from and what it held."""

    def __init__(self, kind, original_path, title, notes, folders, seq):
        self.kind = kind  # "file" or "folder"
        self.original_path = original_path
        self.title = title
        self.notes = notes  # relative path ("" for the item itself) -> Note
        self.folders = folders  # relative paths of the folders below a folder item
        self.seq = seq

    @property
    def label(self):
        return folder_label(self.original_path)

    def __repr__(self):
        return "TrashEntry(%s %r)" % (self.kind, self.original_path)


class Refused(Exception):
    """The back end (or the page) refuses the change; the vault stays as it was."""


class Vault:
    def __init__(self, root):
        self.root = root
        self.notes = {}  # path -> Note
        self.folders = set()
        self.trash = []
        self.seq = 0
        # Rows restored from the trash under a free name keep their old title
        # and display title until the next reconcile: path -> (title, display).
        self.stale_rows = {}

    # --- what is where ----------------------------------------------------------

    def exists(self, path):
        return path in self.notes or path in self.folders

    def is_folder(self, path):
        return path == self.root or path in self.folders

    def children(self, folder):
        return sorted(p for p in list(self.notes) + list(self.folders) if parent_of(p) == folder)

    def below(self, folder):
        return [p for p in list(self.notes) + list(self.folders) if p.startswith(folder + "/")]

    def unique_stem(self, folder, title, current=None):
        stem = base_stem(title)
        n = 1
        while True:
            candidate = stem if n == 1 else "%s %d" % (stem, n)
            path = folder + "/" + candidate + NOTE_EXT
            if not self.exists(path) or path == current:
                return candidate
            n += 1

    # --- changes ----------------------------------------------------------------

    def add_folder(self, path):
        """A folder and every missing ancestor below the root."""
        while path != self.root and path not in self.folders:
            self.folders.add(path)
            path = parent_of(path)

    def create_note(self, parent, title):
        path = parent + "/" + self.unique_stem(parent, title) + NOTE_EXT
        self.add_folder(parent)
        self.notes[path] = Note(title)
        return path

    def create_folder(self, parent, name):
        self.add_folder(parent + "/" + name)
        return parent + "/" + name

    def retitle(self, path, title):
        """set_title: the header takes the title; the file follows it when its
        stem changes. Answers the note's path afterwards."""
        note = self.notes[path]
        note.set(title=title)
        folder = parent_of(path)
        new = folder + "/" + self.unique_stem(folder, title, current=path) + NOTE_EXT
        if new != path:
            self._move_entries(path, new)
        # The retitle writes the row's title and display title afresh.
        self.stale_rows.pop(new, None)
        return new

    def rename_folder(self, path, name):
        clean = sanitize(name)
        if clean == "":
            raise Refused("Cannot rename to blank")
        if clean in RECOVERY_FOLDERS:
            raise Refused("That name is reserved by the app")
        new = parent_of(path) + "/" + clean
        if new != path and self.exists(new):
            raise Refused("A folder named '%s' already exists" % clean)
        self._move_entries(path, new)
        self.stale_rows.pop(new, None)
        return new

    def move(self, path, dest):
        new = dest + "/" + name_of(path)
        if parent_of(path) == dest:
            return path
        if within(new, path):
            raise Refused("Cannot move a folder into itself")
        if self.exists(new):
            raise Refused("A note named '%s' already exists in that folder" % name_of(path))
        self._move_entries(path, new)
        return new

    def _move_entries(self, old, new):
        for p in [old] + self.below(old):
            q = rebase(p, old, new)
            if p in self.notes:
                self.notes[q] = self.notes.pop(p)
            else:
                self.folders.discard(p)
                self.folders.add(q)
            if p in self.stale_rows:
                self.stale_rows[q] = self.stale_rows.pop(p)

    def delete(self, path):
        """Moves a note or a folder with everything below it into the trash."""
        self.seq += 1
        if path in self.notes:
            entry = TrashEntry("file", path, self.notes[path].title,
                               {"": self.notes.pop(path)}, [], self.seq)
        else:
            notes, folders = {}, []
            for p in self.below(path):
                rel = p[len(path) + 1:]
                if p in self.notes:
                    notes[rel] = self.notes.pop(p)
                else:
                    folders.append(rel)
                    self.folders.discard(p)
            self.folders.discard(path)
            title = self.stale_rows[path][1] if path in self.stale_rows else name_of(path)
            entry = TrashEntry("folder", path, title, notes, folders, self.seq)
        for p in [path] + [path + "/" + r for r in list(entry.notes) + entry.folders if r]:
            self.stale_rows.pop(p, None)
        self.trash.append(entry)
        return entry

    def restore_target(self, entry):
        """Where a trash item comes back: its old place, or the first free
        "(restored)" name beside it."""
        target = entry.original_path
        if not self.exists(target):
            return target
        folder, name = parent_of(target), name_of(target)
        n = 1
        while True:
            suffix = "(restored)" if n == 1 else "(restored %d)" % n
            if entry.kind == "folder" or "." not in name.lstrip("."):
                candidate = "%s %s" % (name, suffix)
            else:
                stem, ext = name.rsplit(".", 1)
                candidate = "%s %s.%s" % (stem, suffix, ext)
            if not self.exists(folder + "/" + candidate):
                return folder + "/" + candidate
            n += 1

    def restore(self, entry):
        target = self.restore_target(entry)
        self.trash.remove(entry)
        self.add_folder(parent_of(target))
        if entry.kind == "file":
            self.notes[target] = entry.notes[""]
            if target != entry.original_path:
                self.stale_rows[target] = (stem_of(entry.original_path), entry.notes[""].title)
        else:
            self.folders.add(target)
            for rel in entry.folders:
                self.folders.add(target + "/" + rel)
            for rel, note in entry.notes.items():
                self.notes[target + "/" + rel] = note
            if target != entry.original_path:
                old = name_of(entry.original_path)
                self.stale_rows[target] = (old, old)
        return target


# --- comparing with the disk and the index --------------------------------------------


HEADER_MARK = "<!--penmoor:"


def read_note_file(path):
    """(header title or None, body) of a note file on disk."""
    from .vault import NoteFile

    f = NoteFile(path)
    return f.title, f.body


def scan(root):
    """The folders and notes on disk below `root`, as two sets of paths;
    temporary files of interrupted writes in a third."""
    folders, notes, temps = set(), set(), set()
    for here, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in RECOVERY_FOLDERS]
        for d in dirs:
            folders.add(here + "/" + d)
        for n in names:
            if n.startswith(".") and ".penm.tmp" in n:
                temps.add(here + "/" + n)
            elif n.endswith(NOTE_EXT):
                notes.add(here + "/" + n)
    return folders, notes, temps


def diff_disk(model, root):
    """What the disk holds that the model does not, and the other way round."""
    problems = []
    folders, notes, _ = scan(root)
    for p in sorted(folders - model.folders):
        problems.append("a folder on disk that the model lacks: %s" % rel(root, p))
    for p in sorted(model.folders - folders):
        problems.append("a folder missing on disk: %s" % rel(root, p))
    for p in sorted(notes - set(model.notes)):
        title, body = read_note_file(p)
        problems.append("a note on disk that the model lacks: %s (title %r, body %r)"
                        % (rel(root, p), title, body))
    for p in sorted(set(model.notes) - notes):
        problems.append("a note missing on disk: %s (%r)" % (rel(root, p), model.notes[p]))
    for p in sorted(notes & set(model.notes)):
        want = model.notes[p]
        title, body = read_note_file(p)
        if title != want.title:
            problems.append("title of %s: disk %r, model %r" % (rel(root, p), title, want.title))
        if body != want.body:
            problems.append("body of %s: disk %r, model %r" % (rel(root, p), body, want.body))
    return problems


def diff_index(model, root, rows, stale_ok=True):
    """Index rows (NoteNode dicts) against the model: every folder and note
    once, at its path, with its parent, its title (name or stem) and its
    display title."""
    problems = []
    seen = {}
    for r in rows:
        if not r["path"].startswith(root + "/"):
            continue
        if r["path"] in seen:
            problems.append("two index rows for %s" % rel(root, r["path"]))
        seen[r["path"]] = r
    want = {p: True for p in model.folders}
    want.update({p: False for p in model.notes})
    for p in sorted(set(seen) - set(want)):
        problems.append("an index row the model lacks: %s" % rel(root, p))
    for p in sorted(set(want) - set(seen)):
        problems.append("no index row for %s" % rel(root, p))
    for p in sorted(set(want) & set(seen)):
        r = seen[p]
        is_dir = want[p]
        if bool(r["is_dir"]) != is_dir:
            problems.append("index row of %s: is_dir %r" % (rel(root, p), r["is_dir"]))
        if r["parent"] != parent_of(p):
            problems.append("index row of %s: parent %r" % (rel(root, p), r["parent"]))
        title = name_of(p) if is_dir else stem_of(p)
        display = name_of(p) if is_dir else model.notes[p].title
        shown = r["display_title"] if r["display_title"] is not None else r["title"]
        allowed = {(title, display)}
        if stale_ok and p in model.stale_rows:
            old_title, old_display = model.stale_rows[p]
            allowed |= {(old_title, old_display), (title, old_display), (old_title, display)}
        if (r["title"], shown) not in allowed:
            problems.append("index row of %s: title %r, display title %r; model %r, %r"
                            % (rel(root, p), r["title"], shown, title, display))
    return problems


def rel(root, path):
    return path[len(root) + 1:] if path.startswith(root + "/") else path


def nfkc_upper(text):
    return unicodedata.normalize("NFKC", text.strip()).upper()
