#!/usr/bin/env bash
# The README's two commands on a fresh machine: a minimal Debian root of this machine's
# release (VERSION_CODENAME in /etc/os-release, bookworm when it names none; minbase,
# with only git and ca-certificates added) gets a clone of this checkout's HEAD, and there,
# as root, in a bare environment (env -i: no locale, no PATH, no HOME), it runs
#   ./run qod      with Enter typed, in a terminal (script(1)): the verdict, exit status 0;
#                  then, built, `./run qod --version` prints the version line alone
#   ./run tests    twice: every test passes, and again on the built tree
#   ./run calibro  from the checkout and from another folder: ondl.dat lands where it was
#                  called from, and git status shows nothing new
# and says how many packages and megabytes each command installed.
#
# Between runs only the bare root (a tarball) and the .debs apt downloaded are kept, in
# $ZOL_FRESH_CACHE (default /var/cache/zol-fresh-machine), never an installed state: every
# run installs the packages anew. The root reaches the machine's own package archive
# through the machine's apt sources and apt settings. It runs in its own mount and process
# namespaces, so nothing it mounts or starts outlives it.
#
# Needs root. Usage: tools/fresh-machine.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
marker=/etc/zol-fresh-machine  # present only inside such a root

if [ -e "$marker" ]; then
  echo "fresh-machine: this is a fresh root already; not making another inside it" >&2
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: needs root, to make a Debian root and enter it" >&2
  exit 1
fi
source "$repo/tools/packages.sh"
ensure_packages mmdebstrap git

cache=${ZOL_FRESH_CACHE:-/var/cache/zol-fresh-machine}
mkdir -p "$cache/archives/partial"
started=$SECONDS
elapsed() { printf '%dm%02ds' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }
say() { echo "fresh-machine [$(elapsed)]: $*"; }

# One run at a time uses the cache: runs share its .debs and may make its root anew.
exec 9>"$cache/lock"
if ! flock -n 9; then
  say "waiting for another run to finish with $cache"
  flock 9
fi

# The machine's apt sources and settings, as apt reads them.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done
settings=()
for f in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
  [ -f "$f" ] && settings+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "fresh-machine: this machine has no apt sources" >&2; exit 1; }

# The bare root: made again when the sources or settings change, or after a week.
suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release 2>/dev/null | tr -d "\"'" || true)
suite=${suite:-bookworm}
tarball=$cache/$suite-minbase.tar
stamp=$(cat "${sources[@]}" "${settings[@]}" | sha256sum | cut -d' ' -f1)
if [ ! -s "$tarball" ] || [ "$(cat "$tarball.stamp" 2>/dev/null)" != "$stamp" ] ||
  [ -n "$(find "$tarball" -mtime +7)" ]; then
  say "making the bare root"
  aptopts=()
  for f in "${settings[@]}"; do aptopts+=("--aptopt=$f"); done
  rm -f "$tarball" "$tarball.stamp" "$tarball.part"
  mmdebstrap --quiet --format=tar --variant=minbase --include=git,ca-certificates "${aptopts[@]}" \
    "$suite" "$tarball.part" "${sources[@]}"
  mv "$tarball.part" "$tarball"
  echo "$stamp" >"$tarball.stamp"
fi

work=$(mktemp -d /var/tmp/zol-fresh.XXXXXX)
root=$work/root
cleanup() {
  # The namespace's mounts end with it; never delete through one that is still there.
  if grep -q " $root/" /proc/self/mountinfo; then
    echo "fresh-machine: $root still has mounts; left in place" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf /etc/hosts "$root/etc/"
: >"$root$marker"

git clone --quiet --no-hardlinks "$repo" "$root/root/zol"
head=$(git -C "$repo" rev-parse HEAD)
git -C "$root/root/zol" checkout --quiet --detach "$head"
[ -z "$(git -C "$repo" status --porcelain)" ] ||
  say "note: only committed work is tested (HEAD $head); the checkout has changes"

# The steps, run inside the root by its own shell. Each command sees only env -i.
cat >"$root/root/steps.sh" <<'STEPS'
set -eu
PATH=/usr/sbin:/usr/bin:/sbin:/bin  # for these steps; the commands themselves get none
installed() { dpkg-query -W -f='${Installed-Size}\n' | awk '{ n++; k += $1 } END { print n, k }'; }
report() {  # report WHAT BEFORE: the packages and megabytes installed since BEFORE
  set -- "$1" $2 $(installed)
  echo "fresh-machine: $1 installed $(($4 - $2)) packages, $((($5 - $3) / 1024)) MB"
}
cd /root/zol
base=$(installed)
echo "fresh-machine: the bare root has $(echo $base | cut -d' ' -f1) packages"

echo "fresh-machine: ./run qod, Enter typed at its prompt, in a terminal"
typescript=/root/qod.typescript
# Enter goes in once the prompt shows; script(1) ends its typescript with "Script done".
# The wait ends after 920 s all the same, past the 900 s of timeout.
{ waited=0
  until grep -qs -e 'continue\.\.\.?' -e '^Script done' "$typescript" || [ "$waited" -ge 4600 ]; do
    sleep 0.2; waited=$((waited + 1))
  done
  printf '\r'; } | timeout 900 script -qefc 'env -i ./run qod' "$typescript" >/dev/null ||
  { tail -n 30 "$typescript"; echo "./run qod failed"; exit 1; }
grep -q "YOUR COMPUTER IS FINE" "$typescript" || { tail -n 30 "$typescript"; echo "no verdict"; exit 1; }
report "./run qod" "$base"
# Built and up to date: ./run says nothing of the build, so only the program speaks.
quiet=$(env -i ./run qod --version 2>&1)
[ "$quiet" = "$(env -i ./build/programs/qod/qod --version)" ] ||
  { echo "./run qod --version on a built tree printed more: $quiet"; exit 1; }

for pass in 1 2; do
  before=$(installed)
  echo "fresh-machine: ./run tests, pass $pass"
  env -i ./run tests
  [ "$pass" = 2 ] || report "./run tests" "$before"
done

echo "fresh-machine: ./run calibro, in the checkout and in another folder"
printf '\nfast PC\noffice\n' | env -i ./run calibro >/dev/null
[ -s ondl.dat ] || { echo "calibro wrote no ondl.dat in the checkout"; exit 1; }
mkdir -p /root/elsewhere
(cd /root/elsewhere && printf '\nfast PC\noffice\n' | env -i /root/zol/run calibro >/dev/null)
[ -s /root/elsewhere/ondl.dat ] || { echo "calibro wrote no ondl.dat where it was called from"; exit 1; }
status=$(git status --porcelain)
[ -z "$status" ] || { echo "git status is not empty after the runs:"; echo "$status"; exit 1; }
echo "fresh-machine: git status is empty"
STEPS

say "running the commands in the root"
# --kill-child: whatever the steps leave running (a spooler, a tmux server) ends with them.
status=0
unshare --mount --pid --fork --kill-child --propagation private -- /bin/sh -ec '
  root=$1 archives=$2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/tmp"
  chmod 1777 "$root/tmp"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  exec chroot "$root" /usr/bin/env -i /bin/sh /root/steps.sh
' sh "$root" "$cache/archives" </dev/null || status=$?

# Keep only the .debs of what the root installed: the cache holds one set, not every version.
if [ -f "$root/var/lib/dpkg/status" ]; then
  keep=$(chroot "$root" dpkg-query -W -f='${Package}_${Version}_${Architecture}.deb\n' |
    sed 's/:/%3a/')
  for deb in "$cache"/archives/*.deb; do
    [ -e "$deb" ] || continue
    grep -qxF -e "${deb##*/}" <<<"$keep" || rm -f "$deb"
  done
fi

if [ "$status" -eq 0 ]; then
  say "passed"
else
  say "FAILED (status $status)"
fi
exit "$status"
