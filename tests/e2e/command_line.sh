#!/usr/bin/env bash
# The real binaries' command line: --help (or -h) and --version answer on standard output,
# exit 0 and leave the terminal as it was; any other argument is ignored. Run from a build
# of the source tree, the help names the manual page there.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults/common.sh"
e2e_init "$1" command_line
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$E2E_BUILD/CMakeCache.txt")
[ -n "$version" ] || e2e_fail "no project version in the build's cache"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$E2E_BUILD/CMakeCache.txt")

names=(fiscora linovare kartos calibro qod)
for name in "${names[@]}"; do
  binary=$(e2e_binary "$name/$name")
  help=$("$binary" --help 2>"$E2E_DIR/stderr") || e2e_fail "$name --help: exit status $?"
  [ "$(head -n 1 <<<"$help")" = "Usage: $name [--help | --version]" ] || e2e_fail "$name --help: $help"
  page=$source_dir/doc/man/$name.1
  grep -qxF "Manual: man $page" <<<"$help" || e2e_fail "$name --help names no manual page: $help"
  [ -f "$page" ] || e2e_fail "$name --help names $page, which is missing"
  e2e_expect_eq "$("$binary" -h)" "$help" "$name -h"
  [ ! -s "$E2E_DIR/stderr" ] || e2e_fail "$name --help wrote to stderr: $(cat "$E2E_DIR/stderr")"
  e2e_expect_eq "$("$binary" ignored --version --help)" "$name (ZOL console suite) $version" "$name --version"
done

# Other arguments change nothing: QOD's redirected run is the same with them.
qod=$(e2e_binary qod/qod)
e2e_expect_eq "$(printf '\n' | "$qod" -x file -- --help)" "$(printf '\n' | "$qod")" "qod with ignored arguments"

# In a terminal: the answers are plain lines at the shell, and no mode of the terminal changed.
script=$E2E_DIR/answers.sh
for name in "${names[@]}"; do printf '%q --version\n' "$E2E_BUILD/$name/$name"; done >"$script"
printf '%q --help\n' "$qod" >>"$script"
faults_start bash "$script"
e2e_expect_eq "$(e2e_wait_end)" "0" "exit status of the answers"
for i in "${!names[@]}"; do
  e2e_expect_eq "$(e2e_row $((i + 1)))" "${names[$i]} (ZOL console suite) $version" "row $((i + 1))"
done
e2e_expect_eq "$(e2e_row 6)" "Usage: qod [--help | --version]" "row 6"
faults_check_terminal "after --version and --help"
echo "command_line: ok"
