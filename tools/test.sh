#!/usr/bin/env bash
# Builds everything and runs the whole test suite of the three programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/release"

"$root/tools/build.sh" "$dir"
cd "$dir"
ctest -j "$(nproc)" --output-on-failure --timeout 600
