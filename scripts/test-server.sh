#!/usr/bin/env bash
# Local Apache Derby network servers for the live tests.
#
#   scripts/test-server.sh start [ENV_FILE]   start the servers, write their facts to ENV_FILE
#   scripts/test-server.sh stop  [ENV_FILE]   shut them down and remove their files
#   scripts/test-server.sh env   [ENV_FILE]   print ENV_FILE (source it to run live tests by hand)
#
# ENV_FILE defaults to $TAVLOR_TEST_ENV_FILE, else build/test-server.env in the source tree.
# Several sets of servers can run at once, each with its own ENV_FILE.
#
# Four servers start in parallel, each with its own derby.system.home under one temporary folder and
# built-in user authentication on (users tavlor and tavlor2):
#   plain     plain TCP, database tavlordb                         TAVLOR_TEST_PORT
#   ssl-basic TLS (-ssl basic), database tavlordb                  TAVLOR_TEST_SSL_BASIC_PORT
#   ssl-peer  TLS (-ssl peerAuthentication), database tavlordb;    TAVLOR_TEST_SSL_PEER_PORT
#             the truststore holds the client certificate only
#   nodb      plain TCP, no database                               TAVLOR_TEST_NODB_PORT
# The certificate folder (TAVLOR_TEST_CERT_DIR) holds PEM files for clients:
#   server-cert.pem   the servers' self-signed certificate, usable as CA file (SAN: localhost, 127.0.0.1)
#   client-cert.pem, client-key.pem                       accepted by ssl-peer
#   client-key-encrypted.pem                              the same key under a passphrase
#   untrusted-cert.pem, untrusted-key.pem                 a client certificate ssl-peer refuses
# The Java procedures of scripts/test-procedures (class TavlorProcs) are compiled at start into the folder
# procs and are on every server's class path.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
env_file="${2:-${TAVLOR_TEST_ENV_FILE:-$src/build/test-server.env}}"

java_dir=/usr/share/java
classpath="$java_dir/derby.jar:$java_dir/derbynet.jar:$java_dir/derbytools.jar:$java_dir/derbyclient.jar"
servers=(plain ssl-basic ssl-peer nodb)
store_pw=tavlor-store
key_passphrase=tavlor-key

log() { echo "test-server: $*" >&2; }

# Prints N distinct free loopback ports.
free_ports() {
  python3 - "$1" <<'EOF'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
EOF
}

ssl_mode() {
  case "$1" in
    ssl-basic) echo basic ;;
    ssl-peer) echo peerAuthentication ;;
    *) echo off ;;
  esac
}

# Java options a client JVM (ping, shutdown) needs to reach server $1.
client_java_opts() {
  if [ "$1" = ssl-peer ]; then
    echo "-Djavax.net.ssl.keyStore=$certs/client-keystore.p12 -Djavax.net.ssl.keyStorePassword=$store_pw" \
         "-Djavax.net.ssl.trustStore=$certs/client-truststore.p12 -Djavax.net.ssl.trustStorePassword=$store_pw"
  fi
}

# The port of server $1: chosen in this shell, or recorded in its home once it was up.
port_of() {
  if [ -n "${port[$1]:-}" ]; then
    echo "${port[$1]}"
  else
    cat "$root/$1/port" 2>/dev/null || true
  fi
}

control() { # control SERVER COMMAND [ARGS...]: NetworkServerControl as a client of SERVER
  local name=$1 cmd=$2
  shift 2
  # shellcheck disable=SC2046
  java $(client_java_opts "$name") -cp "$classpath" org.apache.derby.drda.NetworkServerControl "$cmd" \
    -h 127.0.0.1 -p "$(port_of "$name")" -ssl "$(ssl_mode "$name")" "$@" </dev/null
}

make_certs() {
  mkdir -p "$certs"
  (
    cd "$certs"
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 3650)
    openssl req -x509 "${ec[@]}" -nodes -keyout server-key.pem -out server-cert.pem -subj /CN=localhost \
      -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
    openssl req -x509 "${ec[@]}" -nodes -keyout client-key.pem -out client-cert.pem \
      -subj /CN=tavlor-test-client 2>/dev/null
    openssl req -x509 "${ec[@]}" -nodes -keyout untrusted-key.pem -out untrusted-cert.pem \
      -subj /CN=tavlor-untrusted-client 2>/dev/null
    openssl pkey -in client-key.pem -aes256 -passout "pass:$key_passphrase" -out client-key-encrypted.pem
    openssl pkcs12 -export -in server-cert.pem -inkey server-key.pem -name server \
      -out server-keystore.p12 -passout "pass:$store_pw"
    openssl pkcs12 -export -in client-cert.pem -inkey client-key.pem -name client \
      -out client-keystore.p12 -passout "pass:$store_pw"
    keytool -importcert -noprompt -alias client -file client-cert.pem -keystore server-truststore.p12 \
      -storetype PKCS12 -storepass "$store_pw" >/dev/null 2>&1
    keytool -importcert -noprompt -alias server -file server-cert.pem -keystore client-truststore.p12 \
      -storetype PKCS12 -storepass "$store_pw" >/dev/null 2>&1
  )
}

write_properties() { # write_properties HOME
  mkdir -p "$1"
  cat >"$1/derby.properties" <<EOF
derby.connection.requireAuthentication=true
derby.authentication.provider=BUILTIN
derby.user.$uid=$pwd
derby.user.$uid2=$pwd2
EOF
}

# Creates tavlordb once in a template home (embedded, no server needed); the servers get copies.
make_database() {
  local home=$root/template out
  write_properties "$home"
  out=$(java -Dderby.system.home="$home" -cp "$classpath" org.apache.derby.tools.ij 2>&1 <<EOF
connect 'jdbc:derby:tavlordb;create=true;user=$uid;password=$pwd';
disconnect;
connect 'jdbc:derby:tavlordb;shutdown=true;user=$uid;password=$pwd';
exit;
EOF
  )
  # ij exits 0 even on errors; the only expected error is the notice that the database shut down.
  if echo "$out" | grep ERROR | grep -qv 08006; then
    log "creating tavlordb failed:"
    echo "$out" >&2
    return 1
  fi
}

# Compiles the test procedures into $root/procs with the runtime's own compiler.
make_procedures() {
  mkdir -p "$root/procs"
  java "$src/scripts/test-procedures/Compile.java" "$root/procs" "$src/scripts/test-procedures/TavlorProcs.java"
}

start_server() { # start_server NAME
  local name=$1 home=$root/$1 opts=(-Xmx512m "-Dderby.system.home=$root/$1")
  case "$name" in
    ssl-basic | ssl-peer)
      opts+=("-Djavax.net.ssl.keyStore=$certs/server-keystore.p12" "-Djavax.net.ssl.keyStorePassword=$store_pw") ;;
  esac
  if [ "$name" = ssl-peer ]; then
    opts+=("-Djavax.net.ssl.trustStore=$certs/server-truststore.p12" "-Djavax.net.ssl.trustStorePassword=$store_pw")
  fi
  write_properties "$home"
  if [ "$name" != nodb ] && [ ! -d "$home/tavlordb" ]; then
    cp -r "$root/template/tavlordb" "$home/"
  fi
  : >"$home/server.log"
  java "${opts[@]}" -cp "$classpath:$root/procs" org.apache.derby.drda.NetworkServerControl start -noSecurityManager \
    -h 127.0.0.1 -p "${port[$name]}" -ssl "$(ssl_mode "$name")" </dev/null >"$home/server.log" 2>&1 &
  echo $! >"$home/pid"
}

wait_server() { # wait_server NAME: until the server says it is ready, then until it answers a ping
  local name=$1 home=$root/$1 i
  for ((i = 0; i < 600; i++)); do
    if grep -qs "started and ready" "$home/server.log"; then
      break
    fi
    if ! alive "$(cat "$home/pid")"; then
      log "$name server ended at start-up:"
      cat "$home/server.log" >&2
      return 1
    fi
    sleep 0.1
  done
  for ((i = 0; i < 20; i++)); do
    if control "$name" ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.5
  done
  log "$name server does not answer on port ${port[$name]}:"
  cat "$home/server.log" >&2
  return 1
}

# launch NAME: starts the server on a free port and waits for it; picks another port when the chosen one was
# taken in the meantime. The port ends up in $root/NAME/port.
launch() {
  local name=$1 attempt
  for ((attempt = 1; attempt <= 3; attempt++)); do
    port[$name]=$(free_ports 1)
    start_server "$name"
    if wait_server "$name"; then
      echo "${port[$name]}" >"$root/$name/port"
      return 0
    fi
    if alive "$(cat "$root/$name/pid")" || ! grep -qs BindException "$root/$name/server.log"; then
      return 1
    fi
    log "$name: port ${port[$name]} was taken; trying another"
  done
  return 1
}

alive() { kill -0 "$1" 2>/dev/null; }

wait_gone() { # wait_gone PID TENTHS: until the process has ended or the time is up
  local i
  for ((i = 0; i < $2; i++)); do
    alive "$1" || return 0
    sleep 0.1
  done
  ! alive "$1"
}

stop_server() { # stop_server NAME: shutdown command first, then TERM, then KILL
  local name=$1 pidf=$root/$1/pid pid
  [ -f "$pidf" ] || return 0
  pid=$(cat "$pidf")
  if alive "$pid"; then
    [ -z "$(port_of "$name")" ] ||
      control "$name" shutdown -user "$uid" -password "$pwd" >/dev/null 2>&1 || true
    if ! wait_gone "$pid" 100; then
      log "$name server ignored shutdown; terminating"
      kill -TERM "$pid" 2>/dev/null || true
      wait_gone "$pid" 50 || kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pidf"
}

load_env() {
  if [ ! -f "$env_file" ]; then
    log "no environment file $env_file"
    return 1
  fi
  # shellcheck disable=SC1090
  source "$env_file"
  root=$TAVLOR_TEST_ROOT
  certs=$TAVLOR_TEST_CERT_DIR
  uid=$TAVLOR_TEST_UID
  pwd=$TAVLOR_TEST_PWD
  declare -gA port=([plain]=$TAVLOR_TEST_PORT [ssl-basic]=$TAVLOR_TEST_SSL_BASIC_PORT
    [ssl-peer]=$TAVLOR_TEST_SSL_PEER_PORT [nodb]=$TAVLOR_TEST_NODB_PORT)
}

stop_all() {
  local name
  for name in "${servers[@]}"; do
    stop_server "$name" &
  done
  wait
  case "$root" in
    */tavlor-derby.*)
      if [ "${TAVLOR_TEST_KEEP_HOME:-0}" = 1 ]; then
        log "kept $root"
      else
        rm -rf "$root"
      fi ;;
  esac
}

cmd_start() {
  if [ -f "$env_file" ]; then
    log "$env_file exists: servers already started? (run stop first)"
    return 1
  fi
  mkdir -p "$(dirname "$env_file")"
  root=$(mktemp -d "${TMPDIR:-/tmp}/tavlor-derby.XXXXXX")
  certs=$root/certs
  uid=tavlor
  uid2=tavlor2
  pwd=$(openssl rand -hex 8)
  pwd2=$(openssl rand -hex 8)
  declare -gA port
  local name
  ready=0
  trap '[ "$ready" = 1 ] || stop_all' EXIT

  make_certs &
  local certs_job=$!
  make_procedures &
  local procs_job=$!
  make_database
  wait "$certs_job"
  wait "$procs_job"

  local launches=()
  for name in "${servers[@]}"; do
    launch "$name" &
    launches+=($!)
  done
  local failed=0
  for job in "${launches[@]}"; do
    wait "$job" || failed=1
  done
  if [ "$failed" = 1 ]; then
    return 1
  fi
  for name in "${servers[@]}"; do
    port[$name]=$(cat "$root/$name/port")
  done
  rm -rf "$root/template"

  cat >"$env_file" <<EOF
export TAVLOR_TEST_HOST=127.0.0.1
export TAVLOR_TEST_PORT=${port[plain]}
export TAVLOR_TEST_SSL_BASIC_PORT=${port[ssl-basic]}
export TAVLOR_TEST_SSL_PEER_PORT=${port[ssl-peer]}
export TAVLOR_TEST_NODB_PORT=${port[nodb]}
export TAVLOR_TEST_DATABASE=tavlordb
export TAVLOR_TEST_UID=$uid
export TAVLOR_TEST_PWD=$pwd
export TAVLOR_TEST_UID2=$uid2
export TAVLOR_TEST_PWD2=$pwd2
export TAVLOR_TEST_CERT_DIR=$certs
export TAVLOR_TEST_CA_FILE=$certs/server-cert.pem
export TAVLOR_TEST_CLIENT_CERT=$certs/client-cert.pem
export TAVLOR_TEST_CLIENT_KEY=$certs/client-key.pem
export TAVLOR_TEST_CLIENT_KEY_ENCRYPTED=$certs/client-key-encrypted.pem
export TAVLOR_TEST_CLIENT_KEY_PASSPHRASE=$key_passphrase
export TAVLOR_TEST_UNTRUSTED_CERT=$certs/untrusted-cert.pem
export TAVLOR_TEST_UNTRUSTED_KEY=$certs/untrusted-key.pem
export TAVLOR_TEST_DERBY_HOME=$root/plain
export TAVLOR_TEST_DERBY_LOG=$root/plain/derby.log
export TAVLOR_TEST_ROOT=$root
EOF
  ready=1
  log "servers ready (plain ${port[plain]}, ssl-basic ${port[ssl-basic]}, ssl-peer ${port[ssl-peer]}," \
    "nodb ${port[nodb]}); environment in $env_file"
}

cmd_stop() {
  load_env
  stop_all
  rm -f "$env_file"
  log "servers stopped"
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  env) cat "$env_file" ;;
  *)
    echo "usage: $0 start|stop|env [ENV_FILE]" >&2
    exit 2 ;;
esac
