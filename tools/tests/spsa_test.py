#!/usr/bin/env python3
"""tools/spsa.py: OpenBench's step sizes against numbers worked out by hand, the update on a
fixed result, scoring the PGN, a stopped and resumed run against an unbroken one (with a
stand-in engine and match), and the write-back into search/tune.h."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, '..', '..'))
SCRIPT = os.path.join(SOURCE, 'tools', 'spsa.py')
sys.path.insert(0, os.path.join(SOURCE, 'tools'))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import spsa  # noqa: E402

SETTINGS = {'iterations': 1000, 'pairs': 1, 'alpha': 0.602, 'gamma': 0.101, 'a_ratio': 0.1,
            'seed': 1, 'tc': None, 'book': None}


def row(name, start, lo, hi, c_end, r_end=0.002, is_float=False):
    return {'name': name, 'float': is_float, 'start': start, 'min': lo, 'max': hi,
            'c_end': c_end, 'r_end': r_end}


DEPTH = row('RazorDepth', 3, 1, 6, 0.5)
MARGIN = row('RazorMargin', 200, 50, 500, 20)
FINE = row('Fine', 4, 1, 8, 0.3)


class Rule(unittest.TestCase):
    # Worked out with bc -l: c = c_end * 1000^0.101, a = r_end * c_end^2 * 1100^0.602,
    # r_k = a / (100 + k)^0.602 / c_k^2.
    def test_step_sizes(self):
        cases = [  # row, k, c_k, r_k
            (DEPTH, 1, 1.004546406304, 0.002086156690),
            (DEPTH, 100, 0.630913767295, 0.003505325356),
            (MARGIN, 1, 40.181856252160, 0.002086156690),
            (DEPTH, 1000, 0.5, 0.002),   # the run ends at c_end and r_end
            (MARGIN, 1000, 20, 0.002),
            (FINE, 1000, 0.5, 0.00072),  # an integer's step stays at half a unit
        ]
        for r, k, c_k, r_k in cases:
            with self.subTest(row=r['name'], k=k):
                got_c, got_r = spsa.step_sizes(r, k, SETTINGS)
                self.assertAlmostEqual(got_c, c_k, places=9)
                self.assertAlmostEqual(got_r, r_k, places=9)

    def test_run_constants(self):
        c, a = spsa.run_constants(DEPTH, 1000, 0.602, 0.101, 0.1)
        self.assertAlmostEqual(c, 1.004546406304, places=9)
        self.assertAlmostEqual(a, 0.033875709567, places=9)

    def test_update_on_a_fixed_result(self):
        steps = [{'sign': 1, 'c': 1.004546406304, 'r': 0.002086156690},
                 {'sign': -1, 'c': 40.181856252160, 'r': 0.002086156690}]
        cases = [  # theta before, W - L of theta + delta, theta after
            ([3.0, 200.0], 2, [3.004191282410, 199.832348703526]),
            ([3.0, 200.0], -1, [2.997904358795, 200.083825648237]),
            ([3.0, 200.0], 0, [3.0, 200.0]),
            ([6.0, 50.0], 2, [6.0, 50.0]),  # held to the range
        ]
        for before, difference, after in cases:
            with self.subTest(before=before, difference=difference):
                got = spsa.update(before, [DEPTH, MARGIN], steps, difference)
                for g, want in zip(got, after):
                    self.assertAlmostEqual(g, want, places=9)

    def test_perturbation(self):
        state = {'settings': SETTINGS, 'rows': [DEPTH, MARGIN], 'theta': [3.3, 499.0]}
        plus_sum = [0.0, 0.0]
        signs = set()
        trials = 4000
        for k in range(1, trials + 1):
            steps = spsa.perturbation(state, k)
            for i, (r, s) in enumerate(zip(state['rows'], steps)):
                for side in ('plus', 'minus'):
                    self.assertIsInstance(s[side], int)
                    self.assertTrue(r['min'] <= s[side] <= r['max'])
                if i == 0:
                    self.assertEqual(s['plus'] - s['minus'] > 0, s['sign'] > 0)
                    plus_sum[s['sign'] > 0] += s['plus']
                signs.add(s['sign'])
            self.assertEqual(steps, spsa.perturbation(state, k))  # drawn from the seed and k
        self.assertEqual(signs, {-1, 1})
        # Rounding in proportion: the values sent average theta +- c_k, not a rounded theta.
        count_up = sum(1 for k in range(1, trials + 1) if spsa.perturbation(state, k)[0]['sign'] > 0)
        c_mean = sum(spsa.step_sizes(DEPTH, k, SETTINGS)[0] for k in range(1, trials + 1)
                     if spsa.perturbation(state, k)[0]['sign'] > 0) / count_up
        self.assertAlmostEqual(plus_sum[1] / count_up, 3.3 + c_mean, delta=0.05)

    def test_rows_of_the_spsa_command(self):
        text = 'Orvane 0.6.1 SSE\nthreads=1\nRazorDepth, int, 3, 1, 6, 0.5, 0.002\n' \
               'Scale, float, 1.5, 0.5, 3, 0.1, 0.002\n'
        rows = spsa.parse_rows(text)
        self.assertEqual([r['name'] for r in rows], ['RazorDepth', 'Scale'])
        self.assertEqual(rows[0], row('RazorDepth', 3, 1, 6, 0.5))
        self.assertTrue(rows[1]['float'])
        for bad in ('', 'Bad, int, 9, 1, 6, 0.5, 0.002', 'Bad, int, 3, 1, 6, 0, 0.002'):
            with self.subTest(text=bad), self.assertRaises(spsa.SpsaError):
                spsa.parse_rows(bad)


class Scoring(unittest.TestCase):
    def game(self, white, black, result, termination='normal'):
        return {'Event': 'e', 'White': white, 'Black': black, 'Result': result,
                'Termination': termination}

    def test_results_by_colour(self):
        cases = [  # games, wins, draws, losses, faults of plus
            ([('plus', 'minus', '1-0'), ('minus', 'plus', '1-0')], 1, 0, 1, 0),
            ([('minus', 'plus', '0-1'), ('plus', 'minus', '1/2-1/2')], 1, 1, 0, 0),
            ([('plus', 'minus', '0-1', 'time forfeit'), ('minus', 'plus', '1-0')], 0, 0, 2, 1),
        ]
        for games, w, d, l, faults in cases:
            with self.subTest(games=games):
                tally = spsa.score_games([self.game(*g) for g in games])
                self.assertEqual(tally, {'wins': w, 'draws': d, 'losses': l, 'faults': faults})

    def test_unusable_games(self):
        for g in (self.game('plus', 'minus', '*'), self.game('plus', 'other', '1-0')):
            with self.subTest(game=g), self.assertRaises(spsa.SpsaError):
                spsa.score_games([g])

    def test_pgn_tags(self):
        text = '[Event "x"]\n[White "plus"]\n[Black "minus"]\n[Result "1-0"]\n\n1. e4 1-0\n\n' \
               '[Event "x"]\n[White "minus"]\n[Black "plus"]\n[Result "1/2-1/2"]\n\n*\n'
        games = spsa.pgn_games(text)
        self.assertEqual([(g['White'], g['Result']) for g in games],
                         [('plus', '1-0'), ('minus', '1/2-1/2')])


# A stand-in for the tuning build: prints two rows.
FAKE_ENGINE = '''\
import sys
if sys.argv[1:] == ['spsa']:
    print('Orvane fake')
    print('Alpha, int, 3, 0, 20, 1, 0.01')
    print('Beta, int, 50, 10, 90, 5, 0.01')
'''

# A stand-in for orvane-match: the engine whose Alpha is nearer 9 and whose Beta is nearer 30
# wins, the same every time, so that two runs with the same draws end the same. It fails on
# the opening FAIL_START names, as a match stopped halfway would, and loses the first game
# of the opening FORFEIT_START names on time.
FAKE_MATCH = '''\
import os, sys
args = sys.argv[1:]
engines, games, start, pgn = [], 0, 1, None
i = 0
while i < len(args):
    a = args[i]
    if a == '-engine':
        engines.append({})
        i += 1
        while i < len(args) and not args[i].startswith('-'):
            key, value = args[i].split('=', 1)
            engines[-1][key] = value
            i += 1
        continue
    if a == '-games': games = int(args[i + 1])
    if a == '-start': start = int(args[i + 1])
    if a == '-pgnout': pgn = args[i + 1]
    i += 2 if a in ('-games', '-start', '-pgnout', '-tc', '-book', '-seed', '-concurrency') else 1
with open(os.environ['CALLS'], 'a') as f:
    f.write(' '.join(args) + '\\n')
if str(start) == os.environ.get('FAIL_START'):
    sys.exit(3)
def badness(e):
    return abs(int(e['option.Alpha']) - 9) + abs(int(e.get('option.Beta', 50)) - 30) / 5
a, b = engines
with open(pgn, 'w') as f:
    for g in range(games):
        white, black = (a, b) if g % 2 == 0 else (b, a)
        if badness(white) < badness(black): result = '1-0'
        elif badness(white) > badness(black): result = '0-1'
        else: result = '1/2-1/2'
        ending = 'time forfeit' if g == 0 and str(start) == os.environ.get('FORFEIT_START') else 'normal'
        f.write('[Event "t"]\\n[White "%s"]\\n[Black "%s"]\\n[Result "%s"]\\n'
                '[Termination "%s"]\\n\\n%s\\n\\n' % (white['name'], black['name'], result, ending, result))
'''


class Runs(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        for name, text in (('engine.py', FAKE_ENGINE), ('match.py', FAKE_MATCH)):
            with open(os.path.join(self.dir, name), 'w') as f:
                f.write(text)
        self.calls = os.path.join(self.dir, 'calls.txt')

    def tearDown(self):
        self.temp.cleanup()

    def run_tool(self, state, *more, fail_start=None, forfeit_start=None, iterations=12):
        env = dict(os.environ, CALLS=self.calls)
        if fail_start is not None:
            env['FAIL_START'] = str(fail_start)
        if forfeit_start is not None:
            env['FORFEIT_START'] = str(forfeit_start)
        python = sys.executable
        command = [python, SCRIPT, 'run', '--state', os.path.join(self.dir, state),
                   '--engine', '%s %s' % (python, os.path.join(self.dir, 'engine.py')),
                   '--match', '%s %s' % (python, os.path.join(self.dir, 'match.py')),
                   '--iterations', str(iterations), '--pairs', '2', '--seed', '7',
                   '--book', os.path.join(self.dir, 'book.pgn'), '--tc', '2+0.02', *more,
                   '--', '-each', 'option.Hash=16']
        return subprocess.run(command, env=env, capture_output=True, text=True)

    def state(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return json.load(f)

    def test_resume_gives_the_unbroken_run(self):
        whole = self.run_tool('whole.json')
        self.assertEqual(whole.returncode, 0, whole.stderr)
        self.assertEqual(self.state('whole.json')['k'], 12)

        first = self.run_tool('broken.json', '--stop-after', '4')
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(self.state('broken.json')['k'], 4)
        # Iteration 7 plays openings 13 and 14: the match fails there, the state stays at 6.
        failed = self.run_tool('broken.json', fail_start=13)
        self.assertEqual(failed.returncode, 1)
        self.assertIn('iteration 7', failed.stderr)
        self.assertEqual(self.state('broken.json')['k'], 6)
        rest = self.run_tool('broken.json')
        self.assertEqual(rest.returncode, 0, rest.stderr)
        self.assertIn('resuming at iteration 7', rest.stdout)

        a, b = self.state('whole.json'), self.state('broken.json')
        self.assertEqual(a['k'], b['k'])
        self.assertEqual(a['theta'], b['theta'])
        self.assertEqual(a['totals'], b['totals'])
        self.assertEqual(a['totals']['games'], 48)
        # The games moved theta towards the stand-in's optimum.
        self.assertGreater(a['theta'][0], 3)
        self.assertLess(a['theta'][1], 50)
        again = self.run_tool('whole.json')
        self.assertIn('run complete', again.stdout)

    def test_a_fault_keeps_its_iterations_games(self):
        faults = os.path.join(self.dir, 'faults')
        # Iteration 3 plays openings 5 and 6.
        done = self.run_tool('f.json', '--faults', faults, '--stop-after', '4', forfeit_start=5)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.state('f.json')['totals']['faults'], 1)
        self.assertEqual(os.listdir(faults), ['iteration-3.pgn'])
        with open(os.path.join(faults, 'iteration-3.pgn')) as f:
            games = spsa.pgn_games(f.read())
        self.assertEqual(len(games), 4)
        self.assertEqual(games[0]['Termination'], 'time forfeit')

    def test_match_arguments(self):
        done = self.run_tool('one.json', '--stop-after', '2')
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.calls) as f:
            calls = [line.split() for line in f]
        self.assertEqual(len(calls), 2)
        for k, call in enumerate(calls, 1):
            self.assertEqual(call[call.index('-start') + 1], str(2 * k - 1))
            self.assertEqual(call[call.index('-games') + 1], '4')
            self.assertEqual(call[call.index('-seed') + 1], '7')
            self.assertEqual(call[-2:], ['-each', 'option.Hash=16'])
            self.assertEqual([a for a in call if a.startswith('name=')], ['name=plus', 'name=minus'])
            alphas = [int(a.split('=')[1]) for a in call if a.startswith('option.Alpha=')]
            self.assertEqual(len(alphas), 2)
            self.assertNotEqual(alphas[0], alphas[1])

    def test_skipped_rows_are_neither_sent_nor_moved(self):
        done = self.run_tool('skip.json', '--skip', 'Beta', '--stop-after', '2')
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.calls) as f:
            calls = f.read()
        self.assertIn('option.Alpha=', calls)
        self.assertNotIn('option.Beta=', calls)
        self.assertEqual([r['name'] for r in self.state('skip.json')['rows']], ['Alpha'])
        # A resume without the same rows skipped is another run.
        other = self.run_tool('skip.json')
        self.assertEqual(other.returncode, 1)
        self.assertIn('skip', other.stderr)
        unknown = self.run_tool('typo.json', '--skip', 'Betta')
        self.assertEqual(unknown.returncode, 1)
        self.assertIn('Betta', unknown.stderr)

    def test_resume_refuses_another_run(self):
        self.assertEqual(self.run_tool('s.json', '--stop-after', '1').returncode, 0)
        other = self.run_tool('s.json', iterations=20)
        self.assertEqual(other.returncode, 1)
        self.assertIn('iterations', other.stderr)
        # A tuning build whose table has changed since the run began.
        with open(os.path.join(self.dir, 'engine.py'), 'w') as f:
            f.write(FAKE_ENGINE.replace('3, 0, 20', '3, 0, 30'))
        other = self.run_tool('s.json')
        self.assertEqual(other.returncode, 1)
        self.assertIn('rows', other.stderr)
        self.assertEqual(self.state('s.json')['k'], 1)


class WriteBack(unittest.TestCase):
    VALUES = {'RazorDepth': 4, 'RazorMargin': 95, 'HistoryExtensionLimit': 7998,
              'RfpMargin': 145, 'MaxDropFactor': 215}

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.table = os.path.join(self.temp.name, 'tune.h')
        shutil.copy(os.path.join(SOURCE, 'search', 'tune.h'), self.table)
        with open(self.table) as f:
            self.old = f.read()
        thetas = {'RazorDepth': 3.6, 'RazorMargin': 94.5, 'HistoryExtensionLimit': 7997.6,
                  'RfpMargin': 144.5, 'MaxDropFactor': 214.8}
        self.state = os.path.join(self.temp.name, 'state.json')
        with open(self.state, 'w') as f:
            json.dump({'version': spsa.STATE_VERSION, 'rows': [{'name': n} for n in thetas],
                       'theta': list(thetas.values())}, f)

    def tearDown(self):
        self.temp.cleanup()

    @staticmethod
    def rows(text):
        return {m.group(2): m for m in map(spsa.TABLE_ROW.search, text.splitlines()) if m}

    def check_table(self, new):
        before, after = self.rows(self.old), self.rows(new)
        self.assertEqual(before.keys(), after.keys())
        for name in before:
            want = self.VALUES.get(name, int(before[name].group(4)))
            self.assertEqual(int(after[name].group(4)), want, name)
        old_lines, new_lines = self.old.splitlines(), new.splitlines()
        self.assertEqual(len(old_lines), len(new_lines))
        for a, b in zip(old_lines, new_lines):
            self.assertEqual(a.endswith('\\'), b.endswith('\\'))
            if spsa.TABLE_ROW.search(a) is None:
                self.assertEqual(a, b)
            elif a.endswith('\\') and len(b) <= len(a):
                self.assertEqual(len(a), len(b))  # the backslashes stay in their column
        self.compiles_to(self.VALUES)

    def compiles_to(self, values):
        compiler = shutil.which(os.environ.get('CXX', 'g++')) or shutil.which('c++')
        if compiler is None:
            return
        constants = {'RazorDepth': 'RAZOR_DEPTH', 'RazorMargin': 'RAZOR_MARGIN',
                     'HistoryExtensionLimit': 'HISTORY_EXTENSION_LIMIT',
                     'RfpMargin': 'RFP_MARGIN', 'MaxDropFactor': 'MAX_DROP_FACTOR'}
        probe = os.path.join(self.temp.name, 'probe.cpp')
        with open(probe, 'w') as f:
            f.write('#include "tune.h"\n')
            for name, value in values.items():
                f.write('static_assert(orvane::%s == %d);\n' % (constants[name], value))
        done = subprocess.run([compiler, '-std=c++20', '-fsyntax-only', '-I', self.temp.name,
                               probe], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_in_place(self):
        done = subprocess.run([sys.executable, SCRIPT, 'apply', '--state', self.state,
                               '--table', self.table, '--in-place'], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.table) as f:
            self.check_table(f.read())

    def test_patch(self):
        patch = os.path.join(self.temp.name, 'tuned.patch')
        done = subprocess.run([sys.executable, SCRIPT, 'apply', '--state', self.state,
                               '--table', self.table, '--patch', patch, '--label', 'tune.h'],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.table) as f:
            self.assertEqual(f.read(), self.old)  # the table itself stays
        applied = subprocess.run(['patch', '-p1', '-s', '-i', patch], cwd=self.temp.name,
                                 capture_output=True, text=True)
        if applied.returncode == 127 or shutil.which('patch') is None:
            self.skipTest('no patch program')
        self.assertEqual(applied.returncode, 0, applied.stderr)
        with open(self.table) as f:
            self.check_table(f.read())

    def test_openbench_values(self):
        values = os.path.join(self.temp.name, 'values.txt')
        with open(values, 'w') as f:
            f.write('RazorDepth, 4\nRazorMargin, 95\n\nHistoryExtensionLimit, 7998\n'
                    'RfpMargin, 145\nMaxDropFactor, 214.6\n')
        done = subprocess.run([sys.executable, SCRIPT, 'apply', '--values', values,
                               '--table', self.table, '--in-place'], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.table) as f:
            self.check_table(f.read())
        with open(values, 'w') as f:
            f.write('RazorDepth 4\n')
        done = subprocess.run([sys.executable, SCRIPT, 'apply', '--values', values,
                               '--table', self.table, '--in-place'], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)

    def test_a_row_missing_from_the_table(self):
        with self.assertRaises(spsa.SpsaError):
            spsa.rewrite_table(self.old, {'NoSuchRow': 1})


if __name__ == '__main__':
    unittest.main()
