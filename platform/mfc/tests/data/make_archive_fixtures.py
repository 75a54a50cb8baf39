#!/usr/bin/env python3
"""Writes the archive byte fixtures, one file per case, into the folder given as argument.
Everything is spelled out with struct from the documented archive forms, so the tests compare
the archive against bytes that do not come from the archive itself."""
import os
import struct
import sys


def text(data):
    """Narrow text with its length prefix."""
    n = len(data)
    if n < 0xFF:
        return struct.pack('<B', n) + data
    if n < 0xFFFE:
        return struct.pack('<BH', 0xFF, n) + data
    if n < 0xFFFFFFFF:
        return struct.pack('<BHI', 0xFF, 0xFFFF, n) + data
    return struct.pack('<BHIQ', 0xFF, 0xFFFF, 0xFFFFFFFF, n) + data


def wide(s):
    units = s.encode('utf-16-le')
    n = len(units) // 2
    prefix = struct.pack('<BH', 0xFF, 0xFFFE)
    if n < 0xFF:
        return prefix + struct.pack('<B', n) + units
    return prefix + struct.pack('<BH', 0xFF, n) + units


def new_class(schema, name):
    return struct.pack('<HHH', 0xFFFF, schema, len(name)) + name


def point(x, y):
    return struct.pack('<ii', x, y)


F = {}
F['text_254'] = text(b'a' * 254)
F['text_255'] = text(b'b' * 255)
F['text_65533'] = text(b'c' * 0xFFFD)
F['text_65534'] = text(b'd' * 0xFFFE)
F['text_empty'] = text(b'')
F['text_u64_prefix'] = struct.pack('<BHIQ', 0xFF, 0xFFFF, 0xFFFFFFFF, 5) + b'hello'
F['wide_short'] = wide('\u00e9\u20acx')
F['wide_300'] = wide('\u00fc' * 300)
F['wide_zero_inside'] = wide('ab\u0000cd')
F['values'] = struct.pack('<BHIifdqQ?', 0xAB, 0xBEEF, 0xDEADBEEF, -2, 1.5, -0.1,
                          -9000000000, 18000000000000000000, True)
F['counts'] = struct.pack('<HHIH', 5, 0xFFFF, 70000, 0xFFFE)

# Objects: class "CTestPoint" schema 1 (x, y as int32); class "CTestNode" schema 3 (a name,
# then two object pointers: the child it owns and a reference that it does not own).
P = b'CTestPoint'
N = b'CTestNode'
# p1, p2 (same class), p1 again, null.
F['objects_points'] = (new_class(1, P) + point(1, 2)       # class index 1, object 2
                       + struct.pack('<H', 0x8001) + point(3, 4)  # object 3
                       + struct.pack('<H', 2)                     # p1 again
                       + struct.pack('<H', 0))                    # null
# node(name "root", child = point(5,6), other = node itself)
F['objects_node'] = (new_class(3, N) + text(b'root')       # class 1, node = object 2
                     + new_class(1, P) + point(5, 6)       # class 3, point = object 4
                     + struct.pack('<H', 2))               # back reference to the node
# The node class is versionable: a schema-2 node has a name and a child only.
F['node_schema_2'] = new_class(2, N) + text(b'old') + struct.pack('<H', 0)
# The long forms of tags, read back: class 1, object 2, then the big class tag for class 1
# (object 3), then a big reference to object 2.
F['objects_big_tags'] = (new_class(1, P) + point(7, 8)
                         + struct.pack('<HI', 0x7FFF, 0x80000001) + point(9, 10)
                         + struct.pack('<HI', 0x7FFF, 2))

# Damaged object streams.
F['bad_class_index'] = new_class(1, P) + point(1, 1) + struct.pack('<H', 0x8005) + point(2, 2)
F['class_tag_names_object'] = new_class(1, P) + point(1, 1) + struct.pack('<H', 0x8002) + point(2, 2)
F['reference_names_class'] = new_class(1, P) + point(1, 1) + struct.pack('<H', 1)
F['reference_ahead'] = new_class(1, P) + point(1, 1) + struct.pack('<H', 9)
F['big_reference_ahead'] = new_class(1, P) + point(1, 1) + struct.pack('<HI', 0x7FFF, 0x7FFFFFFF)
F['class_index_zero'] = struct.pack('<H', 0x8000)
F['unknown_class'] = new_class(1, b'CNoSuchClass') + point(1, 1)
F['class_name_too_long'] = new_class(1, b'C' * 64) + point(1, 1)
F['wrong_schema'] = new_class(2, P) + point(1, 1)
F['point_inside_node'] = new_class(1, P) + point(1, 1)

# Lengths that cannot fit in what follows.
F['huge_text'] = struct.pack('<BHI', 0xFF, 0xFFFF, 0xFFFFFFF0) + b'xyz'
F['huge_text_u64'] = struct.pack('<BHIQ', 0xFF, 0xFFFF, 0xFFFFFFFF, 1 << 62) + b'xyz'
F['huge_wide'] = struct.pack('<BHBHI', 0xFF, 0xFFFE, 0xFF, 0xFFFF, 0x7FFFFFFF) + b'\x41\x00'

# A node whose name is cut off inside an object: the node must not leak.
F['node_cut_short'] = new_class(3, N) + struct.pack('<B', 200) + b'abc'

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in F.items():
    with open(os.path.join(out, name + '.bin'), 'wb') as f:
        f.write(data)
