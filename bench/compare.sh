#!/usr/bin/env bash
# Whole-process comparisons of tavrink with the tools a user would pick
# instead, run side by side with hyperfine on warm caches, and the peak
# memory of every mode on a 2 GiB input.
#
#   bench/compare.sh [path/to/tavrink]      (default: build/default/tavrink)
#
# Needs hyperfine, GNU time and uconv (Debian packages hyperfine, time and
# icu-devtools); as root it installs them when they are missing.  Prints a
# table of median ratios (ours / theirs: below 1 means faster) and of peak
# resident memory.  Every run writes a new output file: before each one the
# old output is removed and the disks are synced; the `replace` rows first
# put an existing 256 MiB output in its place, for a run that replaces it.
# ONLY=NAME runs the one comparison of that name, ONLY=NAME,NAME,... those.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$(pwd)/bench
tool=$(realpath "${1:-build/default/tavrink}")

if ! command -v hyperfine >/dev/null || [ ! -x /usr/bin/time ] ||
   ! command -v uconv >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq hyperfine time icu-devtools >/dev/null
  else
    echo "compare.sh: please install the Debian packages hyperfine, time and icu-devtools" >&2
    exit 1
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrink-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# 256 MiB of KOI-8R text and 64 MiB of random bytes.
while [ "$(stat -c %s seed.koi 2>/dev/null || echo 0)" -lt 1048576 ]; do
  cat "$OLDPWD/samples/greeting.koi" >> seed.koi
done
for _ in $(seq 256); do cat seed.koi; done > many.koi
head -c 268435456 many.koi > big.koi && rm many.koi
head -c 67108864 /dev/urandom > bin
# The same text in UTF-8, for the conversions back and as the size of
# output that -ku writes.
iconv -f KOI8-R -t UTF-8 big.koi > big.utf8

runs=${RUNS:-10}
# ONLY=name runs that comparison alone, ONLY=a,b,c those (and no memory
# measurement).
only=${ONLY:-}
fresh='rm -f out; sync'
# An existing output of the input's size, for the runs that replace one.
existing='rm -f out; cp big.koi out; sync'
compare() {  # name, ours, theirs [, prepare for ours, prepare for theirs]
  [ -z "$only" ] || [[ " ${only//,/ } " == *" $1 "* ]] || return 0
  # -s ends with status 1 by design, so exit statuses are not checked.
  hyperfine --ignore-failure --style none --warmup 2 --runs "$runs" --export-json "$1.json" \
    --prepare "${4:-$fresh}" --prepare "${5:-$fresh}" \
    --command-name ours "$2" --command-name theirs "$3" >/dev/null 2>&1
  local ours theirs
  ours=$(median "$1.json" 0)
  theirs=$(median "$1.json" 1)
  awk -v a="$2" -v b="$3" -v o="$ours" -v t="$theirs" 'BEGIN {
    printf "| `%s` | `%s` | %.3f s | %.3f s | %.2f |\n", a, b, o, t, o / t }' 
}
median() {  # json file, command index
  sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' "$1" | sed -n "$(($2 + 1))p"
}

echo "tavrink benchmarks, $(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo
echo "| ours | theirs | ours (median) | theirs (median) | ratio |"
echo "|---|---|---|---|---|"
compare convert "$tool -kw big.koi out" "cat big.koi > out"
compare iconv "$tool -kw big.koi out" "iconv -f KOI8-R -t CP1251 big.koi > out"
compare ebcdic "$tool --ae big.koi out" "dd if=big.koi of=out conv=ebcdic bs=64k"
compare hexdump "$tool --h bin out" "xxd bin > out"
compare count "$tool -s big.koi" "wc -l big.koi"
compare to_utf8 "$tool -ku big.koi out" "uconv -f KOI8-R -t UTF-8 big.koi > out"
compare to_utf8_iconv "$tool -ku big.koi out" "iconv -f KOI8-R -t UTF-8 big.koi > out"
compare to_utf8_cat "$tool -ku big.koi out" "cat big.utf8 > out"
compare from_utf8 "$tool -uw big.utf8 out" "iconv -f UTF-8 -t CP1251 big.utf8 > out"
compare from_utf8_uconv "$tool -uw big.utf8 out" "uconv -f UTF-8 -t CP1251 big.utf8 > out"
# Replacing an existing file forces the new text and then the folder to the
# disk; a new file is written as it comes.  First column: over an existing
# 256 MiB out.
compare replace "$tool -kw big.koi out" "$tool -kw big.koi out" "$existing" "$fresh"
compare replace_cat "$tool -kw big.koi out" "cat big.koi > out" "$existing" "$existing"
# Two threads against one (TAVRINK_THREADS=1), and one thread against cat
# on a single core (taskset), where the program keeps to one thread itself.
compare threads "$tool -kw big.koi out" "env TAVRINK_THREADS=1 $tool -kw big.koi out"
compare threads_utf8 "$tool -ku big.koi out" "env TAVRINK_THREADS=1 $tool -ku big.koi out"
compare threads_from_utf8 "$tool -uw big.utf8 out" "env TAVRINK_THREADS=1 $tool -uw big.utf8 out"
compare one_core "taskset -c 0 $tool -kw big.koi out" "taskset -c 0 cat big.koi > out"
[ -z "$only" ] || exit 0

# Peak resident memory on a 2 GiB input, file-backed pages included.  The
# output goes to /dev/null: pages written to a file are not ours anyway.
for _ in $(seq 8); do cat big.koi; done > huge.koi
# About 2 GiB of UTF-8: whole copies, so it stays valid.
for _ in $(seq 5); do cat big.utf8; done > huge.utf8
peak() {  # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
echo
echo "| on a 2 GiB input | peak RSS |"
echo "|---|---|"
for mode in -kw --ae -a --h -s -ku; do
  printf '| `tavrink %s` | %s KiB |\n' "$mode" "$(peak "$tool" "$mode" huge.koi /dev/null)"
done
printf '| `tavrink -uw` | %s KiB |\n' "$(peak "$tool" -uw huge.utf8 /dev/null)"
printf '| `cat` (for scale) | %s KiB |\n' "$(peak cat huge.koi)"

# Many files at once: a tree of 10,000 files in mixed pages, in place
# against find | xargs enconv, two workers against one, peak memory
# (bench/tree_compare.sh, which needs enca and fortunes-ru).
if command -v enconv >/dev/null && [ -d /usr/share/games/fortunes/ru ]; then
  echo
  "$bench/tree_compare.sh" "$tool" 10000 1000000 1000
fi
