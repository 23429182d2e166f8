#!/usr/bin/env bash
# The main job on the embedded engine: fills a new database with generated
# items of every kind built so far and shows what it holds; then lists the
# duplicates the sample planted and moves them to the trash, and shows the
# counts again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
work=${QELM_DEMO_DIR:-$build/demo}
mkdir -p "$work"
rm -f "$work/demo.qelm"
"$build/qelmarch" sample "$work/demo.qelm" --items "${QELM_DEMO_ITEMS:-10000}" --seed 1
"$build/qelmarch" info "$work/demo.qelm"
echo
echo "== Duplicates (nothing is changed yet):"
"$build/qelmarch" dupes "$work/demo.qelm" --kinds tasks,todos,notes,contacts,passwords,trash,mail >"$work/dupes.txt"
head -n 25 "$work/dupes.txt"
[ "$(wc -l <"$work/dupes.txt")" -le 25 ] || echo "... (all of them in $work/dupes.txt)"
echo
echo "== Removing them (to the trash; the oldest item of each group stays):"
"$build/qelmarch" dupes "$work/demo.qelm" --kinds tasks,todos,notes,contacts,passwords,trash,mail --delete >"$work/dupes-deleted.txt"
grep -v '^  ' "$work/dupes-deleted.txt"
echo
"$build/qelmarch" info "$work/demo.qelm"
