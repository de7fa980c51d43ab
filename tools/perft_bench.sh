#!/bin/bash
# Perft speed of the three builds beside Debian's stockfish as a yardstick.
# Usage: tools/perft_bench.sh [build directory] [true|false]
#   build directory: default build/release (any build of the programs, an older one too)
#   true|false: the Use NNUE option for the runs (default: the programs' own default)
set -u

build_dir=${1:-build/release}
use_nnue=${2:-}
options=""
if [ -n "$use_nnue" ]; then
  options="setoption name Use NNUE value $use_nnue"$'\n'
fi
stockfish=/usr/games/stockfish
if [ ! -x "$stockfish" ]; then
  echo "$stockfish is missing: install it with 'apt-get install stockfish'" >&2
  exit 1
fi

start_fen="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
kiwipete_fen="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
positions=("start|$start_fen|6" "kiwipete|$kiwipete_fen|5")

printf '%-20s %-10s %6s %12s %14s\n' program position depth nodes nodes/s

for variant in sse no-popcnt bmi2; do
  program="$build_dir/orvane-$variant"
  if [ ! -x "$program" ]; then
    printf '%-20s (not built)\n' "orvane-$variant"
    continue
  fi
  for entry in "${positions[@]}"; do
    IFS='|' read -r name fen depth <<< "$entry"
    # The report line: perft(<d>)=<nodes>, time: <t>ms, nps: <nps> (...). The end of the
    # input lets the count run to its depth; "quit" would stop it.
    line=$(printf '%sposition fen %s\nperft %s\n' "$options" "$fen" "$depth" | "$program" | grep '^perft(')
    nodes=$(sed -n 's/^perft([0-9]*)=\([0-9]*\),.*/\1/p' <<< "$line")
    nps=$(sed -n 's/.* nps: \([0-9]*\) .*/\1/p' <<< "$line")
    printf '%-20s %-10s %6s %12s %14s\n' "orvane-$variant" "$name" "$depth" "${nodes:-?}" "${nps:-?}"
  done
done

for entry in "${positions[@]}"; do
  IFS='|' read -r name fen depth <<< "$entry"
  t0=$(date +%s%N)
  nodes=$(printf 'position fen %s\ngo perft %s\n' "$fen" "$depth" | "$stockfish" |
          sed -n 's/^Nodes searched: \([0-9]*\)/\1/p')
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  nps=$(( ${nodes:-0} * 1000 / (ms + 1) ))
  printf '%-20s %-10s %6s %12s %14s\n' stockfish "$name" "$depth" "${nodes:-?}" "$nps"
done
