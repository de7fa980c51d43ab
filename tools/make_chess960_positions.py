#!/usr/bin/env python3
"""Writes the 960 Chess960 start positions, one EPD line each, in the standard (Scharnagl)
numbering: position 518 is the standard start, 0 is BBQNNRKR, 959 is RKRNNQBB.

Usage: make_chess960_positions.py [OUT_FILE]   (default tools/data/chess960.epd)

The number n gives, one after the other: the light-squared bishop's file by n mod 4 (b, d,
f, h), the dark-squared bishop's by the next digit in base 4 (a, c, e, g), the queen's as
the next digit in base 6 over the six files left, the two knights as one of the ten ways
to place them on the five files left, and rook, king, rook on the last three.
The castling field is "KQkq": every start position has exactly one rook on each side of
the king, so the outermost rule of X-FEN names the right rooks.
"""
import os
import sys

KNIGHT_PLACES = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(n):
    """The white pieces of start position n, file a first."""
    if not 0 <= n < 960:
        raise ValueError(n)
    rank = [None] * 8
    n, light = divmod(n, 4)
    rank[2 * light + 1] = "B"
    n, dark = divmod(n, 4)
    rank[2 * dark] = "B"
    n, queen = divmod(n, 6)
    rank[[f for f in range(8) if rank[f] is None][queen]] = "Q"
    free = [f for f in range(8) if rank[f] is None]
    for i in KNIGHT_PLACES[n]:
        rank[free[i]] = "N"
    for f, piece in zip([f for f in range(8) if rank[f] is None], "RKR"):
        rank[f] = piece
    return "".join(rank)


def start_fen(n):
    white = back_rank(n)
    return f"{white.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{white} w KQkq -"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tools", "data", "chess960.epd")
    assert back_rank(518) == "RNBQKBNR" and back_rank(0) == "BBQNNRKR"
    assert back_rank(959) == "RKRNNQBB"
    assert len({back_rank(n) for n in range(960)}) == 960
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write("# The 960 Chess960 start positions by their standard number (518 is the\n")
        f.write("# standard start); made by tools/make_chess960_positions.py.\n")
        for n in range(960):
            f.write(f'{start_fen(n)} id "{n}";\n')


if __name__ == "__main__":
    main()
