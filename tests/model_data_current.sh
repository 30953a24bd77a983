#!/bin/sh
# Regenerates the detector's model from the corpora and compares it with the
# committed one, byte for byte.  Status 77 (a skip) without the corpora.
generator=$1 committed=$2
for corpus in /usr/share/games/fortunes/ru /usr/share/games/fortunes/bg \
    /usr/share/doublecmd/doc/uk /usr/share/dict/ukrainian \
    /usr/share/dict/bulgarian /usr/share/hunspell/be_BY.dic \
    /usr/share/hunspell/sr_RS.dic /usr/share/hunspell/el_GR.dic \
    /usr/share/dict/ngerman; do
  if [ ! -e "$corpus" ]; then
    echo "skipped: no $corpus; the packages fortunes-ru, fortunes-bg," \
         "doublecmd-help-uk, wukrainian, wbulgarian, hunspell-be," \
         "hunspell-sr, hunspell-el and wngerman hold the corpora" \
         "(tools/install_packages.sh all installs them)"
    exit 77
  fi
done
made=$(mktemp) || exit 1
trap 'rm -f "$made"' EXIT
"$generator" > "$made" || exit 1
if ! cmp "$made" "$committed"; then
  echo "detect/model_data.hpp is not what tools/make_model.cpp makes of the corpora:"
  diff "$committed" "$made" | head -20
  exit 1
fi
