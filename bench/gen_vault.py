#!/usr/bin/env python3
"""Writes a deterministic vault of N notes into DATA_DIR (a Penmoor data folder).

Notes are 2-20 KiB of editor HTML behind a title header, in folders nested up
to 6 deep, plus two flat folders of 5,000 notes each (at 100k) and a folder
"Projects/Archive" with about 10,000 descendants (at 100k; 1,000 at 10k) for
the move, rename and trash figures. Modification times are spread over a
year so that the time orders are not all ties. The same seed gives the same
vault, byte for byte.

usage: gen_vault.py DATA_DIR NOTES [SEED]
"""
import json
import os
import random
import sys

WORDS = (
    "alpha beta gamma delta river stone maple cedar lantern harbour meadow quiet "
    "orbit signal ledger cobalt amber window garden paper kettle summit valley "
    "draft plan meeting idea review budget travel recipe reading notes week "
    "über café naïve façade smörgåsbord żółw 東京 ноутбук"
).split()
MTIME_BASE = 1_735_689_600  # 2025-01-01


def header(title):
    meta = json.dumps({"v": 1, "title": title}, ensure_ascii=False, separators=(",", ":"))
    return "<!--penmoor:" + meta.replace(">", "\\u003e") + "-->\n"


def main():
    data = sys.argv[1]
    total = int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    rng = random.Random(seed)

    # One bank of body text; each note takes a slice, so generation costs
    # little more than the writes.
    paras = []
    for _ in range(4000):
        n = rng.randint(8, 60)
        paras.append("<p>" + " ".join(rng.choice(WORDS) for _ in range(n)) + "</p>")
    bank = "".join(paras).encode()
    while len(bank) < 64 * 1024:
        bank += bank

    folders = []  # (relative path, depth)
    notes_in = {}

    def add_folder(rel, depth):
        folders.append((rel, depth))
        notes_in[rel] = 0

    big = 5000 if total >= 50_000 else max(1, total // 20)
    archive = total // 10
    os.makedirs(data, exist_ok=True)
    add_folder("Inbox", 1)
    add_folder("Journal", 1)
    notes_in["Inbox"] = big
    notes_in["Journal"] = big
    add_folder("Projects", 1)
    add_folder("Projects/Archive", 2)
    # Archive: 10 years x 10 months, notes spread evenly below them.
    arch_leaves = []
    for y in range(10):
        add_folder(f"Projects/Archive/{2010 + y}", 3)
        for m in range(10):
            rel = f"Projects/Archive/{2010 + y}/m{m + 1:02d}"
            add_folder(rel, 4)
            arch_leaves.append(rel)
    arch_notes = archive - 110
    for i, rel in enumerate(arch_leaves):
        notes_in[rel] = arch_notes // 100 + (1 if i < arch_notes % 100 else 0)

    # The rest: a random tree, each new folder under a random one not yet
    # 6 deep, then the remaining notes spread at random over it.
    tops = [f"Area {i + 1}" for i in range(8)]
    for t in tops:
        add_folder(t, 1)
    general = list(tops)
    for i in range(max(20, total // 60)):
        parent = rng.choice(general)
        depth = parent.count("/") + 1
        if depth >= 6:
            continue
        rel = f"{parent}/{rng.choice(WORDS)} {i}"
        add_folder(rel, depth + 1)
        general.append(rel)
    placed = sum(notes_in.values())
    for _ in range(max(0, total - placed)):
        notes_in[rng.choice(general)] += 1

    for rel, _ in folders:
        os.makedirs(os.path.join(data, rel), exist_ok=True)

    serial = 0
    colours = ["red", "green", "blue", "purple"]
    for rel, _ in folders:
        folder = os.path.join(data, rel)
        for k in range(notes_in[rel]):
            serial += 1
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
            title = f"{words.capitalize()} {serial}"
            stem = f"note {serial:06d}"
            size = rng.randint(2048, 20480)
            off = rng.randrange(0, len(bank) - size)
            text = header(title).encode() + bank[off : off + size]
            path = os.path.join(folder, stem + ".penm")
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.write(fd, text)
            os.close(fd)
            t = MTIME_BASE + rng.randrange(0, 365 * 86400)
            os.utime(path, (t, t))
    # Colours and manual positions go into the index after it is built
    # (see decorate.sql); the folder list is recorded for the benchmark.
    with open(os.path.join(os.path.dirname(os.path.abspath(data)), "vault.json"), "w") as f:
        json.dump({"notes": serial, "folders": len(folders), "seed": seed, "colours": colours}, f)
    print(f"{serial} notes in {len(folders)} folders under {data}")


if __name__ == "__main__":
    main()
