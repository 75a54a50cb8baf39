#!/usr/bin/env python3
"""Writes the seed corpus of the session buffer fuzz target into corpus/ beside this script,
with the independent session image writer of the session tests."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, '..', '..', 'session', 'tests', 'session_image_writer.h')

source = open(HEADER).read()
writer = re.search(r'R"PY\((.*?)\)PY"', source, re.S).group(1)
scope = {}
exec(writer, scope)
image = scope['image']
two = [('/lines/a.pro', 'North run', 1, 5, 13, [(1000.0, 2000.0, 1000.0, 2100.0, 0.0, 100.0)]),
       ('/lines/a.pro', 'Dogleg', 2, 7, 13, [(0.0, 0.0, 0.0, 100.0, 0.0, 100.0), (0.0, 100.0, 100.0, 100.0, 100.0, 200.0)])]
seeds = {
    'full': image(lines=two, selection=[(1, '/lines/a.pro', 7), (0, '/lines/a.pro', 5)],
                  main_refs={1: (1, '/lines/a.pro', 5, 'wing', 1, 20.0)}),
    'empty': image(),
    'mask0': image(mask=0),
    'schema5': image(schema=5, lines=two, selection=[(0, '/lines/a.pro', 5)]),
    'schema7': image(schema=7),
    'twelve_main_lines': image(main_lines=12),
    'eleven_terrains': image(terrains=11),
    'huge_line_count': image(lines=two, line_count_override=0x7fffffff),
}
os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
    with open(os.path.join(HERE, 'corpus', name + '_cut'), 'wb') as f:
        f.write(data[:len(data) * 2 // 3])
