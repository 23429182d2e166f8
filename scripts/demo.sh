#!/usr/bin/env bash
# The main job on the embedded engine: fills a new database with generated
# items of every kind built so far and shows what it holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
work=${QELM_DEMO_DIR:-$build/demo}
mkdir -p "$work"
rm -f "$work/demo.qelm"
"$build/qelmarch" sample "$work/demo.qelm" --items "${QELM_DEMO_ITEMS:-10000}" --seed 1
"$build/qelmarch" info "$work/demo.qelm"
