# Sourced: a collector of our own for the fleet's results, on loopback only: a
# PostgreSQL with its own data folder and socket, and an rsyslog with its own
# configuration, certificate, work folder and pid file. The system's own
# instances, if any, are never used or touched.
#   fleet_start DIR [--no-relay]   makes DIR and starts both (or PostgreSQL alone);
#                          sets FLEET_* (ports, CA, ...)
#   fleet_relay_stop       stops rsyslog alone (its queue is kept in DIR)
#   fleet_relay_start      starts it again on the same ports
#   fleet_db_stop, fleet_db_start   the same for PostgreSQL
#   fleet_psql ARGS        psql on the fleet database
#   fleet_stop             stops both (DIR stays; the caller removes it)

fleet_root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fleet_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# PostgreSQL refuses to run as root: then it runs as the postgres user.
fleet_as_db_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

fleet_psql() {
  psql -X -q -v ON_ERROR_STOP=1 -h "$FLEET_DIR/socket" -p "$FLEET_PG_PORT" -U fleet -d fleet "$@"
}

# A CA of this collector and the relay's certificate signed by it, for localhost
# and 127.0.0.1; the machines are given the CA (SorvalenScan --ca).
fleet_make_certificate() {
  local dir=$1
  openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj "/CN=Sorvalen fleet CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1 || return 1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/relay.key" -out "$dir/relay.csr" >/dev/null 2>&1 || return 1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$dir/relay.ext"
  openssl x509 -req -in "$dir/relay.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 825 -extfile "$dir/relay.ext" -out "$dir/relay.pem" >/dev/null 2>&1
}

fleet_wait_port() {  # fleet_wait_port PORT: until something listens there (10 s at most)
  local i hex
  hex=$(printf '%04X' "$1")
  for i in $(seq 1 100); do
    grep -q "^ *[0-9]*: [0-9A-F]*:$hex [0-9A-F]*:0000 0A " /proc/net/tcp && return 0
    sleep 0.1
  done
  return 1
}

fleet_start() {
  export FLEET_DIR=$1
  mkdir -p "$FLEET_DIR/socket" "$FLEET_DIR/work"
  chmod 755 "$FLEET_DIR"
  if ! fleet_as_db_user test -x "$FLEET_DIR"; then
    echo "the postgres user cannot reach $FLEET_DIR: a folder above it is closed to others" >&2
    return 1
  fi
  [ "$(id -u)" -eq 0 ] && chown postgres "$FLEET_DIR/socket"
  export FLEET_PG_PORT FLEET_TLS_PORT FLEET_TCP_PORT
  FLEET_PG_PORT=$(fleet_free_port)
  FLEET_TLS_PORT=$(fleet_free_port)
  FLEET_TCP_PORT=$(fleet_free_port)

  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$bin" ] || { echo "PostgreSQL is not installed (scripts/install-deps.sh)" >&2; return 1; }
  FLEET_PG_BIN=$bin
  mkdir -p "$FLEET_DIR/data"
  [ "$(id -u)" -eq 0 ] && chown postgres "$FLEET_DIR/data"
  fleet_as_db_user "$bin/initdb" -D "$FLEET_DIR/data" -U fleet --auth=trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$FLEET_DIR/initdb.log" 2>&1 || { cat "$FLEET_DIR/initdb.log" >&2; return 1; }
  fleet_db_start || return 1
  createdb -h "$FLEET_DIR/socket" -p "$FLEET_PG_PORT" -U fleet fleet || return 1
  fleet_psql -f "$fleet_root/schema.sql" || return 1
  [ "${2:-}" = --no-relay ] && return 0

  fleet_make_certificate "$FLEET_DIR" || { echo "openssl could not make the certificate" >&2; return 1; }
  export FLEET_WORK=$FLEET_DIR/work FLEET_ADDRESS=127.0.0.1
  export FLEET_CA=$FLEET_DIR/ca.pem FLEET_CERT=$FLEET_DIR/relay.pem FLEET_KEY=$FLEET_DIR/relay.key
  export FLEET_DB_HOST=$FLEET_DIR/socket FLEET_DB_PORT=$FLEET_PG_PORT
  # The configuration with this collector's settings filled in.
  python3 - "$fleet_root/rsyslog.conf" "$FLEET_DIR/rsyslog.conf" <<'PY' || return 1
import os, re, sys
text = open(sys.argv[1]).read()
open(sys.argv[2], "w").write(re.sub(r"@(FLEET_\w+)@", lambda m: os.environ[m.group(1)], text))
PY
  fleet_relay_start
}

fleet_db_start() {
  fleet_as_db_user "$FLEET_PG_BIN/pg_ctl" -D "$FLEET_DIR/data" -l "$FLEET_DIR/data/postgres.log" -w -s \
    -o "-k $FLEET_DIR/socket -p $FLEET_PG_PORT -c listen_addresses=127.0.0.1" start || {
    cat "$FLEET_DIR/data/postgres.log" >&2; return 1; }
}

fleet_db_stop() {
  fleet_as_db_user "$FLEET_PG_BIN/pg_ctl" -D "$FLEET_DIR/data" -m fast -w -s stop 2>/dev/null || true
}

fleet_relay_start() {
  /usr/sbin/rsyslogd -n -f "$FLEET_DIR/rsyslog.conf" -i "$FLEET_DIR/rsyslogd.pid" \
    >>"$FLEET_WORK/rsyslogd.out" 2>&1 &
  FLEET_RELAY_PID=$!
  if ! fleet_wait_port "$FLEET_TLS_PORT" || ! fleet_wait_port "$FLEET_TCP_PORT"; then
    echo "rsyslog did not start:" >&2
    cat "$FLEET_WORK/rsyslogd.out" "$FLEET_WORK/rsyslog.log" 2>/dev/null >&2
    return 1
  fi
}

fleet_relay_stop() {
  [ -n "${FLEET_RELAY_PID:-}" ] || return 0
  # Stopped in order, rsyslog keeps the lines still in its queue in FLEET_WORK.
  kill "$FLEET_RELAY_PID" 2>/dev/null || true
  wait "$FLEET_RELAY_PID" 2>/dev/null || true
  FLEET_RELAY_PID=
}

fleet_stop() {
  fleet_relay_stop
  if [ -n "${FLEET_PG_BIN:-}" ] && [ -d "${FLEET_DIR:-}/data" ]; then fleet_db_stop; fi
}

# Waits until the database holds COUNT lines (and rejects, when given) or SECONDS pass.
fleet_wait_rows() {  # fleet_wait_rows COUNT [REJECTS] [SECONDS]
  local want=$1 rejects=${2:-} seconds=${3:-30} i have
  for i in $(seq 1 $((seconds * 10))); do
    have=$(fleet_psql -tA -c "SELECT (SELECT count(*) FROM lines) || ' ' || (SELECT count(*) FROM rejects)")
    [ "${have% *}" -ge "$want" ] && { [ -z "$rejects" ] || [ "${have#* }" -ge "$rejects" ]; } && return 0
    sleep 0.1
  done
  echo "waited $seconds s for $want lines${rejects:+ and $rejects rejects}; have (lines rejects): $have" >&2
  return 1
}
