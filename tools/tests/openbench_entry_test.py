#!/usr/bin/env python3
"""tools/openbench/Orvane.json as an OpenBench server and its workers read it: the fields
they take, a build folder that holds the makefile, compiler requirements in the worker's
form, bounds the server can read, and options the engine has. ORVANE_EXE names a program
to ask for its options."""

import json
import os
import re
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
ENTRY = os.path.join(ROOT, 'tools', 'openbench', 'Orvane.json')


class Entry(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(ENTRY) as f:
            cls.entry = json.load(f)
        cls.options = None
        if os.environ.get('ORVANE_EXE'):
            out = subprocess.run([os.environ['ORVANE_EXE'], 'uci'], capture_output=True,
                                 text=True, timeout=60).stdout
            cls.options = {m.group(1).lower() for m in re.finditer(r'option name (.+?) type', out)}

    def test_build(self):
        build = self.entry['build']
        self.assertTrue(os.path.isfile(os.path.join(ROOT, build['path'], 'Makefile')))
        for compiler in build['compilers']:
            # The worker's rule: "name" or "name>=x.y[.z]", "++" in a C++ compiler's name.
            self.assertRegex(compiler, r'^[a-z+-]*\+\+(>=\d+(\.\d+){0,2})?$')
        self.assertEqual(build['systems'], ['Linux'])
        self.assertIsInstance(build['cpuflags'], list)
        self.assertIsInstance(self.entry['nps'], int)

    def test_presets(self):
        presets = [p for group in ('test_presets', 'tune_presets', 'datagen_presets')
                   for p in self.entry[group].values()]
        for preset in presets:
            if 'test_bounds' in preset:
                low, high = map(float, preset['test_bounds'].strip('[]').split(','))
                self.assertLess(low, high, preset)
            if 'test_confidence' in preset:
                for error in map(float, preset['test_confidence'].strip('[]').split(',')):
                    self.assertTrue(0 < error < 0.5, preset)
            for key in ('win_adj', 'draw_adj'):
                if key in preset and preset[key] != 'None':
                    self.assertRegex(preset[key], r'^(\w+=\d+ ?)+$')
            for key in ('both_options', 'dev_options'):
                if key in preset and self.options is not None:
                    for pair in preset[key].split():
                        name = pair.split('=')[0]
                        self.assertIn(name.lower(), self.options, pair)
        self.assertEqual(self.entry['test_presets']['default']['base_branch'], 'main')


if __name__ == '__main__':
    unittest.main()
