#!/bin/sh
# Builds the Debian package from an already built tree, once per test run, for the install test.
# Usage: build_package.sh CPACK CPACK_CONFIG OUTPUT_FOLDER
# Exits 77 (skipped) where the install test could not use the package anyway.
set -eu

cpack=$1
config=$2
output=$3

if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing the package needs root"
  exit 77
fi
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (dpkg-dev gives dpkg-shlibdeps)"
    exit 77
  fi
done

rm -f "$output"/corvane_*.deb
"$cpack" -G DEB --config "$config" -B "$output"
ls "$output"/corvane_*.deb
