#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer + UBSan and
# runs every test with CTest in parallel. The benchmark programs are built too,
# so that none stops compiling unseen, but not run (scripts/bench.sh runs them).
#   scripts/test.sh              the whole suite (what CI runs)
#   QUILLON_SANITIZER=thread scripts/test.sh
#                                the ThreadSanitizer build, running the tests labelled tsan
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

sanitizer=${QUILLON_SANITIZER:-address}
build=${QUILLON_TEST_BUILD:-$root/build-$sanitizer}
jobs=$(nproc)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLON_SANITIZER="$sanitizer" -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen

labels=()
[ "$sanitizer" = "thread" ] && labels=(-L tsan)
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 "${labels[@]}"
