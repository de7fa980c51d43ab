#!/usr/bin/env python3
"""The bench signature of commit messages.

Every commit message, merges included, ends with a line "Bench: N", N being the node total
of the default program's `bench`. A tester such as OpenBench takes the bench a commit
claims from its message (the last match of (?:BENCH|NODES)[ :=]+([0-9,]+), in any case)
and refuses a build whose bench differs, so the line must be there and be the last such
match.

  bench_message.py                     print N of HEAD's message
  bench_message.py --expect N          check that HEAD's message says N
  bench_message.py --engine PROGRAM    check it against what PROGRAM's `bench` prints
  bench_message.py --range A..B        check the message of every commit in the range
  --rev REV picks another commit than HEAD, --repo DIR another repository than the
  current folder.

Exit status: 0 when the check holds (or N was printed), 1 when it does not, 2 on bad
arguments, 77 where there is no git history to read (a source archive), so that a test
runner counts the check as skipped.
"""

import argparse
import re
import subprocess
import sys

NO_HISTORY = 77
SIGNATURE = re.compile(r'Bench: ([0-9]+)')
# The rule OpenBench's server reads a commit's bench with.
SERVER_RULE = re.compile(r'(?:BENCH|NODES)[ :=]+([0-9,]+)', re.IGNORECASE)
ENGINE_BENCH = re.compile(r'\bbench: ([0-9]+) nodes')


class NoHistory(Exception):
    pass


def git(repo, *args):
    try:
        done = subprocess.run(['git', '-C', repo, *args], capture_output=True, text=True)
    except FileNotFoundError:
        raise NoHistory('git is not installed')
    if done.returncode != 0:
        raise NoHistory(done.stderr.strip() or 'git %s failed' % ' '.join(args))
    return done.stdout


def has_history(repo):
    try:
        return git(repo, 'rev-parse', '--is-inside-work-tree').strip() == 'true' and \
            bool(git(repo, 'rev-parse', '--verify', '--quiet', 'HEAD').strip())
    except NoHistory:
        return False


def message_bench(message):
    """(N, None) for a message that ends with its signature, else (None, the reason)."""
    lines = [line.rstrip() for line in message.strip().splitlines()]
    last = lines[-1] if lines else ''
    own = SIGNATURE.fullmatch(last)
    if not own:
        return None, 'the message does not end with a line "Bench: N"'
    server = SERVER_RULE.findall(message)
    if not server or server[-1].replace(',', '') != own.group(1):
        return None, 'a tester would read another bench from it'
    return int(own.group(1)), None


def engine_bench(program):
    try:
        done = subprocess.run([program, 'bench'], capture_output=True, text=True, timeout=600)
    except (OSError, subprocess.TimeoutExpired) as error:
        sys.exit('%s bench: %s' % (program, error))
    found = ENGINE_BENCH.findall(done.stdout)
    if done.returncode != 0 or not found:
        sys.exit('%s bench printed no "bench: N nodes" line' % program)
    return int(found[-1])


def describe(repo, rev):
    return git(repo, 'log', '-1', '--format=%h %s', rev).strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--repo', default='.')
    parser.add_argument('--rev', default='HEAD')
    parser.add_argument('--range', dest='revs')
    wanted = parser.add_mutually_exclusive_group()
    wanted.add_argument('--expect', type=int)
    wanted.add_argument('--engine')
    args = parser.parse_args()

    if not has_history(args.repo):
        print('no git history in %s (a source archive?): the bench signature is not checked'
              % args.repo)
        return NO_HISTORY

    expected = args.expect
    if args.engine:
        expected = engine_bench(args.engine)

    revs = git(args.repo, 'rev-list', args.revs).split() if args.revs else [args.rev]
    failed = False
    for rev in revs:
        bench, reason = message_bench(git(args.repo, 'log', '-1', '--format=%B', rev))
        if reason:
            print('%s: %s' % (describe(args.repo, rev), reason))
            failed = True
        elif expected is not None and bench != expected:
            print('%s: says Bench: %d, the engine gives %d (commit with "Bench: %d")'
                  % (describe(args.repo, rev), bench, expected, expected))
            failed = True
        elif not args.revs:
            print(bench)
    if args.revs and not failed:
        print('%d commits carry their bench' % len(revs))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
