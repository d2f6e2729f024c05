#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) into build-fuzz/
# and runs each of them for a bounded time on its corpus (tests/fuzz/corpus/<target>), all side by side.
# A finding fails the run; libFuzzer saves the input under build-fuzz/findings/<target>/ and this script
# prints its path and the end of the target's log.
#
#   tests/fuzz/run.sh [TARGET...]        default: every target
#   FUZZ_SECONDS=600 tests/fuzz/run.sh   longer runs (default 45 s per target)
#
# Inputs a run finds new go to build-fuzz/fuzz-work/<target>/ (emptied at each start unless FUZZ_KEEP=1).
# To reproduce a finding: build-fuzz/tests/fuzz/fuzz_<target> <saved input>.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$src/build-fuzz}"
seconds="${FUZZ_SECONDS:-45}"
all_targets=(reply_frame frame_stream query_rows session)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# Largest input per target: one frame, a socket stream, a query's frames, a session.
max_len() {
  case "$1" in
    reply_frame) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLOR_SANITIZE=address \
  -DTAVLOR_FUZZ=ON -DTAVLOR_TESTS=OFF -DTAVLOR_WERROR=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$build/findings"
pids=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  [ "${FUZZ_KEEP:-0}" = 1 ] || rm -rf "$work"
  rm -rf "${findings:?}/$t"
  mkdir -p "$work" "$findings/$t"
  # -timeout: one input running this long counts as a hang. The outer timeout is a last guard.
  timeout $((seconds + 180)) "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$findings/$t/" \
    "$work" "$src/tests/fuzz/corpus/$t" >"$findings/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$t.log")
    echo "fuzz: $t: no finding in ${seconds} s (${runs:-?} inputs)"
  else
    status=1
    echo "fuzz: $t FAILED; the input is saved as:"
    find "$findings/$t" -type f | sed 's/^/  /'
    [ -n "$(find "$findings/$t" -type f)" ] || echo "  (no input saved; see the log)"
    echo "---- end of $findings/$t.log"
    grep -v '^#\|^    #[0-9]* 0x' "$findings/$t.log" | tail -n 40 || true
  fi
done
exit $status
