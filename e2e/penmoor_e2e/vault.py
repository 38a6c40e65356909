"""The vault as the back end keeps it: seeded through penmoor-cli (one
command through the application's own dispatcher) and read back from the
disk and the index."""

import json
import os
import subprocess

from .primitives import Fail, limit

HEADER_MARK = b"<!--penmoor:"
HEADER_END = b"-->"
HEADER_WINDOW = 8192
RECOVERY_FOLDERS = (".trash", ".snapshots")


class NoteFile:
    """One .penm file as it lies on disk: its header (None without one), its
    body and its modification time in nanoseconds."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.raw = f.read()
        self.mtime_ns = os.stat(path).st_mtime_ns
        self.header = None
        self.body = self.raw.decode("utf-8")
        end = self.raw.find(HEADER_END)
        if self.raw.startswith(HEADER_MARK) and 0 < end and end + 3 <= HEADER_WINDOW:
            self.header = json.loads(self.raw[len(HEADER_MARK):end].decode("utf-8"))
            rest = self.raw[end + 3:]
            if rest.startswith(b"\r\n"):
                rest = rest[2:]
            elif rest.startswith(b"\n"):
                rest = rest[1:]
            self.body = rest.decode("utf-8")

    @property
    def title(self):
        return self.header["title"] if self.header else None

    def __repr__(self):
        return "NoteFile(%r, header=%r, body=%r)" % (self.path, self.header, self.body)


class Vault:
    def __init__(self, cli, env):
        self.cli = cli
        self.env = env
        self.root = env.data_dir()

    def run(self, cmd, args=None):
        """One command through penmoor-cli; its JSON result, or Fail with the
        back end's error text."""
        r = subprocess.run([self.cli, cmd, json.dumps(args or {})], env=self.env.env,
                           capture_output=True, text=True, timeout=limit(60))
        if r.returncode != 0:
            raise Fail("penmoor-cli %s %s: %s" % (cmd, json.dumps(args), r.stderr.strip()))
        return json.loads(r.stdout)

    def batch(self, commands):
        """Many commands through one penmoor-cli --batch: (name, args) pairs
        in, their results out, in order; Fail at the first error."""
        lines = "".join(json.dumps({"cmd": c, "args": a}) + "\n" for c, a in commands)
        r = subprocess.run([self.cli, "--batch"], env=self.env.env, input=lines,
                           capture_output=True, text=True, timeout=600)
        out = [json.loads(l) for l in r.stdout.splitlines() if l.strip()]
        for (c, a), answer in zip(commands, out):
            if "err" in answer:
                raise Fail("penmoor-cli --batch %s %s: %s" % (c, json.dumps(a), answer["err"]))
        if r.returncode != 0 or len(out) != len(commands):
            raise Fail("penmoor-cli --batch: %d answers to %d commands: %s"
                       % (len(out), len(commands), r.stderr.strip()))
        return [answer["ok"] for answer in out]

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    # --- seeding ------------------------------------------------------------

    def folder(self, *parts):
        path = self.path(*parts)
        self.run("create_directory", {"path": path})
        return path

    def note(self, parent, title, body=""):
        """A note created as the page creates one, with `body` saved into it;
        answers its path."""
        node = self.run("create_note", {"parent": parent or self.root, "title": title})
        if body:
            self.run("save_file", {"path": node["path"], "content": body})
        return node["path"]

    # --- reading back -------------------------------------------------------

    def tree(self):
        """Every row of the index under the vault root (read_tree)."""
        return self.run("read_tree", {"root": self.root})

    def node(self, path):
        for n in self.tree():
            if n["path"] == path:
                return n
        return None

    def read(self, path):
        return NoteFile(path)

    def body(self, path):
        return NoteFile(path).body

    def files(self):
        """The notes and folders on disk, relative to the root, sorted;
        folders end in "/"; the index and the recovery folders left out."""
        found = []
        for here, dirs, names in os.walk(self.root):
            rel = os.path.relpath(here, self.root)
            if rel == ".":
                dirs[:] = [d for d in dirs if d not in RECOVERY_FOLDERS]
                rel = ""
            found += [os.path.join(rel, d) + "/" for d in dirs]
            found += [os.path.join(rel, n) for n in names if n.endswith(".penm")]
        return sorted(found)

    def mtime_ns(self, path):
        try:
            return os.stat(path).st_mtime_ns
        except FileNotFoundError:
            return None
