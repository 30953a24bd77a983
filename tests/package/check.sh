#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks its contents and
# metadata, and, when run as root, installs it, runs the installed tool on
# a sample and removes the package again.
#
#   check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrink-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
package=$(ls "$work"/tavrink_*.deb)

contents=$(dpkg-deb -c "$package")
for path in ./usr/bin/tavrink ./usr/share/man/man1/tavrink.1.gz \
            ./usr/share/bash-completion/completions/tavrink; do
  grep -q " $path\$" <<<"$contents" || { echo "missing $path"; exit 1; }
done
for field in Package Version Architecture Maintainer Description Depends Section; do
  dpkg-deb -f "$package" "$field" | grep -q . || { echo "no $field"; exit 1; }
done
echo "$(basename "$package"): $(dpkg-deb -f "$package" Version), depends on $(dpkg-deb -f "$package" Depends)"

if [ "$(id -u)" != 0 ]; then
  echo "not root: package built and checked, not installed"
  exit 0
fi
was_installed=$(dpkg-query -W -f='${Status}' tavrink 2>/dev/null || true)
dpkg -i "$package" >/dev/null
expected=$("$build/tavrink" -kw "$source/samples/greeting.koi" 2>/dev/null | od -An -tx1)
actual=$(/usr/bin/tavrink -kw "$source/samples/greeting.koi" 2>/dev/null | od -An -tx1)
man_page=$(zcat /usr/share/man/man1/tavrink.1.gz | head -1)
if [ "$was_installed" != "install ok installed" ]; then
  dpkg -r tavrink >/dev/null
fi
[ "$expected" = "$actual" ] || { echo "installed tavrink converts differently"; exit 1; }
[ "$man_page" = '.TH TAVRINK 1 2026-12-13 "tavrink 1.46" "User Commands"' ] ||
  { echo "manual page not installed"; exit 1; }
echo "installed with dpkg -i, ran /usr/bin/tavrink on the sample, removed"
