#!/usr/bin/env bash
# Runs bench_workloads: the driver against Derby's own JDBC client on every
# workload, in one run against one Derby network server this script starts.
#
#   bench/run.sh [ROUNDS [WORKLOAD...]]   (ROUNDS even, default 4)
#
# Builds the release build (BUILD_DIR, default build-release/ in the source
# tree), starts a Derby network server on a free loopback port with its
# database in $BUILD_DIR/bench-derby (kept between runs, so the tables are
# loaded once; remove the folder to load them again), runs the benchmark and
# stops the server. BENCH_WARMUP sets the warm-up rounds (default 2),
# BENCH_QRYBLKSZ a QRYBLKSZ for the driver's DSN, BENCH_DRIVER another build of the driver
# (a copy of libtavlor_odbc.so) to measure.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$src/build-release}"
jobs="${BENCH_JOBS:-4}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVLOR_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$jobs" --target bench_workloads tavlor_odbc >/dev/null

home="$build/bench-derby"
mkdir -p "$home"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
classpath=/usr/share/java/derby.jar:/usr/share/java/derbynet.jar:/usr/share/java/derbytools.jar
cat >"$home/derby.properties" <<PROPS
derby.storage.pageCacheSize=40000
derby.drda.logConnections=false
PROPS
java -Xmx2g -Dderby.system.home="$home" -cp "$classpath" org.apache.derby.drda.NetworkServerControl start \
  -noSecurityManager -h 127.0.0.1 -p "$port" </dev/null >"$home/server.log" 2>&1 &
server=$!
stop() {
  java -cp "$classpath" org.apache.derby.drda.NetworkServerControl shutdown -h 127.0.0.1 -p "$port" \
    >/dev/null 2>&1 || kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 1 300); do
  grep -qs "started and ready" "$home/server.log" && break
  kill -0 "$server" 2>/dev/null || { cat "$home/server.log" >&2; exit 1; }
  sleep 0.1
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
TAVLOR_TEST_HOST=127.0.0.1 TAVLOR_TEST_PORT="$port" TAVLOR_TEST_DATABASE=tavlordb \
  TAVLOR_TEST_UID=bench TAVLOR_TEST_PWD=bench BENCH_SERVER_PID="$server" \
  "$build/bench/bench_workloads" "$@"
