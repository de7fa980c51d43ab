#!/usr/bin/env python3
"""tools/bench_message.py on small git histories of its own: which messages carry a bench a
tester reads as the commit's, merges included, against a number given or an engine's."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'bench_message.py')
GIT_ENV = dict(os.environ, GIT_AUTHOR_NAME='t', GIT_AUTHOR_EMAIL='t@example.org',
               GIT_COMMITTER_NAME='t', GIT_COMMITTER_EMAIL='t@example.org',
               GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM='1')


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, env=GIT_ENV, capture_output=True, text=True)


class History:
    """A repository in a temporary folder, with commits made on demand."""

    def __init__(self):
        self.temp = tempfile.TemporaryDirectory()
        self.path = self.temp.name
        self.git('init', '-q', '-b', 'main')
        self.count = 0

    def git(self, *args):
        done = run(['git', *args], self.path)
        if done.returncode != 0:
            raise AssertionError(done.stderr)
        return done.stdout.strip()

    def commit(self, message):
        self.count += 1
        with open(os.path.join(self.path, 'file%d' % self.count), 'w') as f:
            f.write('x')
        self.git('add', '-A')
        self.git('commit', '-q', '-m', message)
        return self.git('rev-parse', 'HEAD')

    def check(self, *args):
        return run([sys.executable, SCRIPT, '--repo', self.path, *args], self.path)


class Messages(unittest.TestCase):

    def setUp(self):
        self.repo = History()

    def tearDown(self):
        self.repo.temp.cleanup()

    def test_only_a_last_line_bench_that_a_tester_reads_alike_counts(self):
        cases = [
            ('Search: a margin\n\nBench: 12348651', 12348651),
            ('One line only\nBench: 7', 7),
            ('Trailing blanks\n\nBench: 99  \n\n', 99),
            # The tester's rule takes the last match, which is the signature here too.
            ('Tried go nodes 60000 first\n\nBench: 5', 5),
            # The cases a tester would misread or miss.
            ('Tried go nodes 60000', None),
            ('Bench: 5\n\nthen a note after it', None),
            ('bench: 5', None),
            ('Bench: 1,234', None),
            ('Nothing at all', None),
        ]
        for message, bench in cases:
            with self.subTest(message=message):
                self.repo.commit(message)
                done = self.repo.check()
                if bench is None:
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertIn('does not end with', done.stdout)
                else:
                    self.assertEqual(done.returncode, 0, done.stdout)
                    self.assertEqual(done.stdout.strip(), str(bench))

    def test_the_expected_bench_must_match(self):
        self.repo.commit('Change\n\nBench: 100')
        self.assertEqual(self.repo.check('--expect', '100').returncode, 0)
        wrong = self.repo.check('--expect', '101')
        self.assertEqual(wrong.returncode, 1)
        self.assertIn('says Bench: 100, the engine gives 101', wrong.stdout)

    def test_against_an_engine(self):
        fake = os.path.join(self.repo.path, 'fake-engine')
        with open(fake, 'w') as f:
            f.write('#!/bin/sh\necho "bench time: 5 ms"\necho "bench: 4242 nodes 99 nps"\n')
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IEXEC)
        self.repo.commit('Change\n\nBench: 4242')
        self.assertEqual(self.repo.check('--engine', fake).returncode, 0)
        self.repo.commit('The search changed without saying so\n\nBench: 4241')
        done = self.repo.check('--engine', fake)
        self.assertEqual(done.returncode, 1)
        self.assertIn('commit with "Bench: 4242"', done.stdout)

    def test_merges_carry_it_too(self):
        self.repo.commit('Base\n\nBench: 1')
        self.repo.git('checkout', '-q', '-b', 'side')
        self.repo.commit('Side\n\nBench: 2')
        self.repo.git('checkout', '-q', 'main')
        self.repo.commit('Main\n\nBench: 1')
        self.repo.git('merge', '-q', '--no-ff', '-m', "Merge branch 'side'", 'side')
        head = self.repo.check()
        self.assertEqual(head.returncode, 1)
        self.assertIn("Merge branch 'side'", head.stdout)
        whole = self.repo.check('--range', 'HEAD')
        self.assertEqual(whole.returncode, 1)
        self.assertEqual(len(whole.stdout.strip().splitlines()), 1, whole.stdout)
        # Amended with its signature, the history holds.
        self.repo.git('commit', '-q', '--amend', '-m', "Merge branch 'side'\n\nBench: 2")
        self.assertEqual(self.repo.check('--expect', '2').returncode, 0)
        self.assertEqual(self.repo.check('--range', 'HEAD').stdout.strip(),
                         '4 commits carry their bench')

    def test_no_history_is_skipped_with_a_word(self):
        with tempfile.TemporaryDirectory() as archive:
            done = run([sys.executable, SCRIPT, '--repo', archive, '--expect', '1'], archive)
            self.assertEqual(done.returncode, 77)
            self.assertIn('no git history', done.stdout)
        # A repository without a commit yet has none either.
        empty = History()
        try:
            self.assertEqual(empty.check().returncode, 77)
        finally:
            empty.temp.cleanup()


if __name__ == '__main__':
    unittest.main()
