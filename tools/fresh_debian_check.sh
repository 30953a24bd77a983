#!/usr/bin/env bash
# Checks that the README's first two commands work on a fresh Debian 12
# machine: makes a bookworm root with debootstrap (minimal, plus sudo, with
# a user who may use it), puts a fresh clone of a repository in that user's
# home, and runs the two commands there one after the other, as the README
# gives them: as that user, or as root in a root that has no sudo at all
# (a container, or an install with a root password).  A developer's tool;
# needs root and Debian's archive.  CI does not run it.
#
#   tools/fresh_debian_check.sh [--as user|root] [REPOSITORY]
#                                  (default: as user, this repository)
#
# TAVRINK_FRESH_BASE (default /var/tmp/tavrink-fresh-bookworm) is where the
# pristine root is kept, so later checks do not download it again; each
# check works in a copy of it, BASE.run, which stays until the next check
# for a look inside (logs in BASE.run/logs).
set -euo pipefail

runner=user
if [ "${1:-}" = --as ]; then
  runner=${2:-}
  shift 2 || true
fi
case $runner in
  user|root) ;;
  *) echo "usage: $0 [--as user|root] [REPOSITORY]" >&2; exit 2 ;;
esac
repository=$(realpath "${1:-$(dirname "$0")/..}")
base=${TAVRINK_FRESH_BASE:-/var/tmp/tavrink-fresh-bookworm}
run=$base.run
root=$run/root
logs=$run/logs
mirror=http://deb.debian.org/debian
user=newcomer

[ "$(id -u)" = 0 ] || { echo "fresh check: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y debootstrap

# Removes a tree that once had file systems mounted inside: those are
# unmounted first, and removal never crosses into another file system.
remove_tree() {
  local mount_point
  while read -r mount_point; do
    umount -R "$mount_point" 2>/dev/null || umount -R -l "$mount_point"
  done < <(awk -v top="$1/" 'index($5, top) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  rm -rf --one-file-system "$1"
}

if [ ! -e "$base/.complete" ]; then
  echo "fresh check: making a bookworm root in $base"
  remove_tree "$base"
  debootstrap --variant=minbase --include=sudo bookworm "$base" "$mirror"
  # What the installer gives a new machine.
  cat > "$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  rm -f "$base/etc/apt/sources.list.d/"*
  echo tavrink-fresh > "$base/etc/hostname"
  chroot "$base" useradd --create-home --shell /bin/bash "$user"
  # A user who may run anything through sudo; with no password, as the
  # check has no terminal to type one in.
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" > "$base/etc/sudoers.d/$user"
  chmod 0440 "$base/etc/sudoers.d/$user"
  touch "$base/.complete"
fi

mounted=()
cleanup() {
  # Whatever still runs inside (a Wine server lingers a few seconds) ends
  # first, so that the file systems can be unmounted.
  local proc pids=()
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && pids+=("${proc#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  local i
  [ ${#pids[@]} -eq 0 ] || sleep 2
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
}
trap cleanup EXIT

echo "fresh check: a copy of the pristine root in $root"
remove_tree "$run"
mkdir -p "$run" "$logs"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
home=$root/home/$user
git clone --quiet "$repository" "$home/tavrink"
echo "fresh check: cloned $repository at $(git -C "$home/tavrink" log -1 --format='%h %s')"
chroot "$root" chown -R "$user:$user" "/home/$user/tavrink"
if [ "$runner" = root ]; then
  # Root on a machine without sudo: the commands must not need it.  The
  # program goes; its package's scripts need more than a bare chroot has.
  rm -f "$root/usr/bin/sudo" "$root/usr/bin/sudoedit"
  chroot "$root" sh -c '! command -v sudo' >/dev/null ||
    { echo "fresh check: sudo is still there" >&2; exit 1; }
fi

# The README's commands: the indented lines before its first section.
mapfile -t commands < <(sed -n '/^## /q; s/^    //p' "$home/tavrink/README.md")
[ ${#commands[@]} -eq 2 ] ||
  { echo "fresh check: expected two commands at the top of README.md, found ${#commands[@]}" >&2; exit 1; }

mount_in() {   # mount_in TARGET mount-arguments...
  local target=$root$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --rbind /dev
mount --make-rslave "$root/dev"

# Runs one command as the user (or as root), in the clone, with no terminal
# and no standard input, as CI would; a failing stage of a pipe fails it.
as_user() {
  if [ "$runner" = root ]; then
    chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /home/$user/tavrink && set -o pipefail && $1" </dev/null
  else
    chroot "$root" su - "$user" -c "cd ~/tavrink && set -o pipefail && $1" </dev/null
  fi
}
echo "fresh check: the commands run as $runner"


failures=0
report() {   # report NAME STATUS SECONDS
  local verdict=passed
  [ "$2" = 0 ] || { verdict="FAILED (status $2)"; failures=$((failures + 1)); }
  printf 'fresh check: %s %s in %d s\n' "$1" "$verdict" "$3"
}

# First command: the program alone; its standard output must end with the
# sample as iconv reads it (the build's progress comes before).
echo "fresh check: first command: ${commands[0]}"
start=$SECONDS status=0
as_user "${commands[0]}" >"$logs/first.out" 2>"$logs/first.err" || status=$?
elapsed=$((SECONDS - start))
if [ "$status" = 0 ]; then
  expected=$(as_user 'iconv -f KOI8-R -t UTF-8 samples/greeting.koi')
  output=$(cat "$logs/first.out")
  if [ -z "$expected" ] || [ "${output%"$expected"}" = "$output" ]; then
    echo "fresh check: the first command's output does not end with the sample in UTF-8:"
    tail -n 5 "$logs/first.out"
    status=mismatch
  fi
else
  tail -n 30 "$logs/first.err"
fi
report "first command" "$status" "$elapsed"

echo "fresh check: second command: ${commands[1]}"
start=$SECONDS status=0
as_user "${commands[1]}" >"$logs/second.log" 2>&1 || status=$?
elapsed=$((SECONDS - start))
[ "$status" = 0 ] || tail -n 60 "$logs/second.log"
report "second command" "$status" "$elapsed"
grep -E 'tests passed|tests failed' "$logs/second.log" || true

echo "fresh check: logs in $logs"
[ "$failures" = 0 ]
