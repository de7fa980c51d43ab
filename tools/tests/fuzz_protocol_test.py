#!/usr/bin/env python3
"""The fuzzer against a stand-in engine: a sound one passes, and each kind of fault it must
catch (a hang, a crash, a sanitizer report, an early or missing or extra answer) fails the
run and leaves its reproducing lines."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZER = os.path.join(os.path.dirname(HERE), "fuzz_protocol.py")

# Speaks enough of the protocol for the fuzzer; FAULT (from the environment) breaks it at
# the third search.
FAKE = r'''#!/usr/bin/env python3
import os, signal, sys, time
fault = os.environ.get("FAULT", "")
searching = waits = False
gos = 0
def say(text):
    sys.stdout.write(text + "\n"); sys.stdout.flush()
def answer():
    global searching
    if searching:
        say("bestmove e2e4")
        if fault == "double" and gos >= 3:
            say("bestmove e2e4")
    searching = False
for raw in sys.stdin:
    words = raw.split()
    head = words[0] if words else ""
    if head == "uci":
        for line in ("option name Hash type spin default 16 min 1 max 1024",
                     "option name Ponder type check default false",
                     "option name EvalFile type string default <embedded>",
                     "option name Clear Hash type button", "uciok"):
            say(line)
    elif head == "isready":
        if fault == "hang" and gos >= 3:
            time.sleep(3600)
        say("readyok")
    elif head == "quit":
        if not (fault == "silent" and gos >= 3):
            answer()
        sys.exit(0)
    elif head == "go" and words[1:2] == ["perft"]:
        answer()
        say("e2e4: 1"); say(""); say("Nodes searched: 1")
    elif head == "go":
        answer()
        gos += 1
        if fault == "crash" and gos == 3:
            os.kill(os.getpid(), signal.SIGSEGV)
        if fault == "report" and gos == 3:
            sys.stderr.write("==1==ERROR: AddressSanitizer: heap-buffer-overflow\n")
            sys.stderr.flush()
        searching = True
        waits = "ponder" in words or "infinite" in words
        if not waits or (fault == "early" and gos >= 3):
            answer()
    elif head == "ponderhit" and searching and "ponder" in words:
        answer()
    elif head in ("stop", "ucinewgame", "position", "setoption", "perft", "test", "print",
                  "bench", "eval", "genfens"):
        if fault == "silent" and gos >= 3 and head == "stop":
            searching = False
        else:
            answer()
if not (fault == "silent" and gos >= 3):
    answer()
'''


class FuzzerVerdicts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.fake = os.path.join(cls.dir.name, "fake_engine.py")
        with open(cls.fake, "w") as f:
            f.write(FAKE)
        os.chmod(cls.fake, 0o755)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_fuzzer(self, fault):
        out = os.path.join(self.dir.name, "out-" + (fault or "sound"))
        env = dict(os.environ, FAULT=fault)
        done = subprocess.run([sys.executable, FUZZER, "--engine", self.fake, "--seed", "3",
                               "--lines", "300", "--chunk", "300", "--timeout", "2",
                               "--out", out], capture_output=True, text=True, env=env,
                              timeout=300)
        return done, out

    def test_a_sound_engine_passes(self):
        done, _ = self.run_fuzzer("")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("0 failing seeds", done.stdout)

    def test_each_fault_fails_with_its_lines(self):
        cases = [
            ("hang", "hang: no readyok"),
            ("crash", "SIGSEGV"),
            ("report", "AddressSanitizer"),
            ("early", "bestmove before stop or ponderhit"),
            ("double", "bestmove without a search"),
            ("silent", "bestmoves"),
        ]
        for fault, words in cases:
            with self.subTest(fault=fault):
                done, out = self.run_fuzzer(fault)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(words, done.stdout)
                repro = os.path.join(out, "fail-seed-3.txt")
                self.assertTrue(os.path.exists(repro))
                with open(repro, "rb") as f:
                    lines = f.read().split(b"\n")
                self.assertEqual(lines[0], b"uci")
                # The lines replay to the same fault.
                again = subprocess.run([sys.executable, FUZZER, "--engine", self.fake,
                                        "--replay", repro, "--timeout", "2", "--out", out],
                                       capture_output=True, text=True,
                                       env=dict(os.environ, FAULT=fault), timeout=300)
                self.assertEqual(again.returncode, 1, again.stdout)


if __name__ == "__main__":
    unittest.main()
