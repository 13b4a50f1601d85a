#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them all, or those
# whose program name matches the first argument.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
build=$root/build-bench
# The end-to-end benchmarks drive the test suite's AvPeer program, which only a
# configuration with tests declares; of it only the benchmarks and what they
# need are built.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUILLON_SANITIZER= -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)" --target bench/all
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true
done
