#!/usr/bin/env bash
# The test command: installs missing packages, builds, starts the local Derby servers, runs every test
# (unit tests in parallel, live tests one at a time), stops the servers, and exits non-zero on any failure.
# Then builds the unit tests (debug) with AddressSanitizer and UndefinedBehaviorSanitizer, and with
# ThreadSanitizer, and runs them again (TAVLOR_ASAN=0 and TAVLOR_TSAN=0 skip these steps), and builds the
# fuzz targets and runs each for a short time on its corpus (tests/fuzz/run.sh; TAVLOR_FUZZ=0 skips it,
# FUZZ_SECONDS sets the time per target).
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
  # Servers of the main job, or of an interrupted run: the tests start fresh ones.
  echo "test: stopping the servers of $env_file"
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

# sanitizer_run KIND: builds the unit tests with -DTAVLOR_SANITIZE=KIND into build-KIND and runs them. (Live
# tests stay out: some load the driver into isql or Python, which cannot host a sanitized library.)
# The release build above is the warning gate; with sanitizers GCC warns of uninitialised values that are not.
sanitizer_run() {
  local dir=$src/build-$1 targets
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DTAVLOR_WERROR=OFF -DTAVLOR_SANITIZE="$1" >/dev/null ||
    return 1
  mapfile -t targets < <(cmake --build "$dir" --target help |
    sed -n 's/^\.\.\. \(unit_[A-Za-z0-9_]*\).*/\1/p')
  [ ${#targets[@]} -gt 0 ] || return 0
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}" || return 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$dir" -L unit -j"$jobs" --timeout 300 --output-on-failure
}

if [ "${TAVLOR_ASAN:-1}" = 1 ]; then
  sanitizer_run address || status=1
  phase address-sanitizer
fi
if [ "${TAVLOR_TSAN:-1}" = 1 ]; then
  sanitizer_run thread || status=1
  phase thread-sanitizer
fi
if [ "${TAVLOR_FUZZ:-1}" = 1 ]; then
  bash tests/fuzz/run.sh || status=1
  phase fuzz
fi

IFS=','
echo "test: ${timings[*]}; total $SECONDS s: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
