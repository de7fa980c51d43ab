#!/usr/bin/env python3
"""Writes a small hand-made network in the engine's file format (eval/nnue_format.h).

It stands in for a trained network: four hidden units per side carry material (pawn 100,
knight 300, bishop 325, rook 500, queen 900, in steps of 25 cp) and a little placement
(pawns advanced, knights and bishops in the centre), the other units are silent. The
engine plays sane moves with it, and its outputs are easy to work out by hand, which the
tests use. Deterministic: the same file every time.

    tools/make_placeholder_net.py [--hidden 128] [OUT]      (default eval/nets/default.nnue)
"""
import argparse
import os
import struct

MAGIC = b"ORVNET01"
VERSION = 1
INPUTS = 768
QA, QB = 255, 64
# cp = sum * EVAL_SCALE / (QA * QB); with the output weights below one material step of an
# accumulator unit (25 cp) is worth 64 in the sum.
EVAL_SCALE = 6375
NAME = b"placeholder-material"

PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING = range(6)
MATERIAL_STEPS = {PAWN: 4, KNIGHT: 12, BISHOP: 13, ROOK: 20, QUEEN: 36, KING: 0}
PLACEMENT_BIAS = 64  # keeps the placement units inside the clipped range


def centrality(sq):
    file, row = sq & 7, sq >> 3
    return 3 - int(max(abs(file - 3.5), abs(row - 3.5)))


def placement(own, piece, sq):
    """Points for a piece on the square, seen from the perspective (a8 = 0; own pawns
    advance towards row 0, the enemy's towards row 7)."""
    row = sq >> 3
    if piece == PAWN:
        return (6 - row) if own else (row - 1)
    if piece in (KNIGHT, BISHOP):
        return centrality(sq)
    return 0


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def build(hidden):
    ft = [[0] * hidden for _ in range(INPUTS)]
    for side in (0, 1):  # 0: the perspective's own pieces, 1: the other side's
        for piece in range(6):
            for sq in range(64):
                row = ft[side * 384 + piece * 64 + sq]
                row[0 if side == 0 else 1] = MATERIAL_STEPS[piece]
                row[2 if side == 0 else 3] = placement(side == 0, piece, sq)
    bias = [0] * hidden
    bias[2] = bias[3] = PLACEMENT_BIAS
    out = [0] * (2 * hidden)
    out[0], out[1], out[2], out[3] = 32, -32, 8, -8
    out[hidden + 0], out[hidden + 1], out[hidden + 2], out[hidden + 3] = -32, 32, -8, 8
    out_bias = 26  # about 10 cp for having the move

    payload = bytearray()
    for row in ft:
        payload += struct.pack("<%dh" % hidden, *row)
    payload += struct.pack("<%dh" % hidden, *bias)
    payload += struct.pack("<%dh" % (2 * hidden), *out)
    payload += struct.pack("<i", out_bias)
    header = MAGIC + struct.pack("<IIIIIiII", VERSION, INPUTS, hidden, QA, QB, EVAL_SCALE,
                                 len(payload), fnv1a(payload))
    header += NAME.ljust(32, b"\0")
    return header + payload


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hidden", type=int, default=128)
    parser.add_argument("out", nargs="?", default=os.path.join(root, "eval", "nets", "default.nnue"))
    args = parser.parse_args()
    data = build(args.hidden)
    with open(args.out, "wb") as f:
        f.write(data)
    print("%s: %d bytes, hidden %d" % (args.out, len(data), args.hidden))


if __name__ == "__main__":
    main()
