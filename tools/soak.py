#!/usr/bin/env python3
"""A long run of games through orvane-match that must lose nothing: it reports the games,
the losses on time, the illegal moves, the crashes and the hangs.

Two phases: GAMES1 games at 1+0.01 on one thread (CONCURRENCY games at once), then
GAMES4 games at 5+0.05 on four threads (one game at once). The games are spread over the
three pairings of orvane-sse, orvane-no-popcnt and orvane-bmi2; a quarter of each phase
has both engines pondering (orvane-match's ponder=true); every game starts with "Clear Hash" and "ucinewgame". A session that
orvane-match does not finish within its time is counted as a hang and stopped.

  tools/soak.py --build build/release --log soak.log            # the full run
  tools/soak.py --build build/release --games1 24 --games4 16    # a short try
"""

import argparse
import math
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ["orvane-sse", "orvane-no-popcnt", "orvane-bmi2"]
PAIRS = [(0, 1), (1, 2), (2, 0)]


def sessions(games, tc, threads, concurrency):
    """Sessions of one phase: each pairing four times, the last with Ponder on."""
    per = max(2, 2 * math.ceil(games / (len(PAIRS) * 4) / 2))
    out = []
    for a, b in PAIRS:
        for part in range(4):
            out.append({"pair": (a, b), "ponder": part == 3, "games": per, "tc": tc,
                        "threads": threads, "concurrency": concurrency})
    return out


def run_session(s, args, seed):
    a, b = s["pair"]
    exe = os.path.join(args.build, "orvane-match")
    cmd = [exe,
           "-engine", "cmd=" + os.path.join(args.build, PROGRAMS[a]), "name=" + PROGRAMS[a],
           "-engine", "cmd=" + os.path.join(args.build, PROGRAMS[b]), "name=" + PROGRAMS[b],
           "-each", "option.Hash=16", "option.Threads=%d" % s["threads"],
           "ponder=%s" % ("true" if s["ponder"] else "false"), "clearhash=true",
           "-tc", s["tc"], "-games", str(s["games"]), "-concurrency", str(s["concurrency"]),
           "-book", args.book, "-seed", str(seed)]
    base, _, inc = s["tc"].partition("+")
    # Each game lasts at most about 2 x (base + 200 moves x inc), plus start-up; a session
    # far beyond that has hung.
    per_game = 2 * (float(base) + 200 * float(inc or 0)) + 5
    limit = per_game * s["games"] / s["concurrency"] * 3 + 120
    started = time.monotonic()
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=limit)
        out, hung = done.stdout + done.stderr, False
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        hung = True
    result = {"games": 0, "time": 0, "illegal": 0, "crash": 0, "hang": 1 if hung else 0,
              "seconds": time.monotonic() - started, "cmd": cmd, "output": out}
    m = re.findall(r"^Score of .* \[[\d.]+\] (\d+)$", out, re.M)
    if m:
        result["games"] = int(m[-1])
    for lost, illegal, crash in re.findall(
            r"^.*: (\d+) lost on time, (\d+) illegal moves, (\d+) crashes$", out, re.M)[-2:]:
        result["time"] += int(lost)
        result["illegal"] += int(illegal)
        result["crash"] += int(crash)
    return result


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                   help="folder of orvane-match and the three programs")
    p.add_argument("--games1", type=int, default=2000, help="games at 1+0.01, one thread")
    p.add_argument("--games4", type=int, default=400, help="games at 5+0.05, four threads")
    p.add_argument("--concurrency", type=int, default=3,
                   help="games at once in the one-thread phase (default 3)")
    p.add_argument("--book", default=os.path.join(ROOT, "tests", "data", "books", "openings.pgn"))
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--log", default="soak.log", help="each session's command and output")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)

    plan = []
    if args.games1 > 0:
        plan += sessions(args.games1, "1+0.01", 1, args.concurrency)
    if args.games4 > 0:
        plan += sessions(args.games4, "5+0.05", 4, 1)
    totals = {"games": 0, "time": 0, "illegal": 0, "crash": 0, "hang": 0}
    with open(args.log, "a") as log:
        for i, s in enumerate(plan):
            r = run_session(s, args, args.seed + i)
            for key in totals:
                totals[key] += r[key]
            line = ("%s vs %s, %s, %d thread(s), ponder %s: %d games, %d lost on time, "
                    "%d illegal, %d crashes, %d hangs, %.0f s"
                    % (PROGRAMS[s["pair"][0]], PROGRAMS[s["pair"][1]], s["tc"], s["threads"],
                       "on" if s["ponder"] else "off", r["games"], r["time"], r["illegal"],
                       r["crash"], r["hang"], r["seconds"]))
            print(line, flush=True)
            log.write("== " + line + "\n$ " + " ".join(r["cmd"]) + "\n" + r["output"] + "\n")
            log.flush()
    print("soak: %(games)d games, %(time)d lost on time, %(illegal)d illegal moves, "
          "%(crash)d crashes, %(hang)d hangs" % totals)
    faults = totals["time"] + totals["illegal"] + totals["crash"] + totals["hang"]
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
