#!/usr/bin/env bash
# The whole test run: set-up, build, then every test under CTest (which
# starts and stops its own loopback Firebird server).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
