#!/usr/bin/env bash
# How often `tavrink -g` and three other detectors name the right code page
# of short Russian texts they have never seen.
#
#   bench/detect_compare.sh [path/to/tavrink [samples_per_length]]
#
# Needs the build (`cmake --workflow --preset default`, which also builds
# the model generator) and the Debian packages fortunes-ru, enca, uchardet
# and python3-chardet.  The text is the part of fortunes-ru that the model
# generator leaves out of the model (tools/make_model.cpp --held-out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/default/tavrink}
samples=${2:-2000}
generator=$root/build/default/tests/make_model
corpus=/usr/share/games/fortunes/ru
for need in "$tool" "$generator"; do
  [ -x "$need" ] || { echo "detect_compare: $need is missing; build first" >&2; exit 2; }
done
for command in enca uchardet iconv /usr/bin/python3; do
  command -v "$command" >/dev/null || {
    echo "detect_compare: $command is missing (apt-get install enca uchardet python3-chardet)" >&2
    exit 2
  }
done
[ -d "$corpus" ] || { echo "detect_compare: no $corpus (apt-get install fortunes-ru)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" --held-out "$corpus" > "$work/held_out.txt"
/usr/bin/python3 "$root/bench/detect_compare.py" "$tool" "$work" "$samples"
