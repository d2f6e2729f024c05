#!/usr/bin/env bash
# The test command: installs missing packages, builds, starts the local Derby servers, runs every test
# (unit tests in parallel, live tests one at a time), stops the servers, and exits non-zero on any failure.
# Then builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them again
# (TAVLOR_ASAN=0 skips that step).
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$src"
jobs=$(nproc)
timings=()
phase_start=$SECONDS
phase() { # phase NAME: records how long the phase that just ended took
  timings+=("$1 $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}

bash scripts/setup.sh
phase setup
bash scripts/build.sh
phase build

env_file=$src/build/test-server.env
if [ -f "$env_file" ]; then
  # Left behind by an interrupted run.
  bash scripts/test-server.sh stop "$env_file" || rm -f "$env_file"
fi
trap 'bash scripts/test-server.sh stop "$env_file"' EXIT
bash scripts/test-server.sh start "$env_file"
# shellcheck disable=SC1090
source "$env_file"
# A live test that finds no server fails instead of skipping.
export TAVLOR_TEST_REQUIRE_LIVE=1
phase servers

status=0
ctest --test-dir build -LE live -j"$jobs" --timeout 300 --output-on-failure || status=1
if ! ctest --test-dir build -L live --timeout 300 --output-on-failure; then
  status=1
  echo "---- last lines of $TAVLOR_TEST_DERBY_LOG"
  tail -n 50 "$TAVLOR_TEST_DERBY_LOG" || true
fi
phase tests

if [ "${TAVLOR_ASAN:-1}" = 1 ]; then
  asan=$src/build-asan
  # The release build above is the warning gate; with sanitizers GCC warns of uninitialised values that are not.
  cmake -S "$src" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLOR_WERROR=OFF -DTAVLOR_SANITIZE=address \
    >/dev/null
  mapfile -t unit_targets < <(cmake --build "$asan" --target help | sed -n 's/^\.\.\. \(unit_[A-Za-z0-9_]*\).*/\1/p')
  if [ ${#unit_targets[@]} -gt 0 ]; then
    cmake --build "$asan" -j"$jobs" --target "${unit_targets[@]}"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "$asan" -L unit -j"$jobs" --timeout 300 --output-on-failure || status=1
  fi
  phase sanitizers
fi

IFS=','
echo "test: ${timings[*]}; total $SECONDS s: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
