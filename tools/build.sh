#!/usr/bin/env bash
# Builds the three engine programs, the orvane launcher, their tests and tools into
# build/release (or $1). ORVANE_JOBS sets the number of parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
shift || true

"$root/tools/deps.sh"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}"
