#!/usr/bin/env bash
# Time to depth: the bench positions searched to one depth with 1, 2 and 4 threads, with
# the speed-up over one thread. The node counts of several threads vary from run to run.
# Usage: tools/ttd.sh [program] [depth] [positions]   (default: all bench positions)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/release/orvane-sse}"
depth="${2:-14}"
count="${3:-0}"

base=""
for threads in 1 2 4; do
  out="$(printf 'setoption name Threads value %d\nbench %d %d %d\nquit\n' \
    "$threads" "$depth" "$count" "$threads" | "$exe")"
  ms="$(awk '/^bench time:/ {print $3}' <<<"$out")"
  nodes="$(awk '/^bench: / {print $2}' <<<"$out")"
  nps="$(awk '/^bench: / {print $4}' <<<"$out")"
  [ -z "$base" ] && base="$ms"
  speedup="$(awk -v b="$base" -v t="$ms" 'BEGIN { printf "%.2f", (t > 0 ? b / t : 0) }')"
  echo "threads $threads: depth $depth in $ms ms, $nodes nodes, $nps nps, speed-up $speedup"
done
