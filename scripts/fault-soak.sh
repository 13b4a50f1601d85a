#!/usr/bin/env bash
# Runs the server's fault-injection test on more seeds than CI does: about one
# in a thousand of velkron's allocations and thread creations fail for a
# minute under a busy crowd, once per seed.
#   scripts/fault-soak.sh              seeds 4 to 13 (CI runs 1 to 3)
#   scripts/fault-soak.sh 100 120      seeds 100 to 120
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
VELKRON_FAULT_SEEDS=$(seq -s, "${1:-4}" "${2:-13}") "$build/bin/server_fault_program_tests"
