#!/usr/bin/env bash
# The Linux console check: the programs on the kernel's own console in a virtual machine,
# in VGA text mode and on the framebuffer console, every screen read back from the
# console's cells and held against what the program meant (tools/linuxconsole.py says how).
#
#   tools/linux-console.sh [BUILD_FOLDER [OUTPUT_FOLDER]]
#       (default: build/default and /tmp/zol-linux-console; build first)
#   CONSOLE_MODES=fb CONSOLE_CASES="qod small" tools/linux-console.sh   (a subset)
#
# Needs root: it installs the Debian packages it needs and keeps Debian's kernel package
# in /var/cache/zol-linux-console (ZOL_CONSOLE_CACHE), as the fresh-machine check keeps
# its root. Exits 1 when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
if [ "$(id -u)" -ne 0 ]; then
  echo "linux-console: needs root, to install its packages and cache Debian's kernel package" >&2
  exit 1
fi
ensure_packages qemu-system-x86 busybox-static cpio faketime python3
build=${1:-build/default}
if [ ! -x "$build/tools/console_screens" ]; then
  echo "linux-console: '$build' has no tools/console_screens: build first" >&2
  exit 1
fi
exec /usr/bin/python3 tools/linuxconsole.py "$build" "${2:-/tmp/zol-linux-console}"
