#!/usr/bin/python3
"""An independent writer of the recording's settings blocks (10 to 17 of the host's settings
buffer), packed with Python's struct from the stated layouts, and the answers the recording
configuration must give for them. Nothing here calls the C++ code.

Usage: settings_blocks.py FOLDER NAME CASE
  Writes case CASE into the buffer NAME whose blocks a test laid out in the object folder
  FOLDER (files "f.<NAME>_MNGT" and "f.<NAME>_<generation>"), then prints the expected answers,
  one per line: "<query> <arguments...> = <value>".

Buffer layout: a 24-byte header (int32 block count, ...), one 56-byte descriptor per block
(int32 id, size, change counter, unused; int32 day, pad, double seconds; int32 record count,
ring head, record size, flags, offset; uint32 written), then the data area; a block's data
lies at 24 + 56 * count + offset.

Recording settings record (block 13, 32 bytes): int32 grid kind of grid 0 at 0, int32 DTM
format at 4, double grid distance limit at 16, int8 grid kinds of grids 1 to 3 at 24.
Echosounder DTM definition (block 11, 968 bytes): size at 0, version at 4, system id at 8;
per grid g the 15 layer indices (int32) at 468 + 4k (g = 0) or 504 + 60g + 4k, the value mode
(int32) at 528 or 800 + 4g, the option word (int16) at 532 or 876 + 2g, the value (double) at
536 or 816 + 8g; layer name (17 bytes) at 544; flag word (int32) at 960.
"""
import struct
import sys


def open_buffer(folder, name):
    size, generation = struct.unpack("<ii", open("%s/f.%s_MNGT" % (folder, name), "rb").read(8))
    return "%s/f.%s_%d" % (folder, name, generation)


class Buffer:
    def __init__(self, path):
        self.path = path
        self.data = bytearray(open(path, "rb").read())
        self.count = struct.unpack_from("<i", self.data, 0)[0]

    def desc(self, block_id):
        for b in range(self.count):
            at = 24 + 56 * b
            if struct.unpack_from("<i", self.data, at)[0] == block_id:
                return at
        raise KeyError(block_id)

    def put_records(self, block_id, records):
        at = self.desc(block_id)
        size = struct.unpack_from("<i", self.data, at + 4)[0]
        record_size = struct.unpack_from("<i", self.data, at + 40)[0]
        offset = struct.unpack_from("<i", self.data, at + 48)[0]
        base = 24 + 56 * self.count + offset
        assert len(records) * record_size <= size, (block_id, len(records), record_size, size)
        for i, r in enumerate(records):
            assert len(r) <= record_size
            self.data[base + i * record_size:base + (i + 1) * record_size] = r + bytes(record_size - len(r))
        struct.pack_into("<i", self.data, at + 32, len(records))

    def put_text(self, block_id, text):
        at = self.desc(block_id)
        size = struct.unpack_from("<i", self.data, at + 4)[0]
        offset = struct.unpack_from("<i", self.data, at + 48)[0]
        base = 24 + 56 * self.count + offset
        raw = text.encode()[:size]
        self.data[base:base + size] = raw + bytes(size - len(raw))
        struct.pack_into("<i", self.data, at + 32, 1)

    def save(self):
        with open(self.path, "r+b") as f:
            f.write(self.data)


def layer_at(g, k):
    return 468 + 4 * k if g <= 0 else 504 + 60 * g + 4 * k


def mode_at(g):
    return 528 if g <= 0 else 800 + 4 * g


def option_at(g):
    return 532 if g <= 0 else 876 + 2 * g


def value_at(g):
    return 536 if g <= 0 else 816 + 8 * g


def definition(system, flags, layers, modes, options, values, name):
    r = bytearray(968)
    struct.pack_into("<Iii", r, 0, 968, 2, system)
    for g in range(5):
        for k in range(15):
            struct.pack_into("<i", r, layer_at(g, k), layers.get((g, k), -1))
        struct.pack_into("<i", r, mode_at(g), modes.get(g, 0))
        struct.pack_into("<H", r, option_at(g), options.get(g, 0))
        struct.pack_into("<d", r, value_at(g), values.get(g, 0.0))
    raw = name.encode()[:16]
    r[544:544 + len(raw)] = raw
    struct.pack_into("<I", r, 960, flags)
    return bytes(r)


CASES = {
    # kinds: grid 0 as stored (even outside 0-3), grids 1-3 from int8 (outside 0-3: 0)
    "survey": dict(kind0=2, fmt=14, limit=7.25, kinds=(3, -2, 1),
                   defs=[(4000, 0x5000, {(0, 0): 3, (2, 14): 0}, {0: 1, 4: 6}, {0: 0x8001, 3: 0x0010},
                          {0: 0.5, 1: -12.75}, "Multibeam layer"),
                         (77, 0x0000, {(1, 14): 9}, {2: 3}, {4: 0x4000}, {4: 1e3}, "Other"),
                         (4000, 0x4000, {(0, 0): 8}, {}, {}, {}, "Second copy")],
                   dtm="/survey/Project/Results/Line 0007.spd2",
                   grids=["/survey/grid0.g5", "", "/survey/grid2.g5"],
                   sequence=7),
    "empty": dict(kind0=0, fmt=0, limit=0.0, kinds=(0, 0, 0), defs=[], dtm="", grids=[], sequence=0),
}


def main():
    folder, name, case = sys.argv[1], sys.argv[2], sys.argv[3]
    c = CASES[case]
    buf = Buffer(open_buffer(folder, name))
    rec = bytearray(32)
    struct.pack_into("<iid", rec, 0, c["kind0"], c["fmt"], 0.0)
    struct.pack_into("<d", rec, 16, c["limit"])
    struct.pack_into("<3b", rec, 24, *c["kinds"])
    buf.put_records(13, [bytes(rec)])
    buf.put_records(11, [definition(*d) for d in c["defs"]])
    buf.put_text(14, c["dtm"])
    buf.put_records(15, [g.encode() for g in c["grids"]])
    rid = bytearray(28)
    struct.pack_into("<IHH8si?", rid, 0, 0x1234ABCD, 0x5678, 0x9ABC, bytes(range(8)), c["sequence"], True)
    buf.put_records(16, [bytes(rid)])
    line = bytes((i * 7) & 0xFF for i in range(464))
    buf.put_records(17, [line])
    buf.save()

    # The answers.
    print("format = %d" % c["fmt"])
    print("limit = %r" % c["limit"])
    for g in (-1, 0, 1, 2, 3, 4, 5):
        if g <= 0:
            kind = c["kind0"]
        elif g <= 3:
            k = c["kinds"][g - 1]
            kind = k if 0 <= k <= 3 else 0
        else:
            kind = 0
        print("kind %d = %d" % (g, kind))
    print("dtm = %s" % c["dtm"])
    print("count = %d" % len(c["grids"]))
    for g in range(len(c["grids"]) + 2):
        print("grid %d = %s" % (g, c["grids"][g] if g < len(c["grids"]) else ""))
    print("sequence = %d" % c["sequence"])
    print("line = %d" % sum(line))
    first = {}
    for d in c["defs"]:
        first.setdefault(d[0], d)
    for g in range(5):
        has = any(d[2].get((g, k), -1) >= 0 for d in c["defs"] for k in range(15))
        print("has %d = %d" % (g, 1 if has else 0))
    for system in (4000, 77, 5, 0, -3):
        d = first.get(system) if system > 0 else None
        for g in (-1, 0, 1, 2, 3, 4):
            gg = max(g, 0)
            for k in (0, 14):
                print("layer %d %d %d = %d" % (system, g, k, d[2].get((gg, k), -1) if d else -1))
            print("mode %d %d = %d" % (system, g, d[3].get(gg, 0) if d else 0))
            print("value %d %d = %r" % (system, g, d[5].get(gg, 0.0) if d else 0.0))
            for bit in (0, 4, 14, 15, 16):
                on = d is not None and bit < 16 and (d[4].get(gg, 0) >> bit) & 1
                print("option %d %d %d = %d" % (system, g, bit, 1 if on else 0))


main()
