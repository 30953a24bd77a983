"""Sets the detector's "not Cyrillic text" floor from held-out text only.

A reading is text when the characters the detector weighs for it (those at
and after bytes above 0x7F) score at least FLOOR natural-log units each,
less SLACK units in all.  This cuts held-out text of every language the
model knows into samples of 16 to 1024 bytes at random places (each with
at least one character outside ASCII), writes each in every page that can
hold it, and has the detector score them (bench/text_floor.cpp).  Then:

  FLOOR  the lowest average a character of any sample of 1024 bytes
         scores, less 1.5 units, rounded down to a tenth;
  SLACK  the most any sample of any length falls short of FLOOR a
         character, rounded up to a whole unit, plus 4 units,

so that no held-out sample is refused, long ones by a wide margin a
character and short ones by at least 4 units in all.  The same is done
for the letters that follow a letter in the best reading (among the first
4 KiB): LETTER_FLOOR is the lowest average of a sample of 256 bytes less
0.5, LETTER_SLACK what the worst sample falls short of it plus 4.  And
for the pairs of bytes with one above 0x7F in a file of at most 4 KiB, by
how much Greek in ISO-8859-7 or German in Latin-1 scores them better than
the best Cyrillic reading: FOREIGN_MARGIN is the highest such lead a pair
of a sample of 256 bytes, plus 0.5, rounded up to a tenth, FOREIGN_SLACK
the most any sample's lead passes that, rounded up, plus 4; a reading
that Greek or German leads by more is not Cyrillic text.

The text: the held-out tenth of fortunes-ru, fortunes-bg and of the help
pages of doublecmd-help-uk (`make_model --held-out ru|bg|uk`), and the
words of wukrainian and wbulgarian that the model leaves out, and those of
hunspell-be and hunspell-sr (which the model counts whole), shuffled into
lines of ten words (`make_model --held-out uk-words` ...).  Nothing else:
manual pages, the catalogues under /usr/share/locale and Debian's
documentation are for measuring only, afterwards.

    python3 bench/text_floor.py BUILD_DIR WORKDIR [SAMPLES]

BUILD_DIR holds tests/make_model and tests/text_floor; SAMPLES is the
number of places a length and source (300).
"""
import math
import os
import random
import subprocess
import sys

from detect_samples import PAGES, decoding_tables

LENGTHS = [16, 32, 64, 256, 1024]
RUNNING = ["ru", "bg", "uk"]
WORDS = ["uk-words", "bg-words", "be-words", "sr-words"]


def held_out(generator, which):
    run = subprocess.run([generator, "--held-out", which], capture_output=True,
                         check=True)
    text = run.stdout.decode("utf-8", "replace")
    if which in RUNNING:
        return "".join(line for line in text.splitlines(keepends=True)
                       if line != "%\n")
    words = text.split()
    random.Random(which).shuffle(words)
    return "".join(" ".join(words[i:i + 10]) + "\n"
                   for i in range(0, len(words), 10))


def main():
    build, work = sys.argv[1], sys.argv[2]
    per_length = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    generator = os.path.join(build, "tests", "make_model")
    scorer = os.path.join(build, "tests", "text_floor")
    tables = decoding_tables()
    encoders = {page: {c: bytes([b]) for b, c in enumerate(table)}
                for page, table in tables.items()}
    chooser = random.Random(20261213)
    samples = []  # (source, length, file)
    for source in RUNNING + WORDS:
        text = held_out(generator, source)
        for length in LENGTHS:
            taken = 0
            while taken < per_length:
                start = chooser.randrange(len(text) - length)
                piece = text[start:start + length]
                if all(ord(c) < 128 for c in piece):
                    continue
                taken += 1
                for page in PAGES:
                    try:
                        data = b"".join(encoders[page][c] for c in piece)
                    except KeyError:
                        continue
                    name = os.path.join(work, "s%d" % len(samples))
                    with open(name, "wb") as handle:
                        handle.write(data)
                    samples.append((source, length, name))
    run = subprocess.run([scorer], input="".join(s[2] + "\n" for s in samples),
                         capture_output=True, text=True, check=True)
    scores = []
    for (source, length, name), line in zip(samples, run.stdout.splitlines()):
        (characters, score, answer, reason, letters, letter_score,
         pairs, lead) = line.split()
        scores.append((source, length, int(characters), float(score), answer,
                       int(reason), name, int(letters), float(letter_score),
                       int(pairs), float(lead)))
    print("| text | bytes | samples | lowest average a character | "
          "lowest score in all |")
    print("|---|---:|---:|---:|---:|")
    for source in RUNNING + WORDS:
        for length in LENGTHS:
            cell = [s for s in scores if s[0] == source and s[1] == length and
                    s[2] > 0]
            print("| %s | %d | %d | %.2f | %.1f |" % (
                source, length, len(cell), min(s[3] / s[2] for s in cell),
                min(s[3] for s in cell)))
    long_lowest = min(s[3] / s[2] for s in scores if s[1] == 1024 and s[2] > 0)
    floor = math.floor((long_lowest - 1.5) * 10) / 10
    short = max(floor * s[2] - s[3] for s in scores)
    slack = max(0, math.ceil(short)) + 4
    print("\nlowest average of a 1024-byte sample: %.3f" % long_lowest)
    print("most any sample falls short of the floor: %.2f" % short)
    print("FLOOR %.1f SLACK %d" % (floor, slack))
    below = sum(s[3] < floor * s[2] - slack for s in scores)
    print("held-out samples below that floor and slack: %d of %d" %
          (below, len(scores)))
    # The same for the letters that follow a letter, from samples of 256
    # bytes, with a margin of half a unit a letter.
    long_letters = min(s[8] / s[7] for s in scores if s[1] == 256 and s[7] > 0)
    letter_floor = math.floor((long_letters - 0.5) * 10) / 10
    letter_short = max(letter_floor * s[7] - s[8] for s in scores)
    letter_slack = max(0, math.ceil(letter_short)) + 4
    print("\nletters after a letter, lowest average of a 256-byte sample: %.3f"
          % long_letters)
    print("most any sample falls short of the letters' floor: %.2f" %
          letter_short)
    print("LETTER_FLOOR %.1f LETTER_SLACK %d" % (letter_floor, letter_slack))
    below = sum(s[8] < letter_floor * s[7] - letter_slack for s in scores)
    print("held-out samples below the letters' floor and slack: %d of %d" %
          (below, len(scores)))
    # Greek or German reading the pairs of bytes far better than the best
    # Cyrillic reading, from samples of 256 bytes, half a unit a pair over
    # the highest.
    long_lead = max(s[10] / s[9] for s in scores if s[1] == 256 and s[9] > 0)
    foreign_margin = math.ceil((long_lead + 0.5) * 10) / 10
    foreign_over = max(s[10] - foreign_margin * s[9] for s in scores
                       if s[9] > 0)
    foreign_slack = max(0, math.ceil(foreign_over)) + 4
    print("\nGreek or German over the best reading, highest lead a pair of a "
          "256-byte sample: %.3f" % long_lead)
    print("most any sample's lead passes the margin: %.2f" % foreign_over)
    print("FOREIGN_MARGIN %.1f FOREIGN_SLACK %d" % (foreign_margin,
                                                     foreign_slack))
    above = sum(s[9] > 0 and s[10] > foreign_margin * s[9] + foreign_slack
                for s in scores)
    print("held-out samples over that margin and slack: %d of %d" %
          (above, len(scores)))
    refused = [s for s in scores if s[4] == "UNKNOWN"]
    print("held-out samples the built detector answers UNKNOWN (for any "
          "reason): %d of %d" %
          (len(refused), len(scores)))
    reasons = {1: "empty", 2: "binary", 3: "no letters", 4: "not Cyrillic",
               5: "KOI8-U"}
    for s in refused:
        print("  %s %d bytes, %s, %.2f a character: %r" % (
            s[0], s[1], reasons.get(s[5], s[5]), s[3] / max(s[2], 1),
            open(s[6], "rb").read()))
    for s in scores:
        os.remove(s[6])


main()
