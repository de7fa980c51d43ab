#!/usr/bin/env python3
"""Writes a file of tactical positions: Orvane plays itself from book positions until a
game ends; of each game the first plies where the engine sees a mate, and a few before
them, are kept. Stockfish (Debian's, as a black box) names each
position's FEN (its "d" command).

usage: tools/make_tactics.py ENGINE BOOK.epd COUNT OUT [--seed S] [--nodes N] [--jobs J]
"""

import argparse
import random
import sys
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, __import__("os").path.dirname(__file__))
from uci_engine import Engine, score_of, stockfish_path  # noqa: E402

MAX_PLIES = 300
BEFORE_MATE = 4  # plies kept before the first one that reports a mate
MATE_PLIES = 2   # and the first plies that report one


def play(args):
    engine_cmd, fen, nodes = args
    engine = Engine([engine_cmd], {"Hash": 16})
    moves, mate_plies = [], []
    for ply in range(MAX_PLIES):
        position = f"position fen {fen}" + (" moves " + " ".join(moves) if moves else "")
        lines = engine.search(position, f"go nodes {nodes}")
        best = lines[-1].split()[1]
        if best == "(none)":
            break
        last = [score_of(l) for l in lines if l.startswith("info depth") and score_of(l)]
        if last and last[-1][0] == "mate":
            mate_plies.append(ply)
        moves.append(best)
    engine.close()
    if not mate_plies:
        return []
    first = max(0, mate_plies[0] - BEFORE_MATE)
    keep = list(range(first, mate_plies[0])) + mate_plies[:MATE_PLIES]
    referee = Engine([stockfish_path()])
    fens = []
    for ply in keep:
        referee.send(f"position fen {fen}" + (" moves " + " ".join(moves[:ply]) if ply else ""))
        referee.send("d")
        for line in referee.read_until("Checkers"):
            if line.startswith("Fen: "):
                fens.append(line[5:])
    referee.close()
    return fens


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine")
    parser.add_argument("book")
    parser.add_argument("count", type=int)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--nodes", type=int, default=20000)
    parser.add_argument("--jobs", type=int, default=3)
    a = parser.parse_args()
    book = [l.split(" c0")[0].strip() for l in open(a.book) if l.strip()]
    book = [" ".join(f.split()[:4]) + " 0 1" if len(f.split()) == 4 else f for f in book]
    rng = random.Random(a.seed)
    rng.shuffle(book)
    chosen, seen = [], set()
    with ProcessPoolExecutor(a.jobs) as pool:
        start = 0
        while len(chosen) < a.count and start < len(book):
            batch = book[start:start + a.jobs * 4]
            start += len(batch)
            for fens in pool.map(play, [(a.engine, f, a.nodes) for f in batch]):
                for f in fens:
                    key = " ".join(f.split()[:4])
                    if key not in seen and len(chosen) < a.count:
                        seen.add(key)
                        chosen.append(f)
            print(f"{len(chosen)} positions from {start} games", file=sys.stderr)
    with open(a.out, "w") as out:
        for f in chosen:
            out.write(f + "\n")


if __name__ == "__main__":
    main()
