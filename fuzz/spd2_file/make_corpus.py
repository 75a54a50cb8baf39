#!/usr/bin/python3
"""Writes the seed corpus: the whole file of the independent writer in
spd2/tests/data/spd2_oracle.py, the same file cut inside its ping and inside its index, a
copy whose attribute description names another size, and the writer's file of everything the
whole-file model loads, whole and cut inside its second ping. Run from this folder with
Debian's python3: ./make_corpus.py"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "spd2", "tests", "data"))
import spd2_oracle as o  # noqa: E402

data, description = o.build_file()
streams = {tuple(s["key"]): s for s in description["streams"]}
ping_at = streams[(2010, 7, 2)]["positions"][0]
index_at = streams[(1036, 0, 0)]["positions"][0]
seeds = {
    "whole": data,
    "cut_in_ping": data[:ping_at + 40],
    "cut_in_index": data[:index_at + 20],
    "odd_description": data.replace(b'"attribute_size":4', b'"attribute_size":8'),
}
model, model_description = o.build_model_file()
model_streams = {tuple(s["key"]): s for s in model_description["streams"]}
seeds["model_whole"] = model
seeds["model_cut_in_ping"] = model[:model_streams[(2010, 7, 2)]["positions"][1] + 60]
os.makedirs("corpus", exist_ok=True)
for name, body in seeds.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(body)
