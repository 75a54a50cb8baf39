#!/usr/bin/python3
"""SGF fixtures for the CAD reader tests, written with Python's struct module from the format
description alone (independent of the C++ reader).

File: byte 0x80 + version, then b"SGF\\r\\n\\x1a\\n"; blocks follow. Block: u32 tag (little-endian,
first character most significant), u16 flags (bit 0: payload is child blocks), u32 length,
payload. Colr, Data, Fill, Font, Idnr, Scmn, Size and Styl carry only the tag and a fixed payload.
Run: /usr/bin/python3 gen_sgf.py
"""
import struct

FIXED = {"Colr", "Data", "Fill", "Font", "Idnr", "Scmn", "Size", "Styl"}


def tag(code):
    if isinstance(code, int):
        return struct.pack("<I", code)
    return struct.pack("<I", int.from_bytes(code.encode("ascii"), "big"))


def block(code, payload=b"", flags=0):
    if code in FIXED:
        return tag(code) + payload
    return tag(code) + struct.pack("<HI", flags, len(payload)) + payload


def node(code, *children, flags=1):
    return block(code, b"".join(children), flags)


def sgf(*blocks):
    return bytes([0x81]) + b"SGF\r\n\x1a\n" + b"".join(blocks)


def f64s(*v):
    return struct.pack("<%dd" % len(v), *v)


def spline(points, knots):
    out = struct.pack("<I", len(points))
    for p in points:
        out += f64s(*p)
    return out + struct.pack("<I", len(knots)) + f64s(*knots)


def cstm(pairs):
    out = struct.pack("<I", len(pairs))
    for k, v in pairs:
        out += struct.pack("<I", len(k)) + k + struct.pack("<I", len(v)) + v
    return out


first = node(
    "grup",
    block("layr", b"Depth"),
    block("lwid", f64s(0.75)),
    block("Colr", struct.pack("<I", 0x80FF0000)),  # ignored inside a group
    node(
        "line",
        block("Colr", struct.pack("<I", 0x80FF0000)),
        block("Size", struct.pack("<f", 250.0)),
        block("lwid", f64s(9.0)),  # ignored inside a line
        block("glin", f64s(0, 0, 10, 0, 10, 10)),
        block("glat", struct.pack("<I", 0x76786D70)),
        block("glvd", f64s(1.0, 2.0, 3.0)),
        block("garc", f64s(0.0, 1.5707963267948966, 0.0, 0.0, 10.0) + b"\x00"),
        block("garc", f64s(0.0, 1.0, 5.0, 5.0, 2.0) + b"\x01" + f64s(2.0, 4.0)),
        block("name", b"L1"),
        block("Idnr", struct.pack("<I", 5)),
        block("zzzz", b"unknown attribute"),
    ),
    node(
        "area",
        block("edge", b"\x00"),
        block("glin", f64s(0, 0, 4, 0, 4, 4, 0, 4)),
        block("edge", b"\x01"),
        block("gl3d", f64s(1, 1, 0, 2, 1, 0, 2, 2, 0)),
        block("fcol", struct.pack("<I", 0xFF00FF00)),
    ),
    node("icon", block("pos3", f64s(1, 2, 3)), block("Colr", struct.pack("<I", 0x000000FF)), block("rad1", f64s(2.5))),
    node("labl", block("pos2", f64s(4, 5)), block("Colr", struct.pack("<I", 0x000000FF)), block("rad1", f64s(2.5)),
         block("text", b"hello")),
    node(
        "grup",
        node("tmsh", block("vtcs", f64s(0, 0, 1, 1, 0, 2, 0, 1, 3)), block("trgs", struct.pack("<3I", 0, 1, 2))),
        node("pcld", block("data", f64s(1, 2, 3, 4, 5, 6)), block("Size", struct.pack("<f", 250.0)),
             block("decm", struct.pack("<i", 7)), flags=0x0003),
    ),
)
second = node(
    "grup",
    node(
        "line",
        block("Idnr", struct.pack("<I", 5)),
        block("ipre", struct.pack("<i", 42)),
        block("clsc", b"abc"),
        block("cstm", cstm([(b"b", b"2"), (b"a", b"1"), (b"b", b"3")])),
        block("lcol", struct.pack("<I", 0x80FF0000)),
        block("gnur", spline([(0, 0, 1), (1, 1, 1), (2, 0, 1)], [0, 0, 1, 2, 2])),
    ),
)
with open("drawing.sgf", "wb") as f:
    f.write(sgf(first, block("junk", b"skipped"), block("grup", b"xx"), second))


def write(name, *blocks):
    with open(name, "wb") as f:
        f.write(sgf(*blocks))


def in_line(*children):
    return node("grup", node("line", *children))


write("bad_gl3d_length.sgf", in_line(block("gl3d", b"\x00" * 50)))
write("bad_missing_attributes.sgf", in_line(block("glin", f64s(0, 0)), block("glat", struct.pack("<I", 1)),
                                            block("Colr", struct.pack("<I", 0))))
write("bad_attributes_before_curve.sgf", in_line(block("glat", struct.pack("<I", 1)), block("glvd", f64s(1))))
write("bad_spline_cut.sgf", in_line(block("gnur", spline([(0, 0, 1), (1, 1, 1), (2, 0, 1)], [0, 0, 1, 2, 2])[:-12])))
write("bad_spline_degree.sgf", in_line(block("gnur", spline([(0, 0, 1), (1, 1, 1), (2, 0, 1)], [0, 0, 1, 1]))))
write("bad_spline_huge_count.sgf", in_line(block("gnur", struct.pack("<I", 0xFFFFFFFF) + f64s(1, 2, 3))))
write("bad_short_fixed.sgf", in_line(block("fwgt", b"\x01\x02")))
write("bad_short_arc.sgf", in_line(block("garc", b"\x00" * 30)))
write("bad_cstm_length.sgf", in_line(block("cstm", struct.pack("<II", 1, 1000) + b"k")))
write("bad_triangle_index.sgf", node("grup", node("tmsh", block("vtcs", f64s(0, 0, 0)), block("trgs", struct.pack("<3I", 0, 0, 1)))))
write("bad_curve_before_edge.sgf", node("grup", node("area", block("glin", f64s(0, 0)))))
deep = b""
for _ in range(300):
    deep = node("grup", deep)
write("bad_deep_nesting.sgf", deep)
write("primitives.sgf", block("name", b"skipped"), node("line", block("glin", f64s(0, 0, 1, 1))),
      node("area", block("edge", b"\x00")), block("name", b"A"))
