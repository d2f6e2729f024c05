#!/usr/bin/env bash
# Configures and builds the driver and its tests into build/ (release with debug info, warnings as errors).
# Usage: scripts/build.sh [extra cmake configure arguments]
#   BUILD_DIR overrides the build folder (default: build/ in the source tree).
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$src/build}"

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLOR_WERROR=ON -DTAVLOR_TESTS=ON "$@"
cmake --build "$build" -j"$(nproc)"
