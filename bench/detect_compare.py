"""Cuts the held-out text into samples, encodes each in the five pages with
iconv, runs the four detectors on every sample and prints, per length, the
share each gets right.  An answer is right when it decodes the sample to
the same text as the page it was encoded in (so WIN and MAC are both right
for text that both pages write alike).  Then the same per kind of file:
the other Cyrillic languages (from the translation catalogues under
/usr/share/locale, which the model never sees), DOS forms drawn with
box-drawing characters, text with stray control bytes, binary files,
UTF-16, damaged UTF-8 and text in no Cyrillic page.  Driven by
detect_compare.sh."""
import math
import os
import random
import re
import subprocess
import sys

import glob
import gettext
import gzip

import chardet

from detect_samples import PAGES, common_text, decoding_tables, iconv

LENGTHS = [16, 32, 64, 128, 256, 1024]

# What each detector may answer, as one of the five pages or UTF-8.
NAMES = {
    "DOS": "CP866", "IBM866": "CP866", "CP866": "CP866",
    "KOI": "KOI8-R", "KOI8-R": "KOI8-R",
    "WIN": "CP1251", "CP1251": "CP1251", "WINDOWS-1251": "CP1251",
    "ISO": "ISO-8859-5", "ISO-8859-5": "ISO-8859-5",
    "MAC": "MAC-CYRILLIC", "MACCYRILLIC": "MAC-CYRILLIC",
    "MAC-CYRILLIC": "MAC-CYRILLIC",
    "UTF-8": "UTF-8",
    "UTF-16LE": "UTF-16LE", "UTF-16BE": "UTF-16BE", "UTF-16": "UTF-16",
    "UCS-2": "UTF-16",
}
TEXT_CHARSETS = set(NAMES.values()) | {"ASCII"}


def decoded(data, charset, tables):
    if charset in tables:
        return "".join(tables[charset][b] for b in data)
    if charset in ("UTF-8", "UTF-16LE", "UTF-16BE", "UTF-16"):
        try:
            return data.decode(charset.lower(), errors="strict").lstrip("\ufeff")
        except UnicodeDecodeError:
            return None
    return None


def run_tavrink(tool, files, languages=None):
    answers = {}
    for f in files:
        run = subprocess.run([tool, "-g", f], capture_output=True)
        answers[f] = run.stdout.split(b"\n", 1)[0].decode()
        if languages is not None:
            found = re.search(rb"\nLanguage: (\w+)", run.stdout)
            languages[f] = found.group(1).decode() if found else ""
    return answers


def run_batched(command, files, parse):
    answers = {}
    for start in range(0, len(files), 500):
        batch = files[start:start + 500]
        run = subprocess.run(command + batch, capture_output=True, text=True)
        for line in run.stdout.splitlines():
            name, _, answer = line.rpartition(": ")
            answers[name] = parse(answer)
    return answers


def run_chardet(files):
    answers = {}
    for f in files:
        with open(f, "rb") as handle:
            answers[f] = (chardet.detect(handle.read())["encoding"] or "").upper()
    return answers


def profile_check(tool, work, root, encoded, tables):
    """The rule that lets a long file's later blocks go unscored: a block
    with at least 256 bytes above 0x7F whose counts by sixteens favour one
    page over every other by 50 natural-log units.  For every such block of
    the held-out text, in every page, does the full model (a block this
    short is scored in full) answer the same page, or one that reads it
    alike?"""
    model = open(os.path.join(root, "detect", "model_data.hpp")).read()
    rows = [[int(n) for n in row.split(",")] for row in re.findall(
        r"\{([0-9, ]+)\}", model.split("range_counts")[1])]
    logs = [[math.log((c + 1) / sum(x + 1 for x in row)) for c in row]
            for row in rows]
    for size in (512, 1024):
        taken = agreed = 0
        for page in PAGES:
            data = encoded[page]
            for start in range(0, len(data) - size, size):
                block = data[start:start + size]
                counts = [0] * 8
                for byte in block:
                    if byte >= 0x80:
                        counts[(byte - 0x80) >> 4] += 1
                if sum(counts) < 256:
                    continue
                fit = [sum(n * l for n, l in zip(counts, row)) for row in logs]
                best = max(range(5), key=lambda q: fit[q])
                if min(fit[best] - fit[q] for q in range(5) if q != best) < 50:
                    continue
                taken += 1
                name = os.path.join(work, "block")
                with open(name, "wb") as handle:
                    handle.write(block)
                answer = run_tavrink(tool, [name])[name]
                charset = NAMES.get(answer)
                agreed += charset is not None and decoded(
                    block, charset, tables) == decoded(block, PAGES[best], tables)
        print("Blocks of %d bytes that the counts alone give a page: %d; "
              "the full model agrees on %d." % (size, taken, agreed))


LANGUAGES = {  # code: (name, enca's -L)
    "uk": ("Ukrainian", "ukrainian"), "be": ("Belarusian", "belarusian"),
    "bg": ("Bulgarian", "bulgarian"), "sr": ("Serbian", "none"),
    "mk": ("Macedonian", "none"),
}


def catalogue_text(code, limit=300000):
    """Translated messages of the programs installed, for measuring only."""
    out, size = [], 0
    for path in sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % code)):
        try:
            with open(path, "rb") as handle:
                catalogue = gettext.GNUTranslations(handle)._catalog
        except Exception:
            continue
        for key, message in sorted(catalogue.items(), key=lambda kv: str(kv[0])):
            if isinstance(message, str) and (
                    code in ("de", "el") or
                    any("\u0400" <= c <= "\u045f" for c in message)):
                message = message.replace("_", "").replace("&", "")
                out.append(message)
                size += len(message)
        if size > limit:
            break
    return "\n".join(out) + "\n"


class Bench:
    """Samples of each kind, the detectors' answers, the shares right."""

    def __init__(self, tool, work, tables):
        self.tool, self.work, self.tables = tool, work, tables
        self.rows = []  # (kind, length label, [(file, data, right)], enca -L, target)
        self.count = 0
        self.encoders = {page: {c: bytes([b]) for b, c in enumerate(table)}
                         for page, table in tables.items()}

    def encode(self, text, page):
        try:
            return b"".join(self.encoders[page][c] for c in text)
        except KeyError:
            return None

    def write(self, data):
        self.count += 1
        name = os.path.join(self.work, "c%d" % self.count)
        with open(name, "wb") as handle:
            handle.write(data)
        return name

    def add(self, kind, label, samples, language, target):
        """samples: (data, truth); truth is a charset, or None for "no
        text here" (UNKNOWN).  With DETECT_COMPARE_KINDS set (words
        separated by commas), only the kinds whose name holds one of the
        words are run; the samples are drawn all the same, so each row
        run is the row of a full run."""
        wanted = os.environ.get("DETECT_COMPARE_KINDS")
        if wanted is not None and not any(
                word and word in kind for word in wanted.split(",")):
            return
        trials = [(self.write(data), data, truth) for data, truth in samples]
        self.rows.append((kind, label, trials, language, target))

    def right(self, answer, data, truth, tavrink):
        if truth == "UTF-8-damaged":
            return answer == "UTF-8"
        if truth is None:
            return answer == "UNKNOWN" if tavrink else answer not in TEXT_CHARSETS
        charset = NAMES.get(answer)
        if charset is None:
            return False
        got = decoded(data, charset, self.tables)
        return got is not None and got == decoded(data, truth, self.tables)

    def run(self):
        print("\nBy kind of file, share right (UNKNOWN, or for the others no "
              "text encoding, where there is no text):\n")
        print("| kind | bytes | `tavrink -g` | `enca` | `uchardet` | `chardet` | "
              "target |")
        print("|---|---:|---:|---:|---:|---:|---|")
        for kind, label, trials, language, target in self.rows:
            files = [t[0] for t in trials]
            names = {}
            tavrink = run_tavrink(self.tool, files, names)
            enca = run_batched(["enca", "-L", language, "-i"], files,
                               lambda a: a.strip().upper())
            uchardet = run_batched(["uchardet"], files, lambda a: a.strip().upper())
            chardet_answers = run_chardet(files)
            cells = []
            for answers, is_tavrink in ((tavrink, True), (enca, False),
                                        (uchardet, False), (chardet_answers, False)):
                right = sum(self.right(answers.get(f, ""), d, t, is_tavrink)
                            for f, d, t in trials)
                cells.append("%.2f%%" % (100.0 * right / len(trials)))
            language_note = ""
            if kind in [n for n, _ in LANGUAGES.values()] + ["Russian"]:
                named = sum(names.get(f) == kind for f in files)
                language_note = " (language named: %.1f%%)" % (100.0 * named / len(files))
            print("| %s | %s | %s%s | %s | %s | %s | %s |" % (
                kind, label, cells[0], language_note, cells[1], cells[2],
                cells[3], target))
            if os.environ.get("DETECT_COMPARE_MISSES"):
                for f, d, t in trials:
                    if not self.right(tavrink.get(f, ""), d, t, True):
                        print("  miss", kind, label, t, tavrink.get(f), repr(d[:80]))


def pieces(chooser, text, length, count, pages, bench, accept=None):
    """Samples of `length` characters of `text` in each page that can
    write them, with at least one character outside ASCII."""
    samples, tries = [], 0
    while len(samples) < count * len(pages) and tries < count * 200:
        tries += 1
        start = chooser.randrange(max(1, len(text) - length))
        piece = text[start:start + length]
        if len(piece) < length or all(ord(c) < 128 for c in piece):
            continue
        if accept and not accept(piece):
            continue
        for page in pages:
            data = bench.encode(piece, page)
            if data is not None:
                samples.append((data, page))
    return samples


def frames(chooser, lines):
    """A DOS form around the lines: a box in single, double or mixed
    frames, a table with columns, or a numbered menu, with CRLF."""
    styles = [("┌", "─", "┐", "│", "└", "┘", "├", "┤", "┬", "┼", "┴"),
              ("╔", "═", "╗", "║", "╚", "╝", "╠", "╣", "╦", "╬", "╩"),
              ("╒", "═", "╕", "│", "╘", "╛", "╞", "╡", "╤", "╪", "╧"),
              ("╓", "─", "╖", "║", "╙", "╜", "╟", "╢", "╥", "╫", "╨")]
    tl, h, tr, v, bl, br, lt, rt, td, x, bu = chooser.choice(styles)
    kind = chooser.randrange(3)
    if kind == 1:  # a menu
        lines = ["%d. %s" % (n + 1, line) for n, line in enumerate(lines)]
    width = max(len(line) for line in lines) + 2
    if kind == 2:  # a table of two columns
        cut = [max(1, len(line) // 2) for line in lines]
        left = max(cut) + 1
        cells = [(line[:c].strip(), line[c:].strip()) for line, c in zip(lines, cut)]
        right_width = max(len(b) for _, b in cells) + 2
        out = [tl + h * (left + 1) + td + h * right_width + tr]
        for n, (a, b) in enumerate(cells):
            out.append(v + " " + a.ljust(left) + v + " " + b.ljust(right_width - 1) + v)
            if n == 0:
                out.append(lt + h * (left + 1) + x + h * right_width + rt)
        out.append(bl + h * (left + 1) + bu + h * right_width + br)
    else:
        out = [tl + h * width + tr]
        for n, line in enumerate(lines):
            out.append(v + " " + line.ljust(width - 1) + v)
            if kind == 1 and n == 0:
                out.append(lt + h * width + rt)
        out.append(bl + h * width + br)
    return "\r\n".join(out) + "\r\n"


def categories(tool, work, text, tables, per_row):
    bench = Bench(tool, work, tables)
    chooser = random.Random(20261214)
    pages = PAGES

    # The other languages, from text the model never saw.
    for code, (name, enca_language) in LANGUAGES.items():
        source = catalogue_text(code)
        for length in (16, 32, 64, 256):
            bench.add(name, str(length),
                      pieces(chooser, source, length, per_row // 2, pages, bench),
                      enca_language, "99% from 32 bytes, 97% at 16")

    # DOS forms around held-out sentences.
    sentences = [line.strip() for line in text.splitlines()
                 if 8 <= len(line.strip()) <= 48 and
                 any(ord(c) >= 128 for c in line)]
    samples = []
    while len(samples) < per_row * 2:
        form = frames(chooser, chooser.sample(sentences, chooser.randrange(2, 6)))
        data = bench.encode(form, "CP866")
        if data is not None:
            samples.append((data, "CP866"))
    bench.add("DOS box-drawing forms, menus, tables", "%d-%d" % (
        min(len(d) for d, _ in samples), max(len(d) for d, _ in samples)),
        samples, "russian", "99%")

    # Text with stray control bytes.
    controls = [c for c in range(1, 32)
                if c not in (9, 10, 11, 12, 13, 26, 27)]
    for length, most in ((64, 1), (256, 2), (1024, 3)):
        samples = []
        for data, page in pieces(chooser, text, length, per_row // 5, pages, bench):
            data = bytearray(data)
            for _ in range(chooser.randrange(1, most + 1)):
                data.insert(chooser.randrange(len(data) + 1), chooser.choice(controls))
            samples.append((bytes(data), page))
        bench.add("text with 1-%d stray control bytes" % most, str(length),
                  samples, "russian", "99.9%")

    # Binary files.
    programs = sorted(p for p in glob.glob("/usr/bin/*")
                      if os.path.isfile(p) and not os.path.islink(p) and
                      os.path.getsize(p) < 256 << 10 and
                      open(p, "rb").read(4) == b"\x7fELF")
    compressed = sorted(glob.glob("/usr/share/doc/*/*.gz"))
    images = sorted(glob.glob("/usr/share/**/*.png", recursive=True))
    for kind, paths in (("programs in /usr/bin", programs),
                        ("gzip files", compressed), ("PNG files", images)):
        chosen = chooser.sample(paths, min(len(paths), per_row))
        samples = [(open(p, "rb").read(), None) for p in chosen]
        bench.add(kind, "whole", samples, "russian", "99.9% UNKNOWN")

    # UTF-16 with and without a byte order mark.
    for length in (8, 32, 256):
        samples = []
        for data, _ in pieces(chooser, text, length, per_row // 4, ["CP1251"], bench):
            piece = decoded(data, "CP1251", tables)
            samples.append((b"\xff\xfe" + piece.encode("utf-16le"), "UTF-16"))
            samples.append((b"\xfe\xff" + piece.encode("utf-16be"), "UTF-16"))
            samples.append((piece.encode("utf-16le"), "UTF-16LE"))
            samples.append((piece.encode("utf-16be"), "UTF-16BE"))
        bench.add("UTF-16LE/BE, with and without BOM", "%d chars" % length,
                  samples, "russian", "100%")

    # UTF-8 cut inside its last character, or with one stray byte.
    for length in (64, 256, 1024, 10240):
        cut, stray = [], []
        for data, _ in pieces(chooser, text, length // 2, per_row, ["CP1251"], bench):
            utf8 = decoded(data, "CP1251", tables).encode("utf-8")
            last = max(i for i, b in enumerate(utf8) if b >= 0xC0)
            cut.append((utf8[:last + 1], "UTF-8-damaged"))
            at = chooser.choice([i for i, b in enumerate(utf8) if b < 0x80 or b >= 0xC0])
            stray.append((utf8[:at] + bytes([chooser.randrange(0x80, 0x100)]) + utf8[at:],
                          "UTF-8-damaged"))
        bench.add("UTF-8 cut in its last character", "%d" % length, cut,
                  "russian", "99.9% UTF-8")
        bench.add("UTF-8 with one stray byte", "%d" % length, stray,
                  "russian", "99.9% UTF-8")

    # Text in no Cyrillic page.
    german, greek = catalogue_text("de"), catalogue_text("el")
    for length in (32, 64, 256, 1024):
        for kind, source, codec in (("German in Latin-1", german, "latin-1"),
                                    ("Greek in ISO-8859-7", greek, "iso8859_7")):
            samples = []
            while len(samples) < per_row:
                start = chooser.randrange(len(source) - length)
                data = source[start:start + length].encode(codec, errors="ignore")
                if any(b >= 0x80 for b in data):
                    samples.append((data, None))
            bench.add(kind, str(length), samples, "russian", "99% UNKNOWN")
        bench.add("random bytes 0x80-0xFF", str(length),
                  [(bytes(chooser.randrange(0x80, 0x100) for _ in range(length)), None)
                   for _ in range(per_row)], "russian", "99% UNKNOWN")
    bench.run()


def main():
    tool, work, per_length = sys.argv[1], sys.argv[2], int(sys.argv[3])
    tables = decoding_tables()
    text = common_text(os.path.join(work, "held_out.txt"), tables)
    encoded = {page: iconv(text.encode(), "UTF-8", page) for page in PAGES}
    assert all(len(e) == len(text) for e in encoded.values())

    if per_length == 0:
        # Only the kinds of file.
        categories(tool, work, text, tables, int(os.environ.get(
            "DETECT_COMPARE_PER_KIND", "400")))
        return
    chooser = random.Random(20261213)
    trials = []  # (length, true page, file, sample bytes)
    for length in LENGTHS:
        taken = 0
        while taken < per_length:
            start = chooser.randrange(len(text) - length)
            if all(ord(c) < 128 for c in text[start:start + length]):
                continue
            for page in PAGES:
                data = encoded[page][start:start + length]
                name = os.path.join(work, "%d_%d_%s" % (length, taken, page))
                with open(name, "wb") as handle:
                    handle.write(data)
                trials.append((length, page, name, data))
            taken += 1

    files = [t[2] for t in trials]
    detectors = {
        "tavrink -g": run_tavrink(tool, files),
        "enca -L russian": run_batched(["enca", "-L", "russian", "-i"], files,
                                       lambda a: a.strip()),
        "uchardet": run_batched(["uchardet"], files, lambda a: a.strip()),
        "chardet": run_chardet(files),
    }
    print("Share right, %d samples per length, each in five pages:\n" % per_length)
    print("| bytes | " + " | ".join("`%s`" % d for d in detectors) + " |")
    print("|---:|" + "---:|" * len(detectors))
    for length in LENGTHS:
        row = []
        for answers in detectors.values():
            right = total = 0
            for trial_length, page, name, data in trials:
                if trial_length != length:
                    continue
                total += 1
                charset = NAMES.get(answers.get(name, ""))
                got = decoded(data, charset, tables) if charset else None
                right += got is not None and got == decoded(data, page, tables)
            row.append("%.2f%%" % (100.0 * right / total))
        print("| %d | %s |" % (length, " | ".join(row)))
    print()
    profile_check(tool, work, os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), encoded, tables)
    categories(tool, work, text, tables, int(os.environ.get(
        "DETECT_COMPARE_PER_KIND", "400")))
    if os.environ.get("DETECT_COMPARE_MISSES"):
        answers = detectors["tavrink -g"]
        for trial_length, page, name, data in trials:
            charset = NAMES.get(answers.get(name, ""))
            got = decoded(data, charset, tables) if charset else None
            if got != decoded(data, page, tables):
                print("miss", trial_length, page, answers.get(name),
                      repr(decoded(data, page, tables)))


main()
