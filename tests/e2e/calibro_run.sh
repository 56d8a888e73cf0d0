#!/bin/bash
# CALIBRO for real: a run in tmux that writes "ondl.dat" over a longer old one, and, at
# the same time, a run as an unprivileged user against a file that user may not write.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$1" calibro
calibro=$(e2e_binary calibro/calibro)

# The unprivileged run needs root to switch users; the binary is copied to a folder
# that user can read, since the build may sit under a private home.
denied=""
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  denied=$(mktemp -d "${TMPDIR:-/tmp}/e2e-calibro-denied.XXXXXX")
  trap 'rm -rf "$denied"; e2e_cleanup' EXIT
  chmod 755 "$denied"
  cp "$calibro" "$denied/calibro"
  printf 'old\r\n' >"$denied/ondl.dat"
  chmod 644 "$denied/ondl.dat"
  (
    cd "$denied" &&
      printf '\na\nb\n' | setpriv --reuid="$(e2e_nobody u)" --regid="$(e2e_nobody g)" --clear-groups ./calibro \
        >"$denied/out" 2>&1
    echo $? >"$denied/status"
  ) &
  denied_pid=$!
fi

printf 'an old record that is longer than the new one\r\n' >"$E2E_DIR/ondl.dat"
e2e_start "$calibro"
e2e_wait_row 3 "Press <Enter> to continue...?"
e2e_keys Enter
e2e_wait_row 1 "TEXT1?" $((E2E_TIMEOUT + 10))  # after ten seconds of measuring
e2e_expect_eq "$(e2e_row 2)" "" "the screen during the measurement"
e2e_type "PC"
e2e_keys Enter
e2e_wait_row 2 "TEXT2?"
e2e_type "1"
e2e_keys Enter
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status"

file="$E2E_DIR/ondl.dat"
count=$(LC_ALL=C sed -n '1s/^"PC","1",\([0-9][0-9.E+]*\)\r$/\1/p' "$file")
[ -n "$count" ] || e2e_fail "ondl.dat is not one record: $(od -c "$file")"
printf '"PC","1",%s\r\n' "$count" | cmp -s - "$file" || e2e_fail "ondl.dat bytes: $(od -c "$file")"
case "$count" in
  [1-9]E+07 | [1-9].*E+07) ;;  # ten million passes or more
  *[!0-9]*) e2e_fail "pass count $count is not a number" ;;
  *) [ "$count" -ge 1000 ] || e2e_fail "implausible pass count $count" ;;
esac

if [ -n "$denied" ]; then
  wait "$denied_pid"
  e2e_expect_eq "$(cat "$denied/status")" 0 "exit status of the denied run"
  grep -qF "Path/File access error in module CALIBRO" "$denied/out" ||
    e2e_fail "no access error in the denied run: $(cat "$denied/out")"
  printf 'old\r\n' | cmp -s - "$denied/ondl.dat" || e2e_fail "the read-only file changed"
fi
echo "ok: pass count $count"
