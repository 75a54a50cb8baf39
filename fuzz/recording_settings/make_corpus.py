#!/usr/bin/python3
"""Writes the seed corpus: one selector byte (the reader) followed by its input, packed here
with struct. Run from this folder: ./make_corpus.py"""
import os
import struct


def snippet_record(system_id, first=b"first", second=b"out", processing=True):
    r = bytearray(616)
    struct.pack_into("<Iii", r, 0, 616, 1, 0)
    struct.pack_into("<d", r, 16, 0.5)
    r[24:24 + len(second)] = second
    r[284:284 + len(first)] = first
    struct.pack_into("<10i", r, 544, 0, 0, system_id, 0, 0, -1, 1, 1000, 0xFFFF, 16)
    struct.pack_into("<BxHB", r, 584, 0, 500, 0)
    if processing:
        struct.pack_into("<fffii", r, 592, 1.0, 25.0, 2000.0, -1, -1)
    return bytes(r)


def mfc_string(text):
    return struct.pack("<B", len(text)) + text


def snippet_archive(system_id):
    return (b"\x01" + struct.pack("<7i", 0, system_id, -1, 1, 1000, 0, 0xFFFF) + mfc_string(b"first") +
            struct.pack("<d", 0.5) + struct.pack("<4i", 0, 1, 0, 0) + mfc_string(b"out") + struct.pack("<2i", 0, 500))


def channel(node, device, number, side, frequency):
    return struct.pack("<4i12xi4xf8xi", node, device, number, 0, side, frequency, 0)


records = snippet_record(5) + snippet_record(6, processing=False)
SEEDS = {
    "block": (0, struct.pack("<iI", 36, len(records)) + records),
    "block_cut": (0, struct.pack("<iI", 36, len(records) + 100) + records + b"\x00" * 20),
    "array": (1, b"\x01" + struct.pack("<i", 2) + struct.pack("<H", 2) + snippet_archive(5) + snippet_archive(6)),
    "settings": (2, snippet_archive(7)),
    "record": (3, snippet_record(8, first=b"F" * 260)),
    "wsv": (4, b'<WSV><LageStatus><Entry id="1" value1="A" value2="GPS"/></LageStatus>'
               b'<Default combobox="x"/><HoehenStatus/><Entry id="2" value1="B" value2="C"/></WSV>'),
    "channels": (5, struct.pack("<H", 2) + channel(31, 3, 0, 0, 455.0) + channel(32, 3, 1, 1, 455.0)),
    "multibeam": (6, struct.pack("<2iH18xiii", 1, 7, 512, 2, 100, 102) + bytes(200)),
}

os.makedirs("corpus", exist_ok=True)
for name, (selector, data) in SEEDS.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(bytes([selector]) + data)
