#!/usr/bin/env python3
"""Tunes the search's constants by SPSA, playing the games with orvane-match.

The rows come from a tuning build's `spsa` command (`<Name>, int, value, min, max, c_end,
r_end`, one a line). The step sizes follow OpenBench's rule, so that a run here and a run on
an OpenBench server mean the same by the same rows: over N iterations,

    c = c_end * N^gamma,   a = r_end * c_end^2 * (A + N)^alpha,   A = a_ratio * N

and at iteration k (from 1)

    c_k = max(c / k^gamma, 0.5),   r_k = a / (A + k)^alpha / c_k^2.

Each iteration perturbs every constant at once by +-c_k with random signs, plays game pairs
(one opening, colours swapped) between theta + delta and theta - delta, and moves
theta += r_k * c_k * (wins - losses of theta + delta) * sign, held to the row's range. A
value sent to an engine is rounded to an integer, up or down at random in proportion (the
same draw for both engines, as OpenBench does), so that a perturbation of half a unit still
differs on average by the full 2 c_k.

  spsa.py run --state FILE --engine TUNE_BUILD --match ORVANE_MATCH [settings] [-- args]
      starts a run, or resumes the one in FILE; the arguments after -- go to every
      orvane-match call (-each nodes=N, -resign ..., -draw ..., -tb ...); --skip A,B
      leaves those rows out, so that both engines keep the build's value for them
  spsa.py status --state FILE
      the rows' start, current value and this iteration's c_k and r_k
  spsa.py apply (--state FILE | --values FILE) --table search/tune.h (--in-place | --patch OUT)
      writes the tuned values, rounded, into the table's rows; --values reads the
      "Name, value" lines an OpenBench run ends with

The state file (JSON) holds the settings, the rows, k, theta and the totals; it is replaced
atomically after each iteration, so that a run stopped anywhere (even during a match) goes
on from the last iteration finished. An iteration's signs and roundings are drawn from the
seed and k alone, so a resumed run is the run it would have been.
"""

import argparse
import difflib
import json
import math
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

STATE_VERSION = 1
ROW_LINE = re.compile(r'^\s*(\w+)\s*,\s*(int|float)\s*,' + r'\s*([-+0-9.eE]+)\s*,' * 4 +
                      r'\s*([-+0-9.eE]+)\s*$')
# A row of search/tune.h: ROW(CONSTANT, OptionName, value, min, max, step)
TABLE_ROW = re.compile(r'(ROW\(\s*\w+\s*,\s*)(\w+)(\s*,\s*)(-?\d+)(\s*,)')


class SpsaError(Exception):
    pass


# ---------------------------------------------------------------------------------- rows

def parse_rows(text):
    """The rows of a tuning build's `spsa` output; other lines (a banner) are skipped."""
    rows = []
    for line in text.splitlines():
        m = ROW_LINE.match(line)
        if not m:
            continue
        name, kind, value, lo, hi, c_end, r_end = m.groups()
        row = {'name': name, 'float': kind == 'float', 'start': float(value),
               'min': float(lo), 'max': float(hi), 'c_end': float(c_end), 'r_end': float(r_end)}
        if not row['min'] <= row['start'] <= row['max'] or row['c_end'] <= 0:
            raise SpsaError('row %s: value outside its range or no step' % name)
        rows.append(row)
    if not rows:
        raise SpsaError('no rows in the engine\'s spsa output')
    return rows


def read_engine_rows(engine, skip=()):
    """The rows to tune: the engine's, less those named in skip, which keep the engine's
    own value because no option for them is sent."""
    done = subprocess.run(shlex.split(engine) + ['spsa'], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise SpsaError('%s spsa: exit status %d' % (engine, done.returncode))
    rows = parse_rows(done.stdout)
    unknown = sorted(set(skip) - {r['name'] for r in rows})
    if unknown:
        raise SpsaError('no such rows to skip: %s' % ', '.join(unknown))
    rows = [r for r in rows if r['name'] not in skip]
    if not rows:
        raise SpsaError('every row is skipped')
    return rows


def skip_list(text):
    return sorted({name.strip() for name in (text or '').split(',') if name.strip()})


# ------------------------------------------------------------------------------ the rule

def run_constants(row, iterations, alpha, gamma, a_ratio):
    """A row's c and a for a run of that many iterations."""
    big_a = a_ratio * iterations
    c = row['c_end'] * iterations ** gamma
    a = row['r_end'] * row['c_end'] ** 2 * (big_a + iterations) ** alpha
    return c, a


def step_sizes(row, k, settings):
    """c_k and r_k of a row at iteration k (counting from 1)."""
    n = settings['iterations']
    c, a = run_constants(row, n, settings['alpha'], settings['gamma'], settings['a_ratio'])
    c_k = max(c / k ** settings['gamma'], 0.0 if row['float'] else 0.5)
    r_k = a / (settings['a_ratio'] * n + k) ** settings['alpha'] / c_k ** 2
    return c_k, r_k


def perturbation(state, k):
    """The signs, steps and the values both engines get at iteration k."""
    settings = state['settings']
    draw = random.Random('%d/%d' % (settings['seed'], k))
    out = []
    for row, theta in zip(state['rows'], state['theta']):
        c_k, r_k = step_sizes(row, k, settings)
        sign = draw.choice((-1, 1))
        u = draw.random()
        plus, minus = theta + sign * c_k, theta - sign * c_k
        if not row['float']:
            plus, minus = math.floor(plus + u), math.floor(minus + u)
        out.append({'sign': sign, 'c': c_k, 'r': r_k,
                    'plus': clamp(plus, row), 'minus': clamp(minus, row)})
    return out


def clamp(value, row):
    lo, hi = row['min'], row['max']
    if not row['float']:
        lo, hi = int(lo), int(hi)
    return min(max(value, lo), hi)


def update(theta, rows, steps, difference):
    """theta after an iteration whose games theta + delta won by difference (W - L)."""
    return [min(max(t + s['r'] * s['c'] * difference * s['sign'], row['min']), row['max'])
            for t, row, s in zip(theta, rows, steps)]


# ----------------------------------------------------------------------------- the games

def match_command(state, k, steps, pgn_path, concurrency):
    s = state['settings']
    command = shlex.split(state['match'])
    for side, key in (('plus', 'plus'), ('minus', 'minus')):
        command += ['-engine', 'cmd=' + state['engine'], 'name=' + side]
        for row, step in zip(state['rows'], steps):
            value = step[key]
            command.append('option.%s=%s' % (row['name'], value if row['float'] else int(value)))
    command += ['-games', str(2 * s['pairs'])]
    if s['tc']:
        command += ['-tc', s['tc']]
    if s['book']:
        command += ['-book', s['book'], '-seed', str(s['seed']),
                    '-start', str((k - 1) * s['pairs'] + 1)]
    command += ['-concurrency', str(concurrency), '-pgnout', pgn_path]
    return command + state['extra']


PGN_TAG = re.compile(r'^\[(\w+)\s+"((?:[^"\\]|\\.)*)"\]\s*$')


def pgn_games(text):
    """The White, Black, Result and Termination tags of each game."""
    games, current = [], None
    for line in text.splitlines():
        m = PGN_TAG.match(line)
        if not m:
            continue
        key, value = m.groups()
        if key == 'Event':
            current = {}
            games.append(current)
        if current is not None:
            current[key] = value
    return games


def score_games(games):
    """Wins, draws, losses of the engine named plus, and the games not ended by the board."""
    tally = {'wins': 0, 'draws': 0, 'losses': 0, 'faults': 0}
    for g in games:
        sides = (g.get('White'), g.get('Black'))
        if set(sides) != {'plus', 'minus'}:
            raise SpsaError('a game not between plus and minus: %s' % (sides,))
        result = g.get('Result')
        points = {'1-0': 1, '0-1': -1, '1/2-1/2': 0}.get(result)
        if points is None:
            raise SpsaError('a game without a result (%s)' % result)
        if sides[0] == 'minus':
            points = -points
        tally[{1: 'wins', 0: 'draws', -1: 'losses'}[points]] += 1
        if g.get('Termination') in ('time forfeit', 'rules infraction', 'abandoned'):
            tally['faults'] += 1
    return tally


def play(state, k, steps, concurrency, faults_folder=None):
    """The iteration's tally. With faults_folder, the PGN of an iteration that had a fault
    is kept there as iteration-K.pgn, since the tally alone does not say what went wrong."""
    with tempfile.TemporaryDirectory(prefix='spsa-') as folder:
        pgn_path = os.path.join(folder, 'games.pgn')
        command = match_command(state, k, steps, pgn_path, concurrency)
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise SpsaError('orvane-match, iteration %d: exit status %d\n%s' %
                            (k, done.returncode, done.stderr.strip()))
        with open(pgn_path) as f:
            games = pgn_games(f.read())
        expected = 2 * state['settings']['pairs']
        if len(games) != expected:
            raise SpsaError('iteration %d: %d games in the PGN, not %d' % (k, len(games), expected))
        tally = score_games(games)
        if tally['faults'] and faults_folder:
            os.makedirs(faults_folder, exist_ok=True)
            shutil.copyfile(pgn_path, os.path.join(faults_folder, 'iteration-%d.pgn' % k))
    return tally


# ----------------------------------------------------------------------------- the state

def save_state(path, state):
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(prefix='.spsa-state-', dir=folder)
    try:
        with os.fdopen(fd, 'w') as f:
            json.dump(state, f, indent=1)
            f.write('\n')
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def load_state(path):
    with open(path) as f:
        state = json.load(f)
    if state.get('version') != STATE_VERSION:
        raise SpsaError('%s: not a state file of this tool' % path)
    return state


def schedule(args):
    """The settings that make a run what it is, as the command line gives them: a resume
    must not change them."""
    return {'iterations': args.iterations, 'pairs': args.pairs, 'alpha': args.alpha,
            'gamma': args.gamma, 'a_ratio': args.a_ratio, 'seed': args.seed, 'tc': args.tc,
            'book': os.path.abspath(args.book) if args.book else None,
            'skip': skip_list(args.skip)}


def new_state(args, rows):
    settings = schedule(args)
    return {'version': STATE_VERSION, 'settings': settings, 'engine': args.engine,
            'match': args.match, 'extra': args.extra, 'rows': rows,
            'theta': [r['start'] for r in rows], 'k': 0,
            'totals': {'games': 0, 'wins': 0, 'draws': 0, 'losses': 0, 'faults': 0}}


def check_resume(state, args):
    s = state['settings']
    given = schedule(args)
    changed = [key for key in given if given[key] != s.get(key, [])]
    if changed:
        raise SpsaError('the state file was started with other %s; give the same, or a new '
                        'state file' % ', '.join(changed))
    if args.extra != state['extra']:
        raise SpsaError('the state file was started with other match arguments: %s' %
                        ' '.join(state['extra']))
    # The programs may move (a rebuilt tuning build at the same rows is the same run).
    state['engine'], state['match'] = args.engine, args.match


def log_line(state, k, tally, difference):
    t = state['totals']
    values = ' '.join('%s=%.2f' % (r['name'], v) for r, v in zip(state['rows'], state['theta']))
    return ('iteration %d/%d: %+d (W%d D%d L%d) total W%d D%d L%d of %d games, faults %d | %s' %
            (k, state['settings']['iterations'], difference, tally['wins'], tally['draws'],
             tally['losses'], t['wins'], t['draws'], t['losses'], t['games'], t['faults'],
             values))


def run(args):
    if os.path.exists(args.state):
        state = load_state(args.state)
        check_resume(state, args)
        rows = read_engine_rows(args.engine, state['settings'].get('skip', []))
        if rows != state['rows']:
            raise SpsaError('the engine\'s rows (names, values, ranges, steps) are not the '
                            'rows the run started with')
        print('resuming at iteration %d of %d' % (state['k'] + 1, state['settings']['iterations']))
    else:
        state = new_state(args, read_engine_rows(args.engine, skip_list(args.skip)))
        save_state(args.state, state)
        print('new run: %d rows, %d iterations of %d pairs' %
              (len(state['rows']), args.iterations, args.pairs))
    log = open(args.log, 'a') if args.log else None
    played = 0
    try:
        while state['k'] < state['settings']['iterations']:
            if args.stop_after is not None and played >= args.stop_after:
                break
            k = state['k'] + 1
            steps = perturbation(state, k)
            tally = play(state, k, steps, args.concurrency, args.faults)
            difference = tally['wins'] - tally['losses']
            state['theta'] = update(state['theta'], state['rows'], steps, difference)
            state['k'] = k
            for key in tally:
                state['totals'][key] += tally[key]
            state['totals']['games'] += sum(tally[key] for key in ('wins', 'draws', 'losses'))
            save_state(args.state, state)
            line = log_line(state, k, tally, difference)
            print(line, flush=True)
            if log:
                log.write(line + '\n')
                log.flush()
            played += 1
    finally:
        if log:
            log.close()
    if state['k'] >= state['settings']['iterations']:
        print('run complete: %d iterations' % state['k'])
    return 0


# ------------------------------------------------------------------------------- reports

def status(args):
    state = load_state(args.state)
    k = min(state['k'] + 1, state['settings']['iterations'])
    print('iteration %d of %d, %d games (W%d D%d L%d for theta + delta), faults %d' % (
        state['k'], state['settings']['iterations'], state['totals']['games'],
        state['totals']['wins'], state['totals']['draws'], state['totals']['losses'],
        state['totals']['faults']))
    print('%-24s %10s %8s %8s %8s %8s %9s' % ('Name', 'Curr', 'Start', 'Min', 'Max', 'C', 'R'))
    for row, theta in zip(state['rows'], state['theta']):
        c_k, r_k = step_sizes(row, k, state['settings'])
        print('%-24s %10.3f %8g %8g %8g %8.3f %9.5f' % (row['name'], theta, row['start'],
                                                         row['min'], row['max'], c_k, r_k))
    return 0


def tuned_values(state):
    return {r['name']: int(math.floor(t + 0.5)) for r, t in zip(state['rows'], state['theta'])}


def rewrite_table(text, values):
    """The table with each named row's value replaced; a macro line keeps its backslash in
    the column it was in, where the line leaves room."""
    seen = set()
    out = []
    for line in text.splitlines(keepends=True):
        m = TABLE_ROW.search(line)
        if not m or m.group(2) not in values:
            out.append(line)
            continue
        name = m.group(2)
        seen.add(name)
        ending = line[len(line.rstrip('\r\n')):]
        body = line[:len(line) - len(ending)]
        new = body[:m.start(4)] + str(values[name]) + body[m.end(4):]
        if body.endswith('\\') and len(new) != len(body):
            code = new[:-1].rstrip()
            new = code + ' ' * max(1, len(body) - 1 - len(code)) + '\\'
        out.append(new + ending)
    missing = sorted(set(values) - seen)
    if missing:
        raise SpsaError('rows not in the table: %s' % ', '.join(missing))
    return ''.join(out)


def read_values(path):
    """Values as OpenBench's server gives a run's result: "Name, value" a line."""
    values = {}
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            parts = [p.strip() for p in line.split(',')]
            if len(parts) != 2 or not re.fullmatch(r'\w+', parts[0]):
                raise SpsaError('%s: not a "Name, value" line: %s' % (path, line.strip()))
            values[parts[0]] = int(math.floor(float(parts[1]) + 0.5))
    return values


def apply(args):
    values = tuned_values(load_state(args.state)) if args.state else read_values(args.values)
    with open(args.table) as f:
        old = f.read()
    new = rewrite_table(old, values)
    if args.in_place:
        with open(args.table, 'w') as f:
            f.write(new)
        print('wrote %s' % args.table)
    else:
        name = args.label or os.path.relpath(args.table)
        diff = difflib.unified_diff(old.splitlines(keepends=True), new.splitlines(keepends=True),
                                    'a/' + name, 'b/' + name)
        with open(args.patch, 'w') as f:
            f.writelines(diff)
        print('wrote %s' % args.patch)
    return 0


# ---------------------------------------------------------------------------------- main

def _stop(signum, frame):
    raise KeyboardInterrupt


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    commands = parser.add_subparsers(dest='command', required=True)

    p = commands.add_parser('run', help='start or resume a run')
    p.add_argument('--state', required=True, help='the run\'s state file (JSON)')
    p.add_argument('--engine', required=True, help='the tuning build (make TUNE=1)')
    p.add_argument('--match', required=True, help='orvane-match')
    p.add_argument('--iterations', type=int, required=True, help='N, the run\'s length')
    p.add_argument('--pairs', type=int, default=1, help='game pairs per iteration')
    p.add_argument('--alpha', type=float, default=0.602)
    p.add_argument('--gamma', type=float, default=0.101)
    p.add_argument('--a-ratio', type=float, default=0.1, help='A = a_ratio * N')
    p.add_argument('--seed', type=int, default=1, help='signs, roundings, the book\'s order')
    p.add_argument('--tc', help='the time control, as orvane-match takes it')
    p.add_argument('--book', help='openings; iteration k plays the next pairs of them')
    p.add_argument('--skip', help='rows left at their value, by name, commas between')
    p.add_argument('--concurrency', type=int, default=1, help='games at once')
    p.add_argument('--log', help='append a line per iteration here')
    p.add_argument('--faults', help='keep the PGN of each iteration with a fault in this folder')
    p.add_argument('--stop-after', type=int, help='play at most this many iterations now')
    p.add_argument('extra', nargs='*', help='after --: more orvane-match arguments')

    p = commands.add_parser('status', help='the rows now')
    p.add_argument('--state', required=True)

    p = commands.add_parser('apply', help='write the tuned values into search/tune.h')
    source = p.add_mutually_exclusive_group(required=True)
    source.add_argument('--state', help='a run of this tool')
    source.add_argument('--values', help='"Name, value" lines (an OpenBench run\'s result)')
    p.add_argument('--table', required=True, help='search/tune.h')
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument('--in-place', action='store_true')
    where.add_argument('--patch', help='write a unified diff here instead')
    p.add_argument('--label', help='the path the patch names (default: the table\'s)')

    args = parser.parse_args(argv)
    if args.command == 'run' and (args.iterations < 1 or args.pairs < 1):
        parser.error('--iterations and --pairs must be positive')
    # Stopped by a signal, the match in progress is ended and its games are not counted.
    signal.signal(signal.SIGTERM, _stop)
    try:
        return {'run': run, 'status': status, 'apply': apply}[args.command](args)
    except (SpsaError, OSError, subprocess.SubprocessError) as e:
        print('spsa.py: %s' % e, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print('spsa.py: stopped; the same command goes on from the last iteration finished',
              file=sys.stderr)
        return 130


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
