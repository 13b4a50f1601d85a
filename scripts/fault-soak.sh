#!/usr/bin/env bash
# Runs the server's fault-injection tests on more seeds than CI does: one in a
# thousand, a hundred and twenty of velkron's allocations and thread creations
# fail for a minute under a busy crowd with media flowing, one in a hundred
# with its socket, accept and map calls too, and five bursts fail every one,
# once per seed; and velkron is stopped in the middle of a 1-in-100 window,
# for the first three seeds.
#   scripts/fault-soak.sh              seeds 3 to 6 (CI runs 1 and 2), stops 3 to 5
#   scripts/fault-soak.sh 100 120      seeds 100 to 120, stops 100 to 102
#   VELKRON_FAULT_WINDOW_MS=300000 scripts/fault-soak.sh
#                                      five minutes of faults per seed
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${QUILLON_TEST_BUILD:-$root/build-address}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLON_SANITIZER=address -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)" --target server_fault_program_tests

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
first=${1:-3}
VELKRON_FAULT_SEEDS=$(seq -s, "$first" "${2:-6}") \
VELKRON_FAULT_STOP_SEEDS=$(seq -s, "$first" "$((first + 2))") \
    "$build/bin/server_fault_program_tests"
