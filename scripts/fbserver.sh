#!/usr/bin/env bash
# Starts or stops a private Firebird server on loopback for the tests.
#   fbserver.sh start DIR [TOOL]  configures DIR, starts the server, writes DIR/server.env
#                                 (TOOL: the qelm-engine-root program, default build/qelm-engine-root)
#   fbserver.sh stop DIR    stops the server started in DIR (by its process id)
# The server has its own configuration and security database under DIR, a
# generated SYSDBA password and one ordinary user; the machine's own Firebird
# configuration and security database are never touched.
set -euo pipefail

cmd=${1:?usage: fbserver.sh start|stop DIR [TOOL]}
dir=${2:?usage: fbserver.sh start|stop DIR [TOOL]}
tool=${3:-$(cd "$(dirname "$0")/.." && pwd)/build/qelm-engine-root}
fblib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$fblib" ] || fblib=$(dirname "$(readlink -f /etc/firebird/3.0/firebird.conf)")

stop() {
  [ -f "$dir/server.pid" ] || return 0
  local pid; pid=$(cat "$dir/server.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    # After service-manager use the server sometimes ignores SIGTERM; forced
    # writes keep its files consistent, so a KILL after a grace period is safe.
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/server.pid"
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

start() {
  stop
  rm -rf "$dir"; mkdir -p "$dir/lock" "$dir/tmp" "$dir/db"
  local port; port=$(free_port)
  local syspass userpass
  syspass=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  userpass=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

  # The same configuration root as the program's own (the engine's files
  # beside the system's, with our settings), built by the same code.
  "$tool" "$dir" "RemoteServicePort = $port" "RemoteBindAddress = 127.0.0.1" \
    "SecurityDatabase = $dir/security3.fdb"

  export FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
  local secsql=/usr/share/firebird/3.0/security.sql
  [ -f "$secsql" ] || secsql="$fblib/lib/security.sql"
  isql-fb -q -user SYSDBA <<SQL >"$dir/setup.log" 2>&1
create database '$dir/security3.fdb';
input '$secsql';
create or alter user SYSDBA password '$syspass' using plugin Srp;
commit;
SQL
  isql-fb -q -user SYSDBA "$dir/security3.fdb" <<SQL >>"$dir/setup.log" 2>&1
create or alter user QUSER password '$userpass' using plugin Srp;
commit;
SQL

  /usr/sbin/firebird >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.05
  done
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "fbserver: the server did not start; see $dir/server.log" >&2
    stop; exit 1
  fi
  umask 077
  cat >"$dir/server.env" <<ENV
QELM_TEST_SERVER_HOST=127.0.0.1/$port
QELM_TEST_SERVER_DIR=$dir/db
QELM_TEST_SYSDBA_PASSWORD=$syspass
QELM_TEST_USER=QUSER
QELM_TEST_USER_PASSWORD=$userpass
ENV
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: fbserver.sh start|stop DIR [TOOL]" >&2; exit 2 ;;
esac
