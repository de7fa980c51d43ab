#!/usr/bin/env python3
"""Feeds an engine random, malformed and misordered protocol lines and watches it.

Every chunk of lines comes from one seed, so a run is reproducible and can be split or
resumed by seed. Every few lines the fuzzer sends "isready" and wants "readyok" within the
timeout; it also wants a clean exit after "quit" or the end of input, no crash signal, no
sanitizer report on stderr, one "bestmove" for every search and none before a pondering or
infinite search is released. On a failure the lines that engine process was sent are
written to a file (they can be piped to the engine as they are, or replayed with
--replay) and the fuzzer exits non-zero.

  tools/fuzz_protocol.py --engine build/asan-ubsan/orvane-sse --lines 1000000 \\
      --jobs 3 --log fuzz.log --out fuzz-failures

A log that already holds a seed's "ok" line skips that seed: the same command resumes an
interrupted run.
"""

import argparse
import concurrent.futures
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_NET = os.path.join(ROOT, "eval", "nets", "default.nnue")
SYZYGY_DIR = os.path.join(ROOT, "tests", "data", "syzygy")
BOOKS_DIR = os.path.join(ROOT, "tests", "data", "books")

# Reports of the address, leak and undefined-behaviour sanitizers, and of the engine's own
# consistency checks.
SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehaviorSanitizer",
                   b"runtime error:", b"ThreadSanitizer", b"Assertion", b"terminate called")

# Commands after which no search may still be running: they stop it and wait for its
# answer, or (go) stop the one before.
SEARCH_ENDERS = {b"stop", b"ucinewgame", b"position", b"setoption", b"perft", b"test",
                 b"print", b"d", b"bench", b"eval", b"genfens"}

BESTMOVE = re.compile(rb"^bestmove (0000|\(none\)|[a-h][1-8][a-h][1-8][qrbn]?)"
                      rb"( ponder [a-h][1-8][a-h][1-8][qrbn]?)?$")

# Faults known in an engine before the fixes of its protocol; --allow lets them pass.
ALLOWABLE = {
    "quit-unanswered": "a search running at quit or at the end of input may end without "
                       "its bestmove",
    "go-order": "ponder and infinite count only as the first word of go",
    "perft-deaf": "no deep perft is sent, as stop cannot end one",
}

VALID_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "6k1/7p/8/8/8/8/P7/3Q2K1 w - - 99 80",
    "8/8/8/4k3/8/8/8/R3K3 w - - 99 80",
    "8/8/8/4k3/8/8/8/R3K3 w - - 100 80",
    "8/8/8/4k3/8/8/8/R3K3 b - - 255 200",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "k7/8/1QK5/8/8/8/8/8 b - - 0 1",
    "8/P7/8/8/8/8/7p/K6k w - - 0 1",
    "4k3/1P6/8/8/8/8/6p1/4K3 b - - 0 1",
    "8/8/8/8/8/5k2/4p3/4K3 w - - 0 1",
    "8/8/4k3/8/2KP4/8/8/8 w - - 0 1",
    "8/8/8/8/8/2k5/1p6/1K6 w - - 0 1",
    "K7/8/8/8/8/8/5Q2/7k b - - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "rk2r3/8/8/8/8/8/8/RK2R3 w AEae - 0 1",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "r3k3/8/8/8/8/8/8/4K3 b q - 0 1",
    "8/8/8/3k4/8/8/8/3KQ3 w - - 0 1",
    "8/1k6/8/8/8/8/6K1/2B1N3 w - - 0 1",
    "8/8/8/8/8/8/1k6/K1N5 b - - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "3k4/8/8/8/8/8/8/R2K3R w - - 0 1",
]

# Each is refused by a careful reader, for the reason in its comment.
REFUSED_FENS = [
    "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",  # a pawn on the first rank
    "p3k3/8/8/8/8/8/8/4K3 w - - 0 1",  # a pawn on the last rank
    "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  # 9 in a rank
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",  # side x
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - abc 1",  # halfmove not a number
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -3 1",  # negative halfmove
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 256 1",  # beyond the record
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKKNR w KQkq - 0 1",  # two white kings
    "kkkkkkkk/8/8/8/8/8/8/KKKKKKKK w - - 0 1",  # many kings
    "8/8/8/8/8/8/8/8 w - - 0 1",  # no king
    "4k3/8/8/8/8/8/8/8 w - - 0 1",  # one king
    "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",  # nine ranks
    "4k3/8/8/8/8/8/4K3 w - - 0 1",  # seven ranks
    "4k3/8/8/8/8/8/8/4K3p w - - 0 1",  # nine squares in a rank
    "4k3/8/8/8/8/8/8/4K2 w - - 0 1",  # seven squares in a rank
    "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1",  # the side not to move is in check
    "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",  # rights without rooks
    "4k3/8/8/8/8/8/8/4K3 w - e4 0 1",  # en-passant square on a wrong rank
    "4k3/8/8/8/8/8/8/4K3 w - z9 0 1",  # no square
    "4k3/8/8/8/8/8/8/4K3 w - e6 0 1",  # no pawn passed there
    "4k3/8/8/8/8/8/8/4K3 w Zz - 0 1",  # castling letters
    "4k3/8/8/8/8/8/8/4X3 w - - 0 1",  # no piece letter
    "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQkQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQKQQQ w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",  # no side
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 extra words here",
    "/////// w - - 0 1",
    "",
    "k7/8/8/8/8/8/8/7K w - - 99999999999999999999 1",
    "k7/8/8/8/8/8/8/7K w - - 0 -5",
    "k7/8/8/8/8/8/8/7K w - - 0 99999999999999",
    "k7/8/8/8/8/8/8/7K ww - - 0 1",
    "k7/8/8/8/8/8/8/7K w -- -- 0 1",
    "k7/8/8/8/8/8/8/7K\tw\t-\t-\t0\t1",
]

COMMON_MOVES = ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "d2d4", "d7d5", "c2c4",
                "e7e6", "g8f6", "b1c3", "f8e7", "e1g1", "e8g8", "e1h1", "e8h8", "e1c1",
                "a7a8q", "e7e8Q", "b2b1n", "h7h8R", "b7a8B", "e5d6", "0000", "e2e4e5",
                "z9z9", "e2", "", "e2e2", "a1h8", "e1e2", "h2h4", "c7c5", "d4d5", "g7g5"]

SEARCH_WORDS = ["wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes", "mate",
                "movetime", "infinite", "ponder", "searchmoves"]

BAD_NUMBERS = ["-1", "0", "abc", "", "1e3", "99999999999999999999", "-99999999999999999999",
               "2147483648", "-2147483649", "0x10", "+5", "5.5", "nan", "--3", "9223372036854775807"]

# Spin options whose large values would take memory or cores from a shared machine; the
# fuzzer keeps them to this much (bad values are sent too, none above these).
SPIN_CAPS = {"hash": 16, "threads": 2}


def random_case(rng, word):
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in word)


def read_options(engine_cmd, env):
    """The option lines of the engine's "uci" reply: (name, kind, default, min, max)."""
    out = subprocess.run(engine_cmd, input=b"uci\nquit\n", capture_output=True, env=env,
                         timeout=120).stdout
    options = []
    for raw in out.splitlines():
        line = raw.decode("utf-8", "replace")
        m = re.match(r"^option name (.+?) type (\w+)(.*)$", line)
        if not m:
            continue
        rest = m.group(3)
        default = re.search(r" default (.*?)(?: min |$)", rest)
        lo = re.search(r" min (-?\d+)", rest)
        hi = re.search(r" max (-?\d+)", rest)
        options.append((m.group(1), m.group(2), default.group(1) if default else None,
                        int(lo.group(1)) if lo else 0, int(hi.group(1)) if hi else 0))
    if not options:
        raise SystemExit("the engine listed no option after uci")
    return options


class Files:
    """Network files, damaged tablebase folders, books and log paths of one chunk, made
    from its seed in its own folder (kept with a failure, removed otherwise)."""

    def __init__(self, rng, folder):
        self.rng = rng
        self.folder = folder
        self.count = 0
        os.makedirs(folder, exist_ok=True)
        with open(DEFAULT_NET, "rb") as f:
            self.net = f.read()

    def _path(self, suffix):
        self.count += 1
        return os.path.join(self.folder, "f%d%s" % (self.count, suffix))

    def _damaged(self, data):
        rng = self.rng
        kind = rng.randrange(5)
        if kind == 0:
            return data[:rng.randrange(len(data) + 1)]
        if kind == 1:
            b = bytearray(data)
            for _ in range(rng.choice([1, 2, 8, 100])):
                if b:
                    b[rng.randrange(len(b))] = rng.randrange(256)
            return bytes(b)
        if kind == 2:
            return data + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64)))
        if kind == 3:
            return bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 7, 64, 4096])))
        return data[:64] + bytes(len(data) - 64) if len(data) > 64 else data

    def network(self):
        rng = self.rng
        kind = rng.randrange(8)
        if kind == 0:
            return "<embedded>"
        if kind == 1:
            return os.path.join(self.folder, "missing.nnue")
        if kind == 2:
            return self.folder
        if kind == 3:
            return DEFAULT_NET
        path = self._path(".nnue")
        with open(path, "wb") as f:
            f.write(self._damaged(self.net))
        return path

    def tablebases(self):
        rng = self.rng
        kind = rng.randrange(6)
        if kind == 0:
            return SYZYGY_DIR
        if kind == 1:
            return rng.choice(["<empty>", "", os.path.join(self.folder, "none"),
                               SYZYGY_DIR + ":" + self.folder, ":::", DEFAULT_NET])
        folder = self._path("-tb")
        os.makedirs(folder)
        names = sorted(os.listdir(SYZYGY_DIR))
        for name in rng.sample(names, rng.randrange(1, len(names) + 1)):
            with open(os.path.join(SYZYGY_DIR, name), "rb") as f:
                data = f.read()
            if rng.random() < 0.5:
                data = self._damaged(data)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return folder

    def book(self):
        rng = self.rng
        kind = rng.randrange(5)
        if kind == 0:
            return os.path.join(BOOKS_DIR, rng.choice(["openings.epd", "openings.pgn"]))
        if kind == 1:
            return rng.choice(["None", "none", os.path.join(self.folder, "missing.epd")])
        path = self._path(rng.choice([".epd", ".pgn"]))
        with open(os.path.join(BOOKS_DIR, rng.choice(["openings.epd", "openings.pgn"])),
                  "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(self._damaged(data) if kind != 2 else b"")
        return path

    def log_file(self):
        return self.rng.choice([self._path(".log"), "<empty>", "",
                                os.path.join(self.folder, "no", "such", "dir.log"), self.folder])


class Generator:
    """The lines of one chunk. A walk of legal moves, learnt from the engine's own
    "go perft 1", takes the positions deep into a game."""

    def __init__(self, seed, options, files, allow):
        self.rng = random.Random(seed)
        self.options = options
        self.files = files
        self.allow = allow
        self.walk_base = "startpos"
        self.walk_moves = []
        self.stop_in = None  # lines until a scheduled stop

    def value_for(self, name, kind, default, lo, hi):
        rng = self.rng
        key = name.lower()
        if kind == "check":
            return rng.choice([random_case(rng, "true"), random_case(rng, "false"), "1", "0",
                               "yes", "", "truex", "false junk", " true", "on"])
        if kind == "spin":
            if key in SPIN_CAPS:
                cap = SPIN_CAPS[key]
                return rng.choice([str(rng.randint(lo, cap)), str(lo), "0", "-1", "abc", "",
                                   "-99999999999", "%dMB" % cap, " %d " % lo])
            return rng.choice([str(lo), str(hi), str(lo - 1), str(hi + 1),
                               str(rng.randint(lo, hi)), str(rng.randint(lo, hi)),
                               rng.choice(BAD_NUMBERS)])
        if kind == "string":
            if key == "evalfile":
                return self.files.network()
            if key == "syzygypath":
                return self.files.tablebases()
            if "log" in key:
                return self.files.log_file()
            return rng.choice(["", "<empty>", "x", "a b c", self.files.folder, "\u00e9t\u00e9"])
        return rng.choice(["", "x", "true"])

    def setoption(self):
        rng = self.rng
        name, kind, default, lo, hi = rng.choice(self.options)
        if rng.random() < 0.05:
            name, kind, default, lo, hi = rng.choice(
                [("UCI_AnalyseMode", "check", "false", 0, 0), ("Hash", "spin", "16", 0, 16),
                 ("No Such Option", "string", "", 0, 0), ("Clear Hash", "button", None, 0, 0)])
        shown = name
        r = rng.random()
        if r < 0.2:
            shown = random_case(rng, name)
        elif r < 0.25:
            shown = name.replace(" ", "  ")
        if kind == "button" and rng.random() < 0.8:
            return "setoption name %s" % shown
        value = self.value_for(name, kind, default, lo, hi)
        r = rng.random()
        if r < 0.9:
            return "setoption name %s value %s" % (shown, value)
        return rng.choice(["setoption", "setoption name", "setoption %s value %s" % (shown, value),
                           "setoption name %s value" % shown, "setoption name %s" % shown,
                           "setoption name value %s" % value,
                           "setoption name %s value %s value %s" % (shown, value, value),
                           "setoption Name %s Value %s" % (shown, value)])

    def moves(self, count):
        rng = self.rng
        out = []
        for _ in range(count):
            if rng.random() < 0.7:
                out.append(rng.choice(COMMON_MOVES))
            else:
                out.append("%s%d%s%d%s" % (rng.choice("abcdefghi"), rng.randint(0, 9),
                                           rng.choice("abcdefgh"), rng.randint(1, 8),
                                           rng.choice(["", "", "q", "N", "k", "x"])))
        return out

    def mutated_fen(self):
        rng = self.rng
        fen = list(rng.choice(VALID_FENS))
        for _ in range(rng.randint(1, 3)):
            i = rng.randrange(len(fen) + 1)
            c = rng.choice("pnbrqkPNBRQK123456789/ wb-KQkqAHah0x")
            if rng.random() < 0.4 and i < len(fen):
                del fen[i]
            else:
                fen.insert(i, c)
        return "".join(fen)

    def position(self):
        rng = self.rng
        r = rng.random()
        if r < 0.3:
            keep = self.walk_moves[:rng.randint(0, len(self.walk_moves))]
            tail = self.moves(rng.choice([0, 0, 1, 3])) if rng.random() < 0.3 else []
            moves = keep + tail
            base = self.walk_base
            return ("position %s moves %s" % (base, " ".join(moves))).rstrip() if moves or \
                rng.random() < 0.5 else "position %s" % base
        if r < 0.45:
            text = "position startpos"
        elif r < 0.7:
            text = "position fen " + rng.choice(VALID_FENS)
        elif r < 0.85:
            text = "position fen " + rng.choice(REFUSED_FENS)
        elif r < 0.95:
            text = "position fen " + self.mutated_fen()
        else:
            return rng.choice(["position", "position fen", "position startpos moves",
                               "position startpos junk e2e4", "position moves e2e4",
                               "position fen moves e2e4", "position startpos moves moves",
                               "position  startpos   moves   e2e4  e7e5",
                               "position FEN " + VALID_FENS[0], "position Startpos"])
        if rng.random() < 0.5:
            text += " moves " + " ".join(self.moves(rng.choice([1, 2, 5, 20])))
        return text

    def go(self):
        """A search line and whether it must wait for stop or ponderhit."""
        rng = self.rng
        parts = []
        waits = False
        for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4, 6])):
            word = rng.choice(SEARCH_WORDS)
            if word in ("infinite", "ponder"):
                parts.append(word)
                waits = True
                continue
            if word == "searchmoves":
                parts.append(word)
                parts.extend(self.moves(rng.randint(0, 4)))
                continue
            if rng.random() < 0.12:
                value = rng.choice(BAD_NUMBERS)
            elif word in ("wtime", "btime"):
                value = str(rng.choice([1, 10, 50, 200, 1000, 2000, 10000]))
            elif word in ("winc", "binc"):
                value = str(rng.choice([0, 1, 10, 100]))
            elif word == "movestogo":
                value = str(rng.choice([1, 2, 10, 40]))
            elif word == "depth":
                value = str(rng.randint(1, 6))
            elif word == "nodes":
                value = str(rng.choice([1, 10, 100, 1000, 20000]))
            elif word == "mate":
                value = str(rng.randint(1, 4))
            else:
                value = str(rng.choice([1, 5, 20, 50]))
            parts.append(word)
            if value != "" or rng.random() < 0.5:
                parts.append(value)
        if "go-order" in self.allow and waits:
            # Only a leading word is understood there: put one first.
            first = "ponder" if "ponder" in parts else "infinite"
            parts.remove(first)
            parts.insert(0, first)
        return ("go " + " ".join(parts)).rstrip(), waits

    def perft(self):
        rng = self.rng
        word = rng.choice(["perft", "go perft"])
        deep = "perft-deaf" not in self.allow and rng.random() < 0.2
        if deep:
            self.stop_in = rng.randint(0, 1)
            return "%s %d" % (word, rng.choice([7, 8, 20, 99]))
        return "%s %s" % (word, rng.choice(["1", "2", "3", "4", "0", "-1", "abc", "",
                                             "99999999999", "300", "1 2"]))

    def junk(self):
        rng = self.rng
        words = ["uci", "isready", "go", "stop", "position", "setoption", "name", "value",
                 "startpos", "fen", "moves", "ponderhit", "ucinewgame", "perft", "bench",
                 "eval", "print", "d", "genfens", "test", "debug", "register", "quitx",
                 "infinite", "depth", "1", "-1", "e2e4", "STOP", "Go", "UCI"]
        r = rng.random()
        if r < 0.4:
            line = [rng.choice(words) for _ in range(rng.randint(1, 8))]
            # The self-test and a full bench take seconds: they have their own rare turns.
            if line[0] in ("test", "bench"):
                line[0] = "eval"
            return " ".join(line)
        if r < 0.5:
            return rng.choice(["", " ", "\t", "  \t ", "\t go depth 1", "  isready"])
        if r < 0.6:
            return "x" * rng.choice([100, 5000, 70000])
        if r < 0.7:
            return "position startpos moves " + " ".join(["e2e4"] * rng.choice([500, 3000]))
        if r < 0.8:
            return bytes(rng.randrange(1, 256) for _ in range(rng.randint(1, 40)))
        if r < 0.9:
            return "go " + " ".join(rng.choice(SEARCH_WORDS) for _ in range(rng.randint(1, 30)))
        return rng.choice(["debug on", "debug off", "register later", "register name x code y",
                           "go perft", "perft", "genfens", "bench 1 x y z", "print extra",
                           "eval now", "stop stop", "ponderhit now", "ucinewgame extra"])

    def small_bench(self):
        rng = self.rng
        depth = rng.randint(1, 3)
        return rng.choice(["bench %d %d" % (depth, rng.randint(0, 3)),
                           "bench %d %d %d" % (depth, rng.randint(1, 2), rng.randint(1, 2)),
                           "bench %d -1" % depth, "bench 0 1", "bench %d 1 abc" % depth,
                           "bench -3 1 1"])

    def genfens(self):
        rng = self.rng
        count = rng.choice(["0", "1", "3", "10", "-1", "abc", "5x"])
        r = rng.random()
        if r < 0.6:
            return "genfens %s seed %d book %s" % (count, rng.randrange(1 << 64),
                                                   self.files.book())
        if r < 0.8:
            return "genfens %s seed %s" % (count, rng.choice(["1", "0x1f", "-4", "abc", ""]))
        return rng.choice(["genfens %s" % count, "genfens %s book" % count,
                           "genfens %s seed" % count, "genfens %s junk 1" % count])

    def next_line(self):
        """One step: (kind, line). Kinds: line, walk (go perft 1 here, then extend the walk),
        quit, eof."""
        rng = self.rng
        if self.stop_in is not None:
            if self.stop_in <= 0:
                self.stop_in = None
                return "line", rng.choice(["stop"] * 6 + ["ponderhit", "ucinewgame", "position startpos"])
            self.stop_in -= 1
        r = rng.random()
        if r < 0.20:
            line, waits = self.go()
            self.stop_in = rng.randint(0, 3) if waits or rng.random() < 0.9 else None
            return "line", line
        if r < 0.27:
            return "line", "stop"
        if r < 0.45:
            return "line", self.position()
        if r < 0.59:
            return "line", self.setoption()
        if r < 0.62:
            return "line", "isready"
        if r < 0.66:
            return "line", rng.choice(["ucinewgame", "ucinewgame", "uci"])
        if r < 0.69:
            return "line", "ponderhit"
        if r < 0.72:
            return "line", self.perft()
        if r < 0.76:
            return "line", rng.choice(["print", "d", "eval", "print", "d", "eval"])
        if r < 0.763:
            return "line", self.small_bench()
        if r < 0.773:
            return "line", self.genfens()
        if r < 0.82:
            return "walk", None
        if r < 0.89:
            line = self.junk()
            if isinstance(line, str) and line.startswith("go"):
                self.stop_in = rng.randint(0, 3)
            return "line", line
        if r < 0.893:
            return "line", rng.choice(["setoption name Hash value 0", "setoption name hash value 0",
                                       "setoption name UCI_AnalyseMode value " +
                                       random_case(rng, rng.choice(["true", "false"]))])
        if r < 0.8935:
            return "quit", rng.choice(["quit", "quit", "quit now"])
        if r < 0.894:
            return "eof", None
        if r < 0.89401:
            word = rng.choice(["test", "bench"])
            return "line", "eval" if "skip-slow" in self.allow else word
        return "line", rng.choice(["isready", "stop", "ponderhit", "ucinewgame"])


class Failure(Exception):
    pass


def status_text(code):
    """An exit status as the fuzzer reports it: a signal by its name."""
    if code is not None and code < 0:
        try:
            return "signal %s" % signal.Signals(-code).name
        except ValueError:
            return "signal %d" % -code
    return "status %s" % code


class Engine:
    """One engine process over pipes, with the record of what it was sent."""

    def __init__(self, cmd, env, timeout, allow):
        self.cmd = cmd
        self.timeout = timeout
        self.allow = allow
        self.sent = []
        self.out = queue.Queue()
        self.err = []
        self.tail = []
        self.gos = 0
        self.bestmoves = 0
        self.ended_since_go = True
        # Per search, in order: whether it must wait to be released, and when it was.
        self.searches = []
        self.extra = 0.0  # time the lines since the last check may take beyond the timeout
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, bufsize=0)
        threading.Thread(target=self._read_out, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read_out(self):
        for raw in iter(self.proc.stdout.readline, b""):
            self.out.put((time.monotonic(), raw.rstrip(b"\r\n")))
        self.out.put((time.monotonic(), None))

    def _read_err(self):
        for raw in iter(self.proc.stderr.readline, b""):
            self.err.append(raw)

    def check_stderr(self):
        for raw in self.err:
            if any(mark in raw for mark in SANITIZER_MARKS):
                raise Failure("report on stderr: " + raw.decode("utf-8", "replace").strip())

    def _see(self, stamp, line):
        self.tail = (self.tail + [line])[-40:]
        if line.startswith(b"bestmove"):
            self.bestmoves += 1
            if not BESTMOVE.match(line):
                raise Failure("malformed answer: %r" % line)
            if self.bestmoves > self.gos:
                raise Failure("a bestmove without a search: %r" % line)
            waits, released = self.searches[self.bestmoves - 1]
            if waits and (released is None or stamp < released):
                raise Failure("bestmove before stop or ponderhit released the search: %r" % line)

    def read_until(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("hang: no %s within %.0f s" % (what, timeout))
            try:
                stamp, line = self.out.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                self.proc.wait(timeout=10)
                self.check_stderr()
                raise Failure("the engine exited unasked (%s) while waiting for %s"
                              % (status_text(self.proc.returncode), what))
            self._see(stamp, line)
            if predicate(line):
                return line

    def send(self, line):
        data = line if isinstance(line, bytes) else line.encode("utf-8")
        head = data.split(b"\0")[0].lstrip(b" \t").split(b" ")[0].split(b"\t")[0]
        head = head.rstrip(b"\r\n")
        words = data.split()
        if head in (b"stop", b"ponderhit", b"quit", b"go") or head in SEARCH_ENDERS:
            # An answer that comes before the readyok of this check was given before anything
            # released the search.
            if any(w and r is None for w, r in self.searches):
                self.send("isready")
            # A new search stops the one before it.
            now = time.monotonic()
            self.searches = [(w, now if r is None else r) for w, r in self.searches]
        self.sent.append(data)
        if head == b"go" and (len(words) < 2 or words[1] != b"perft"):
            self.gos += 1
            self.ended_since_go = False
            wait_words = {b"ponder", b"infinite"}
            if "go-order" in self.allow:
                waits = len(words) > 1 and words[1] in wait_words
            else:
                waits = any(w in wait_words for w in words[1:])
            self.searches.append((waits, None))
        elif head in SEARCH_ENDERS or head == b"go":
            self.ended_since_go = True
        if head == b"bench":
            self.extra += 120
        elif head in (b"genfens", b"perft") or (head == b"go" and words[1:2] == [b"perft"]):
            self.extra += 30
        elif head == b"test":
            self.extra += 3600
        elif head == b"setoption":
            self.extra += 10
        try:
            self.proc.stdin.write(data + b"\n")
        except (BrokenPipeError, OSError):
            self.proc.wait(timeout=10)
            self.check_stderr()
            raise Failure("the engine exited unasked (%s)" % status_text(self.proc.returncode))
        if head == b"isready":
            self.read_until(lambda l: l == b"readyok", self.timeout + self.extra, "readyok")
            self.extra = 0.0
            self.check_stderr()
            if self.ended_since_go and self.bestmoves != self.gos:
                raise Failure("%d searches, %d bestmoves after the searches were ended"
                              % (self.gos, self.bestmoves))

    def divide(self):
        """The moves "go perft 1" lists, for the walk."""
        moves = []

        def take(line):
            m = re.match(rb"^(\S+): 1$", line)
            if m:
                moves.append(m.group(1).decode())
            return line.startswith(b"Nodes searched")

        self.read_until(take, self.timeout + 30, "the list of go perft 1")
        return moves

    def finish(self, how):
        """Ends the process by "quit" or the end of input and checks the exit."""
        # Both release a search that waits for "stop": it is stopped and answers.
        now = time.monotonic()
        self.searches = [(w, now if r is None else r) for w, r in self.searches]
        if how == "quit":
            try:
                self.proc.stdin.write(self.sent[-1] + b"\n")
            except (BrokenPipeError, OSError):
                pass
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        # Read to the end: a search limited by depth or time may still answer.
        try:
            self.read_until(lambda l: False, self.timeout + self.extra + 60, "the exit")
        except Failure as f:
            if not str(f).startswith("the engine exited"):
                raise
        code = self.proc.wait(timeout=30)
        self.check_stderr()
        if code != 0:
            raise Failure("exit with %s" % status_text(code))
        if "quit-unanswered" not in self.allow and self.bestmoves != self.gos:
            raise Failure("%d searches, %d bestmoves at the exit" % (self.gos, self.bestmoves))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def sanitizer_env():
    env = dict(os.environ)
    # A refused huge table is a normal answer of the engine, not an error to report.
    env.setdefault("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    return env


def run_chunk(seed, lines, args, options):
    """Runs one seed's lines; returns (seed, lines sent, None or the failure's text)."""
    folder = os.path.join(args.out, "seed-%d" % seed)
    shutil.rmtree(folder, ignore_errors=True)
    files = Files(random.Random(seed * 7919 + 1), folder)
    gen = Generator(seed, options, files, set(args.allow) | ({"skip-slow"} if args.skip_slow else set()))
    env = sanitizer_env()
    cmd = [args.engine]
    done = 0
    engine = None
    try:
        while done < lines:
            engine = Engine(cmd, env, args.timeout, set(args.allow))
            engine.send("uci")
            engine.send("isready")
            ended = False
            while done < lines and not ended:
                kind, line = gen.next_line()
                done += 1
                if kind == "walk":
                    engine.send("stop")
                    engine.send("isready")
                    base = gen.walk_base
                    engine.send(("position %s moves %s" % (base, " ".join(gen.walk_moves))).rstrip())
                    engine.send("go perft 1")
                    moves = engine.divide()
                    if moves and len(gen.walk_moves) < 400:
                        gen.walk_moves.append(gen.rng.choice(sorted(moves)))
                    else:
                        gen.walk_base = gen.rng.choice(["startpos"] + ["fen " + f for f in VALID_FENS])
                        gen.walk_moves = []
                elif kind in ("quit", "eof"):
                    if kind == "quit":
                        engine.sent.append(line.encode())
                    engine.finish(kind)
                    ended = True
                else:
                    engine.send(line)
                if not ended and gen.rng.random() < 0.3:
                    engine.send("isready")
            if not ended:
                engine.send("stop")
                engine.send("isready")
                engine.sent.append(b"quit")
                engine.finish("quit")
        shutil.rmtree(folder, ignore_errors=True)
        return seed, done, None
    except (Failure, subprocess.TimeoutExpired) as failure:
        text = str(failure)
        repro = os.path.join(args.out, "fail-seed-%d.txt" % seed)
        with open(repro, "wb") as f:
            f.write(b"\n".join(engine.sent) + b"\n")
        with open(os.path.join(args.out, "fail-seed-%d.log" % seed), "wb") as f:
            f.write(("seed %d: %s\nengine: %s\nlines sent to this process: %d (in %s)\n"
                     % (seed, text, args.engine, len(engine.sent), repro)).encode())
            f.write(b"--- last output\n" + b"\n".join(engine.tail) + b"\n--- stderr\n")
            f.write(b"".join(engine.err[-200:]))
        return seed, done, "%s (lines in %s)" % (text, repro)
    finally:
        if engine is not None:
            engine.kill()


def replay(args):
    with open(args.replay, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    engine = Engine([args.engine], sanitizer_env(), args.timeout, set(args.allow))
    try:
        for line in lines:
            head = line.strip()
            if head in (b"quit", b"quit now"):
                engine.sent.append(line)
                engine.finish("quit")
                print("replayed %d lines: no fault" % len(engine.sent))
                return 0
            engine.send(line)
        engine.finish("eof")
        print("replayed %d lines: no fault" % len(engine.sent))
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("fault: %s" % failure)
        sys.stdout.write(b"\n".join(engine.tail[-10:]).decode("utf-8", "replace") + "\n")
        sys.stdout.write(b"".join(engine.err[-60:]).decode("utf-8", "replace"))
        return 1
    finally:
        engine.kill()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--engine", required=True, help="the engine program")
    p.add_argument("--seed", type=int, default=1, help="the first seed (default 1)")
    p.add_argument("--lines", type=int, default=20000, help="lines in all (default 20000)")
    p.add_argument("--chunk", type=int, default=2000, help="lines of one seed (default 2000)")
    p.add_argument("--jobs", type=int, default=1, help="engines at once (default 1)")
    p.add_argument("--timeout", type=float, default=20.0,
                   help="seconds an answer may take beyond the allowance of slow commands")
    p.add_argument("--log", help="log file; seeds it records as ok are skipped")
    p.add_argument("--out", default="fuzz-out", help="folder for failures and the chunks' files")
    p.add_argument("--allow", action="append", default=[], choices=sorted(ALLOWABLE),
                   help="let a known fault of older engines pass (repeatable)")
    p.add_argument("--skip-slow", action="store_true",
                   help="no self-test and no full bench (they take many minutes under sanitizers)")
    p.add_argument("--keep-going", action="store_true", help="run every seed despite failures")
    p.add_argument("--replay", help="send the lines of a failure file again and check them")
    args = p.parse_args()
    args.engine = os.path.abspath(args.engine)
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    if args.replay:
        return replay(args)

    options = read_options([args.engine], sanitizer_env())
    chunks = (args.lines + args.chunk - 1) // args.chunk
    seeds = [(args.seed + i, min(args.chunk, args.lines - i * args.chunk)) for i in range(chunks)]
    done = set()
    if args.log and os.path.exists(args.log):
        with open(args.log) as f:
            for entry in f:
                m = re.match(r"^seed (\d+) ok (\d+) ", entry)
                if m:
                    done.add((int(m.group(1)), int(m.group(2))))
    todo = [(s, n) for s, n in seeds if (s, n) not in done]
    log = open(args.log, "a") if args.log else None
    started = time.monotonic()
    total = sum(n for s, n in seeds if (s, n) in done)
    before = total  # the rate counts this run's lines only
    failures = []

    def note(text):
        print(text, flush=True)
        if log:
            log.write(text + "\n")
            log.flush()

    note("fuzz %s: seeds %d..%d, %d lines, %d already done, %d jobs, allowed: %s"
         % (args.engine, args.seed, args.seed + chunks - 1, args.lines, total, args.jobs,
            ",".join(args.allow) or "none"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = {pool.submit(run_chunk, s, n, args, options) for s, n in todo}
        try:
            for future in concurrent.futures.as_completed(pending):
                seed, sent, fault = future.result()
                total += sent
                rate = (total - before) / max(1e-9, time.monotonic() - started)
                if fault is None:
                    note("seed %d ok %d lines; %d lines so far, %.0f lines/s"
                         % (seed, sent, total, rate))
                else:
                    note("seed %d FAIL after %d lines: %s" % (seed, sent, fault))
                    failures.append(seed)
                    if not args.keep_going:
                        for other in pending:
                            other.cancel()
                        break
        except KeyboardInterrupt:
            for other in pending:
                other.cancel()
            raise
    note("fuzz done: %d lines, %d failing seeds%s" % (total, len(failures),
                                                     (": " + " ".join(map(str, failures)))
                                                     if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
