#!/usr/bin/env bash
# The driver through the iODBC driver manager, in a private configuration (ODBCINI and ODBCINSTINI point at
# files in a temporary folder; nothing under /etc is read): iODBC's own iodbctest (Debian's iodbc package has
# no iodbctestw) by DSN, and iodbc_client, a C program built against iODBC's headers and linked with libiodbc.
#   run-iodbc-suite.sh DRIVER_LIBRARY IODBC_CLIENT
# Reads the live server from the TAVLOR_TEST_* variables of scripts/test-server.sh.
set -euo pipefail

driver=$1
client=$2
if [ -z "${TAVLOR_TEST_HOST:-}" ]; then
  if [ "${TAVLOR_TEST_REQUIRE_LIVE:-0}" = 1 ]; then
    echo "iodbc suite: TAVLOR_TEST_REQUIRE_LIVE=1 but no server set" >&2
    exit 1
  fi
  echo "iodbc suite: no live server, skipped"
  exit 0
fi

dir=$(mktemp -d /tmp/tavlor-iodbc.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/odbcinst.ini" <<INI
[ODBC Drivers]
Tavlor=Installed

[Tavlor]
Driver=$driver
INI
cat >"$dir/odbc.ini" <<INI
[ODBC Data Sources]
tavlor=Tavlor

[tavlor]
Driver=Tavlor
URL=$TAVLOR_TEST_HOST
PORT=$TAVLOR_TEST_PORT
INI
export ODBCINI=$dir/odbc.ini ODBCINSTINI=$dir/odbcinst.ini

status=0
echo "---- iodbctest by DSN"
out=$(printf "VALUES ('iodbc ok', 6 * 7)\nquit\n" |
  timeout 120 iodbctest "DSN=tavlor;UID=$TAVLOR_TEST_UID;PWD=$TAVLOR_TEST_PWD" 2>&1) || true
echo "$out"
if ! grep -q "iodbc ok *|42" <<<"$out" || ! grep -q "returned 1 rows" <<<"$out"; then
  echo "FAILED: iodbctest did not show the row" >&2
  status=1
fi

echo "---- iodbctest with a wrong password shows the driver's text"
out=$(printf "quit\n" | timeout 120 iodbctest "DSN=tavlor;UID=$TAVLOR_TEST_UID;PWD=not-the-password" 2>&1) || true
echo "$out"
if ! grep -q "28000" <<<"$out" || ! grep -q "\[Corvane\]\[Tavlor\]" <<<"$out"; then
  echo "FAILED: iodbctest did not show the login failure" >&2
  status=1
fi

echo "---- iodbc_client"
timeout 300 "$client" tavlor "$TAVLOR_TEST_UID" "$TAVLOR_TEST_PWD" \
  "DRIVER=Tavlor;URL=$TAVLOR_TEST_HOST;PORT=$TAVLOR_TEST_PORT" || status=1
exit $status
