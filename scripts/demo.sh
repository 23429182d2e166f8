#!/usr/bin/env bash
# The main job on the embedded engine: fills a new database with generated
# items of every kind, shows what an archive run would do, archives the items
# of every kind older than a year into a new archive database (--yes confirms
# archiving mail out of the folders the sample's IMAP account keeps in step
# with its server), shows both files, runs the archive again (which finds
# nothing new), then lists the duplicates the sample planted, moves them to
# the trash and shows the counts again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
# The program alone: the tests and benchmarks are built by scripts/test.sh.
"$root/scripts/build.sh" --program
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
step "What archiving the items of every kind older than a year would do (nothing is changed)"
"$qelmarch" archive "$work/demo.qelm" "$work/archive.qelm" --older-than 365 --kinds tasks,todos,notes,contacts,mail --dry-run
step "Archiving them into a new archive"
"$qelmarch" archive "$work/demo.qelm" "$work/archive.qelm" --older-than 365 --kinds tasks,todos,notes,contacts,mail --yes
step "The working database"
"$qelmarch" info "$work/demo.qelm"
step "The archive"
"$qelmarch" info "$work/archive.qelm"
step "The same run again: nothing new"
"$qelmarch" archive "$work/demo.qelm" "$work/archive.qelm" --older-than 365 --kinds tasks,todos,notes,contacts,mail --yes
step "Duplicates (nothing is changed yet)"
"$qelmarch" dupes "$work/demo.qelm" --kinds tasks,todos,notes,contacts,passwords,trash,mail >"$work/dupes.txt"
head -n 25 "$work/dupes.txt"
[ "$(wc -l <"$work/dupes.txt")" -le 25 ] || echo "... (all of them in $work/dupes.txt)"
step "Removing them (to the trash; the oldest item of each group stays)"
"$qelmarch" dupes "$work/demo.qelm" --kinds tasks,todos,notes,contacts,passwords,trash,mail --delete >"$work/dupes-deleted.txt"
grep -v '^  ' "$work/dupes-deleted.txt"
step "The working database afterwards"
"$qelmarch" info "$work/demo.qelm"
