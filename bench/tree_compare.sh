#!/usr/bin/env bash
# `tavrink -Gu` on a tree of many files in mixed pages, beside
# `enconv -L russian -x UTF-8` (Debian package enca) run by find and xargs on
# a copy of the same tree; two workers against one; peak memory.
#
#   bench/tree_compare.sh [path/to/tavrink [files [small_files small_folders]]]
#
# Needs the build and the Debian packages fortunes-ru, enca and time.  The
# tree: `files` files (default 10000) of 0.5 to 64 KiB cut from fortunes-ru,
# in DOS-866, KOI-8R, WIN-1251, ISO-8859-5, MAC, UTF-8 and (with the
# Cyrillic letters dropped) ASCII, in folders of 100.  With the last two
# arguments it also measures the peak memory of a told-only run (-n) over a
# tree of that many empty files in that many folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$root/build/default/tavrink}")
files=${2:-10000}
small_files=${3:-0}
small_folders=${4:-0}
corpus=/usr/share/games/fortunes/ru
for command in enconv iconv /usr/bin/time python3; do
  command -v "$command" >/dev/null || {
    echo "tree_compare: $command is missing (apt-get install enca time)" >&2; exit 2; }
done
[ -d "$corpus" ] || { echo "tree_compare: no $corpus (apt-get install fortunes-ru)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The fortune files themselves: not their indexes (.dat) nor the links to
# them (.u8).
for file in "$corpus"/*; do
  case $file in *.dat|*.u8) ;; *) cat "$file" ;; esac
done | grep -v '^%$' > "$work/corpus.txt"

python3 - "$work" "$files" <<'PY'
import os, random, subprocess, sys
work, count = sys.argv[1], int(sys.argv[2])
text = open(os.path.join(work, "corpus.txt"), encoding="utf-8").read()
stand_ins = {"«": '"', "»": '"', "—": "-", "–": "-", "…": "...", "“": '"',
             "”": '"', "„": '"', "’": "'", "‘": "'"}
text = "".join(stand_ins.get(c, c) for c in text)
pages = ["CP866", "KOI8-R", "CP1251", "ISO-8859-5", "MAC-CYRILLIC", "UTF-8", "ASCII"]
encoded = {}
for page in pages:
    if page == "ASCII":
        encoded[page] = "".join(c for c in text if ord(c) < 128).encode()
    else:
        encoded[page] = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", page],
                                       input=text.encode(), capture_output=True).stdout
chooser = random.Random(10000)
for number in range(count):
    page = pages[number % len(pages)]
    data = encoded[page]
    size = chooser.randrange(512, 65537)
    start = chooser.randrange(0, len(data) - size)
    if page == "UTF-8":  # whole characters only
        while data[start] & 0xC0 == 0x80: start += 1
        end = start + size
        while end < len(data) and data[end] & 0xC0 == 0x80: end += 1
        piece = data[start:end]
    else:
        piece = data[start:start + size]
    folder = os.path.join(work, "tree", "%03d" % (number // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "%05d.%s" % (number, page.lower())), "wb") as f:
        f.write(piece)
PY
du -sh "$work/tree" | sed 's/^/tree: /'
echo "files: $files"

seconds() { # command...: wall seconds of one run, output dropped; the
  # processor time of it and its children (user + system) in $work/cpu
  /usr/bin/time -f "%e %U %S" -o "$work/times" "$@" > /dev/null 2>&1 || true
  python3 -c "w, u, s = map(float, open('$work/times').read().split()[-3:]); print(round(u + s, 2), file=open('$work/cpu', 'w')); print(w)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2; do
  rm -rf "$work/ours" "$work/theirs"
  cp -a "$work/tree" "$work/ours"; cp -a "$work/tree" "$work/theirs"; sync
  ours=$(seconds "$tool" -Gu "$work/ours"); ours_cpu=$(cat "$work/cpu")
  theirs=$(seconds sh -c "find '$work/theirs' -type f -print0 | xargs -0 enconv -L russian -x UTF-8")
  theirs_cpu=$(cat "$work/cpu")
  echo "run $run: tavrink -Gu ${ours} s (cpu ${ours_cpu} s), find | xargs enconv ${theirs} s (cpu ${theirs_cpu} s), ratio $(python3 -c "print(round($ours / $theirs, 3))"), cpu ratio $(python3 -c "print(round($ours_cpu / $theirs_cpu, 3))"), load $(cut -d' ' -f1 /proc/loadavg)"
done

# The same bytes wherever enconv is right: both against iconv's UTF-8.
python3 - "$work" <<'PY'
import os, subprocess, sys
work = sys.argv[1]
agree = enca_right = ours_right = total = 0
for folder, _, names in os.walk(os.path.join(work, "tree")):
    for name in names:
        original = os.path.join(folder, name)
        relative = os.path.relpath(original, os.path.join(work, "tree"))
        page = name.split(".", 1)[1].upper()
        source = open(original, "rb").read()
        expected = source if page in ("UTF-8", "ASCII") else subprocess.run(
            ["iconv", "-f", page, "-t", "UTF-8"], input=source,
            capture_output=True).stdout
        ours = open(os.path.join(work, "ours", relative), "rb").read()
        theirs = open(os.path.join(work, "theirs", relative), "rb").read()
        total += 1
        ours_right += ours == expected
        if theirs == expected:
            enca_right += 1
            agree += ours == theirs
print("right (as iconv from the page it was made in): tavrink %d, enconv %d of %d; "
      "where enconv is right, the same bytes: %d of %d" %
      (ours_right, enca_right, total, agree, enca_right))
PY

for workers in 1 2; do
  best=
  for run in 1 2 3; do
    rm -rf "$work/ours"; cp -a "$work/tree" "$work/ours"; sync
    t=$(seconds "$tool" -Gu -j "$workers" "$work/ours")
    best=$(python3 -c "print(min(float('${best:-1e9}'), $t))")
  done
  echo "workers $workers: best of 3 ${best} s (cpu of the last $(cat "$work/cpu") s), load $(cut -d' ' -f1 /proc/loadavg)"
done

rm -rf "$work/ours"; cp -a "$work/tree" "$work/ours"
/usr/bin/time -f "peak RSS of the run (the parent): %M KiB" "$tool" -Gu "$work/ours" > /dev/null 2> "$work/time.txt" || true
tail -n 1 "$work/time.txt"
# Each worker is a process of its own: its peak as well.
rm -rf "$work/ours"; cp -a "$work/tree" "$work/ours"
/usr/bin/time -f "peak RSS of one worker doing all (-j 1, largest child): %M KiB" \
  sh -c "'$tool' -Gu -j 1 '$work/ours' > /dev/null 2>&1" 2> "$work/time.txt" || true
tail -n 1 "$work/time.txt"

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$small_files" -gt 0 ]; then
  rm -rf "$work/tree" "$work/ours" "$work/theirs"
  python3 - "$work/small" "$small_files" "$small_folders" <<'PY'
import os, sys
top, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per = count // folders
for f in range(folders):
    folder = os.path.join(top, "%04d" % f)
    os.makedirs(folder)
    for n in range(per):
        open(os.path.join(folder, "%07d.txt" % n), "wb").close()
PY
  /usr/bin/time -f "told only over $small_files empty files in $small_folders folders: %e s, peak RSS %M KiB" \
    "$tool" -Gu -n "$work/small" > /dev/null 2> "$work/time.txt" || true
  tail -n 1 "$work/time.txt"
fi
