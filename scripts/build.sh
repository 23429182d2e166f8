#!/usr/bin/env bash
# Installs what is missing, configures and builds. The build folder is
# ./build unless QELM_BUILD_DIR says otherwise. With --program only the
# program is built (with the files an install needs), not the tests,
# benchmarks and tools; other arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
targets=()
if [ "${1:-}" = "--program" ]; then
  targets=(--target qelmarch)
  shift
fi
"$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake "$build" "$@" >/dev/null
fi
cmake --build "$build" "${targets[@]}"
