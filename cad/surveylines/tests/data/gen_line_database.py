#!/usr/bin/python3
"""SGF line databases for the line-database tests, written with Python's struct module from the
format description (independent of the C++ reader).

File: byte 0x80 + version, then b"SGF\\r\\n\\x1a\\n"; blocks follow. Block: u32 tag (little-endian,
first character most significant), u16 flags (bit 0: payload is child blocks), u32 length,
payload. Idnr carries only the tag and a u32.
Run: /usr/bin/python3 gen_line_database.py
"""
import struct


def tag(code):
    return struct.pack("<I", int.from_bytes(code.encode("ascii"), "big"))


def block(code, payload=b"", flags=0):
    if code == "Idnr":
        return tag(code) + payload
    return tag(code) + struct.pack("<HI", flags, len(payload)) + payload


def node(code, *children):
    return block(code, b"".join(children), 1)


def f64s(*v):
    return struct.pack("<%dd" % len(v), *v)


def ident(n):
    return block("Idnr", struct.pack("<I", n))


plan = node(
    "grup",
    block("layr", b"Plan"),
    block("lcol", struct.pack("<I", 0xFF00FF00)),  # ARGB: opaque green, the group's colour
    node("icon", block("pos3", f64s(10, 20, -5)), block("rad1", f64s(2.5)), block("sga1", f64s(1.5)),
         block("sga2", f64s(-0.5)), block("name", b"Buoy"), ident(11)),
    node("line", block("glin", f64s(0, 0, 100, 0, 100, 50)), block("lcol", struct.pack("<I", 0xFFFF0000)),
         block("name", b"Run 1"), ident(12)),
    node("line", block("glin", f64s(0, 0, 5, 5)), ident(13)),  # no name: not a survey line
    node("area", block("edge", b"\x00"), block("glin", f64s(0, 0, 10, 0, 10, 10, 0, 10)), block("name", b"Box"),
         ident(14)),
    node("icon", block("pos3", f64s(1, 2, 3)), ident(15)),  # no name
    # Locked objects ('islk', with a value or without one) are not survey lines.
    node("line", block("glin", f64s(0, 10, 50, 10)), block("name", b"Locked run"), block("islk", struct.pack("<i", 1)),
         ident(16)),
    node("icon", block("pos3", f64s(7, 8, 9)), block("name", b"Locked buoy"), block("islk"), ident(17)),
)
geographic = node(
    "grup",
    block("wkte", b"WGS84"),
    node("icon", block("pos3", f64s(5.1, 52.3, 0)), block("name", b"Far"), ident(21)),  # needs the grid
    node("line", block("glin", f64s(3, 4, 3, 9)), block("name", b"Wline"), ident(22)),
    # Longitude, latitude: the outline needs the grid too.
    node("area", block("edge", b"\x00"), block("glin", f64s(3.50, 51.20, 3.52, 51.20, 3.52, 51.21, 3.50, 51.21)),
         block("name", b"Wbox"), ident(23)),
)
data = bytes([0x81]) + b"SGF\r\n\x1a\n" + plan + geographic
with open("line_database.sgf", "wb") as f:
    f.write(data)
# Cut inside the second group: the reader fails, nothing is imported.
with open("line_database_cut.sgf", "wb") as f:
    f.write(data[:-20])
