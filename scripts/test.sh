#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build, then the same suite under
# AddressSanitizer with UndefinedBehaviorSanitizer (but for the long film, whose code the rest runs
# too), then the threaded tests under ThreadSanitizer, then every fuzz target for a short while after
# its regression inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

scripts/setup.sh build
(cd build && ctest --output-on-failure)

scripts/setup.sh build-asan -DFRAMELOOM_SANITIZE=ON -DFRAMELOOM_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -LE long)

scripts/setup.sh build-tsan -DFRAMELOOM_TSAN=ON -DFRAMELOOM_BUILD_BENCH=OFF
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L threads)

scripts/fuzz.sh 20
