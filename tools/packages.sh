# The Debian packages of the project's scripts; sourced by ./run and the tools.
#
# ensure_packages PACKAGE...: as root, installs the missing ones (without the packages
# they merely recommend); for anyone else, prints the one line to run as root and stops.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    # dpkg's progress goes to stdout and is dropped; every error still shows on stderr.
    # Another apt on the machine may hold the lock for a while: wait for it.
    # Standard input is left to the caller (a program's keys piped into ./run).
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq </dev/null >&2 &&
      DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" \
        </dev/null >/dev/null || { echo "apt-get could not install: ${missing[*]}" >&2; exit 1; }
  else
    echo "Missing Debian packages. As root (su -, or sudo where set up), run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
}
