"""How often `tavrink -ru` repairs text that went through a wrong decoding
to the exact original, and how often `tavrink -g` offers a repair for text
that is clean.

    python3 bench/mojibake_compare.py TAVRINK HELD_OUT WORKDIR [PER_ROW [LANGUAGE]]

HELD_OUT is text the model never saw (`make_model --held-out ru`, the
tenth of fortunes-ru left out of the model); any other UTF-8 text can be
given to measure on it.  Samples of 32, 64 and 256 bytes are cut at random
places, written only with ASCII and the language's letters, and each needs
at least one letter above 0x7F.  LANGUAGE is `ru` (the default: the Russian
letters, which every page holds), `uk` (with і, ї, є and ґ, which only some
pages hold: `make_model --held-out uk` or `uk-words`) or `bg`
(`make_model --held-out bg`); a sample is written only in the pages that
hold all its letters.  The damage is
made by Python's codecs and iconv, as the programs that do it make it:

  - read wrong: the text's bytes in one of the five pages read through
    Latin-1, Windows-1252 or another of the five pages and saved as UTF-8;
  - UTF-8 read wrong: the UTF-8 read through WIN-1251, Windows-1252,
    KOI-8R, DOS-866 or Latin-1 and saved as UTF-8, once or twice;
  - wrong table: the text in one page converted by `tavrink` with a table
    made for another page (what a user does by mistake); counted apart
    where the table wrote one byte for two different bytes of the text, or
    0x7F or '?' for a letter the target page lacks, which a repair can
    only guess back.  Damage that leaves text that `-gu` converts to the
    original as it is needs no repair and is left out.

A repair is right when `tavrink -ru` writes exactly the original text.
The clean rows are the samples as they are, in the five pages and UTF-8,
and English (sentences made of a list of common words):
`tavrink -g` must offer no repair ("To repair" line) for any of them."""
import codecs
import os
import random
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

LENGTHS = [32, 64, 256]
PAGES = {"DOS": "CP866", "KOI": "KOI8-R", "WIN": "CP1251",
         "ISO": "ISO-8859-5", "MAC": "MAC-CYRILLIC"}
LETTER = {"DOS": "d", "KOI": "k", "WIN": "w", "ISO": "i", "MAC": "m"}
TABLES = ["dk", "kd", "dw", "wd", "ik", "ki", "km", "mk", "kw", "wk"]
NAME_OF = {v: k for k, v in LETTER.items()}

# Windows reads the five bytes Windows-1252 (and the one WIN-1251) leaves
# undefined as the control character of the same number.
codecs.register_error(
    "c1", lambda e: (chr(e.object[e.start]), e.start + 1))


def iconv_table(page):
    """The page's upper half as iconv decodes it."""
    table = {}
    for b in range(128, 256):
        run = subprocess.run(["iconv", "-f", page, "-t", "UTF-8"],
                             input=bytes([b]), capture_output=True)
        table[b] = run.stdout.decode() if run.returncode == 0 else chr(b)
    return table


def read_through(data, page, tables):
    """Bytes read through a page, as the program that misread them did."""
    if page == "latin-1":
        return data.decode("latin-1")
    if page == "cp1252":
        return data.decode("cp1252", "c1")
    return "".join(chr(b) if b < 128 else tables[page][b] for b in data)


def encode(text, page):
    run = subprocess.run(["iconv", "-f", "UTF-8", "-t", page],
                         input=text.encode(), capture_output=True)
    assert run.returncode == 0, (text, page)
    return run.stdout


# The letters each language's samples are written with, besides ASCII.
LETTERS = {"ru": "А-яЁё", "uk": "А-яІіЇїЄєҐґ", "bg": "А-я"}


def can_encode(text, page):
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", page],
                          input=text.encode(), capture_output=True).returncode == 0


def language_pieces(path, length, count, chooser, language):
    text = open(path, encoding="utf-8", errors="replace").read()
    text = "\n".join(l for l in text.splitlines() if l != "%")
    text = re.sub("[^\n -~%s]" % LETTERS[language], " ", text)
    pieces = []
    while len(pieces) < count:
        at = chooser.randrange(0, len(text) - length)
        piece = text[at:at + length]
        if any(c >= "\u0400" for c in piece):
            pieces.append(piece)
    return pieces


# English: sentences made of these words, written for this measurement.
ENGLISH_WORDS = """the a an of to in and or but if then when while because
house river window letter morning evening table garden street paper
friend city country water light night day year week people child
reads writes keeps opens closes brings takes gives finds leaves turns
old new small large quiet early late green short long warm cold
quickly slowly never always often here there again together""".split()


def english_pieces(length, count, chooser):
    pieces = []
    while len(pieces) < count:
        sentence = ""
        while len(sentence) < length:
            word = chooser.choice(ENGLISH_WORDS)
            if sentence == "" or sentence.endswith(". "):
                word = word.capitalize()
            sentence += word + chooser.choice([" ", " ", " ", ", ", ". "])
        pieces.append(sentence[:length])
    return pieces


CODECS = {"DOS": "cp866", "KOI": "koi8_r", "WIN": "cp1251",
          "ISO": "iso8859_5", "MAC": "mac_cyrillic"}


def table_bytes(tool, table, work):
    """What the tool's table writes for each of the 256 bytes."""
    path = os.path.join(work, "all_bytes")
    with open(path, "wb") as out:
        out.write(bytes(range(256)))
    return run(tool, ["-" + table, path]).stdout


def why_missed(tool, work, how, original, tables={}):
    """Why a sample put through a wrong table was not repaired exactly:
    'capitals only' when the damage only traded capitals for capitals
    (the text as it stands reads as text, and is left alone as clean text
    with a rare capital must be); 'a guess between letters' when the table
    writes one byte for two bytes that the page reads as letters and the
    sample holds such a byte (only the model can choose, and a model of
    letter pairs may choose wrong); else 'other'."""
    page, table = how.split(" through -")
    if table not in tables:
        tables[table] = table_bytes(tool, table, work)
    written = tables[table]
    text = original.decode()
    data = text.encode(CODECS[page], errors="replace")
    damaged = bytes(written[b] for b in data)
    read = damaged.decode(CODECS[page], errors="replace")
    changes = [(a, b) for a, b in zip(text, read) if a != b]
    if changes and all(a.isupper() and b.isupper() and a.isalpha() and
                       b.isalpha() for a, b in changes):
        return "capitals only"
    for d in set(damaged):
        letters = [b for b in range(256) if written[b] == d and b >= 0x80 and
                   bytes([b]).decode(CODECS[page], errors="replace").isalpha()]
        if len(letters) > 1:
            return "a guess between letters"
    return "other"


def run(tool, arguments):
    return subprocess.run([tool] + arguments, capture_output=True,
                          timeout=60)


def main():
    tool, held_out, work = sys.argv[1:4]
    per_row = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    language = sys.argv[5] if len(sys.argv) > 5 else "ru"
    os.makedirs(work, exist_ok=True)
    chooser = random.Random(18)
    tables = {p: iconv_table(p) for p in PAGES.values()}
    jobs = []  # (row, length, file, expected UTF-8 or None for clean)
    serial = [0]

    def keep(row, length, data, expected, how=""):
        serial[0] += 1
        path = os.path.join(work, "s%06d" % serial[0])
        with open(path, "wb") as out:
            out.write(data)
        jobs.append((row, length, path, expected, how))

    for length in LENGTHS:
        pieces = language_pieces(held_out, length, per_row, chooser, language)
        for row_number, piece in enumerate(pieces):
            original = piece.encode()
            holders = [p for p in PAGES if language == "ru" or
                       can_encode(piece, PAGES[p])]
            if not holders:
                continue
            page = holders[row_number % len(holders)]
            data = encode(piece, PAGES[page])
            # Read wrong: through Latin-1, Windows-1252, another page.
            for wrong in ["latin-1", "cp1252", "page"]:
                through = wrong
                if wrong == "page":
                    others = [p for p in PAGES.values() if p != PAGES[page]]
                    through = others[row_number % 4]
                misread = read_through(data, through, tables)
                if misread == piece:
                    continue
                kind = "read as Latin-1" if wrong == "latin-1" else (
                    "read as Windows-1252" if wrong == "cp1252"
                    else "read as another Cyrillic page")
                keep("page text " + kind, length, misread.encode(), original,
                     page + " read as " + through)
            # UTF-8 read wrong, once and twice.
            wrong_pages = ["CP1251", "cp1252", "KOI8-R", "CP866", "latin-1"]
            through = wrong_pages[row_number % 5]
            once = read_through(original, through, tables)
            keep("UTF-8 read wrong once", length, once.encode(), original,
                 "read as " + through)
            second = wrong_pages[(row_number // 5) % 5]
            twice = read_through(once.encode(), second, tables)
            keep("UTF-8 read wrong twice", length, twice.encode(), original,
                 "read as %s, then as %s" % (through, second))
            # A wrong table, run by the tool as a user would run it.
            candidates = [t for t in TABLES if t[0] != LETTER[page]]
            table = candidates[row_number % len(candidates)]
            source = os.path.join(work, "source")
            with open(source, "wb") as out:
                out.write(data)
            damaged = run(tool, ["-" + table, source]).stdout
            # Exactly undone only where the table wrote no byte for two
            # different bytes of the text.
            undo = {}
            lossless = all(undo.setdefault(d, o) == o and
                           (d not in b"\x7f?" or d == o)
                           for d, o in zip(damaged, data))
            if damaged != data and len(damaged) == len(data):
                # Damage that reads as the same text in another page is
                # none: -gu gives the original.
                with open(source, "wb") as out:
                    out.write(damaged)
                if run(tool, ["-gu", source]).stdout != original:
                    keep("page text through a wrong table" +
                         (", every byte kept apart" if lossless else
                          ", some bytes lost"), length, damaged, original,
                         page + " through -" + table)
            # Clean.
            for clean_page in holders:
                keep("clean " + clean_page, length,
                     encode(piece, PAGES[clean_page]), None, clean_page)
            keep("clean UTF-8", length, original, None)
        for piece in english_pieces(length, per_row, chooser):
            keep("clean English", length, piece.encode(), None)

    def check(job):
        row, length, path, expected, how = job
        if expected is None:
            report = run(tool, ["-g", path]).stdout
            offered = b"To repair" in report
            return row, length, not offered, (
                (row, length, how, path, report.decode("utf-8", "replace"), "")
                if offered else None)
        out = path + ".out"
        done = run(tool, ["-ru", path, out])
        got = open(out, "rb").read() if done.returncode == 0 else None
        right = got == expected
        return row, length, right, None if right else (
            row, length, how, path, expected.decode(),
            "(nothing repaired)" if got is None else
            got.decode("utf-8", "replace"))

    with open(os.path.join(work, "rows.tsv"), "w") as index:
        for row, length, path, expected, how in jobs:
            index.write("%s\t%d\t%s\t%s\t%s\n" % (
                path, length, row, "" if expected is None else expected.hex(),
                how))
    results = {}
    misses = []
    with ThreadPoolExecutor(max_workers=2) as pool:
        for row, length, right, miss in pool.map(check, jobs):
            total, good = results.get((row, length), (0, 0))
            results[(row, length)] = (total + 1, good + right)
            if miss:
                misses.append(miss)
    rows = sorted({r for r, _ in results}, key=lambda r: (r.startswith("clean"), r))
    print("| kind | bytes | samples | right |")
    print("|---|---:|---:|---:|")
    clean_total = clean_offered = 0
    for row in rows:
        for length in LENGTHS:
            total, good = results.get((row, length), (0, 0))
            if total == 0:
                continue
            if row.startswith("clean"):
                clean_total += total
                clean_offered += total - good
                print("| %s | %d | %d | %d offered a repair |" % (
                    row, length, total, total - good))
            else:
                print("| %s | %d | %d | %.2f%% |" % (
                    row, length, total, 100.0 * good / total))
    print("clean samples: %d, repair offered: %d" % (clean_total, clean_offered))
    # Why the samples through a wrong table with every byte kept apart
    # were missed.
    reasons = {}
    for row, length, how, path, expected, got in misses:
        if "every byte kept apart" in row:
            why = why_missed(tool, work, how, expected.encode())
            key = (length, why)
            reasons[key] = reasons.get(key, 0) + 1
    for length in LENGTHS:
        counts = ["%s %d" % (why, reasons[(l, why)])
                  for l, why in sorted(reasons) if l == length]
        if counts:
            print("wrong table, every byte kept apart, %d bytes, missed: %s" % (
                length, ", ".join(counts)))
    # MOJIBAKE_MISSES=N prints the first N misses of each row: how the
    # sample was made, the original and what the repair wrote (for a clean
    # sample, the report that offered a repair).
    shown = int(os.environ.get("MOJIBAKE_MISSES", "0") or 0)
    by_row = {}
    for miss in sorted(misses, key=lambda m: (m[0], m[1], m[3])):
        by_row.setdefault((miss[0], miss[1]), []).append(miss)
    for (row, length), row_misses in sorted(by_row.items()):
        for row_, length_, how, path, expected, got in row_misses[:shown]:
            print("\nmissed: %s, %d bytes, %s: %s" % (row, length, how, path))
            print("  original: %r" % expected)
            if "every byte kept apart" in row:
                print("  why: %s" % why_missed(tool, work, how,
                                                expected.encode()))
            if got:
                print("  repaired: %r" % got)


if __name__ == "__main__":
    main()
