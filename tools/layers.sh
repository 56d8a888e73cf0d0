#!/usr/bin/env bash
# The layers of the house, checked from the sources (the build also refuses an upward
# include, since each target sees only the headers of its own layer and those below):
#   core        console/core/                      includes only core
#   platform    console/platform/ (pure)           core and platform; no system header
#   posix       console/platform/posix/, platform.hpp and platform.cpp
#                                                  core, platform and posix
#   fake        console/platform/fake/             core, platform, posix and fake
#   statements  console/*.hpp the programs use     core and statements
#   internals   the statements' own headers (internal_headers in console/CMakeLists.txt)
#               and console/*.cpp                  every layer above but fake and testing
#   testing     console/testing/                   the whole library
#   a program   its folder (ZOL_PROGRAM_LIST in CMakeLists.txt)
#                                                  core, statements and its own headers
#   the top     tests/, bench/, fuzz/, tools/      anything
# Every #include "..." of those folders is checked. Given the build folder, it also reads
# the undefined symbols of the core and the pure platform libraries: neither may call the
# system (only the C library's memory and string functions, the math, and zlib).
# Prints each fault and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}

# The lists kept in the build files, read from there.
read -ra programs < <(sed -n 's/^set(ZOL_PROGRAM_LIST \(.*\))$/\1/p' CMakeLists.txt)
read -ra internals < <(sed -n 's/^set(internal_headers \(.*\))$/\1/p' console/CMakeLists.txt)
[ ${#programs[@]} -gt 0 ] || { echo "no ZOL_PROGRAM_LIST in CMakeLists.txt" >&2; exit 1; }
[ ${#internals[@]} -gt 0 ] || { echo "no internal_headers in console/CMakeLists.txt" >&2; exit 1; }
status=0
fault() {
  echo "$*" >&2
  status=1
}

for program in "${programs[@]}"; do
  [ -f "$program/CMakeLists.txt" ] || fault "$program is in ZOL_PROGRAM_LIST but has no CMakeLists.txt"
done
for folder in */; do
  folder=${folder%/}
  if [ -f "$folder/main.cpp" ] && [[ " ${programs[*]} " != *" $folder "* ]]; then
    fault "$folder has a main.cpp but is not in ZOL_PROGRAM_LIST"
  fi
done

# The layer of a file of the tree.
layerOf() {
  local path=$1 name
  case $path in
    console/core/*) echo core ;;
    console/platform/fake/*) echo fake ;;
    console/platform/posix/* | console/platform/platform.hpp | console/platform/platform.cpp) echo posix ;;
    console/platform/*) echo platform ;;
    console/testing/*) echo testing ;;
    console/*.cpp) echo internals ;;
    console/*.hpp)
      name=$(basename "$path" .hpp)
      if [[ " ${internals[*]} " == *" $name "* ]]; then echo internals; else echo statements; fi
      ;;
    tests/* | bench/* | fuzz/* | tools/*) echo top ;;
    *)
      for program in "${programs[@]}"; do
        if [[ $path == "$program/"* ]]; then
          echo "program:$program"
          return
        fi
      done
      echo unknown
      ;;
  esac
}

# The layers a layer may include.
allowed() {
  case $1 in
    core) echo "core" ;;
    platform) echo "core platform" ;;
    posix) echo "core platform posix" ;;
    fake) echo "core platform posix fake" ;;
    statements) echo "core statements" ;;
    internals) echo "core platform posix statements internals" ;;
    testing) echo "core platform posix fake statements internals testing" ;;
    program:*) echo "core statements $1" ;;
    top) echo "*" ;;
  esac
}

while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${line#*:}")
  from=$(layerOf "$file")
  # An include of the file's own folder, by a name without a folder (fuzz_input.hpp).
  [[ $target == */* ]] || continue
  to=$(layerOf "$target")
  may=$(allowed "$from")
  if [ "$may" != "*" ] && [[ " $may " != *" $to "* ]]; then
    fault "$file ($from) includes $target ($to), which its layer may not see"
  fi
done < <(grep -rHE '^#include "' console "${programs[@]}" tests bench fuzz tools \
           --include='*.[ch]pp' --include='*.[ch]')

# The pure layers include no system header and read no environment.
while IFS= read -r line; do
  fault "${line%%:*} is pure and includes a system interface: ${line#*:}"
done < <(grep -rHE '^#include <(unistd|fcntl|poll|signal|termios|dlfcn|pthread|sys/|cups/|csignal|cstdio|stdio)' \
           console/core console/platform --include='*.[ch]pp' |
           grep -vE '^console/platform/(posix/|fake/|platform\.)' || true)
while IFS= read -r line; do
  fault "${line%%:*} is pure and reads the environment: ${line#*:}"
done < <(grep -rHE '\bgetenv\b' console/core console/platform --include='*.[ch]pp' |
           grep -vE '^console/platform/(posix/|fake/|platform\.)' || true)

# With the build folder: what the pure libraries call that they do not define.
if [ -n "$build" ]; then
  for library in console/libconsole_core.a console/libconsole_platform.a; do
    if [ ! -f "$build/$library" ]; then
      fault "$build/$library is missing"
      continue
    fi
    while IFS= read -r symbol; do
      fault "$library is pure and calls $symbol"
    done < <(nm -u -P "$build/$library" | awk 'NF >= 2 { print $1 }' | sort -u |
               grep -vE '^(_Z|__|_Unwind_|mem|str|deflate|inflate|abort$|nearbyint|lrint|l?round|floor|ceil|fabs|frexp|ldexp|fmod|pow|log|exp|sqrt)' || true)
  done
fi
exit "$status"
