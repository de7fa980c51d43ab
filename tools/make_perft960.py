#!/usr/bin/env python3
"""Writes tests/data/perft960.epd: Chess960 positions with the leaf counts of their legal
move trees as Debian's stockfish (run as a black box with UCI_Chess960 true) reports them.

Usage: make_perft960.py [OUT_FILE]   (default tests/data/perft960.epd)

Each line: FEN ;D1 n ;D2 n ... up to the deepest depth whose count stays within
NODE_BUDGET, and at least MIN_DEPTH, so that the table runs in seconds.
"""
import os
import random
import subprocess
import sys

from make_chess960_positions import start_fen

STOCKFISH = "/usr/games/stockfish"
NODE_BUDGET = 1_500_000
MIN_DEPTH = 4
MAX_DEPTH = 6

# (FEN, what it is there for). The castling fields come in all three forms: KQkq for the
# outermost rook, Shredder-FEN file letters, and X-FEN (a file letter only for an inner rook).
POSITIONS = [
    # Start positions by number.
    ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -", "0: king on g, rook beside it"),
    ("rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq -", "959: king on b between adjacent rooks"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "518: the standard start"),
    ("nrkrnqbb/pppppppp/8/8/8/8/PPPPPPPP/NRKRNQBB w DBdb -", "383 in Shredder form"),
    ("qbbnrnkr/pppppppp/8/8/8/8/PPPPPPPP/QBBNRNKR w HEhe -", "100 in Shredder form"),
    ("bbrqnnkr/pppppppp/8/8/8/8/PPPPPPPP/BBRQNNKR w KQkq -", "400"),
    ("rbbkqrnn/pppppppp/8/8/8/8/PPPPPPPP/RBBKQRNN w KQkq -", "900: king on d"),
    # Open first ranks, so that castling comes early and often in the tree.
    ("rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq -", "king b1: queen side with the rook beside it"),
    ("r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w KQkq -", "king g1 stays, rook h1 goes to f1"),
    ("1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK3R1 w KQkq -", "king c1 stays on the queen side"),
    ("2rk1r2/pppppppp/8/8/8/8/PPPPPPPP/2RK1R2 w KQkq -", "king and rook swap; rook f1 stays"),
    ("r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 b KQkq -", "king f and rook g swap squares"),
    ("r2k3r/8/8/8/8/8/8/R2K3R w KQkq -", "rook lands on the king's start square"),
    ("r3kr2/8/8/8/8/8/8/R3KR2 b KQkq -", "rook f1 does not move"),
    ("rkr5/8/8/8/8/8/8/RKR5 w KQkq -", "king b crosses the king-side rook on c"),
    ("5rkr/8/8/8/8/8/8/5RKR w KQkq -", "king g: queen side over four files, king side blocked"),
    # Rights partly lost, and X-FEN naming an inner rook.
    ("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Gb -", "one right each, in Shredder form"),
    ("rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", "X-FEN: the inner queen-side rooks"),
    ("4k3/8/8/8/8/8/8/4KRR1 w K -", "outermost rook g1, its way blocked by the other rook"),
    ("r3k1rr/8/8/8/8/8/8/R3K1RR b Gg -", "X-FEN: the inner king-side rooks, castling onto g"),
    ("1r1k2r1/7P/8/8/8/8/8/R2K3R w KQkq -", "a promotion can take a castling rook"),
    # Check and attacks on the king's way.
    ("1r2k3/8/8/8/8/8/8/RK5R w KQ -", "in check: no castling"),
    ("4k3/4r3/8/8/8/8/8/RK5R w KQ -", "king side through an attacked square, queen side free"),
    ("5k2/8/8/8/8/8/7b/R4K1R w KQ -", "the king-side destination attacked"),
    ("4k3/8/8/8/8/8/8/qR1K3R w KQ -", "rook b1 shields the queen-side destination from a1"),
    ("4k3/8/8/8/8/8/8/1R1K1R1r w KQ -", "the king-side destination attacked beyond the rook"),
    ("4k3/8/8/8/4b3/8/8/1RK4R w KQ -", "an attacked castling rook does not prevent castling"),
    ("r3k2r/8/8/8/8/8/8/R3K2R w HAha -", "standard squares in Shredder form"),
    ("2r1kr2/8/8/B7/8/8/8/2R1KR2 b KQkq -", "black: the queen-side way attacked"),
    ("1rkr4/pppppppp/8/8/8/8/PPPPPPPP/1RKR4 w KQkq -", "king c between rooks on b and d"),
    ("qr1bnk1r/1ppp1p1p/pb2pnp1/8/4P3/1P3P2/P1PPNNPP/QRBB1KR1 w KQkq -", "a middle game"),
]


# Games from start positions (number, seed, plies), castling whenever it is possible in
# most moves: positions after castling on either side, with the other side's rights left.
LINES = [(959, 1, 12), (0, 2, 14), (383, 3, 10), (100, 4, 16), (862, 5, 12), (446, 6, 14),
         (28, 7, 20), (700, 8, 9), (63, 9, 11), (916, 10, 13)]
CASTLING_CHANCE = 0.8


def send(engine, text):
    engine.stdin.write(text + "\n")
    engine.stdin.flush()


def fen_after(engine, fen, moves):
    send(engine, f"position fen {fen} moves {' '.join(moves)}\nd")
    for line in engine.stdout:
        if line.startswith("Fen: "):
            return line[5:].strip()
    raise RuntimeError("stockfish ended")


def legal_moves(engine, fen):
    send(engine, f"position fen {fen}\ngo perft 1")
    moves = []
    for line in engine.stdout:
        if line.startswith("Nodes searched:"):
            return moves
        if ":" in line and len(line.split(":")[0]) in (4, 5):
            moves.append(line.split(":")[0])
    raise RuntimeError("stockfish ended")


def pieces_of(fen):
    board = {}
    for r, row in enumerate(fen.split()[0].split("/")):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                board[chr(ord("a") + f) + str(8 - r)] = c
                f += 1
    return board


def is_castling(fen, move):
    board = pieces_of(fen)
    king, target = board.get(move[:2], ""), board.get(move[2:4], "")
    return king in "Kk" and king != "" and target == ("R" if king == "K" else "r")


def played_line(engine, number, seed, plies):
    rng = random.Random(seed)
    start = start_fen(number)
    fen, moves = start, []
    for _ in range(plies):
        legal = legal_moves(engine, fen)
        if not legal:
            break
        castles = [m for m in legal if is_castling(fen, m)]
        moves.append(castles[0] if castles and rng.random() < CASTLING_CHANCE else rng.choice(legal))
        fen = fen_after(engine, start, moves)
    return " ".join(fen.split()[:4]), f"{number} after {' '.join(moves)}"


def perft(engine, fen, depth):
    engine.stdin.write(f"position fen {fen}\ngo perft {depth}\n")
    engine.stdin.flush()
    for line in engine.stdout:
        if line.startswith("Nodes searched:"):
            return int(line.split(":")[1])
    raise RuntimeError("stockfish ended")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "data", "perft960.epd")
    engine = subprocess.Popen([STOCKFISH], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True, bufsize=1)
    engine.stdin.write("uci\nsetoption name UCI_Chess960 value true\n")
    positions = POSITIONS + [played_line(engine, *line) for line in LINES]
    lines = []
    for fen, _ in positions:
        counts = []
        for depth in range(1, MAX_DEPTH + 1):
            n = perft(engine, fen, depth)
            if depth > MIN_DEPTH and n > NODE_BUDGET:
                break
            counts.append(f";D{depth} {n}")
        lines.append(f"{fen} {' '.join(counts)}\n")
    engine.stdin.write("quit\n")
    engine.stdin.flush()
    engine.wait()
    with open(out, "w") as f:
        f.write("# Chess960 leaf counts: FEN ;D<depth> <count> ... (counts from stockfish, run by\n")
        f.write("# tools/make_perft960.py with UCI_Chess960 true).\n")
        f.writelines(lines)


if __name__ == "__main__":
    main()
