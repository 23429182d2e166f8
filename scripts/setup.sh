#!/usr/bin/env bash
# Installs, on Debian 12, every package that building, testing and running
# qelmarch needs. Idempotent: only missing packages are installed, so a
# second run does nothing and needs no network.
set -euo pipefail

packages=(
  # build (rsvg-convert draws the 48 px icon; dpkg-dev's dpkg-shlibdeps
  # computes the package's dependencies)
  g++ cmake ninja-build ccache pkg-config git python3 librsvg2-bin dpkg-dev
  # Firebird: client, embedded engine, headers, isql-fb/gbak, and the
  # server binary the loopback tests start privately
  libfbclient2 firebird3.0-server-core firebird-dev firebird3.0-utils
  firebird3.0-server
  # windows
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  # crypto, compression, mail, text
  libcrypto++-dev libcrypto++-utils zlib1g-dev libgmime-3.0-dev libicu-dev
  libgumbo-dev libhowardhinnant-date-dev tzdata
  # statistics post
  libcurl4-openssl-dev nlohmann-json3-dev ca-certificates
  # tests and benchmarks (openssl makes the certificate of the statistics
  # tests' HTTPS server; groff, man-db, zsh and desktop-file-utils check
  # the man page, the zsh completion and the desktop entry)
  googletest libgtest-dev libgmock-dev libbenchmark-dev openssl groff-base man-db
  zsh desktop-file-utils
  # real mail the MIME tests read: Python's email test messages and those
  # of a Go MIME library
  libpython3.11-testsuite golang-github-jhillyerd-enmime-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo -E "$0" "$@"
  fi
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# The server package's maintainer scripts try to start the system service;
# nothing of ours uses it, so keep it from starting where policy-rc.d allows.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"; chmod +x "$policy"; made_policy=1
fi
trap '[ $made_policy -eq 1 ] && rm -f "$policy"' EXIT
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}"
