#!/usr/bin/env python3
"""Writes a file of tablebase test cases: positions covered by the tables of a folder with
the answers of the `fathom` command-line prober (Debian package fathom), which reads the
same files through the same library as the engine.

Usage: make_syzygy_cases.py SYZYGY_DIR OUT_FILE
  tests/data/syzygy_cases.txt       from tests/data/syzygy, the set in the tree
  tests/data/syzygy_cases_wide.txt  from every 3- and 4-piece table and the five-piece
                                    KQQPvK KQQQvK KQQRvK KQQBvK KQQNvK KQQvKP KQQvKQ KQQvKR
                                    KQQvKB KQQvKN KRBvKR KBNvKN KQPvKP KPPvKP

Each line: FEN|wdl|winning|drawing|losing
  wdl      0 loss, 1 blessed loss, 2 draw, 3 cursed win, 4 win, for the side to move
  winning, drawing, losing
           the moves of each class for the side to move, SAN, separated by spaces; the
           prober counts wins the fifty-move rule spoils and losses it saves as drawing
Positions the prober refuses (illegal, or a table it needs is missing) are left out, and
so are mates and stalemates, which the tests write out by hand.
"""
import os
import random
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

FATHOM = "/usr/games/fathom"
WDL_CODES = {"Loss": 0, "BlessedLoss": 1, "Draw": 2, "CursedWin": 3, "Win": 4}


def fen_of(board, white_to_move, ep):
    rows = []
    for r in range(8):  # r = 0 is rank 8
        row, empty = "", 0
        for f in range(8):
            p = board.get((r, f))
            if p is None:
                empty += 1
            else:
                if empty:
                    row += str(empty)
                    empty = 0
                row += p
        if empty:
            row += str(empty)
        rows.append(row)
    return "/".join(rows) + (" w " if white_to_move else " b ") + "- " + ep + " 0 1"


def probe(path, fen):
    out = subprocess.run([FATHOM, "--path=" + path, fen], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]$', out.stdout, re.M))
    lists = [tags.get(k, "").replace(",", "").split() for k in
             ("WinningMoves", "DrawingMoves", "LosingMoves")]
    if not any(lists) or tags.get("WDL") not in WDL_CODES:
        return None  # mate or stalemate
    return WDL_CODES[tags["WDL"]], lists


def place(rng, pieces, board, pawn_rows=range(1, 7)):
    for p in pieces:
        while True:
            r = rng.choice(pawn_rows) if p in "Pp" else rng.randrange(8)
            f = rng.randrange(8)
            if (r, f) not in board:
                board[(r, f)] = p
                break


def random_position(rng, white, black, white_to_move):
    board = {}
    place(rng, white.upper(), board)
    place(rng, black.lower(), board)
    return fen_of(board, white_to_move, "-")


def promotion_position(rng, white, black, white_to_move):
    """A pawn of the side to move one step from promotion."""
    mover = white if white_to_move else black
    if "P" not in mover:
        return None
    board = {}
    row = 1 if white_to_move else 6
    pawn = "P" if white_to_move else "p"
    board[(row, rng.randrange(8))] = pawn
    rest_w = white.upper().replace("P", "", 1) if white_to_move else white.upper()
    rest_b = black.lower() if white_to_move else black.lower().replace("p", "", 1)
    place(rng, rest_w, board)
    place(rng, rest_b, board)
    return fen_of(board, white_to_move, "-")


def en_passant_position(rng, white, black, white_to_move):
    """The side not to move has just pushed a pawn two squares; often a pawn of the side
    to move stands beside it."""
    pusher, taker = (black, white) if white_to_move else (white, black)
    if "P" not in pusher or "P" not in taker:
        return None
    board = {}
    f = rng.randrange(8)
    if white_to_move:  # a black pawn went from rank 7 to rank 5
        board[(3, f)] = "p"
        behind, start, ep = (2, f), (1, f), "abcdefgh"[f] + "6"
    else:  # a white pawn went from rank 2 to rank 4
        board[(4, f)] = "P"
        behind, start, ep = (5, f), (6, f), "abcdefgh"[f] + "3"
    taker_pawn = "P" if white_to_move else "p"
    if rng.random() < 0.8:
        side = [g for g in (f - 1, f + 1) if 0 <= g < 8]
        board[(3 if white_to_move else 4, rng.choice(side))] = taker_pawn
    else:
        place(rng, taker_pawn, board)
    # Keep the squares the pawn passed over empty while placing the rest.
    board[behind] = board[start] = "x"
    rest_pusher = pusher.replace("P", "", 1)
    rest_taker = taker.replace("P", "", 1)
    if white_to_move:
        place(rng, rest_taker.upper(), board)
        place(rng, rest_pusher.lower(), board)
    else:
        place(rng, rest_pusher.upper(), board)
        place(rng, rest_taker.lower(), board)
    del board[behind], board[start]
    return fen_of(board, white_to_move, ep)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_syzygy_cases.py SYZYGY_DIR OUT_FILE")
    if not os.access(FATHOM, os.X_OK):
        sys.exit(FATHOM + " is missing: install it with 'apt-get install fathom'")
    path, out_file = sys.argv[1], sys.argv[2]
    rng = random.Random(20240611)
    signatures = sorted(n[:-5] for n in os.listdir(path) if n.endswith(".rtbw"))
    makers = [(random_position, 3), (promotion_position, 2), (en_passant_position, 4)]
    lines, seen = [], set()
    for sig in signatures:
        strong, weak = sig.split("v")
        for white, black in ((strong, weak), (weak, strong)):
            for white_to_move in (True, False):
                for maker, wanted in makers:
                    found = 0
                    for _ in range(60):
                        if found == wanted:
                            break
                        fen = maker(rng, white, black, white_to_move)
                        if fen is None:
                            break
                        if fen in seen:
                            continue
                        answer = probe(path, fen)
                        if answer is None:
                            continue
                        seen.add(fen)
                        found += 1
                        wdl, (win, draw, loss) = answer
                        lines.append("|".join([fen, str(wdl), " ".join(win),
                                               " ".join(draw), " ".join(loss)]))
    # Wins spoiled and losses saved by the fifty-move rule are rare among random placements:
    # sample the tables that have them in bulk and keep a few of each kind.
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for sig in ("KRBvKR", "KBNvKN", "KQPvKP", "KPPvKP"):
            if sig not in signatures:
                continue
            strong, weak = sig.split("v")
            for white, black in ((strong, weak), (weak, strong)):
                for white_to_move in (True, False):
                    fens = [random_position(rng, white, black, white_to_move)
                            for _ in range(1500)]
                    kept = {1: 0, 3: 0}
                    for fen, answer in zip(fens, pool.map(lambda f: probe(path, f), fens)):
                        if answer is None or answer[0] not in kept or fen in seen:
                            continue
                        if kept[answer[0]] == 3:
                            continue
                        kept[answer[0]] += 1
                        seen.add(fen)
                        wdl, (win, draw, loss) = answer
                        lines.append("|".join([fen, str(wdl), " ".join(win),
                                               " ".join(draw), " ".join(loss)]))
    with open(out_file, "w") as out:
        out.write("# FEN|wdl|winning|drawing|losing, from the fathom prober; "
                  "made by tools/make_syzygy_cases.py\n")
        out.write("\n".join(lines) + "\n")
    print(len(lines), "positions")


if __name__ == "__main__":
    main()
