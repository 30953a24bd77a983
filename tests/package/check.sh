#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks its contents and
# metadata.  With TAVRINK_TEST_INSTALL=1, as root, it also installs the
# package, runs the installed tool on a sample and removes the package
# again, leaving the machine as it found it; without, it says why it did not.
#
#   check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrink-package.XXXXXX")
installed_here=false
cleanup() {
  if $installed_here; then
    dpkg --purge tavrink >/dev/null || echo "could not remove the package again"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
package=$(ls "$work"/tavrink_*.deb)

# Every output is kept whole before it is looked at: a reader that stops
# early would make the writer fail under pipefail.
contents=$(dpkg-deb -c "$package")
files=(./usr/bin/tavrink ./usr/share/man/man1/tavrink.1.gz
       ./usr/share/bash-completion/completions/tavrink)
for path in "${files[@]}"; do
  grep -q " $path\$" <<<"$contents" || { echo "missing $path"; exit 1; }
done
for field in Package Version Architecture Maintainer Description Depends Section; do
  value=$(dpkg-deb -f "$package" "$field")
  [ -n "$value" ] || { echo "no $field"; exit 1; }
done
echo "$(basename "$package"): $(dpkg-deb -f "$package" Version), depends on $(dpkg-deb -f "$package" Depends)"

skip_install() {
  echo "install skipped: $1; package built and checked, not installed"
  exit 0
}
[ "${TAVRINK_TEST_INSTALL:-}" = 1 ] ||
  skip_install "TAVRINK_TEST_INSTALL=1 is not set (it lets the test install into this machine)"
[ "$(id -u)" = 0 ] || skip_install "not root"
status=$(dpkg-query -W -f='${Status}' tavrink 2>/dev/null || true)
[ -z "$status" ] ||
  skip_install "dpkg already knows tavrink ($status) and the test does not overwrite it"
for path in "${files[@]}"; do
  [ ! -e "${path#.}" ] ||
    skip_install "${path#.} exists outside any package and the test does not overwrite it"
done

installed_here=true
dpkg -i "$package" >/dev/null
expected=$("$build/tavrink" -kw "$source/samples/greeting.koi" 2>/dev/null | od -An -tx1)
actual=$(/usr/bin/tavrink -kw "$source/samples/greeting.koi" 2>/dev/null | od -An -tx1)
manual=$(zcat /usr/share/man/man1/tavrink.1.gz)
[ "$expected" = "$actual" ] || { echo "installed tavrink converts differently"; exit 1; }
[ "${manual%%$'\n'*}" = '.TH TAVRINK 1 2026-12-13 "tavrink 1.46" "User Commands"' ] ||
  { echo "manual page not installed"; exit 1; }
dpkg --purge tavrink >/dev/null
installed_here=false
for path in "${files[@]}"; do
  [ ! -e "${path#.}" ] || { echo "${path#.} left behind after removal"; exit 1; }
done
echo "installed with dpkg -i, ran /usr/bin/tavrink on the sample, removed"
