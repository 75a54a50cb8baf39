#!/usr/bin/python3
"""Writes the seed corpus: a layout byte, then packets (type byte, uint16 length, bytes) made
by the independent encoder of spd2/tests/data/spd2_oracle.py. Run from this folder."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "spd2", "tests", "data"))
import spd2_oracle as o  # noqa: E402


def packet(kind, body):
    return struct.pack("<BH", kind, len(body)) + body


def seed(layout, raw_version, angle_version):
    out = bytes([layout - 7]) + packet(0, o.ping_current(layout)[0])
    out += packet(1, o.raw_collection(raw_version))
    out += packet(2, o.tpu_bytes([0.05, 1.234, 0.5], [0.5, 65.535, 0.25]))
    out += packet(3, o.launch_angles(angle_version))
    return out


SEEDS = {
    "layout7": seed(7, 1, 1),
    "layout8": seed(8, 2, 1),
    "layout9": seed(9, 3, 2),
    "layout9_ping_only": bytes([2]) + packet(0, o.ping_current(9)[0]),
    "layout8_cut": seed(8, 2, 1)[:120],
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
