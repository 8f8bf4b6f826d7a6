#!/bin/sh
# The package tests' fixture. Each ctest run builds the .deb from the build
# tree with cpack and unpacks it, as dpkg would lay it out, in a folder of
# its own, RUNS/run-PID, PID being the ctest that runs the tests (this
# script's parent, and the test programs' too): two runs in one build tree
# never share cpack's staging tree nor each other's package. "clean" removes
# the run's folder again (the fixture's cleanup), and a build first removes
# the folders of runs that no longer live (stopped before their cleanup).
#   build_package.sh build CPACK BUILD-DIR RUNS
#   build_package.sh clean RUNS
set -eu
run=$PPID
case $1 in
clean)
  rm -rf "$2/run-$run"
  exit 0
  ;;
build) ;;
*)
  echo "build_package.sh: build CPACK BUILD-DIR RUNS | clean RUNS" >&2
  exit 2
  ;;
esac
cpack=$2
build=$3
runs=$4
mkdir -p "$runs"
for old in "$runs"/run-*; do
  [ -d "$old" ] || continue
  pid=${old##*/run-}
  [ "$pid" = "$run" ] || [ -d "/proc/$pid" ] || rm -rf "$old"
done
dir=$runs/run-$run
rm -rf "$dir"
mkdir "$dir"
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
