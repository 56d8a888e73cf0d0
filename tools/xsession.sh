# The way into the tools that run our programs in terminal emulators (tools/terminals.sh,
# tools/light-end.sh, tools/screenshots.sh; the work is done in Python, tools/xsession.py
# and beside it): every Debian package they need, in this one list, then the tool.
#
# Use:   source tools/xsession.sh; x_python tools/TOOL.py ARGUMENT...
X_PACKAGES=(xvfb xterm sakura rxvt-unicode mlterm xdotool imagemagick x11-utils x11-apps tmux
  fonts-dejavu-core bsdutils kitty konsole alacritty zutty foot sway wtype grim
  libgl1-mesa-dri  # llvmpipe: the OpenGL of kitty, alacritty and zutty without a GPU
  python3 python3-pil python3-numpy python3-pyte)

# Installs what is missing when run as root (otherwise prints the apt-get line and stops),
# then runs the tool in Debian's Python, which has the packages above.
x_python() {
  source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
  ensure_packages "${X_PACKAGES[@]}"
  exec /usr/bin/python3 "$@"
}
