#!/usr/bin/env bash
# Plays fast games of Orvane against itself and turns them into labelled quiet positions
# for orvane-tune: data/<name>/positions.txt, one "FEN [result]" a line.
#
# The openings come from the book in an order shuffled by the seed, and each is extended
# by a few random plies drawn from the seed, and every move's node count is jittered, so
# that no two games replay each other; one seed still always gives the same games (fixed
# nodes, one thread). Different seeds make separate shards of one data set.
#
# Games are played in chunks, each written to its own PGN when it is complete: a run that
# was stopped goes on from the first missing chunk when started again with the same
# settings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'EOF'
usage: tools/datagen.sh [-games N] [-seed S] [-nodes N | -tc BASE+INC] [-concurrency C]
                        [-chunk G] [-skip P] [-per-game K] [-book FILE] [-out DIR]
                        [-random-plies K] [-jitter P] [-engine PROGRAM] [-option NAME=VALUE]

  -games N        games in all (default 200)
  -seed S         opening order (default 1)
  -nodes N        nodes per move for one engine, N + N/8 for the other, so that the two
                  games of an opening take different paths (default 8000)
  -tc BASE+INC    play on the clock instead, e.g. 1+0.01
  -concurrency C  games at once (default 4)
  -chunk G        games per PGN file (default 1000)
  -skip P         positions before ply P are the opening and left out (default 20)
  -per-game K     keep at most K positions of a game (default 0: all)
  -book FILE      openings (default the 40 of tests/data/books/openings.pgn: give a large
                  book, such as 8moves_v3.pgn, for a real data set)
  -tb DIR         Syzygy tables for adjudication (default the small set in tests/data)
  -random-plies K random legal plies after each book line (default 4)
  -jitter P       each move's nodes vary by up to P percent either way (default 10)
  -engine PROGRAM the engine that plays (default build/release/orvane-sse; give a copy
                  outside the build folder for a long run, so that rebuilding does not
                  change the player halfway)
  -option N=V     a UCI option for both engines, e.g. "Use NNUE=true" (repeatable)
  -out DIR        where the games and positions go (default data/seed-S)
EOF
}

games=200 seed=1 nodes=8000 tc="" concurrency=4 chunk=1000 skip=20 per_game=0 out="" book=""
random_plies=4 jitter=10 engine="" engine_options=()
tb_dir="$root/tests/data/syzygy"
while [ $# -gt 0 ]; do
  case "$1" in
    -games) games="$2" ;;
    -seed) seed="$2" ;;
    -nodes) nodes="$2" ;;
    -tc) tc="$2" ;;
    -concurrency) concurrency="$2" ;;
    -chunk) chunk="$2" ;;
    -skip) skip="$2" ;;
    -per-game) per_game="$2" ;;
    -book) book="$2" ;;
    -tb) tb_dir="$2" ;;
    -out) out="$2" ;;
    -random-plies) random_plies="$2" ;;
    -jitter) jitter="$2" ;;
    -engine) engine="$2" ;;
    -option) engine_options+=("option.$2") ;;
    -h|-help|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift 2
done

build="$root/build/release"
engine="${engine:-$build/orvane-sse}"
for tool in "$engine" "$build/orvane-match" "$build/orvane-extract"; do
  [ -x "$tool" ] || { echo "datagen: $tool is missing: build first (tools/build.sh)" >&2; exit 1; }
done
book="${book:-$root/tests/data/books/openings.pgn}"
[ -f "$book" ] || { echo "datagen: no opening book $book (give -book FILE)" >&2; exit 1; }
tb=(-tb "$tb_dir")
out="${out:-$root/data/seed-$seed}"
mkdir -p "$out"

if [ -n "$tc" ]; then
  limits=(-tc "$tc")
  engine_a=(-engine "cmd=$engine" "name=Orvane A")
  engine_b=(-engine "cmd=$engine" "name=Orvane B")
else
  limits=(-nodes-jitter "$jitter")
  engine_a=(-engine "cmd=$engine" "name=Orvane A" "nodes=$nodes")
  engine_b=(-engine "cmd=$engine" "name=Orvane B" "nodes=$((nodes + nodes / 8))")
fi

chunk=$(( (chunk + 1) / 2 * 2 ))  # whole pairs: both colours of an opening in one file
chunks=$(( (games + chunk - 1) / chunk ))
pgns=()
for ((c = 0; c < chunks; c++)); do
  pgn="$out/games-$(printf '%04d' "$c").pgn"
  pgns+=("$pgn")
  [ -f "$pgn" ] && continue
  n=$(( games - c * chunk < chunk ? games - c * chunk : chunk ))
  start=$(( c * chunk / 2 + 1 ))
  began=$(date +%s)
  "$build/orvane-match" "${engine_a[@]}" "${engine_b[@]}" -each option.Hash=16 option.Threads=1 \
    "${engine_options[@]}" "${limits[@]}" -random-plies "$random_plies" -games "$n" \
    -concurrency "$concurrency" -book "$book" -seed "$seed" \
    -start "$start" -resign movecount=3 score=1000 -draw movenumber=40 movecount=8 score=10 \
    "${tb[@]}" -pgnout "$pgn.part" > "$out/match-$(printf '%04d' "$c").log"
  mv "$pgn.part" "$pgn"
  echo "chunk $((c + 1))/$chunks: $n games in $(( $(date +%s) - began )) s"
done

"$build/orvane-extract" -out "$out/positions.txt" -skip "$skip" -per-game "$per_game" \
  -seed "$seed" "${pgns[@]}"
