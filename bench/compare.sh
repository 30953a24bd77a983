#!/usr/bin/env bash
# Whole-process comparisons of tavrink with the tools a user would pick
# instead, run side by side with hyperfine on warm caches, and the peak
# memory of every mode on a 2 GiB input.
#
#   bench/compare.sh [path/to/tavrink]      (default: build/default/tavrink)
#
# Needs hyperfine and GNU time (Debian packages hyperfine and time); as root
# it installs them when they are missing.  Prints a table of median ratios
# (ours / theirs: below 1 means faster) and of peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/default/tavrink}")

if ! command -v hyperfine >/dev/null || [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq hyperfine time >/dev/null
  else
    echo "compare.sh: please install the Debian packages hyperfine and time" >&2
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
for _ in $(seq 256); do cat seed.koi; done | head -c 268435456 > big.koi
head -c 67108864 /dev/urandom > bin

runs=${RUNS:-10}
compare() {  # name, ours, theirs
  # -s ends with status 1 by design, so exit statuses are not checked.
  hyperfine --ignore-failure --style none --warmup 2 --runs "$runs" --export-json "$1.json" \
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

# Peak resident memory on a 2 GiB input, file-backed pages included.  The
# output goes to /dev/null: pages written to a file are not ours anyway.
for _ in $(seq 8); do cat big.koi; done > huge.koi
peak() {  # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
echo
echo "| on a 2 GiB input | peak RSS |"
echo "|---|---|"
for mode in -kw --ae -a --h -s; do
  printf '| `tavrink %s` | %s KiB |\n' "$mode" "$(peak "$tool" "$mode" huge.koi /dev/null)"
done
printf '| `cat` (for scale) | %s KiB |\n' "$(peak cat huge.koi)"
