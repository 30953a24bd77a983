#!/usr/bin/env bash
# How often `tavrink -g` and three other detectors name the right code page
# of short Russian texts they have never seen, and of each kind of file:
# the other Cyrillic languages, DOS forms, text with stray control bytes,
# binaries, UTF-16, damaged UTF-8 and text in no Cyrillic page.
#
#   bench/detect_compare.sh [path/to/tavrink [samples_per_length]]
#
# DETECT_COMPARE_PER_KIND sets the samples of each kind (400); with
# DETECT_COMPARE_MISSES set, the samples `tavrink -g` misses are listed.
# DETECT_COMPARE_KINDS=Greek,German runs only the kinds whose names hold
# one of those words (the samples are those of a full run), and
# samples_per_length 0 leaves out the Russian samples: so
# `DETECT_COMPARE_KINDS=Greek,German bench/detect_compare.sh TAVRINK 0`
# measures only those rows.
# Needs the build (`cmake --workflow --preset default`, which also builds
# the model generator), the corpora (tools/install_packages.sh all) and the
# Debian packages enca, uchardet and python3-chardet.  The Russian text is
# the part of fortunes-ru that the model generator leaves out of the model
# (tools/make_model.cpp --held-out ru); the other languages come from the
# translation catalogues under /usr/share/locale, which the model never
# sees.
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
"$generator" --held-out ru > "$work/held_out.txt"
/usr/bin/python3 "$root/bench/detect_compare.py" "$tool" "$work" "$samples"
