#!/usr/bin/env bash
# Plays the network's training games with orvane-datagen, one process per seed, in the
# background-friendly way a long run needs: every seed writes its own shards, a stopped run
# goes on where it stopped when started again with the same arguments, and the program that
# plays is copied once into the output folder so that rebuilding the tree does not change
# the player halfway. Each seed's progress goes to OUT/seed-S.log.
#
#   tools/datagen_games.sh -out ~/orvane-data/games -seeds 1-8 -games 20000 [-- FLAGS...]
#
# FLAGS are passed to every orvane-datagen (e.g. -tb /path/to/syzygy -soft-nodes 5000); see
# `build/release/orvane-datagen -help`. The shards of all seeds concatenate into one set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

out="" seeds="1" games=10000
while [ $# -gt 0 ]; do
  case "$1" in
    -out) out="$2"; shift 2 ;;
    -seeds) seeds="$2"; shift 2 ;;
    -games) games="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: tools/datagen_games.sh -out DIR [-seeds A-B] [-games N] [-- FLAGS...]" >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || { echo "tools/datagen_games.sh: no -out DIR" >&2; exit 2; }
first="${seeds%-*}" last="${seeds#*-}"

mkdir -p "$out"
player="$out/orvane-datagen"
if [ ! -x "$player" ]; then
  built="$root/build/release/orvane-datagen"
  [ -x "$built" ] || { echo "build the tools first: tools/build.sh" >&2; exit 1; }
  cp "$built" "$player"
  git -C "$root" rev-parse HEAD > "$out/commit" 2>/dev/null || echo unknown > "$out/commit"
fi

pids=()
for seed in $(seq "$first" "$last"); do
  "$player" -out "$out" -seed "$seed" -games "$games" "$@" >> "$out/seed-$seed.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
