"""Cuts the held-out text into samples, encodes each in the five pages with
iconv, runs the four detectors on every sample and prints, per length, the
share each gets right.  An answer is right when it decodes the sample to
the same text as the page it was encoded in (so WIN and MAC are both right
for text that both pages write alike).  Driven by detect_compare.sh."""
import math
import os
import random
import re
import subprocess
import sys

import chardet

LENGTHS = [16, 32, 64, 128, 256, 1024]
PAGES = ["CP866", "KOI8-R", "CP1251", "ISO-8859-5", "MAC-CYRILLIC"]

# What each detector may answer, as one of the five pages or UTF-8.
NAMES = {
    "DOS": "CP866", "IBM866": "CP866", "CP866": "CP866",
    "KOI": "KOI8-R", "KOI8-R": "KOI8-R",
    "WIN": "CP1251", "CP1251": "CP1251", "WINDOWS-1251": "CP1251",
    "ISO": "ISO-8859-5", "ISO-8859-5": "ISO-8859-5",
    "MAC": "MAC-CYRILLIC", "MACCYRILLIC": "MAC-CYRILLIC",
    "MAC-CYRILLIC": "MAC-CYRILLIC",
    "UTF-8": "UTF-8",
}


def iconv(data, source, target):
    run = subprocess.run(["iconv", "-f", source, "-t", target], input=data,
                         capture_output=True)
    return run.stdout if run.returncode == 0 else None


def decoding_tables():
    """Each page's upper half as iconv decodes it, byte by byte."""
    tables = {}
    for page in PAGES:
        table = [chr(b) for b in range(128)]
        for b in range(128, 256):
            text = iconv(bytes([b]), page, "UTF-8")
            table.append(text.decode() if text else "\ufffd%d" % b)
        tables[page] = table
    return tables


def decoded(data, charset, tables):
    if charset in tables:
        return "".join(tables[charset][b] for b in data)
    if charset == "UTF-8":
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            return None
    return None


def common_text(path, tables):
    """The held-out fortunes, with every character that some page lacks
    written as the nearest thing all five have."""
    everywhere = set.intersection(*(set(t) for t in tables.values()))
    stand_ins = {"«": '"', "»": '"', "—": "-", "–": "-", "…": "...",
                 "“": '"', "”": '"', "„": '"', "’": "'", "‘": "'"}
    text = open(path, encoding="utf-8").read()
    out = []
    for line in text.splitlines(keepends=True):
        if line == "%\n":
            continue
        for c in line:
            c = stand_ins.get(c, c)
            out.append(c if all(x in everywhere for x in c) else "?")
    return "".join(out)


def run_tavrink(tool, files):
    answers = {}
    for f in files:
        run = subprocess.run([tool, "-g", f], capture_output=True)
        answers[f] = run.stdout.split(b"\n", 1)[0].decode()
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


def main():
    tool, work, per_length = sys.argv[1], sys.argv[2], int(sys.argv[3])
    tables = decoding_tables()
    text = common_text(os.path.join(work, "held_out.txt"), tables)
    encoded = {page: iconv(text.encode(), "UTF-8", page) for page in PAGES}
    assert all(len(e) == len(text) for e in encoded.values())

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
    if os.environ.get("DETECT_COMPARE_MISSES"):
        answers = detectors["tavrink -g"]
        for trial_length, page, name, data in trials:
            charset = NAMES.get(answers.get(name, ""))
            got = decoded(data, charset, tables) if charset else None
            if got != decoded(data, page, tables):
                print("miss", trial_length, page, answers.get(name),
                      repr(decoded(data, page, tables)))


main()
