#!/usr/bin/python3
"""Writes the seed corpus: one selector byte (reader, and for some readers a version or a
layout in the high nibble) followed by a record body made by the independent encoder of
spd2/tests/data/spd2_oracle.py. Run from this folder: ./make_corpus.py"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "spd2", "tests", "data"))
import spd2_oracle as o  # noqa: E402

SEEDS = {
    "raw_collection_v1": (0, o.raw_collection(1)),
    "raw_collection_v3": (0, o.raw_collection(3)),
    "launch_v1": (1, o.launch_angles(1)),
    "launch_v2": (1, o.launch_angles(2)),
    "tpu": (2, o.tpu_bytes([0.05, 1.234], [0.5, 65.535])),
    "pipe_marker_list": (3, o.pipe_marker_list()),
    "pipe_marker_container": (4, o.pipe_marker_container()),
    "point_v1": (5, o.point_v1()),
    "point_v2": (5, o.point_v2()),
    "extents": (6, o.extents_container()),
    "history": (7, o.history_fixture()),
    "history_item": (8, o.history_item2(5, o.LONG_USER, b"c", (1, 0.0), (2, 0.0))),
    "geodetic": (9, o.geodetic(2, b'PROJCS["x"]', 0.3048, b"ft", [1.5])),
    "recording_id": (10, o.recording_id()),
    "node_layout5": (11 | (5 << 4), o.node_layout5()),
    "node_layout4": (11 | (4 << 4), o.node_packed(4)),
    "node_layout1": (11 | (1 << 4), o.node_packed(1)),
    "attribute_column": (12 | (13 << 4), o.attribute_column()),
    "beam_layout7": (13 | (2 << 4), o.beam_layout(7)[:16] + o.combined_write()),
    "beam_layout8": (13 | (3 << 4), o.beam_layout(8)[:19] + o.combined(1, 1, (1, 2, 3), (4, 5, 6), 0x10000000)),
    "extents_entry": (14, o.extents_entry(1, 3, 0, (5, 5, 0, 5, 60, 1), (0,) * 6, None, (4, 0, 0))),
    "huge_counts": (0, bytes([3]) + bytes(8) + bytes(4) + b"\xff\xff\xff\x7f"),
}

for name, (selector, body) in SEEDS.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(bytes([selector]) + body)
