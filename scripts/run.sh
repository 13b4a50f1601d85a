#!/usr/bin/env bash
# Builds the conference server in a plain optimised build and runs it in the
# foreground from the program folder build/dist/, on its config.INI there (the
# shipped one, which the first build puts there; later builds keep the operator's).
# Ctrl-C or SIGTERM stops it in order; its log goes to build/dist/log/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_SANITIZER=
cmake --build "$build" -j"$(nproc)" --target velkron

cd "$build/dist"
exec ./velkron
