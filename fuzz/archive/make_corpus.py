#!/usr/bin/env python3
"""Writes the seed corpus of the archive fuzz target into corpus/ beside this script.
Each seed is a sequence of items: an operation byte (see fuzz_archive.cpp), then its bytes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def text(data):
    n = len(data)
    if n < 0xFF:
        return struct.pack('<B', n) + data
    if n < 0xFFFE:
        return struct.pack('<BH', 0xFF, n) + data
    return struct.pack('<BHI', 0xFF, 0xFFFF, n) + data


def wide(s):
    units = s.encode('utf-16-le')
    return struct.pack('<BHB', 0xFF, 0xFFFE, len(units) // 2) + units


def count(n):
    return struct.pack('<H', n) if n < 0xFFFF else struct.pack('<HI', 0xFFFF, n)


def new_class(schema, name):
    return struct.pack('<HHH', 0xFFFF, schema, len(name)) + name


POINT = b'CFuzzPoint'
NODE = b'CFuzzNode'

SEEDS = {
    'texts': b'\x00' + text(b'abc') + b'\x00' + text(b'y' * 300) + b'\x00' + wide('\u00e9\u20ac')
             + b'\x00' + struct.pack('<BHIQ', 0xFF, 0xFFFF, 0xFFFFFFFF, 2) + b'hi',
    'huge_text': b'\x00' + struct.pack('<BHI', 0xFF, 0xFFFF, 0xFFFFFFF0) + b'abc',
    # point (class 1, object 2), same point again, a null, then a second point (class tag).
    'points': b'\x01' + new_class(1, POINT) + struct.pack('<ii', 1, 2)
              + b'\x01' + struct.pack('<H', 2) + b'\x01' + struct.pack('<H', 0)
              + b'\x01' + struct.pack('<H', 0x8001) + struct.pack('<ii', 3, 4),
    # node (class 1, object 2) named "n", child = point (class 3, object 4), link = the point,
    # points = [point, null].
    'node': b'\x02' + new_class(2, NODE) + text(b'n')
            + new_class(1, POINT) + struct.pack('<ii', 5, 6)
            + struct.pack('<H', 4) + count(2) + struct.pack('<HH', 4, 0),
    # An older node: name and child only.
    'node_schema_1': b'\x02' + new_class(1, NODE) + text(b'old') + struct.pack('<H', 0),
    'big_tags': b'\x01' + new_class(1, POINT) + struct.pack('<ii', 7, 8)
                + b'\x01' + struct.pack('<HI', 0x7FFF, 0x80000001) + struct.pack('<ii', 9, 10)
                + b'\x01' + struct.pack('<HI', 0x7FFF, 2),
    'bad_index': b'\x01' + new_class(1, POINT) + struct.pack('<ii', 1, 1) + b'\x01' + struct.pack('<H', 0x8002),
    'unknown_class': b'\x01' + new_class(1, b'CNothing') + b'\x00' * 8,
    'arrays': b'\x03' + count(2) + text(b'a') + text(b'bc')
              + b'\x04' + count(3) + struct.pack('<III', 1, 2, 3)
              + b'\x05' + count(2) + text(b'k1') + struct.pack('<I', 7) + text(b'k2') + struct.pack('<I', 8)
              + b'\x06' + count(2) + new_class(1, POINT) + struct.pack('<ii', 1, 1) + struct.pack('<H', 2),
    'huge_counts': b'\x04' + count(0x40000000) + b'\x00' * 8,
    'lines': b'\x07line one\r\n\x07two\n\x07',
    'raw': b'\x10' + bytes(range(16)) + b'\x20' + b'\xff' * 5,
}

out = os.path.join(HERE, 'corpus')
os.makedirs(out, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
