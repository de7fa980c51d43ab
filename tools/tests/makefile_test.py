#!/usr/bin/env python3
"""The root makefile as a tester's worker runs it: in a copy of the source tree (what a
source archive holds), "make -j EXE=<name> CXX=<compiler> [EVALFILE=<network>]", then the one
program it names. Also the tuning build's options and SPSA lines, read back as a tuner would.

ORVANE_SOURCE_DIR names the tree, ORVANE_EXE a program of the CMake build to compare with;
MAKE_JOBS the jobs make may run (2 by default)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get('ORVANE_SOURCE_DIR', os.path.join(os.path.dirname(__file__), '..', '..'))
REFERENCE = os.environ.get('ORVANE_EXE')
JOBS = '-j%s' % os.environ.get('MAKE_JOBS', '2')
TINY_NET = os.path.join(os.path.abspath(SOURCE), 'tests', 'data', 'nnue', 'tiny.nnue')
BENCH_DEPTH = '5'


def listing(root):
    out = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    return out


def bench_nodes(program):
    done = subprocess.run([program, 'bench', BENCH_DEPTH], capture_output=True, text=True,
                          timeout=300)
    found = re.findall(r'bench: (\d+) nodes', done.stdout)
    assert done.returncode == 0 and found, done.stdout + done.stderr
    return int(found[-1])


def engine_lines(program, *commands):
    """The output of the commands given as the program's arguments: it runs them as input
    lines, waits for a search they start, then ends."""
    done = subprocess.run([program, *commands], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def search_nodes(program, *settings):
    lines = engine_lines(program, *settings, 'position startpos moves e2e4 e7e5 g1f3',
                         'go depth 11')
    nodes = [int(m.group(1)) for line in lines for m in [re.search(r' nodes (\d+)', line)] if m]
    assert nodes and any(line.startswith('bestmove') for line in lines), lines
    return nodes[-1]


class Makefile(unittest.TestCase):
    """One copy of the tree, built three ways: as it is, with a network of the tests, and
    for tuning."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix='orvane-make-')
        cls.tree = os.path.join(cls.temp.name, 'orvane-tmp')
        top_ignored = {'.git', 'data'}
        shutil.copytree(SOURCE, cls.tree, symlinks=True, ignore=lambda folder, names: [
            n for n in names if os.path.samefile(folder, SOURCE) and
            (n in top_ignored or n.startswith('build') or n == 'orvane')])
        cls.original = listing(cls.tree)
        cls.out = os.path.join(cls.temp.name, 'Engines')
        os.mkdir(cls.out)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def make(self, *args):
        return subprocess.run(['make', JOBS, *args], cwd=self.tree, capture_output=True,
                              text=True, timeout=1800)

    def build(self, *args):
        done = self.make(*args)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
        return done

    def test_1_default_program_then_a_network_then_tuning_then_clean(self):
        # The default: orvane in the root, the program of this processor.
        done = self.build()
        self.assertRegex(done.stdout, r'make: wrote orvane \(orvane-(sse|no-popcnt|bmi2)\)')
        default = os.path.join(self.tree, 'orvane')
        lines = engine_lines(default, 'uci')
        self.assertIn('uciok', lines)
        default_bench = bench_nodes(default)
        if REFERENCE:
            self.assertEqual(default_bench, bench_nodes(REFERENCE))
        # Beside the program, only the build folder.
        left = listing(self.tree) - self.original
        self.assertEqual({p for p in left if p != 'orvane' and p.split('/')[0] != 'build'}, set())

        # EXE elsewhere, another network built in: another bench, the root program kept.
        with_net = os.path.join(self.out, 'orvane-net')
        self.build('EXE=' + with_net, 'CXX=g++', 'EVALFILE=' + TINY_NET)
        self.assertNotEqual(bench_nodes(with_net), default_bench)
        self.assertIn('info string EvalFile <embedded> loaded: orvane-tiny',
                      engine_lines(with_net, 'setoption name EvalFile value <embedded>'))
        self.assertEqual(bench_nodes(default), default_bench)
        # Without EVALFILE the next build has the default network again.
        again = os.path.join(self.out, 'orvane-again')
        self.build('EXE=' + again)
        self.assertEqual(bench_nodes(again), default_bench)

        # The tuning build: its options, its SPSA lines, and a search they change.
        tune = os.path.join(self.out, 'orvane-tune')
        self.build('EXE=' + tune, 'TUNE=1')
        self.check_tuning_build(tune, default_bench)
        self.check_normal_build_has_no_tunables(again)

        # clean leaves the tree as it came.
        self.assertEqual(self.make('clean').returncode, 0)
        self.assertEqual(listing(self.tree), self.original)

    def check_tuning_build(self, tune, default_bench):
        options = {}
        for line in engine_lines(tune, 'uci'):
            m = re.fullmatch(r'option name (\S+) type spin default (-?\d+) min (-?\d+) max (-?\d+)',
                             line)
            if m:
                options[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
        spsa = [line for line in engine_lines(tune, 'spsa') if ', int, ' in line]
        self.assertGreaterEqual(len(spsa), 20)
        names = []
        for line in spsa:
            # As OpenBench's server splits an input line.
            name, kind, value, low, high, c_end, r_end = map(str.strip, line.split(','))
            names.append(name)
            self.assertEqual(kind, 'int', line)
            self.assertEqual(options.get(name), (int(value), int(low), int(high)), line)
            self.assertTrue(int(low) <= int(value) <= int(high), line)
            self.assertGreater(float(c_end), 0, line)
            self.assertGreater(float(r_end), 0, line)
        self.assertEqual(len(set(names)), len(names))
        # The tuning build searches as the normal one with its values untouched.
        self.assertEqual(bench_nodes(tune), default_bench)

        # A setting takes at the next search; one of the reduction table's rows rebuilds it;
        # values beyond a range are held to it; the built-in value gives the built-in search.
        plain = search_nodes(tune)
        for setting in ['RazorMargin value 420', 'LmrBase value 0', 'LmrDivisor value 400',
                        'AspirationDelta value 40', 'HistoryBonusScale value 64']:
            with self.subTest(setting=setting):
                self.assertNotEqual(search_nodes(tune, 'setoption name ' + setting), plain)
        self.assertEqual(search_nodes(tune, 'setoption name LmrBase value 0',
                                      'setoption name LmrBase value 100'), plain)
        lines = engine_lines(tune, 'setoption name lmrbase value -50', 'spsa')
        self.assertIn('LmrBase=0', lines)
        self.assertTrue(any(line.startswith('LmrBase, int, 0, 0, 200, ') for line in lines), lines)

    def check_normal_build_has_no_tunables(self, program):
        self.assertFalse(any(line.startswith('option name RazorMargin')
                             for line in engine_lines(program, 'uci')))
        self.assertIn('info string unknown option RazorMargin',
                      engine_lines(program, 'setoption name RazorMargin value 300'))
        self.assertIn('info string spsa: this build has no tunable options (build it with TUNE=1)',
                      engine_lines(program, 'spsa'))

    def test_2_missing_tools_and_refused_networks_stop_with_the_reason(self):
        cut = os.path.join(self.out, 'cut.nnue')
        with open(TINY_NET, 'rb') as f, open(cut, 'wb') as g:
            g.write(f.read()[:1000])
        cases = [
            (['CMAKE=no-such-cmake'], 'CMake is missing (no-such-cmake): install the Debian package cmake'),
            (['CXX=no-such-g++'], 'the compiler no-such-g++ is missing: install the Debian package g++'),
            (['CXX=no-such-clang++'], 'install the Debian package clang'),
            (['FATHOM_LIBRARY=no-such-fathom'], 'install the Debian package libfathom-dev'),
            (['EVALFILE=' + cut + '.missing'], 'EVALFILE %s.missing: no such file' % cut),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                done = self.make('EXE=' + os.path.join(self.out, 'never'), *args)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, 'never')))
        # A network the engine would refuse stops the build before a program is made.
        done = self.make('EXE=' + os.path.join(self.out, 'never'), 'EVALFILE=' + cut)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn('network %s refused: truncated: 1000 bytes' % cut, done.stdout + done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, 'never')))


if __name__ == '__main__':
    unittest.main()
