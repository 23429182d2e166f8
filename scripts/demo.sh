#!/usr/bin/env bash
# The main job on the embedded engine: fills a new database with generated
# items, shows what an archive run would do, archives the tasks older than a
# year into a new archive database, shows both files, and runs the archive
# again, which finds nothing new.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
work=${QELM_DEMO_DIR:-$build/demo}
mkdir -p "$work"
rm -f "$work/demo.qelm" "$work/archive.qelm"
# A run from a script never writes the settings; this keeps the demo from
# reading the user's own ones as well.
export QELM_CONFIG_DIR=${QELM_CONFIG_DIR:-$work/config}
qelmarch=$build/qelmarch
step() { printf '\n== %s\n' "$*"; }

step "A sample database"
"$qelmarch" sample "$work/demo.qelm" --items "${QELM_DEMO_ITEMS:-10000}" --seed 1
step "What archiving the tasks older than a year would do (nothing is changed)"
"$qelmarch" archive "$work/demo.qelm" "$work/archive.qelm" --older-than 365 --kinds tasks --dry-run
step "Archiving them into a new archive"
"$qelmarch" archive "$work/demo.qelm" "$work/archive.qelm" --older-than 365 --kinds tasks
step "The working database"
"$qelmarch" info "$work/demo.qelm"
step "The archive"
"$qelmarch" info "$work/archive.qelm"
step "The same run again: nothing new"
"$qelmarch" archive "$work/demo.qelm" "$work/archive.qelm" --older-than 365 --kinds tasks
