#!/usr/bin/env bash
# Installs the Debian packages that tavrink needs, only those missing.
#
#   tools/install_packages.sh tool          what building the program needs
#   tools/install_packages.sh all           what every test needs as well
#   tools/install_packages.sh --list SET    print the packages of SET, one a line
#   tools/install_packages.sh --no-sudo SET fail with a message, rather than
#                                           use sudo, when not root
#
# The README's commands and .ci/run take their packages from here.  As root
# it installs directly, otherwise through sudo.  The 32-bit Wine comes from
# the i386 architecture, which is added when it is missing.
set -euo pipefail

tool=(cmake ninja-build g++ libacl1-dev libattr1-dev)   # ACLs and extended attributes of replaced files
all=("${tool[@]}"
     libgtest-dev                         # the test suite
     clang libclang-rt-dev                # fuzz targets (libFuzzer)
     g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386
                                          # Windows programs, tested under Wine
     groff mandoc                         # the manual must format cleanly
     fortunes-ru fortunes-bg doublecmd-help-uk wukrainian wbulgarian
     hunspell-be hunspell-sr              # the corpora of the detector's model
     hunspell-el wngerman                 # its Greek and German letter pairs
     dpkg-dev file)                       # the Debian package's dependencies

usage() {
  echo "usage: $0 [--list | --no-sudo] tool|all" >&2
  exit 2
}
list=false sudo_allowed=true
while [ $# -gt 1 ]; do
  case $1 in
    --list) list=true ;;
    --no-sudo) sudo_allowed=false ;;
    *) usage ;;
  esac
  shift
done
[ $# -eq 1 ] || usage
case $1 in
  tool) packages=("${tool[@]}") ;;
  all) packages=("${all[@]}") ;;
  *) usage ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install_packages: the ${#packages[@]} packages for '$1' are installed"
  exit 0
fi
echo "install_packages: missing for '$1': ${missing[*]}"

if command -v sudo >/dev/null; then
  sudo_hint=" (sudo $0 $1)"
fi
if [ "$(id -u)" = 0 ]; then
  as_root=(env)
elif $sudo_allowed && command -v sudo >/dev/null; then
  as_root=(sudo env)
else
  echo "install_packages: not root$($sudo_allowed && echo ' and no sudo'), so" \
       "these cannot be installed: ${missing[*]}" >&2
  echo "install_packages: run this again as root${sudo_hint:-}" >&2
  exit 1
fi
as_root+=(DEBIAN_FRONTEND=noninteractive)
set_name=$1
failed() {
  echo "install_packages: $1 failed; the packages for '$set_name' are not" \
       "all installed" >&2
  exit 1
}

foreign=$(dpkg --print-foreign-architectures)
for package in "${missing[@]}"; do
  if [ "${package%:i386}" != "$package" ] && ! grep -qx i386 <<<"$foreign"; then
    "${as_root[@]}" dpkg --add-architecture i386 ||
      failed "adding the i386 architecture"
    break
  fi
done
"${as_root[@]}" apt-get update || failed "apt-get update"
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
  failed "apt-get install"
