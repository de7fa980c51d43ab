#!/usr/bin/env python3
"""Fits the win/draw/loss model of uci/wdl.cpp to the scores of played games.

Input: the lines of orvane-wdl-data, "pair material fullmove score result" (pair shared
by the two games of an opening, score in centipawns and result 1, 0.5, 0, both from the
view of the side that moved):

    build/release/orvane-wdl-data games-*.pgn > scores.txt
    python3 tools/fit_wdl.py scores.txt

The model: win = 1/(1 + exp(-(s - a)/b)), loss = 1/(1 + exp(-(-s - a)/b)), draw the
rest, with a and b quadratic in x = material / 78. The six coefficients maximise the
likelihood of the results of the fitted games (Nelder-Mead on counts per material and
score cell). Every tenth pair of games (pair % 10 == 0) is kept apart and only checked:
the predicted against the observed share of wins, draws and losses in score bins. Whole
pairs, so that the held-out games have both colour assignments like the fitted ones.

Prints the constants in the source's layout, and the check as a Markdown table.
"""

import math
import sys

FULL_MATERIAL = 78
MAX_SCORE = 1500  # beyond this the games are decided and tell nothing about the curve
SCORE_CELL = 4    # centipawns per cell of the fit
HOLD_OUT = 10


def model(params, score, material):
    a0, a1, a2, b0, b1, b2 = params
    x = min(max(material, 0), FULL_MATERIAL) / FULL_MATERIAL
    a = a0 + (a1 + a2 * x) * x
    b = b0 + (b1 + b2 * x) * x
    win = 1.0 / (1.0 + math.exp(-(score - a) / b))
    loss = 1.0 / (1.0 + math.exp(-(-score - a) / b))
    return win, 1.0 - win - loss, loss


def read(path):
    fit, held = {}, []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 5:
                continue
            pair, material, score = int(parts[0]), int(parts[1]), int(parts[3])
            result = float(parts[4])
            if abs(score) > MAX_SCORE:
                continue
            outcome = 0 if result == 1 else 1 if result == 0.5 else 2
            if pair % HOLD_OUT == 0:
                held.append((score, material, outcome))
            else:
                key = (material, SCORE_CELL * round(score / SCORE_CELL))
                cell = fit.setdefault(key, [0, 0, 0])
                cell[outcome] += 1
    return [(s, m, c) for (m, s), c in fit.items()], held


def neg_log_likelihood(params, cells):
    total = 0.0
    for score, material, counts in cells:
        try:
            p = model(params, score, material)
        except (OverflowError, ZeroDivisionError):
            return math.inf
        for n, q in zip(counts, p):
            if n:
                if q <= 1e-12:
                    return math.inf
                total -= n * math.log(q)
    return total


def nelder_mead(f, start, steps, iterations=4000, tolerance=1e-9):
    n = len(start)
    simplex = [list(start)]
    for i in range(n):
        point = list(start)
        point[i] += steps[i]
        simplex.append(point)
    values = [f(p) for p in simplex]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        if abs(values[-1] - values[0]) <= tolerance * (abs(values[0]) + 1e-30):
            break
        centre = [sum(p[j] for p in simplex[:-1]) / n for j in range(n)]
        worst = simplex[-1]

        def towards(t):
            return [c + t * (w - c) for c, w in zip(centre, worst)]

        reflected = towards(-1.0)
        fr = f(reflected)
        if fr < values[0]:
            expanded = towards(-2.0)
            fe = f(expanded)
            simplex[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflected, fr
        else:
            contracted = towards(0.5) if fr >= values[-1] else towards(-0.5)
            fc = f(contracted)
            if fc < min(fr, values[-1]):
                simplex[-1], values[-1] = contracted, fc
            else:
                best = simplex[0]
                simplex = [best] + [[b + 0.5 * (p - b) for b, p in zip(best, q)]
                                    for q in simplex[1:]]
                values = [values[0]] + [f(p) for p in simplex[1:]]
    i = min(range(n + 1), key=lambda k: values[k])
    return simplex[i], values[i]


SCORE_BINS = [(-MAX_SCORE, -300), (-300, -150), (-150, -75), (-75, -25), (-25, 25),
              (25, 75), (75, 150), (150, 300), (300, MAX_SCORE + 1)]
STAGES = [("material 60 and more", 60, 999), ("material 30 to 59", 30, 59),
          ("material below 30", 0, 29)]


def check_table(params, held):
    lines = ["| stage | score (cp) | positions | predicted W / D / L (%) | observed W / D / L (%) |",
             "|---|---|---|---|---|"]
    for name, low_m, high_m in STAGES:
        for low, high in SCORE_BINS:
            rows = [r for r in held if low_m <= r[1] <= high_m and low <= r[0] < high]
            if len(rows) < 200:
                continue
            predicted = [0.0, 0.0, 0.0]
            observed = [0, 0, 0]
            for score, material, outcome in rows:
                for k, q in enumerate(model(params, score, material)):
                    predicted[k] += q
                observed[outcome] += 1
            n = len(rows)
            span = f"{low} to {high - 1}" if high <= MAX_SCORE else f"{low} and more"
            if low == -MAX_SCORE:
                span = f"below {high}"
            lines.append("| {} | {} | {} | {:.1f} / {:.1f} / {:.1f} | {:.1f} / {:.1f} / {:.1f} |".format(
                name, span, n, *(100 * p / n for p in predicted), *(100 * o / n for o in observed)))
    return "\n".join(lines)


def mean_log_loss(params, held):
    total = 0.0
    for score, material, outcome in held:
        total -= math.log(max(model(params, score, material)[outcome], 1e-12))
    return total / len(held)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    cells, held = read(sys.argv[1])
    positions = sum(sum(c) for _, _, c in cells)
    print(f"fit: {positions} positions in {len(cells)} cells; held out: {len(held)} positions")
    start = [100.0, 0.0, 0.0, 60.0, 0.0, 0.0]
    steps = [20.0, 20.0, 20.0, 10.0, 10.0, 10.0]
    best, value = nelder_mead(lambda p: neg_log_likelihood(p, cells), start, steps)
    # A restart from the result escapes a simplex that collapsed early.
    best, value = nelder_mead(lambda p: neg_log_likelihood(p, cells), best, steps)
    print(f"negative log-likelihood per position: {value / positions:.5f}")
    print(f"held-out log loss: {mean_log_loss(best, held):.5f}")
    print("constexpr double WDL_A[3] = {%.2f, %.2f, %.2f};" % tuple(best[:3]))
    print("constexpr double WDL_B[3] = {%.2f, %.2f, %.2f};" % tuple(best[3:]))
    print()
    print(check_table(best, held))


if __name__ == "__main__":
    main()
