"""How far ahead the best page must be for `-gX` to convert without asking.

Cuts a text into samples of several lengths at random places, encodes each
in the five pages with iconv, runs `tavrink -g` on every sample and reads
from its report how many bits the best page leads the best page that reads
the sample as other text.  Prints, for each candidate margin, how many
samples would be converted (lead at or above it) and how many of those the
answer gets right, and the smallest margin at which at least 999 in 1000
converted samples are right at every length.

    python3 bench/not_sure_margin.py TAVRINK TEXT.utf8 WORKDIR [SAMPLES]
"""
import os
import random
import subprocess
import sys

from detect_samples import PAGES, common_text, decoding_tables, iconv

LENGTHS = [8, 12, 16, 24, 32, 48, 64, 128, 256]
NAMES = {"DOS": "CP866", "KOI": "KOI8-R", "WIN": "CP1251",
         "ISO": "ISO-8859-5", "MAC": "MAC-CYRILLIC"}
MARGINS = [0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40]


def answer_and_lead(tool, name):
    """The page `-g` answers and its lead in bits over the best page that
    reads the file as other text (infinite when every page reads it alike;
    minus infinity for UNKNOWN, which `-gX` never converts)."""
    run = subprocess.run([tool, "-g", name], capture_output=True)
    lines = run.stdout.decode("utf-8", "replace").split("\n")
    answer = lines[0]
    if answer == "UNKNOWN":
        return answer, float("-inf")
    lead = float("inf")
    if len(lines) > 1 and lines[1].startswith("Runners-up"):
        for entry in lines[1].split(": ", 1)[1].split(", "):
            if "(the same text)" in entry:
                continue
            lead = min(lead, float(entry.split()[1]))
    return answer, lead


def main():
    tool, source, work = sys.argv[1], sys.argv[2], sys.argv[3]
    per_length = int(sys.argv[4]) if len(sys.argv) > 4 else 500
    decoding = decoding_tables()
    text = common_text(source, decoding)
    encoded = {p: iconv(text.encode(), "UTF-8", p) for p in PAGES}
    chooser = random.Random(19)
    results = {n: [] for n in LENGTHS}  # (right, lead)
    unknown = {n: [] for n in LENGTHS}  # samples answered UNKNOWN
    for length in LENGTHS:
        taken = 0
        while taken < per_length:
            start = chooser.randrange(len(text) - length)
            if sum(ord(c) >= 128 for c in text[start:start + length]) < 1:
                continue
            taken += 1
            for page in PAGES:
                data = encoded[page][start:start + length]
                name = os.path.join(work, "sample")
                with open(name, "wb") as handle:
                    handle.write(data)
                answer, lead = answer_and_lead(tool, name)
                charset = NAMES.get(answer)
                right = charset is not None and "".join(
                    decoding[charset][b] for b in data) == "".join(
                    decoding[page][b] for b in data)
                results[length].append((right, lead))
                if answer == "UNKNOWN":
                    unknown[length].append((page, data))
    print("margin | " + " | ".join("%d bytes: converted, wrong" % n
                                   for n in LENGTHS))
    chosen = None
    for margin in MARGINS:
        row, worst = [], 1.0
        for n in LENGTHS:
            taken = [r for r, lead in results[n] if lead >= margin]
            wrong = sum(not r for r in taken)
            share = 1 - wrong / len(taken) if taken else 1.0
            worst = min(worst, share)
            row.append("%5.1f%% %d" % (100.0 * len(taken) / len(results[n]),
                                       wrong))
        print("%5.1f | %s | right %.4f" % (margin, " | ".join(row), worst))
        if chosen is None and worst >= 0.999:
            chosen = margin
    print("smallest margin with at least 999 in 1000 right at every length:",
          chosen)
    for n in LENGTHS:
        print("%d bytes: %d of %d answered UNKNOWN (never converted)" % (
            n, len(unknown[n]), len(results[n])))
        for page, data in unknown[n][:10]:
            print("   ", page, repr("".join(decoding[page][b] for b in data)))


main()
