#!/usr/bin/env bash
# The main job on the embedded engine: creates a database and shows what it holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
work=${QELM_DEMO_DIR:-$build/demo}
mkdir -p "$work"
rm -f "$work/demo.qelm"
"$build/qelmarch" create "$work/demo.qelm"
"$build/qelmarch" info "$work/demo.qelm"
