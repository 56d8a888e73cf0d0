#!/usr/bin/env bash
# The end of a program in a terminal with a light background: from the row below its last
# text the terminal shows its own colours again. Checked in light-background xterm and
# konsole under a private Xvfb (tools/lightend.py says how).
#   tools/light-end.sh BUILD_FOLDER [OUT_FOLDER]   (pictures in /tmp/zol-light-end by default)
set -uo pipefail
source "$(dirname "$0")/xsession.sh"
x_python "$(dirname "$0")/lightend.py" "$@"
