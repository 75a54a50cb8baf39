#!/usr/bin/env python3
"""Writes the seed corpus: settings files of schemas 8 to 12, a rejected range and a cut file,
built with the test fixture script."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
maker = os.path.join(here, '..', '..', 'foundation', 'settings', 'tests', 'data', 'make_settings_file.py')
corpus = os.path.join(here, 'corpus')
os.makedirs(corpus, exist_ok=True)
cases = {
    'schema8': ['8', 'user=a'],
    'schema9': ['9', 'schema9=5'],
    'schema10': ['10', 's10=1,2,3,4'],
    'schema11': ['11', 'user=surveyor', 'job=J1', 'shared=/srv', 'description=d'],
    'schema12': ['12'],
    'bad_range': ['11', 'i11=15'],
    'cut': ['11', 'truncate=100'],
    'long_text': ['11', 'user=' + 'u' * 300],
}
for name, args in cases.items():
    subprocess.run([sys.executable, maker, os.path.join(corpus, name)] + args, check=True)
