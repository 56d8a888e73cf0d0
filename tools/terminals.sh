#!/usr/bin/env bash
# The terminal check: every program in every emulator we support, typed into as a person
# would, its screens read back from pictures of the window (tools/terminals.py says what
# it checks; the list of known failures is there too).
#
#   tools/terminals.sh [BUILD_FOLDER [OUTPUT_FOLDER]]
#       (default: build/default and /tmp/zol-terminals; build first)
#   TERMINALS="xterm foot" PROGRAMS="qod linovare-large" tools/terminals.sh   (a subset)
#   TERMINALS_STRICT=1 tools/terminals.sh    (the known failures count as failures)
#   TERMINALS_JOBS=N, X_TIMEOUT=SECONDS, X_KEEP=1   (see tools/terminals.py, tools/xsession.py)
#
# As root it installs the Debian packages it needs; otherwise it prints the apt-get line.
# It exits 1 when a check fails that is not on the list of known failures, or when one
# on that list works now (then take it off the list).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source tools/xsession.sh
x_python tools/terminals.py "$@"
