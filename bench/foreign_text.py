"""How often `tavrink -g` answers UNKNOWN for text in no Cyrillic page, on
Greek (ISO-8859-7) and German (Latin-1) written for the purpose
(bench/foreign/*.txt, never the catalogues), and whether it offers a
repair for them.  Pieces of each length are cut at random places, each
with a byte above 0x7F, as bench/detect_compare.py cuts the catalogues.

    python3 bench/foreign_text.py path/to/tavrink WORKDIR [SAMPLES] [-v]
"""
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = [("Greek in ISO-8859-7", "greek.txt", "iso8859_7"),
           ("German in Latin-1", "german.txt", "latin-1"),
           ("German program messages in Latin-1", "german_messages.txt",
            "latin-1")]


def main():
    tool, work = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3].isdigit() else 300
    verbose = "-v" in sys.argv
    chooser = random.Random(20261213)
    print("| kind | bytes | samples | UNKNOWN | repair offered |")
    print("|---|---:|---:|---:|---:|")
    for kind, name, codec in SOURCES:
        with open(os.path.join(HERE, "foreign", name), encoding="utf-8") as handle:
            source = handle.read()
        for length in (16, 32, 64, 256):
            unknown = offered = 0
            misses = []
            for n in range(count):
                while True:
                    start = chooser.randrange(len(source) - length)
                    data = source[start:start + length].encode(codec, errors="ignore")
                    if any(b >= 0x80 for b in data):
                        break
                path = os.path.join(work, "foreign_sample")
                with open(path, "wb") as handle:
                    handle.write(data)
                out = subprocess.run([tool, "-g", path], capture_output=True).stdout
                first = out.split(b"\n", 1)[0]
                unknown += first == b"UNKNOWN"
                offered += b"\nMojibake: " in out
                if first != b"UNKNOWN":
                    misses.append((first.decode(), data.decode(codec)))
            print("| %s | %d | %d | %.2f%% | %d |" % (
                kind, length, count, 100.0 * unknown / count, offered))
            if verbose:
                for answer, text in misses:
                    print("   miss", answer, repr(text))


main()
