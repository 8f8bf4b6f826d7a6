#!/bin/sh
# The package tests' fixture: builds the .deb from the build tree into DIR
# with cpack and unpacks it into DIR/root, as dpkg would lay it out.
#   build_package.sh CPACK BUILD-DIR DIR
set -eu
cpack=$1
build=$2
dir=$3
rm -rf "$dir"
mkdir -p "$dir"
cd "$build"
if ! "$cpack" -G DEB -B "$dir" --config "$build/CPackConfig.cmake" >"$dir/cpack.log" 2>&1; then
  cat "$dir/cpack.log"
  exit 1
fi
set -- "$dir"/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "build_package.sh: not one .deb in $dir" >&2
  exit 1
fi
dpkg-deb -x "$1" "$dir/root"
echo "$1"
