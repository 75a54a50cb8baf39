#!/usr/bin/python3
"""SGF TIN model fixtures for the CAD model loader tests, written with Python's struct module from
the SGF format description (see cad/readers/tests/data/gen_sgf.py for the block layout).
Run: /usr/bin/python3 gen_model_sgf.py
"""
import struct


def tag(code):
    return struct.pack("<I", int.from_bytes(code.encode("ascii"), "big"))


def block(code, payload=b"", flags=0):
    return tag(code) + struct.pack("<HI", flags, len(payload)) + payload


def node(code, *children):
    return block(code, b"".join(children), 1)


def sgf(*blocks):
    return bytes([0x81]) + b"SGF\r\n\x1a\n" + b"".join(blocks)


def f64s(*v):
    return struct.pack("<%dd" % len(v), *v)


def mesh(vertices, triangles):
    return node("tmsh", block("vtcs", f64s(*[c for v in vertices for c in v])),
                block("trgs", b"".join(struct.pack("<3I", *t) for t in triangles)))


first = mesh([(0, 0, 1.5), (100, 0, 2.5), (0, 100, 3.5)], [(0, 1, 2)])
second = mesh([(5, 5, 9), (6, 5, 9), (5, 6, 9)], [(0, 1, 2)])
area_lines = node("area", block("edge", b"\x00"), block("glin", f64s(0, 0, 100, 0, 100, 100, 0, 100)),
                  block("edge", b"\x01"), block("glin", f64s(10, 10, 20, 10, 20, 20)))
area_arc = node("area", block("edge", b"\x00"), block("garc", f64s(0, 1, 0, 0, 5) + b"\x00"))

with open("model.sgf", "wb") as f:
    f.write(sgf(node("grup",
                     node("grup", block("layr", b"GEOIDPOINTS"), first, second),
                     node("grup", block("layr", b"GEOIDAREA"), area_lines, area_arc))))
with open("mesh_only.sgf", "wb") as f:
    f.write(sgf(node("grup", node("grup", block("layr", b"GEOIDPOINTS"), first))))
with open("nested_layer.sgf", "wb") as f:
    f.write(sgf(node("grup", node("grup", block("layr", b"OTHER"), node("grup", block("layr", b"GEOIDPOINTS"), first)))))
