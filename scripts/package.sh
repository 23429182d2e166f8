#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB in the build folder) and checks
# it: its file list against tests/package/installed_files.txt, its
# dependencies (computed from the libraries the program links), and, with
# --install (as root), that it installs, runs from any folder and removes
# cleanly. The package is left in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELM_BUILD_DIR:-$root/build}
install=0
[ "${1:-}" = "--install" ] && install=1
"$root/scripts/build.sh" --program
cd "$build"
rm -f qelmarch_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then
  cat cpack.log >&2
  exit 1
fi
deb=$(ls "$build"/qelmarch_*.deb)
python3 "$root/tests/package/check_deb.py" "$deb" "$root"
[ $install -eq 1 ] || exit 0

echo "package: installing $(basename "$deb")"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
work=$(mktemp -d)
trap 'apt-get remove -y -qq qelmarch >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cd "$work"
export QELM_CONFIG_DIR="$work/config"
unset QELM_LANGUAGE_DIR QELM_HELP_DIR
[ "$(command -v qelmarch)" = /usr/bin/qelmarch ]
qelmarch --version
qelmarch sample work.qelm --items 60 --quiet >/dev/null
qelmarch archive work.qelm archive.qelm --older-than 365 --dry-run --yes --quiet --json >dry-run.json
grep -q '"dryRun": true' dry-run.json
[ ! -e archive.qelm ]
qelmarch dupes work.qelm --kinds tasks,contacts --quiet >dupes.txt
qelmarch info work.qelm --quiet >/dev/null
man -w qelmarch >/dev/null
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no /usr/lib/systemd/user/qelmarch-archive.service \
    /usr/lib/systemd/user/qelmarch-archive.timer
fi
apt-get remove -y -qq qelmarch >/dev/null
trap 'rm -rf "$work"' EXIT
if [ -e /usr/bin/qelmarch ] || dpkg-query -W -f='${Status}' qelmarch 2>/dev/null | grep -q 'install ok installed'; then
  echo "package: qelmarch is still installed after apt-get remove" >&2
  exit 1
fi
echo "package: installed, ran from $work, removed"
