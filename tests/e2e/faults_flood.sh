#!/usr/bin/env bash
# 100,000 random bytes typed into each program from its first prompt on: the program
# neither crashes nor hangs. It either ends normally (exit status 0) or still answers,
# and ends on a key. Ctrl+C is left out, so a break does not cut the flood short, and
# so are Ctrl+\ and Ctrl+Z: bytes still arriving after the program has given the
# terminal back would be the signal keys of the terminal again.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults/common.sh"
e2e_init "$1" faults_flood

programs=(
  "qod|Press <ENTER> to continue...?"
  "fiscora|Press <ENTER> to continue...?"
  "kartos|Press <ENTER> to continue...?"
  "calibro|Press <Enter> to continue...?"
  "linovare|Press ENTER to continue...?"
)

# Fresh random bytes each run, as hex words for send-keys -H, 4000 to a line; a failing
# flood is kept in the build folder.
flood="$E2E_DIR/flood.hex"
{ od -An -v -tx1 -N 110000 /dev/urandom | tr -s ' ' '\n' | grep -vx -e '03' -e '1a' -e '1c' -e '' | head -n 100000 |
    paste -d ' ' $(printf -- '- %.0s' $(seq 4000)) >"$flood"; } || true
[ "$(wc -w <"$flood")" -eq 100000 ] || e2e_fail "the flood was not made"
keep_flood() { cp "$flood" "$E2E_BUILD/faults_flood.failed.hex" 2>/dev/null || true; }

for entry in "${programs[@]}"; do
  name=${entry%%|*} prompt=${entry#*|}
  [ -x "$E2E_BUILD/$name/$name" ] || { echo "faults_flood: $name not built, skipped"; continue; }
  faults_start "$E2E_BUILD/$name/$name"
  e2e_wait_for "$prompt"
  while read -r line; do
    [ -s "$E2E_DIR/status" ] && break  # the program has ended; the rest would go to the shell
    # shellcheck disable=SC2086
    tmux -L "$E2E_SOCKET" send-keys -t e2e -H $line 2>/dev/null || break  # the pane may have ended
  done <"$flood"
  # Still running: a break at a prompt, q on the pixel screen, any key at a report.
  for _ in 1 2 3; do
    [ -s "$E2E_DIR/stty" ] && break
    tmux -L "$E2E_SOCKET" send-keys -t e2e C-c q Enter 2>/dev/null || true
    sleep 1
  done
  status=$(e2e_wait_end)
  [ "$status" = 0 ] || keep_flood
  e2e_expect_eq "$status" 0 "$name after the flood: exit status (no crash, no hang)"
  for flag in icanon echo isig; do
    e2e_stty_has "$flag" || e2e_fail "$name after the flood: $flag is off: $(e2e_stty)"
  done
done

echo "faults_flood: ok"
