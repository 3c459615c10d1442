#!/bin/bash
# Starts or stops a private Firebird 3 server on 127.0.0.1 for tests (the multi-user path).
#
#   tools/fbserver.sh start <dir> <port>   root folder, configuration, security database, server
#   tools/fbserver.sh stop  <dir> <port>
#
# Everything lives under <dir>: its own firebird.conf, a copy of the security database, copies
# of the character-set library, its own lock folder. The system's Firebird service is neither
# needed nor touched. The SYSDBA password is taken from $VT_FBSERVER_PASSWORD or made up at
# random, and is written to <dir>/sysdba.password (mode 0600) for the tests; it never appears
# on a command line.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
port=${3:-}
if [[ -z "$cmd" || -z "$dir" || -z "$port" ]]; then
    echo "usage: $0 start|stop <dir> <port>" >&2
    exit 2
fi

FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SECURITY=/var/lib/firebird/3.0/system/security3.fdb
FBGUARD=/usr/sbin/fbguard
pidfile="$dir/fbguard.pid"

port_open() {
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

start() {
    for f in "$FBGUARD" "$FB_SECURITY" "$FB_LIB/intl/libfbintl.so"; do
        [[ -e "$f" ]] || { echo "fbserver: $f not found (package firebird3.0-server)" >&2; exit 1; }
    done
    if [[ -f "$pidfile" ]] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "fbserver: already running in $dir" >&2
        exit 1
    fi
    if port_open; then
        echo "fbserver: port $port is already taken" >&2
        exit 1
    fi
    mkdir -p "$dir/intl" "$dir/lock"
    dir=$(cd "$dir" && pwd)
    pidfile="$dir/fbguard.pid"
    # Copies, not links: the server resolves them against its own root.
    cp "$FB_LIB/intl/libfbintl.so" "$FB_LIB/intl/fbintl.conf" "$dir/intl/"
    cp "$FB_LIB/firebird.msg" "$dir/" 2>/dev/null || true
    cp "$FB_LIB/plugins.conf" "$dir/" 2>/dev/null || true
    cp "$FB_SECURITY" "$dir/security3.fdb"
    chmod 0600 "$dir/security3.fdb"
    # Small requests answered at once: Nagle's algorithm stays off on the server's side (its
    # default, written out so that no other configuration turns it on), and the wire is not
    # compressed (nor needs to be, on the loopback).
    cat > "$dir/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $dir/security3.fdb
UdfAccess = None
TcpNoNagle = 1
CONF

    local password=${VT_FBSERVER_PASSWORD:-}
    if [[ -z "$password" ]]; then
        password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 16)
    fi
    (umask 077; printf '%s\n' "$password" > "$dir/sysdba.password")

    # The SYSDBA of the private security database, set embedded with the private root.
    local quoted=${password//\'/\'\'}
    FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" isql-fb -q -user SYSDBA "$dir/security3.fdb" >/dev/null <<SQL
CREATE OR ALTER USER SYSDBA PASSWORD '$quoted' USING PLUGIN Srp;
COMMIT;
SQL

    # fbguard restarts the server on USR1 and would stop with the shell that started it:
    # ignore the signal here and leave it running alone.
    (
        trap '' USR1
        export FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock"
        setsid "$FBGUARD" -onetime -pidfile "$dir/server.pid" </dev/null >>"$dir/fbguard.log" 2>&1 &
        echo $! > "$pidfile"
    )
    for _ in $(seq 1 100); do
        if port_open; then
            echo "fbserver: listening on 127.0.0.1/$port"
            return 0
        fi
        sleep 0.1
    done
    echo "fbserver: the server did not start (see $dir/fbguard.log and $dir/firebird.log)" >&2
    stop || true
    exit 1
}

stop() {
    [[ -f "$pidfile" ]] || return 0
    local pid
    pid=$(cat "$pidfile")
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid"
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -f "$pidfile" "$dir/server.pid"
}

case "$cmd" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop <dir> <port>" >&2; exit 2 ;;
esac
