#!/usr/bin/env bash
# Builds everything and runs the whole test suite of the three programs and the tools.
# ORVANE_JOBS sets the number of parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/release"

"$root/tools/build.sh" "$dir"
cd "$dir"
ctest -j "${ORVANE_JOBS:-$(nproc)}" --output-on-failure --timeout 600
