#!/usr/bin/env bash
# The main job: installs the packages the driver needs to build and run (not the test-only ones), builds the
# driver library alone, makes sure the local Derby servers answer (starting them when they are not running,
# for instance after a reboot or after the test command stopped them), registers the built driver with
# unixODBC in a private configuration (build/odbc, nothing under /etc changes) and runs statements through
# isql over plain TCP and TLS. The servers keep running; `scripts/test-server.sh stop` ends them.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$src"

bash scripts/setup.sh run
build=$src/build
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLOR_WERROR=ON -DTAVLOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavlor_odbc
driver=$build/src/driver/libtavlor_odbc.so

# Whether something accepts TCP connections on $1:$2.
listening() { timeout 5 bash -c "exec 3<>/dev/tcp/$1/$2" 2>/dev/null; }

env_file=$build/test-server.env
if [ -f "$env_file" ]; then
  # shellcheck disable=SC1090
  source "$env_file"
  if ! listening "$TAVLOR_TEST_HOST" "$TAVLOR_TEST_PORT" || ! listening "$TAVLOR_TEST_HOST" "$TAVLOR_TEST_SSL_BASIC_PORT"; then
    echo "try: the servers of $env_file do not answer (stopped, or the machine restarted): starting them again"
    bash scripts/test-server.sh stop "$env_file" >/dev/null 2>&1 || rm -f "$env_file"
  fi
fi
if [ ! -f "$env_file" ]; then
  if ! bash scripts/test-server.sh start "$env_file"; then
    echo "try: FAILED: the local Derby servers did not start; see the messages above" >&2
    exit 1
  fi
fi
# shellcheck disable=SC1090
source "$env_file"
for p in "$TAVLOR_TEST_PORT" "$TAVLOR_TEST_SSL_BASIC_PORT"; do
  if ! listening "$TAVLOR_TEST_HOST" "$p"; then
    echo "try: FAILED: no server listens on $TAVLOR_TEST_HOST:$p (log: ${TAVLOR_TEST_DERBY_LOG:-none})" >&2
    exit 1
  fi
done

# The DSNs are written on every run, so they always name the servers that run now.
odbc=$build/odbc
mkdir -p "$odbc"
cat >"$odbc/odbcinst.ini" <<INI
[Tavlor]
Description=Tavlor ODBC driver
Driver=$driver
Threading=0
INI
cat >"$odbc/odbc.ini" <<INI
[tavlor]
Driver=Tavlor
URL=$TAVLOR_TEST_HOST
PORT=$TAVLOR_TEST_PORT

[tavlor_ssl]
Driver=Tavlor
URL=$TAVLOR_TEST_HOST
PORT=$TAVLOR_TEST_SSL_BASIC_PORT
SSL=basic
INI
export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini

# run_isql DSN: the statements on stdin through isql; on failure the driver's diagnostic is shown.
run_isql() {
  local out
  if ! out=$(isql -v -b "$1" "$TAVLOR_TEST_UID" "$TAVLOR_TEST_PWD" 2>&1); then
    echo "$out"
    echo "try: FAILED: isql on DSN $1 (server $TAVLOR_TEST_HOST, port $2) failed; the driver's message is above" >&2
    exit 1
  fi
  echo "$out"
}

echo "---- isql over plain TCP (DSN tavlor), then over TLS (DSN tavlor_ssl)"
run_isql tavlor "$TAVLOR_TEST_PORT" <<'SQL'
CREATE TABLE try_greeting (id INT PRIMARY KEY, word VARCHAR(20), amount DECIMAL(7,2))
INSERT INTO try_greeting VALUES (1, 'hello', 0.29), (2, 'world', 1234.5)
SELECT id, word, amount FROM try_greeting ORDER BY id
DROP TABLE try_greeting
SQL
# The TLS server has a database of its own.
run_isql tavlor_ssl "$TAVLOR_TEST_SSL_BASIC_PORT" <<'SQL'
VALUES ('over TLS', CURRENT_DATE)
SQL

cat <<EOF

The driver is registered in $odbc. To use it yourself:
  export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini
  isql -v tavlor $TAVLOR_TEST_UID $TAVLOR_TEST_PWD
Stop the servers with: bash scripts/test-server.sh stop
EOF
