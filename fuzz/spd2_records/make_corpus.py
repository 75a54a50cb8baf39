#!/usr/bin/python3
"""Writes the seed corpus: one selector byte (the reader) followed by a record body made by the
independent encoder of spd2/tests/data/spd2_oracle.py, one seed per stored layout. Run from this
folder: ./make_corpus.py"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "spd2", "tests", "data"))
import spd2_oracle as o  # noqa: E402

READERS = [("ping_index", 10), ("ping_", 0), ("transducer_data_", 2), ("transducer_", 1), ("system_", 3), ("node_definition", 4),
           ("vehicle", 5), ("configuration", 6), ("metadata", 7), ("node_record_", 8), ("fix_", 9)]

seeds = {}
for name, body in o.second_records().items():
    selector = next(s for prefix, s in READERS if name.startswith(prefix))
    seeds[name] = (selector, body)
# Counts far beyond the bytes that follow: every reader must refuse them before allocating.
seeds["ping_huge_beams"] = (0, o.minimal_ping(5, 9)[:-4] + struct.pack("<i", 0x7FFFFFFF))
seeds["index_huge_count"] = (10, struct.pack("<iI", 1, 0xFFFFFFFF))
seeds["node_huge_count"] = (8, struct.pack("<BIIi", 2, 1, 2, 0x7FFFFFFF))
seeds["configuration_negative_count"] = (6, o.configuration(b"p", b"u", 0, [])[:-4] + struct.pack("<i", -1))
# Two fixes in one body: the second is read into the same object.
seeds["fix_twice"] = (9, o.fix_record(2) + o.fix_record(1))
# Index times whose spread is far below their resolution and a NaN time.
times = [1e17, 1e17 + 64.0, float("nan")]
index = struct.pack("<iI", 1, 3) + struct.pack("<18d", *([0.0] * 18)) + struct.pack("<3I", 1, 2, 1) + \
    struct.pack("<3I", 0, 0, 0) + struct.pack("<3d", *times) + struct.pack("<3I", 0, 0, 0)
seeds["index_coarse_times"] = (10, index)

os.makedirs("corpus", exist_ok=True)
for name, (selector, body) in seeds.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(bytes([selector]) + body)
