#!/usr/bin/env python3
"""Independent writer and reader of first-generation processed-data files (SPD), written from
the record layouts with Python's struct alone.

  spd_oracle.py records        hex of single records, one "name=hex" line each
  spd_oracle.py write PATH     writes a whole file and prints the fields it holds, "key=value"
  spd_oracle.py read PATH      parses a whole file and prints its fields, "key=value"
"""
import struct
import sys

# ---- writing --------------------------------------------------------------------------------


def cstring(text):
    data = text.encode("latin-1")
    n = len(data)
    if n < 255:
        return struct.pack("<B", n) + data
    if n < 0xFFFE:
        return struct.pack("<BH", 0xFF, n) + data
    return struct.pack("<BHI", 0xFF, 0xFFFF, n) + data


def wide_cstring(text):
    data = text.encode("utf-16-le")
    n = len(text)
    assert n < 255
    return struct.pack("<BHB", 0xFF, 0xFFFE, n) + data


def count_form(n):
    return struct.pack("<H", n) if n < 0xFFFF else struct.pack("<HI", 0xFFFF, n)


def time_form(day, seconds):
    return struct.pack("<iid", 1, day, seconds)


def node_definition(vehicle, node, name, offsets, sds):
    return struct.pack("<Bii", 1, vehicle, node) + cstring(name) + struct.pack("<6d", *offsets, *sds)


def vehicle(name, vid, second, definitions):
    out = struct.pack("<B", 1) + cstring(name) + struct.pack("<iii", vid, second, len(definitions))
    return out + b"".join(definitions)


def configuration(first, second, number, vehicles):
    out = struct.pack("<B", 1) + cstring(first) + cstring(second) + struct.pack("<ii", number, len(vehicles))
    return out + b"".join(vehicles)


def geodetic(name, second, v1, v2, scale, unit, code, params):
    out = struct.pack("<i", 2) + cstring(name) + cstring(second) + struct.pack("<ddd", v1, v2, scale)
    out += cstring(unit) + struct.pack("<i", code) + count_form(len(params))
    return out + struct.pack("<%dd" % len(params), *params)


def survey_line(name, line_id, window):
    out = struct.pack("<i", 6) + cstring(name) + cstring("") + struct.pack("<iiIii", 1, line_id, 0, 0, 0)
    return out + struct.pack("<d", window)


def history_item(kind, user, comment, start, end):
    return struct.pack("<ii", 2, kind) + cstring(user) + cstring(comment) + time_form(*start) + time_form(*end)


def history(items):
    return struct.pack("<ii", 1, len(items)) + b"".join(items)


def system(name, sid, type_code, params, values):
    out = struct.pack("<i", 6) + cstring(name) + struct.pack("<ii", sid, type_code)
    out += struct.pack("<17d", *params) + count_form(len(values))
    return out + struct.pack("<%dd" % len(values), *values)


def node_data(t, raw, val, off, tide, heading, pitch, roll, heave, flags, status, mode):
    return struct.pack("<Bd9ihffffIii", 3, t, *raw, *val, *off, tide, heading, pitch, roll, heave, flags, status, mode)


def node(object_id, node_id, records):
    return struct.pack("<Biii", 1, object_id, node_id, len(records)) + b"".join(records)


def fix(number, t, x, y, z):
    return struct.pack("<Bidddd", 2, number, t, x, y, z)


def footprint(beam, raw, val, flags, quality, beam_angle, tilt, roll, travel):
    return struct.pack("<Bh3h3hIBhhhi", 4, beam, *raw, *val, flags, quality, beam_angle, tilt, roll, travel)


def footprint_old(version, beam, raw, val, flags, quality):
    """Versions 1-3: version 1 ends after the flags, versions 2 and 3 after the quality."""
    out = struct.pack("<Bh3h3hI", version, beam, *raw, *val, flags)
    return out if version == 1 else out + struct.pack("<B", quality)


def source_info(tree):
    """tree: {k1: {k2: {k3: {k4: [(value, second), ...]}}}}, keys in ascending order."""
    out = struct.pack("<Bi", 1, len(tree))
    for k1 in sorted(tree):
        out += struct.pack("<ii", k1, len(tree[k1]))
        for k2 in sorted(tree[k1]):
            out += struct.pack("<ii", k2, len(tree[k1][k2]))
            for k3 in sorted(tree[k1][k2]):
                level4 = tree[k1][k2][k3]
                out += struct.pack("<ii", k3, len(level4))
                for k4 in sorted(level4):
                    items = level4[k4]
                    out += struct.pack("<Ii", k4, len(items))
                    for value, second in items:
                        out += struct.pack("<HB", value, second)
    return out


def ping(t, raw, val, shift, tide, flags, number, a, b, c, d, deltas, info, motion, footprints):
    out = struct.pack("<Bd9ihIihhffi", 5, t, *raw, *val, *shift, tide, flags, number, a, b, c, d, len(deltas))
    if deltas:
        out += count_form(len(deltas))
        for delta in deltas:
            out += struct.pack("<hhhhH", *delta)
    out += source_info(info)
    out += struct.pack("<iHHhhHH", *motion)
    return out + struct.pack("<i", len(footprints)) + b"".join(footprints)


def transducer(sid, tid, node_id, triple, mount, extra, pings):
    out = struct.pack("<Biii3d3dii", 5, sid, tid, node_id, *triple, *mount, extra, len(pings))
    return out + b"".join(pings)


def point_data(t, sid, tid, value, first, second, tide, flags):
    return struct.pack("<BdBBh6ihI", 2, t, sid, tid, value, *first, *second, tide, flags)


def polygon(points):
    out = struct.pack("<i", 1) + count_form(len(points))
    for p in points:
        out += struct.pack("<3d", *p)
    return out


def coverage(entries):
    out = struct.pack("<ii", 1, len(entries))
    for sid, tid, points in entries:
        out += struct.pack("<ii", sid, tid) + polygon(points)
    return out


def tag(value):
    return struct.pack("<i", value)


DAY = 60000
T0 = DAY * 86400.0 + 3600.5
T1 = T0 + 0.25


def scenario():
    """A whole file and the fields a reader must find in it."""
    fields = {}
    header = struct.pack("<i", 7)
    header += configuration("SetupA", "SetupB", 0,
                            [vehicle("Vessel", 1, 1, [node_definition(1, 5, "GPS", (1.5, -2.25, 3.0), (0.01, 0.02, 0.03))])])
    header += geodetic("UTM 31N", "", 500000.0, 0.9996, 1.0, "Meters", 0, [1.0, 2.0])
    header += survey_line("Line 1", 7, 50.0)
    header += history([history_item(1, "surveyor", "Online Tide Applied", (DAY, 3600.5), (DAY, 7200.25))])
    params = [i * 0.5 for i in range(17)]
    header += struct.pack("<i", 2)
    header += system("MBES", 3, 2, params, [2.5])
    header += system("SBES", 4, 0, [0.0] * 17, [])
    header += struct.pack("<dd", 0.0, 0.0)
    fields.update({"config.first": "SetupA", "config.second": "SetupB", "vehicle.name": "Vessel",
                   "node_definition.name": "GPS", "node_definition.offset_y": "-2.25",
                   "geodetic.name": "UTM 31N", "geodetic.value1": "500000", "geodetic.params": "2",
                   "line.name": "Line 1", "line.id": "7", "history.user": "surveyor",
                   "history.start_seconds": "3600.5", "systems": "2", "system0.name": "MBES",
                   "system0.param16": "8"})
    fixes = tag(4) + struct.pack("<i", 2) + fix(10, T0 + 100, 1.0, 2.0, 3.0) + fix(11, T0 + 200, 4.0, 5.0, 6.0)
    fields.update({"fixes": "2", "fix1.number": "11", "fix1.z": "6"})
    cover = tag(64) + coverage([(3, 1, [(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (10.0, 5.0, 0.0)])])
    fields.update({"coverage.count": "1", "coverage0.vertices": "3", "coverage0.x1": "10"})
    # Node positions in centimetres (code 0): 500000.00, 6000000.00, -25.00 m.
    nd0 = node_data(T0, (50000000, 600000000, -2512), (50000000, 600000000, -2500), (0, 0, 0), 12,
                    350.0, 1.5, -0.5, 0.25, 0x80000, 0, 4)
    nd1 = node_data(T1, (50000100, 600000200, -2512), (50000100, 600000200, -2500), (0, 0, 0), 12,
                    10.0, 1.0, -1.0, 0.5, 0x80000, 0, 4)
    nodes = tag(32) + struct.pack("<ii", 7, 1) + node(1, 5, [nd0, nd1])
    fields.update({"node.count": "1", "node.records": "2", "node.mode": "4", "node.tide": "12"})
    # Ping 0 at T0 (linked to nd0), millimetre code, offsets from the node's positions.
    fp = [footprint(b, (100 * b, -50, -1000), (100 * b, -50, -1010), 0x10000000, 200 + b, 182 * b, -91, 5, 1234567 + b)
          for b in range(3)]
    info = {2: {3: {4: {9: [(7, 1), (8, 0)]}}}, 5: {1: {1: {1: [(65535, 255)]}}}}
    p0 = ping(T0, (1, 2, 3), (4, 5, 6), (0, 0, 0), 12, 0x10000000, 41, 15, -3, 1.5, 2.5,
              [(1, -1, 2, 364, 65000), (0, 0, 0, 0, 0), (-3, 4, -5, -364, 1)], info,
              (150000, 12, 34, -56, 78, 9000, 0), fp)
    p1 = ping(T1 + 0.125, (0, 0, 0), (0, 0, 0), (0, 0, 0), 0, 0, 42, 0, 0, 0.0, 0.0, [], {},
              (0, 0, 0, 0, 0, 0, 0), [footprint(7, (1, 2, 3), (4, 5, 6), 0, 0, 0, 0, 0, 0)])
    transducers = tag(16) + struct.pack("<i", 1) + transducer(3, 1, 5, (0.1, 0.2, 0.3), (1.0, 2.0, 3.0), 9, [p0, p1])
    fields.update({"pings": "2", "ping0.number": "41", "ping0.valueA": "15", "ping0.deltas": "3",
                   "ping0.footprints": "3", "ping0.beam2.quality": "202", "ping0.beam2.travel": "1234569",
                   "ping0.info.keys": "2,5", "ping0.motion.heading": "9000", "ping0.linked": "1",
                   "ping1.linked": "0", "transducer.extra": "9", "transducer.node": "5"})
    # Point data of system 4: two soundings that become one ping each.
    points = tag(2) + struct.pack("<i", 2)
    points += point_data(T0, 4, 1, 0, (1000, 2000, -300), (1000, 2000, -310), 0, 0)
    points += point_data(T1, 4, 1, 0, (1100, 2100, -320), (1100, 2100, -330), 0, 0)
    fields.update({"system1.type": "4", "system1.pings": "2"})
    data = tag(1) + header + fixes + cover + nodes + transducers + points + tag(0)
    return data, fields


def records():
    out = {}
    out["node_data_v3"] = node_data(T0, (1, -2, 3), (4, 5, -6), (7, 8, 9), -12, 359.5, 1.25, -2.5, 0.75,
                                    0x10040000, 0x10000000, 3)
    out["fix_v2"] = fix(17, T0, 1.5, -2.5, 3.25)
    out["footprint_v4"] = footprint(-2, (1, -2, 3), (-4, 5, -6), 0x00840000, 201, 182, -364, 91, 7654321)
    # Footprints of every version one after another, as an old file may hold them.
    out["footprints_v1_to_v4"] = (footprint_old(1, -3, (1, 2, 3), (4, 5, 6), 0x00040001, 0) +
                                  footprint_old(2, 7, (-1, -2, -3), (-4, -5, -6), 0x00840000, 250) +
                                  footprint_old(3, 300, (32767, -32767, 0), (10, 20, 30), 0x10000002, 17) +
                                  footprint(-2, (1, -2, 3), (-4, 5, -6), 0x00840000, 201, 182, -364, 91, 7654321) +
                                  footprint_old(1, 9, (9, 9, 9), (8, 8, 8), 0x80000000, 0))
    out["cstring_254"] = cstring("a" * 254)
    out["cstring_255"] = cstring("b" * 255)
    out["cstring_65534"] = cstring("c" * 65534)
    out["cstring_wide"] = wide_cstring("Ab\u00e9")
    out["source_info_empty"] = source_info({})
    out["source_info_one"] = source_info({0: {3: {4: {9: [(7, 1)]}}}})
    out["source_info_minus"] = source_info({-1: {0: {0: {0: [(1, 2)]}}}})
    out["empty_file"] = tag(0) + tag(0)
    # A ping of more footprints than the writer gathers into one block (64).
    many = [footprint(i - 65, (i, -2 * i, 3 * i), (-i, 5, 7 * i - 300), 0x00040000 | i, i, 182 * i - 10000, -i, 2 * i,
                      1000000 + 7 * i) for i in range(130)]
    out["ping_130"] = ping(T0, (1, -2, 3), (4, 5, -6), (0, 0, 0), -7, 0x00800000, 99, 0, 0, 0.0, 0.0, [], {},
                           (0, 0, 0, 0, 0, 0, 0), many)
    for name, data in out.items():
        print("%s=%s" % (name, data.hex()))


# ---- reading --------------------------------------------------------------------------------


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize("<" + fmt)
        if self.pos + size > len(self.data):
            raise EOFError("file ends inside a record")
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def cstring(self):
        n = self.take("B")
        wide = False
        if n == 0xFF:
            n = self.take("H")
            if n == 0xFFFE:
                wide = True
                n = self.take("B")
                if n == 0xFF:
                    n = self.take("H")
                    if n == 0xFFFF:
                        n = self.take("I")
            elif n == 0xFFFF:
                n = self.take("I")
        size = n * 2 if wide else n
        raw = self.data[self.pos:self.pos + size]
        self.pos += size
        return raw.decode("utf-16-le") if wide else raw.decode("latin-1")

    def count_form(self):
        n = self.take("H")
        return self.take("I") if n == 0xFFFF else n


def read_file(path):
    r = Reader(open(path, "rb").read())
    out = []
    emit = lambda k, v: out.append("%s=%s" % (k, v))
    tags = []
    pings = 0
    while True:
        t = r.take("i")
        tags.append(str(t))
        if t == 0:
            break
        if t == 1:
            assert r.take("i") == 7
            assert r.take("B") == 1
            emit("config.first", r.cstring())
            emit("config.second", r.cstring())
            r.take("i")
            for _ in range(r.take("i")):
                assert r.take("B") == 1
                emit("vehicle.name", r.cstring())
                r.take("ii")
                for _ in range(r.take("i")):
                    assert r.take("B") == 1
                    r.take("ii")
                    emit("node_definition.name", r.cstring())
                    emit("node_definition.offsets", "%g,%g,%g" % r.take("3d"))
                    r.take("3d")
            assert r.take("i") == 2
            emit("geodetic.name", r.cstring())
            r.cstring()
            emit("geodetic.values", "%g,%g" % r.take("2d"))
            emit("geodetic.scale", "%g" % r.take("d"))
            emit("geodetic.unit", r.cstring())
            r.take("i")
            emit("geodetic.params", r.count_form())
            for _ in range(int(out[-1].split("=")[1])):
                r.take("d")
            assert r.take("i") == 6
            emit("line.name", r.cstring())
            r.cstring()
            r.take("iiIi")
            assert r.take("i") == 0
            r.take("d")
            assert r.take("i") == 1
            items = r.take("i")
            emit("history.items", items)
            for _ in range(items):
                assert r.take("i") == 2
                emit("history.kind", r.take("i"))
                r.cstring()
                emit("history.comment", r.cstring())
                r.take("iid")
                r.take("iid")
            systems = r.take("i")
            emit("systems", systems)
            for i in range(systems):
                assert r.take("i") == 6
                emit("system%d.name" % i, r.cstring())
                emit("system%d.id" % i, "%d,%d" % r.take("ii"))
                emit("system%d.param0" % i, "%g" % r.take("17d")[0])
                for _ in range(r.count_form()):
                    r.take("d")
            emit("kp", "%g,%g" % r.take("2d"))
        elif t == 4:
            for _ in range(r.take("i")):
                assert r.take("B") == 2
                emit("fix", "%d,%.6f,%g,%g,%g" % r.take("idddd"))
        elif t == 64:
            assert r.take("i") == 1
            for _ in range(r.take("i")):
                emit("coverage.ids", "%d,%d" % r.take("ii"))
                assert r.take("i") == 1
                for _ in range(r.count_form()):
                    r.take("3d")
        elif t == 32:
            assert r.take("i") == 7
            for _ in range(r.take("i")):
                assert r.take("B") == 1
                emit("node.ids", "%d,%d" % r.take("ii"))
                for _ in range(r.take("i")):
                    assert r.take("B") == 3
                    v = r.take("d9ihffffIii")
                    emit("node_data", "%.6f,%d,%d,%d,%d,%g,%d" % (v[0], v[4], v[5], v[6], v[10], v[11], v[15]))
        elif t == 16:
            for _ in range(r.take("i")):
                assert r.take("B") == 5
                v = r.take("iii3d3dii")
                emit("transducer", "%d,%d,%d" % v[:3])
                for _ in range(v[-1]):
                    assert r.take("B") == 5
                    p = r.take("d9ihIihhffi")
                    emit("ping%d" % pings, "%.6f,%d,%d,%d,%d,%d,%d,%d" % (p[0], p[4], p[5], p[6], p[10], p[12], p[11], p[13]))
                    deltas = p[17]
                    if deltas > 0:
                        for _ in range(r.count_form()):
                            emit("ping%d.delta" % pings, "%d,%d,%d,%d,%d" % r.take("hhhhH"))
                    assert r.take("B") == 1
                    for _ in range(r.take("i")):
                        k1, n2 = r.take("ii")
                        for _ in range(n2):
                            k2, n3 = r.take("ii")
                            for _ in range(n3):
                                k3, n4 = r.take("ii")
                                for _ in range(n4):
                                    k4, n5 = r.take("Ii")
                                    for _ in range(n5):
                                        emit("ping%d.info" % pings, "%d,%d,%d,%d,%d,%d" % ((k1, k2, k3, k4) + r.take("HB")))
                    emit("ping%d.motion" % pings, "%d,%d,%d,%d,%d,%d,%d" % r.take("iHHhhHH"))
                    for _ in range(r.take("i")):
                        assert r.take("B") == 4
                        f = r.take("h3h3hIBhhhi")
                        emit("ping%d.footprint" % pings, ",".join(str(x) for x in f))
                    pings += 1
        elif t == 2:
            for _ in range(r.take("i")):
                assert r.take("B") == 2
                r.take("dBBh6ihI")
        elif t == 8:
            for _ in range(r.take("i")):
                assert r.take("B") == 2
                r.take("dBB3i")
        else:
            raise ValueError("unknown section tag %d" % t)
    emit("tags", ",".join(tags))
    emit("trailing", len(r.data) - r.pos)
    print("\n".join(out))


def main():
    if sys.argv[1] == "records":
        records()
    elif sys.argv[1] == "write":
        data, fields = scenario()
        open(sys.argv[2], "wb").write(data)
        for k, v in fields.items():
            print("%s=%s" % (k, v))
    elif sys.argv[1] == "read":
        read_file(sys.argv[2])


if __name__ == "__main__":
    main()
