"""What the detector's measurements share: the five pages as iconv names
them, iconv itself, each page's upper half as iconv decodes it, and a
held-out text with every character that some page lacks written as the
nearest thing all five have."""
import subprocess

PAGES = ["CP866", "KOI8-R", "CP1251", "ISO-8859-5", "MAC-CYRILLIC"]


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


def common_text(path, tables):
    """The held-out pieces of `path` (each ended by a line "%"), with every
    character that some page lacks written as the nearest thing all five
    have."""
    everywhere = set.intersection(*(set(t) for t in tables.values()))
    stand_ins = {"«": '"', "»": '"', "—": "-", "–": "-", "…": "...",
                 "“": '"', "”": '"', "„": '"', "’": "'", "‘": "'"}
    out = []
    for line in open(path, encoding="utf-8", errors="replace"):
        if line == "%\n":
            continue
        for c in line:
            c = stand_ins.get(c, c)
            out.append(c if all(x in everywhere for x in c) else "?")
    return "".join(out)
