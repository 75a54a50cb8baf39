#!/usr/bin/python3
"""Writes the seed corpus: the whole files of the independent writer in
spd2/tests/data/spd2_oracle.py (one with pings and their companion and attribute packets, one
with everything the whole-file model loads), and the first cut inside its second ping. Run
from this folder with Debian's python3: ./make_corpus.py"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "spd2", "tests", "data"))
import spd2_oracle as o  # noqa: E402

data, description = o.build_file()
streams = {tuple(s["key"]): s for s in description["streams"]}
model, _ = o.build_model_file()
seeds = {
    "whole": data,
    "cut_in_second_ping": data[:streams[(2010, 7, 2)]["positions"][1] + 50],
    "model_whole": model,
}
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, body in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(body)
