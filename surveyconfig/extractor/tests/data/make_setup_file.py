#!/usr/bin/python3
"""Writes database setup files for the settings extractor's tests with Python's struct, from the
stated layouts of the block container, the header records, the system definitions, the
computation definitions and the tide settings. Nothing here calls the C++ code.

Usage: make_setup_file.py <case> <output path>; cases: "survey", "old_computation", "cut_computation",
"no_reference_point", "history"."""
import struct
import sys


def block(block_id, data):
    return struct.pack("<iI", block_id, len(data)) + data


def container(blocks):
    return struct.pack("<I", len(blocks)) + b"".join(blocks)


def header(rec_id, data, version=1, link=-1):
    return struct.pack("<IBi", len(data), version, rec_id) + data + struct.pack("<i", link)


def rec(size, *fields):
    """A record of the size with (format, offset, values...) fields."""
    r = bytearray(size)
    for fmt, offset, *values in fields:
        struct.pack_into("<" + fmt, r, offset, *values)
    return bytes(r)


def text(s, size):
    data = s.encode("latin-1")
    return data + bytes(size - len(data))


def sys_def(number, setup_type, name, keys=(0, 0, 0), latency=0.0):
    return rec(776, ("IB", 0, 776, 2), ("i", 28, setup_type), ("f", 44, latency), ("iiii", 64, number, *keys),
               ("76s", 80, text(name, 76)))


def dms(degrees, minutes, seconds, letter):
    return struct.pack("<iifc3x", degrees, minutes, seconds, letter)


SETUP_FACTOR = 0.3048  # the survey unit: US feet would be 0.3048006; these are international feet


def header_records(with_reference_point_2=False):
    h = []
    h.append(header(151, rec(8, ("ii", 0, 100, 22))))
    h.append(header(153, rec(48, ("16s", 0, b"Feet"), ("d", 40, SETUP_FACTOR))))
    h.append(header(233, rec(1280, ("id", 60, 59000, 43200.0), ("16s", 1024, b"0123456789abcdef"),
                             ("iB", 1040, 77, 9))))
    # Objects: 1 and 2 (record 166), 3 (record 267); only 1 and 3 have reference points.
    h.append(header(166, rec(28080, ("i", 0, 1), ("32s", 4, b"Survey/Boat.1"))))
    h.append(header(166, rec(28080, ("i", 0, 2), ("32s", 4, b"ROV"))))
    h.append(header(267, rec(76, ("i", 0, 3), ("32s", 4, "Fisch\xe4".encode("latin-1")))))
    # Reference points: vehicle id, object type, draft, draft sd, squat sd, extra B, extra A.
    h.append(header(197, rec(104, ("ii", 0, 1, 0), ("fffff", 12, 10.0, 0.5, 0.1, 2.0, 4.0))))
    h.append(header(197, rec(104, ("ii", 0, 3, 14), ("fffff", 12, 1.0, 0.25, 0.2, 0.0, 0.0))))
    if with_reference_point_2:
        h.append(header(197, rec(104, ("ii", 0, 2, 11))))
    # Squat model of kind 4, a record of another kind, then its points (speed, squat in metres).
    h.append(header(213, rec(32, ("i", 28, 4))))
    h.append(header(153, rec(48, ("d", 40, 99.0))))
    h.append(header(214, rec(48, ("dd", 16, 5.0, 0.2))))
    h.append(header(214, rec(48, ("dd", 16, 2.0, 0.1))))
    # Variable nodes: id, name, vehicle, offsets and deviations in survey units.
    h.append(header(201, rec(56, ("i", 4, 40001), ("20s", 8, b"COG"), ("i", 28, 1), ("6f", 32, 0, 0, 0, 1, 1, 1))))
    h.append(header(201, rec(56, ("i", 4, 40002), ("20s", 8, b"GPS"), ("i", 28, 1),
                             ("6f", 32, 10.0, 20.0, -5.0, 0.5, 0.5, 1.0))))
    h.append(header(201, rec(56, ("i", 4, 40010), ("20s", 8, b"Fish"), ("i", 28, 3),
                             ("6f", 32, 1.0, 1.0, 1.0, 0, 0, 0))))
    # Devices: single-beam (keys 11, 12), motion sensor (21, 22), GNSS position (31, 40002, 33; the
    # second key is its node),
    # multibeam (system 4).
    h.append(header(219, rec(352, ("iii", 4, 11, 12, 40001), ("ff", 16, 1500.0, 1490.0), ("f", 96, 8.0))))
    h.append(header(226, rec(312, ("iiiiiii", 4, 21, 22, 40002, 1, 0, 0, 2), ("i", 36, 9), ("dd", 40, 2.0, 0.01),
                             ("f", 60, 0.05), ("f", 180, 0.02), ("fff", 188, 10.0, 0.07, 0.1),
                             ("ffff", 200, 0.2, 0.3, 0.04, 0.05))))
    h.append(header(258, rec(712, ("iii", 8, 31, 40002, 33), ("i", 24, 25), ("fff", 620, 1.0, 2.0, 3.0))))
    h.append(header(220, rec(360, ("iH", 4, 4, 400), ("ii", 28, 1, 40001), ("ii", 212, 2, 2045))))
    # A multibeam device of five beams at most is a pipe tracker.
    h.append(header(220, rec(360, ("iH", 4, 9, 5), ("ii", 28, 1, 40001))))
    # Observations (65: type, number, name, node, unit type, system) and their values (68).
    h.append(header(65, rec(104, ("ii", 0, 59, 701), ("20s", 8, b"Tide"), ("i", 28, 40001), ("ii", 40, 25, 7))))
    h.append(header(68, rec(64, ("i", 4, 701), ("ddd", 32, 2.0, 0.5, 0.25), ("f", 56, 0.1))))
    h.append(header(65, rec(104, ("ii", 0, 88, 702), ("20s", 8, b"Draught"), ("i", 28, 40002), ("ii", 40, 25, 7))))
    h.append(header(65, rec(104, ("ii", 0, 88, 703), ("20s", 8, b"No values"), ("i", 28, 40002), ("ii", 40, 25, 7))))
    h.append(header(68, rec(64, ("i", 4, 702), ("ddd", 32, 1.0, 0.0, 0.0), ("f", 56, 0.2))))
    h.append(header(65, rec(104, ("ii", 0, 11, 801), ("20s", 8, b"Gyro"), ("i", 28, 40001), ("ii", 40, 3, 8))))
    h.append(header(68, rec(64, ("i", 4, 801), ("ddd", 32, 1.0, 0.5, 1.5), ("f", 56, 0.3))))
    # A sound-velocity profile (id 5) and points of it and of another profile.
    h.append(header(193, rec(136, ("iiiiiid", 0, 5, 2020, 6, 15, 12, 30, 15.5), ("16s", 32, dms(52, 30, 0.0, b"N")),
                             ("16s", 48, dms(4, 15, 0.0, b"W")), ("ff", 92, 10.0, 20.0))))
    h.append(header(194, rec(32, ("iff", 0, 5, 0.0, 4900.0))))
    h.append(header(194, rec(32, ("iff", 0, 6, 1.0, 5000.0))))
    h.append(header(194, rec(32, ("iff", 0, 5, 10.0, 4950.0))))
    return b"".join(h)


def system_definitions():
    return b"".join([
        sys_def(1, 1, "Echotrac", (11, 12, 0)),
        sys_def(2, 3, "Octans", (21, 22, 0), 0.005),
        sys_def(3, 12, "Trimble", (31, 40002, 33), 0.1),
        sys_def(4, 20, "EM2040", (4, 0, 0)),
        sys_def(5, 35, "Magneto"),
        sys_def(6, 12, "Lost GNSS", (91, 92, 93)),
        sys_def(7, 22, "Gauge"),
        sys_def(8, 5, "Gyro", latency=0.02),
        sys_def(9, 20, "Tracker"),
    ])


def adj_def(primary, level, priority):
    return rec(176, ("ii", 56, primary, level), ("i", 168, priority))


def adj_obs(usage, mode, sd, obs_id):
    return rec(80, ("i", 0, usage), ("ifi", 24, mode, sd, obs_id))


def vehicle_record_v5(vehicle_id, tide_id, value):
    codes_a = [11000801] + [0] * 9
    codes_b = [46000020] + [0] * 9
    codes_c = [51000701] + [0] * 9
    out = struct.pack("<i", vehicle_id) + struct.pack("<10i", *codes_a) + struct.pack("<10i", *codes_b)
    out += struct.pack("<10i", *codes_c) + struct.pack("<i", tide_id) + bytes(36)
    out += struct.pack("<4i", 0, 0, 0, 0) + struct.pack("<dd", 9.0, value) + bytes(20) + bytes(40)
    out += struct.pack("<3i", 0, 0, 42) + struct.pack("<f", 1.5)
    out += struct.pack("<i", 0x1107) + struct.pack("<f", 2.5) + bytes(20) + bytes(32)
    assert len(out) == 332
    return out


def computations(version=4, cut=False):
    out = struct.pack("<B", version)
    if version < 4:
        return out + bytes(40)
    definitions = [
        (adj_def(3, 0, 0), [adj_obs(0, 0x12, 0.25, 30000030), adj_obs(1, 2, 0.5, 30000032),
                            adj_obs(0, 0, 0.1, 30000060), adj_obs(0, 0, 0.0, 40030000)]),
        (adj_def(1, 1, 0), [adj_obs(0, 2, 9.0, 30000030)]),
    ]
    out += struct.pack("<I", len(definitions))
    for d, entries in definitions:
        out += d + struct.pack("<I", len(entries)) + b"".join(entries)
    if cut:
        return out[:-30]
    out += struct.pack("<B", 1) + bytes(28) + struct.pack("<B", 0) + struct.pack("<i", 1) + bytes(17)
    out += struct.pack("<Bi", 5, 2) + vehicle_record_v5(1, 1, 3.0) + vehicle_record_v5(9, 1, 1.0)
    return out


def tide_settings():
    """One gauge strategy (id 1) with source 1, which is observation 59000701."""
    strategy = struct.pack("<i", 1) + struct.pack("<I", 4) + b"Tide" + struct.pack("<I", 1)
    strategy += struct.pack("<iif?fI", 2, -1, 0.0, False, 60.0, 1) + struct.pack("<I", 1)
    source = struct.pack("<iI", 1, 1) + struct.pack("<iI", 2, 59000701)
    source += struct.pack("<i?dd", 0, False, -10.0, 10.0) + struct.pack("<i?id", 2, False, 2, 0.2)
    return struct.pack("<iI", 1, 1) + struct.pack("<i", 1) + strategy + struct.pack("<I", 1) + struct.pack("<i", 1) + source


def es968(key):
    return rec(968, ("iHHi", 0, 968, 2, 0, key), ("dd", 264, 1.0, 2.0), ("f", 456, 10.0), ("32s", 320, b"1-3"))


def history_record(kind, year, month, day, hour, minute, second, ms):
    return rec(564, ("i", 4, kind), ("8h", 12, year, month, 0, day, hour, minute, second, ms))


def setup_file(case):
    headers = header_records(case == "no_reference_point")
    if case == "no_reference_point":
        headers = b"".join(header(r, d) for r, d in [(166, rec(28080, ("i", 0, 2))), (197, rec(104, ("i", 0, 3)))])
    comp = computations(3 if case == "old_computation" else 4, cut=case == "cut_computation")
    blocks = [block(7, b"skipped"), block(33, headers), block(27, sys_def(99, 1, "old")),
              block(43, system_definitions()), block(23, es968(4)), block(34, comp), block(44, tide_settings())]
    if case == "history":
        blocks = [block(35, history_record(1, 2019, 1, 1, 0, 0, 0, 0) + history_record(2, 2021, 3, 4, 5, 6, 7, 500)),
                  block(33, headers)]
    return container(blocks)


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as f:
        f.write(setup_file(sys.argv[1]))
