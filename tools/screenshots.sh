#!/usr/bin/env bash
# Regenerates the pictures of the README (doc/images/*.png) from the real binaries in a
# real terminal: xterm under a private Xvfb, typed into with xdotool, the window saved
# with ImageMagick and reduced to a small palette (tools/screenshots.py).
#
#   tools/screenshots.sh [BUILD_FOLDER]     (default: build/default; build it first)
#
# Run by hand: it needs an X server of its own and is not part of ./run tests. As root it
# installs the Debian packages it needs; otherwise it prints the apt-get line.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source tools/xsession.sh
x_python tools/screenshots.py "$@"
