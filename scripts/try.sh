#!/usr/bin/env bash
# The main job: installs the packages, builds the driver, starts the local Derby servers, registers the built
# driver with unixODBC in a private configuration (build/odbc, nothing under /etc changes), and runs a few
# statements through isql. The servers keep running; `scripts/test-server.sh stop` ends them.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$src"

bash scripts/setup.sh
bash scripts/build.sh

env_file=$src/build/test-server.env
if [ ! -f "$env_file" ]; then
  bash scripts/test-server.sh start "$env_file"
fi
# shellcheck disable=SC1090
source "$env_file"

odbc=$src/build/odbc
mkdir -p "$odbc"
cat >"$odbc/odbcinst.ini" <<EOF
[Tavlor]
Description=Tavlor ODBC driver
Driver=$src/build/src/driver/libtavlor_odbc.so
EOF
cat >"$odbc/odbc.ini" <<EOF
[tavlor]
Driver=Tavlor
URL=$TAVLOR_TEST_HOST
PORT=$TAVLOR_TEST_PORT

[tavlor_ssl]
Driver=Tavlor
URL=$TAVLOR_TEST_HOST
PORT=$TAVLOR_TEST_SSL_BASIC_PORT
SSL=basic
EOF
export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini

echo "---- isql over plain TCP (DSN tavlor), then over TLS (DSN tavlor_ssl)"
isql -b tavlor "$TAVLOR_TEST_UID" "$TAVLOR_TEST_PWD" <<'EOF'
CREATE TABLE try_greeting (id INT PRIMARY KEY, word VARCHAR(20), amount DECIMAL(7,2))
INSERT INTO try_greeting VALUES (1, 'hello', 0.29), (2, 'world', 1234.5)
SELECT id, word, amount FROM try_greeting ORDER BY id
DROP TABLE try_greeting
EOF
# The TLS server has a database of its own.
isql -b tavlor_ssl "$TAVLOR_TEST_UID" "$TAVLOR_TEST_PWD" <<'EOF'
VALUES ('over TLS', CURRENT_DATE)
EOF

cat <<EOF

The driver is registered in $odbc. To use it yourself:
  export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini
  isql -v tavlor $TAVLOR_TEST_UID $TAVLOR_TEST_PWD
  python3 -c "import pyodbc; print(pyodbc.connect('DSN=tavlor;UID=$TAVLOR_TEST_UID;PWD=$TAVLOR_TEST_PWD').execute('VALUES CURRENT_TIMESTAMP').fetchone())"
Stop the servers with: bash scripts/test-server.sh stop
EOF
