#!/usr/bin/env bash
# The include direction of the layers: every #include "..." of the library, the programs,
# the tests, benchmarks and fuzz targets points down or sideways, never up.
#   console/core/       includes only console/core/
#   console/platform/   includes console/core/ and console/platform/
#   console/*           the statements: anything below, never console/testing/ or a program
#   programs            the statements and below, never console/testing/
# Prints each upward include and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
programs='fiscora|linovare|kartos|calibro|qod'
read -ra program_dirs <<<"${programs//|/ }"
status=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${line#*:}")
  allowed='.*'
  [[ ! $file =~ ^($programs)/ ]] || allowed="^(console/(core/|platform/|[a-z_]+\\.hpp$)|($programs)/)"
  case $file in
    console/core/*) allowed='^console/core/' ;;
    console/platform/*) allowed='^console/(core|platform)/' ;;
    console/testing/*) allowed="^console/" ;;
    console/*) allowed='^console/(core/|platform/|[a-z_]+\.hpp$)' ;;
  esac
  if ! grep -Eq "$allowed" <<<"$target"; then
    echo "$file includes $target, above its layer" >&2
    status=1
  fi
done < <(grep -rHE '^#include "' console "${program_dirs[@]}" --include='*.[ch]pp')
exit "$status"
