#!/usr/bin/env python3
"""Writes the vault of the page benchmarks into DATA_DIR (a Penmoor data
folder): a folder "Flat" holding FLAT notes of 2-6 KiB directly, and at the
top level one note "Long note" of PARAGRAPHS paragraphs of 8-60 words (some
words bold or italic). The same seed gives the same vault, byte for byte.

usage: page_vault.py DATA_DIR [FLAT=10000] [PARAGRAPHS=5000] [SEED=1]
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gen_vault import MTIME_BASE, WORDS, header  # noqa: E402


def paragraph(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(8, 60))]
    if rng.random() < 0.2:
        i = rng.randrange(len(words))
        words[i] = rng.choice(("<strong>%s</strong>", "<em>%s</em>")) % words[i]
    return "<p>" + " ".join(words) + "</p>"


def write(path, text, mtime):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, text.encode())
    os.close(fd)
    os.utime(path, (mtime, mtime))


def write_short_note(data, paragraphs):
    """Writes "Short note": the first `paragraphs` paragraphs of "Long note"."""
    with open(os.path.join(data, "Long note.penm"), encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("-->") + 4:]
    short = "".join(p + "</p>" for p in body.split("</p>")[:paragraphs])
    write(os.path.join(data, "Short note.penm"), header("Short note") + short, MTIME_BASE)


def main():
    data = sys.argv[1]
    flat = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    paragraphs = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rng = random.Random(seed)
    folder = os.path.join(data, "Flat")
    os.makedirs(folder, exist_ok=True)
    bank = [paragraph(rng) for _ in range(200)]
    for i in range(flat):
        title = "%s %d" % (" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))).capitalize(),
                           i + 1)
        body = []
        while sum(map(len, body)) < rng.randint(2048, 6144):
            body.append(rng.choice(bank))
        write(os.path.join(folder, "note %05d.penm" % (i + 1)), header(title) + "".join(body),
              MTIME_BASE + rng.randrange(0, 365 * 86400))
    long_body = "".join(paragraph(rng) for _ in range(paragraphs))
    write(os.path.join(data, "Long note.penm"), header("Long note") + long_body, MTIME_BASE)
    write_short_note(data, 50)
    print("%d notes in Flat and a note of %d paragraphs (%d KiB) under %s"
          % (flat, paragraphs, len(long_body) // 1024, data))


if __name__ == "__main__":
    main()
