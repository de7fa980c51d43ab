#!/usr/bin/env python3
"""Checks every mate score an engine prints against an independent judge.

For each position (FEN lines of the given files) the engine searches to the depth, and
every "score mate N" of its iterations (and bound lines that claim a mate) is checked
with Debian's stockfish as a black box: "mate N" (N > 0) claims the side to move mates in
at most N moves, which holds when stockfish's "go mate N" finds such a mate; "mate -N"
claims it is mated in at most N, which holds when after each of its legal moves (from
stockfish's "go perft 1") "go mate N" finds the opponent's mate.

usage: tools/mate_audit.py ENGINE FILE... [--depth 12] [--jobs 3]
"""

import argparse
import os
import sys
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(__file__))
from uci_engine import Engine, score_of, stockfish_path  # noqa: E402

JUDGE_MS = 20000


def claims_of(lines):
    """The distinct mate claims of a search: +N mates in N, -N is mated in N."""
    found = set()
    for line in lines:
        if not line.startswith("info depth") or " score " not in line:
            continue
        kind, value, bound = score_of(line)
        if kind != "mate" or value == 0:
            continue
        # A bound away from the mate claims nothing: "mate 3 upperbound" is at most a mate
        # in three for the side to move, which may be no mate at all.
        if (value > 0 and bound == "upperbound") or (value < 0 and bound == "lowerbound"):
            continue
        found.add(value)
    return found


def judge_score(judge, fen, go):
    lines = judge.search(f"position fen {fen}", go)
    last = None
    for line in lines:
        if line.startswith("info") and " score " in line and "bound" not in line:
            last = score_of(line)
    return last


def mates_within(judge, position, n):
    """Whether the judge's "go mate n" finds a mate in at most n for the side to move."""
    lines = judge.search(position, f"go mate {n} movetime {JUDGE_MS}")
    for line in reversed(lines):
        if line.startswith("info") and " score " in line:
            kind, value, bound = score_of(line)
            if kind == "mate" and 0 < value <= n and not bound:
                return True
    return False


def legal_moves(judge, fen):
    judge.send(f"position fen {fen}")
    judge.send("go perft 1")
    lines = judge.read_until("Nodes searched")
    return [l.split(":")[0] for l in lines if ":" in l and not l.startswith("Nodes")]


def claim_holds(judge, fen, n):
    """+n: the side to move mates in at most n; -n: every move of it is answered by a mate
    in at most n."""
    if n > 0:
        return mates_within(judge, f"position fen {fen}", n)
    moves = legal_moves(judge, fen)
    return bool(moves) and all(
        mates_within(judge, f"position fen {fen} moves {m}", -n) for m in moves
    )


def audit(args):
    engine_cmd, fen, depth = args
    engine = Engine([engine_cmd], {"Hash": 16})
    engine.send("ucinewgame")
    claims = claims_of(engine.search(f"position fen {fen}", f"go depth {depth}"))
    engine.close()
    if not claims:
        return fen, [], []
    judge = Engine([stockfish_path()], {"Hash": 64, "Threads": 1})
    false = [n for n in sorted(claims) if not claim_holds(judge, fen, n)]
    judge.close()
    return fen, sorted(claims), false


def main():
    p = argparse.ArgumentParser()
    p.add_argument("engine")
    p.add_argument("files", nargs="+")
    p.add_argument("--depth", type=int, default=12)
    p.add_argument("--jobs", type=int, default=3)
    a = p.parse_args()
    fens = []
    for name in a.files:
        for line in open(name):
            line = line.split(" c0")[0].split(";")[0].strip()
            if line:
                words = line.split()
                fens.append(" ".join(words[:6]) if len(words) >= 6 else " ".join(words[:4]) + " 0 1")
    positions = with_claims = claims = false = 0
    with ProcessPoolExecutor(a.jobs) as pool:
        for fen, found, wrong in pool.map(
            audit, [(a.engine, f, a.depth) for f in fens]
        ):
            positions += 1
            with_claims += bool(found)
            claims += len(found)
            false += len(wrong)
            for n in wrong:
                print(f"false claim: mate {n} in {fen}", flush=True)
    print(
        f"{positions} positions, {with_claims} with mate scores, {claims} distinct claims, "
        f"{false} false"
    )


if __name__ == "__main__":
    main()
