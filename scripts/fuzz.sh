#!/usr/bin/env bash
# Runs every fuzz target for as long as asked, each from a fresh seed, several at
# once. An input that makes a target fail is saved straight into that target's
# corpus folder in the source tree, so CI replays it from then on: commit it with
# the fix.
#   scripts/fuzz.sh            10 minutes per target
#   scripts/fuzz.sh 60         60 seconds per target
#   scripts/fuzz.sh 60 audio   only targets whose name contains "audio"
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
filter=${2:-}
"$root/scripts/install-deps.sh"

build=${QUILLON_FUZZ_BUILD:-$root/build-address}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLON_SANITIZER=address -DQUILLON_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

logs="$build/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Each fuzz test's command as CTest knows it, rewritten with a fresh seed, the
# asked time and the corpus folder (its last argument) as the artifact folder.
python3 - "$build" "$seconds" "$filter" "$logs" <<'EOF' > "$logs/commands"
import json, random, shlex, subprocess, sys
build, seconds, wanted, logs = sys.argv[1:]
tests = json.loads(subprocess.check_output(["ctest", "--test-dir", build, "--show-only=json-v1"]))["tests"]
for test in tests:
    name = test["name"]
    if not name.startswith("fuzz.") or wanted not in name:
        continue
    cmd = test["command"]
    corpus = cmd[-1]
    seed = random.randrange(1, 2**31)
    if any(a.startswith("-max_total_time=") for a in cmd):  # libFuzzer
        keep = [a for a in cmd if not a.startswith(("-max_total_time=", "-seed=", "-artifact_prefix="))]
        run = keep[:1] + [f"-max_total_time={seconds}", f"-seed={seed}", f"-artifact_prefix={corpus}/"] + keep[1:]
    else:
        keep = [a for a in cmd if not a.startswith(("--seconds=", "--seed=", "--artifacts="))]
        run = keep[:1] + [f"--seconds={seconds}", f"--seed={seed}", f"--artifacts={corpus}"] + keep[1:]
    print(name, shlex.join(run))
EOF

[ -s "$logs/commands" ] || { echo "fuzz: no target matches '$filter'"; exit 1; }
status=0
while read -r name cmd; do
    bash -c "$cmd" >"$logs/$name.log" 2>&1 &
    # At most one target per core.
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 1; done
done < "$logs/commands"
wait

echo
for log in "$logs"/fuzz.*.log; do
    name=$(basename "$log" .log)
    seed=$(grep -o 'seed [0-9]*\|Seed: [0-9]*' "$log" | head -1)
    runs=$(grep -o '[0-9]* runs, no failure\|Done [0-9]* runs' "$log" | grep -o '[0-9]*' | head -1)
    if [ -n "$runs" ]; then
        echo "$name: $seed, $runs runs, no failure"
    else
        echo "$name: $seed, FAILED (log $log); input saved in its corpus folder:"
        grep 'saved to\|Test unit written to' "$log" || true
        status=1
    fi
done
exit $status
