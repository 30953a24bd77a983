#!/bin/sh
# Regenerates the detector's model from the corpus and compares it with the
# committed one, byte for byte.  Status 77 (a skip) without the corpus.
generator=$1 committed=$2
corpus=/usr/share/games/fortunes/ru
if [ ! -d "$corpus" ]; then
  echo "skipped: no $corpus; the package fortunes-ru has the corpus" \
       "(tools/install_packages.sh all installs it)"
  exit 77
fi
made=$(mktemp) || exit 1
trap 'rm -f "$made"' EXIT
"$generator" "$corpus" > "$made" || exit 1
if ! cmp "$made" "$committed"; then
  echo "detect/model_data.hpp is not what tools/make_model.cpp makes of $corpus:"
  diff "$committed" "$made" | head -20
  exit 1
fi
