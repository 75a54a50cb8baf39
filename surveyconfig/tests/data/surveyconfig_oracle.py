#!/usr/bin/python3
"""An independent encoder of the survey configuration's stored forms, written from their stated
layouts with Python's struct, and the JSON documents the systems are expected to give, for the
C++ tests to compare against. Run as a program it prints one JSON object:
  {"records": {name: hex of the stored bytes}, "json": {name: expected document}}
Nothing here calls the C++ code. The fuzz corpus (fuzz/surveyconfig/make_corpus.py) imports it.

Strings are written in one of two forms: the byte-vector archive's (uint32 length and bytes) or
an MFC archive's CString form (one length byte below 255, else 0xFF and a uint16).
"""
import json
import struct


def bv_string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def mfc_string(text):
    data = text.encode("utf-8")
    if len(data) < 255:
        return struct.pack("<B", len(data)) + data
    return b"\xff" + struct.pack("<H", len(data)) + data


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


def f64(*values):
    return struct.pack("<%dd" % len(values), *values)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


def u8(*values):
    return struct.pack("<%dB" % len(values), *values)


def boolean(*values):
    return bytes(1 if v else 0 for v in values)


def time(day, seconds):
    return i32(1, day) + f64(seconds)


INVALID_TIME = (0, -1.0)

# ---- nodes ---------------------------------------------------------------------------------


def node(node_id, name, vehicle, node_type, crd, sd, s=bv_string, version=1):
    return i32(version, node_id) + s(name) + i32(vehicle, node_type) + f64(*crd) + f64(*sd)


NODE_DEFAULT = (0, "", 0, 4, (0.0, 0.0, 0.0), (0.005, 0.005, 0.005))
NODE_GPS = (40002, "GPS Antenna", 1, 4, (5.0, 8.0, 13.0), (0.01, 0.02, 0.03))
NODE_COG = (40001, "COG", 1, 4, (0.0, 0.0, 0.0), (0.005, 0.005, 0.005))


def node_container(nodes, s=bv_string, version=1):
    out = i32(version) + u32(len(nodes))
    for n in nodes:
        out += node(*n, s=s)
    return out


# ---- uncertainty parameters ----------------------------------------------------------------

TPU_MULTIBEAM = (1.5, 180.0, 0.00015, 0.05, 0.25, 0.05, 0.0, 0.0, 0.05, 0.05, 0.05, 0.0, 0.0, 0.0)
TPU_SINGLEBEAM = (10.0, 180.0, 0.001, 0.1, 0.25, 0.05, 0.0, 0.0, 0.05, 0.05, 0.05, 0.0, 0.0, 0.0)
TPU_CUSTOM = (2.0, 90.0, 0.0002, 0.1, 0.5, 0.1, 0.01, 0.2, 0.03, 0.04, 0.06, 0.07, 0.08, 0.09)


def tpu(values, flag=2, version=2):
    out = i32(version) + f64(*values)
    if version >= 2:
        out += i32(flag)
    return out


# ---- systems -------------------------------------------------------------------------------


def base(version, system_id, name, usage, user, type_code, real_time, s=bv_string):
    out = u8(version) + i32(system_id) + s(name) + i32(0, usage)
    if version >= 2:
        out += boolean(user)
    out += i32(type_code)
    if version >= 3:
        out += boolean(real_time)
    return out


def mbe_part(version, heads, heave=True, floats=(1.0, 2.0, 150.0, 1.5, 0.75), tpu_bytes=None):
    """heads: list of (node, pitch, roll, heading)."""
    out = i32(version, 2, 2045, 400) + boolean(False) + i32(400, len(heads))
    for h in heads[:2]:
        out += i32(h[0]) + f64(*h[1:])
    out += boolean(True, False, True, False)
    out += tpu_bytes if tpu_bytes is not None else tpu(TPU_MULTIBEAM)
    if version >= 2:
        out += boolean(heave)
    if version >= 3:
        out += f32(*floats[:3])
    if version >= 4:
        out += f32(*floats[3:])
    return out


MBE_HEADS = [(40004, 0.5, -0.25, 1.75), (40005, 0.125, 0.0625, -2.5)]


def mbe_full(s=bv_string):
    return base(3, 4, "EM2040C", 0, True, 20, False, s) + mbe_part(4, MBE_HEADS)


MRU_FIELDS = (0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.02, 0.03, 0.04, 0.0625, 0.07, 0.08, 0.09, 0.1)


def mru_part(version, heave_variable=0.0625):
    if version <= 0:
        return i32(version)
    fields = list(MRU_FIELDS)
    fields[9] = heave_variable
    out = i32(version) + u8(11) + i32(200, 40003) + boolean(False, True, False) + i32(1, 0, 0) + f64(0.02)
    out += f64(*fields)
    if version >= 2:
        out += f64(0.3048, 57.29577951308232)
    if version >= 3:
        out += f64(0.01)
    return out


def mru_full(s=bv_string):
    return base(3, 2, "Octans", 1, False, 3, True, s) + mru_part(3)


def obs_part(version):
    if version <= 0:
        return i32(version)
    out = i32(version, 88, 1) + f64(0.5) + i32(50001, 2301) + f64(1.25, 2.0, 0.03)
    if version >= 2:
        out += f64(0.25)
    return out


def obs_full(s=bv_string):
    return base(3, 2301, "Draft", 2, False, 23, True, s) + obs_part(2)


def pos_part(version):
    if version <= 0:
        return i32(version)
    out = i32(version, 40002, 0, 300) + f64(0.1) + f64(0.3, 0.4, 1.0)
    if version >= 2:
        out += f64(0.05)
    return out


def pos_full(s=bv_string):
    return base(3, 3, "Trimble", 1, False, 12, True, s) + pos_part(2)


def sbe_full(s=bv_string):
    own = i32(1, 100, 40010) + f64(1500.0, 1480.5) + u8(2, 1) + f64(0.5, -0.5) + boolean(True, False, True)
    own += f64(8.0) + boolean(True) + f64(0.75) + u8(3) + f64(1.0, 1.0) + tpu(TPU_SINGLEBEAM)
    return base(3, 1, "Sbe", 1, False, 1, True, s) + own


def xyz_full(type_code, system_id, name, s=bv_string):
    own = i32(1) + u32(256, 3, 4) + i32(40011, 700) + f64(0.1, 0.2, 0.3) + f64(2.5, 3.5) + tpu(TPU_CUSTOM)
    return base(3, system_id, name, 1, False, type_code, True, s) + own


def system_container(entries, version=1):
    """entries: list of (type code, stored system bytes)."""
    out = i32(version) + u32(len(entries))
    for type_code, data in entries:
        out += i32(type_code) + data
    return out


def boat_systems(s=bv_string):
    return system_container([(3, mru_full(s)), (12, pos_full(s)), (20, mbe_full(s))])


# ---- vehicles ------------------------------------------------------------------------------


def draft(version, value, sd):
    return i32(version) + f64(value) + (f64(sd) if version >= 2 else b"")


def squat_table(version, sd, pairs):
    out = i32(version) + (f64(sd) if version >= 2 else b"") + i32(len(pairs))
    for lookup, squat in pairs:
        out += f64(lookup, squat)
    return out


def vehicle(version, object_type, vehicle_id, ref_node, name, when, systems, nodes, draft_kind, draft_bytes,
            squat_kind, squat_bytes, unit_scale=1.0, extra=0, extra_a=0.1, extra_b=0.05, s=bv_string):
    out = i32(version, object_type, vehicle_id, ref_node) + s(name) + time(*when) + systems + nodes
    out += i32(draft_kind) + draft_bytes + i32(squat_kind) + squat_bytes
    if version >= 2:
        out += f64(unit_scale)
    if version >= 3:
        out += i32(extra)
    if version >= 4:
        out += f64(extra_a, extra_b)
    return out


def vehicle_default():
    return vehicle(4, 0, 0, 0, "", INVALID_TIME, system_container([]), node_container([]), 1, draft(2, 0.0, 0.05),
                   0, b"")


def vehicle_boat(s=bv_string):
    return vehicle(4, 10, 1, 40001, "Survey Boat", (59000, 3600.5), boat_systems(s),
                   node_container([NODE_COG, NODE_GPS], s=s), 1, draft(2, 1.5, 0.1), 4,
                   squat_table(2, 0.02, [(2.0, 0.1), (5.0, 0.2)]), 0.3048, 7, 0.2, 0.3, s=s)


def vehicle_v1():
    return vehicle(1, 14, 3, 0, "Fish", INVALID_TIME, system_container([]), node_container([]), 1,
                   draft(1, 2.0, None), 0, b"")


# ---- computation settings ------------------------------------------------------------------


def lists(*id_lists):
    out = b""
    for ids in id_lists:
        out += u32(len(ids)) + i32(*ids)
    return out


def computation_v5(when, vehicle_id, mode, value, n_value, fa, flag, fb, value3, id_lists, version=5):
    out = i32(version) + time(*when) + i32(vehicle_id) + u32(mode) + f64(value) + i32(n_value) + f32(fa)
    out += u8(flag) + f32(fb) + i32(value3)
    return out + lists(*id_lists[: (5 if version == 5 else 4)])


def computation_old(version, when, vehicle_id, ids, mode, value, n_value=0, fa=0.0, flag=0, fb=0.0, id4=0, value3=0):
    out = i32(version) + time(*when) + i32(vehicle_id) + i32(*ids) + i32(mode) + f64(value)
    if version >= 2:
        out += i32(n_value) + f32(fa) + u8(flag) + f32(fb) + i32(id4)
    if version >= 3:
        out += i32(value3)
    return out


# ---- database setup records ----------------------------------------------------------------


def sys_def(system_number, setup_type, name, keys=(0, 0, 0), latency=0.0):
    """A 776-byte system definition: size, layout version 2, setup type at 28, latency float32
    at 44, system number at 64, three keys at 68, name at 80 (76 bytes)."""
    r = bytearray(776)
    struct.pack_into("<IB", r, 0, 776, 2)
    struct.pack_into("<i", r, 28, setup_type)
    struct.pack_into("<f", r, 44, latency)
    struct.pack_into("<iiii", r, 64, system_number, *keys)
    data = name.encode()
    r[80:80 + len(data)] = data
    return bytes(r)


def code_table(r, flags_at, values_at, codes_at, pairs, flags):
    struct.pack_into("<i", r, flags_at, flags)
    for i, (code, value) in enumerate(pairs):
        r[codes_at + i] = code
        struct.pack_into("<f", r, values_at + 4 * i, value)


def multibeam_record(combined):
    """A Multibeam header record (RecId 220, 360 bytes)."""
    r = bytearray(360)
    struct.pack_into("<ii", r, 4, 4, 0)
    struct.pack_into("<H", r, 8, 256)
    struct.pack_into("<iii", r, 28, 1 if combined else 0, 40004, 40005)
    struct.pack_into("<6f", r, 40, 1.5, -1.5, 0.25, -0.25, 0.5, -0.5)  # heading, heading2, roll, roll2, pitch, pitch2
    struct.pack_into("<iii", r, 64, 0, 1, 1)  # pitch switch (and Tx sonar), roll switch (and Rx), heave
    struct.pack_into("<fff", r, 84, 1.0, 2.0, 130.0)
    code_table(r, 116, 120, 184, [(4, 0.5), (17, 0.25), (14, 0.125), (11, 0.0625)], 5)
    struct.pack_into("<ii", r, 212, 2, 2045)
    return bytes(r)


def singlebeam_record():
    """A Singlebeam header record (RecId 219, 352 bytes)."""
    r = bytearray(352)
    struct.pack_into("<ii", r, 4, 11, 12)
    struct.pack_into("<iffi", r, 12, 40010, 1500.0, 1480.0, 25)
    r[28] = 3
    struct.pack_into("<ff", r, 76, 0.75, -0.5)  # roll, pitch offsets
    struct.pack_into("<iii", r, 84, 1, 0, 1)  # pitch stabilised, roll not, heave
    struct.pack_into("<fi", r, 96, 12.0, 1)
    code_table(r, 104, 108, 172, [(1, 8.0), (5, 0.5), (11, 0.1), (14, 0.2)], 6)
    struct.pack_into("<f", r, 188, 0.5)
    r[192] = 2
    return bytes(r)


# ---- echosounder settings ------------------------------------------------------------------


def es_record(list_text=b"1, 3,5-7 ,10-8", key=7):
    """A current (968-byte) echosounder DTM definition: size 968, layout version 2, the system id
    at 8, the list text at 320 (32 bytes), status mask 384, option word 408, fifteen entries at
    468, percentage byte 876, flag word 960."""
    r = bytearray(968)
    struct.pack_into("<iHHi", r, 0, 968, 2, 0, key)
    struct.pack_into("<i", r, 12, 2)
    r[320:320 + len(list_text)] = list_text
    struct.pack_into("<i", r, 384, 0b0101)
    struct.pack_into("<i", r, 408, 2)
    struct.pack_into("<15i", r, 468, *([-1] * 15))
    r[876] = 25
    struct.pack_into("<I", r, 960, 0x4000)
    return bytes(r)


def echosounder(version, when, record, numbers, length=None):
    out = i32(version) + time(*when) + i32(len(record) if length is None else length) + record
    if version >= 2:
        out += i32(len(numbers)) + i32(*numbers)
    return out


ES_NUMBERS = [1, 3, 5, 6, 7, 8, 9, 10]
# Setup file layouts of the 568-byte record: size 568 at 0, the system id at 4.
ES568 = struct.pack("<ii", 568, 7) + bytes(560)


COMP_FULL_LISTS = ([3, 12], [2], [5], [1101], [5902])


def records():
    r = {
        "node_default": node(*NODE_DEFAULT),
        "node_gps": node(*NODE_GPS),
        "node_v2": node(*NODE_GPS, version=2),
        "nodes": node_container([NODE_DEFAULT, NODE_GPS]),
        "nodes_v2": node_container([NODE_GPS], version=2),
        "tpu_default": tpu(TPU_MULTIBEAM),
        "tpu_custom": tpu(TPU_CUSTOM, flag=1),
        "tpu_v1": tpu(TPU_CUSTOM, version=1),
        "tpu_v3": tpu(TPU_CUSTOM, version=3),
        "mbe": mbe_full(),
        "mbe_v2_one_head": base(3, 4, "EM2040C", 0, True, 20, False) + mbe_part(2, MBE_HEADS[:1]),
        "mbe_v1_no_heads": base(3, 4, "EM2040C", 0, True, 20, False) + mbe_part(1, []),
        "mbe_v3": base(3, 4, "EM2040C", 0, True, 20, False) + mbe_part(3, MBE_HEADS),
        "mbe_v5": base(3, 4, "EM2040C", 0, True, 20, False) + i32(5),
        "mru": mru_full(),
        "mru_v1_percent": base(3, 2, "Octans", 1, False, 3, True) + mru_part(1, heave_variable=5.0),
        "mru_v1_small": base(3, 2, "Octans", 1, False, 3, True) + mru_part(1, heave_variable=0.4),
        "mru_v0": base(3, 2, "Octans", 1, False, 3, True) + mru_part(0),
        "mru_v4": base(3, 2, "Octans", 1, False, 3, True) + i32(4),
        "obs": obs_full(),
        "obs_v1_base_v1": base(1, 2301, "Draft", 2, None, 23, None) + obs_part(1),
        "obs_base_v2": base(2, 2301, "Draft", 2, True, 23, None) + obs_part(2),
        "obs_base_v4": u8(4) + i32(2301),
        "pos": pos_full(),
        "pos_v1": base(3, 3, "Trimble", 1, False, 12, True) + pos_part(1),
        "sbe": sbe_full(),
        "laser": xyz_full(1000, 7, "Laser"),
        "pipe": xyz_full(1001, 8, "Pipe"),
        "systems_empty": system_container([]),
        "systems_boat": boat_systems(),
        "systems_same_id": system_container([(12, pos_full()), (3, base(3, 3, "Later", 1, False, 3, True)
                                                                + mru_part(3))]),
        "systems_unknown_type": system_container([(12, pos_full()), (26, pos_full())]),
        "systems_huge_count": i32(1) + u32(0x7FFFFFFF) + i32(12),
        "draft_v2": draft(2, 1.5, 0.1),
        "draft_v1": draft(1, 2.0, None),
        "draft_v3": i32(3) + f64(1.0, 2.0),
        "squat_v2": squat_table(2, 0.02, [(2.0, 0.1), (5.0, 0.2)]),
        "squat_v1_unsorted": squat_table(1, None, [(5.0, 0.2), (2.0, 0.1)]),
        "squat_negative_count": i32(2) + f64(0.05) + i32(-1),
        "vehicle_default": vehicle_default(),
        "vehicle_boat": vehicle_boat(),
        "vehicle_boat_mfc": vehicle_boat(mfc_string),
        "vehicle_v1": vehicle_v1(),
        "vehicle_v5": i32(5),
        "vehicle_cut": vehicle_boat()[:-40],
        "comp_default": computation_v5(INVALID_TIME, 0, 1, 0.0, 0, 0.0, 0, 0.0, 0, ([], [], [], [], [])),
        "comp_full": computation_v5((59000, 10.0), 1, 3, 1.5, 4, 0.25, 1, 0.5, 60001, COMP_FULL_LISTS),
        "comp_v4_repeat": computation_v5((59000, 10.0), 2, 2, 0.0, 0, 0.0, 0, 0.0, 0, ([7, 3, 7], [], [], []), 4),
        "comp_v1": computation_old(1, (59000, 10.0), 5, (9, 10, 11), 2, 2.5),
        "comp_v2": computation_old(2, (59000, 10.0), 5, (9, 10, 11), 2, 2.5, 4, 0.25, 1, 0.5, 1101),
        "comp_v3": computation_old(3, (59000, 10.0), 5, (9, 10, 11), 2, 2.5, 4, 0.25, 1, 0.5, 1101, 60001),
        "comp_v6": i32(6),
        "comp_count_too_large": computation_v5(INVALID_TIME, 0, 1, 0.0, 0, 0.0, 0, 0.0, 0, ([], [], [], [], []))[:-20]
        + u32(1000) + i32(1),
        "sysdef_mbe": sys_def(4, 20, "EM2040", (4, 0, 0), 0.01),
        "sysdef_sbe": sys_def(1, 1, "Echotrac", (11, 12, 0)),
        "multibeam_combined": multibeam_record(True),
        "multibeam_separate": multibeam_record(False),
        "singlebeam": singlebeam_record(),
        "es_v4": echosounder(4, (59000, 20.0), es_record(), ES_NUMBERS),
        "es_v1": echosounder(1, (59000, 20.0), ES568, []),
        "es_v2": echosounder(2, (59000, 20.0), ES568, [4, 2]),
        "es_v5": i32(5),
        "es_long_record": echosounder(4, (59000, 20.0), es_record() + bytes(8), ES_NUMBERS),
        "es_negative_count": echosounder(4, (59000, 20.0), es_record(), [])[:-4] + i32(-1),
        "es_unterminated_text": echosounder(4, INVALID_TIME, es_record(b"1-2," + b" " * 27 + b"9" + b"77"), []),
    }
    return r


# The JSON documents the systems of records() give, written from the members' rules: a member
# appears only when it differs from its default.
def documents():
    return {
        "mbe": {"id": 4, "name": "EM2040C", "time-tag-usage": "arrival-time", "user-system": True,
                "type": "multi-beam-echosounder", "node": 40004, "slot": 400, "TODO": True},
        "mru": {"id": 2, "name": "Octans", "use-real-time-sd": True, "type": "mru", "node": 40003, "slot": 200,
                "latency": 0.02, "online-applied-latency": 0.01, "heave-delay": 0.6, "angle-rotation-type": 1,
                "angle-deg-conv": 57.29577951308232, "heave-meter-conv": 0.3048, "yaw-offset": 0.5,
                "pitch": {"positive-bow-up": True, "offset": 0.1, "offset-sd": 0.08},
                "roll": {"positive-port-up": False, "offset": 0.2, "offset-sd": 0.07},
                "heave": {"positive-up": False, "offset": 0.4, "offset-sd": 0.1},
                "observation-sd": {"roll-pitch": 0.02, "heave-fixed": 0.04, "heave-variable": 0.0625}},
        "obs": {"id": 2301, "name": "Draft", "time-tag-usage": "3rd-party-time", "use-real-time-sd": True,
                "type": "observation", "node": 50001, "slot": 2301, "latency": 0.5, "online-applied-latency": 0.25,
                "obs-type": 88, "unit-id": 1, "scale-factor": 2.0, "offset": 1.25, "sd": 0.03},
        "pos": {"id": 3, "name": "Trimble", "use-real-time-sd": True, "type": "position", "node": 40002,
                "slot": 300, "latency": 0.1, "online-applied-latency": 0.05, "sd": [0.4, 0.3, 1.0]},
        "sbe": {"id": 1, "name": "Sbe", "use-real-time-sd": True, "type": "single-beam-echosounder",
                "node": 40010, "slot": 100, "TODO": True},
        "laser": {"id": 7, "name": "Laser", "use-real-time-sd": True, "type": "laser", "node": 40011, "slot": 700,
                  "TODO": True},
        "pipe": {"id": 8, "name": "Pipe", "use-real-time-sd": True, "type": "pipe-tracker", "node": 40011,
                 "slot": 700, "TODO": True},
        # A motion sensor on its default node with heading only: no "node", heading members.
        "mru_heading": {"id": 5, "type": "mru", "use-real-time-sd": True,
                        "heading": {"offset": 0.0, "offset-sd": 0.05}, "observation-sd": {"heading": 0.01}},
        # A positioning system with id 0, an empty name, usage 1, both flags clear, node 0,
        # slot -1 and zero deviations.
        "pos_bare": {"type": "position"},
    }


if __name__ == "__main__":
    print(json.dumps({"records": {k: v.hex() for k, v in records().items()}, "json": documents()}))
