#!/usr/bin/env bash
# The Debian package passes Debian's own checks (lintian), names the libraries it needs,
# installs into an empty root, runs from there, and removes cleanly.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null 2>&1) || fail "cpack"
deb=$(ls "$work"/pkg/*.deb)
# lintian warns on stderr that it runs as root; its findings go to stdout.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>/dev/null ||
  fail "lintian: $(cat "$work/lintian.txt")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 zlib1g; do  # the C++ runtime is linked in
  [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null 2>&1 ||
  fail "dpkg -i"
for p in fiscora linovare kartos calibro qod; do
  [ -x "$root/usr/bin/$p" ] || fail "no $p in bin"
  [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
gzip -dc "$root/usr/share/man/man1/qod.1.gz" | grep -q '^\.TH QOD 1' || fail "qod manual page"
gzip -dc "$root/usr/share/man/man7/zol.7.gz" | grep -q '^\.TH ZOL 7' || fail "no manual page for the suite"
doc=$root/usr/share/doc/zol-console-suite
[ -s "$doc/copyright" ] || fail "no copyright file"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^zol-console-suite ($(dpkg-deb -f "$deb" Version))" ||
  fail "the changelog's latest entry is not this version"
before=$(date +%m-%d-%Y)
out=$(printf '\n' | "$root/usr/bin/qod")
after=$(date +%m-%d-%Y)
day=$(printf '%s\n' "$out" | sed -n 3p)
[ "$day" = "$before" ] || [ "$day" = "$after" ] || fail "qod from the package: $out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "Press <ENTER> to continue...?" ] || fail "qod prompt"
# Installed, the help names the page as man finds it.
"$root/usr/bin/qod" --help | grep -qx "Manual: man qod" || fail "qod --help from the package"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -r zol-console-suite >/dev/null 2>&1 ||
  fail "dpkg -r"
left=$( { find "$root/usr" -type f 2>/dev/null || true; } | wc -l)
[ "$left" -eq 0 ] || fail "files left after removal: $left"
echo "package: ok"
