#!/usr/bin/python3
"""An independent encoder of the processed-sounding records, written from their stated layouts
with Python's struct, math, uuid/hashlib and numpy's float32, for the C++ tests to compare
against. It prints one JSON object: named cases, each with the bytes as hex or a table of
computed values. Nothing here calls the C++ code.

Rounding rules are those of the layouts: "round" is half away from zero, floor(v + 0.5) for
v >= 0 and ceil(v - 0.5) otherwise, on doubles; single-precision steps use numpy.float32.
"""
import hashlib
import json
import math
import struct
import sys
import uuid

import numpy as np

f32 = np.float32


def round_half_away(v):
    if math.isinf(v):
        return v
    return math.floor(v + 0.5) if v >= 0 else math.ceil(v - 0.5)


def float32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


# ---- 24-bit floats --------------------------------------------------------------------------
# sign bit 23, exponent e bits 18-22, mantissa m bits 0-17;
# e = 0: m * 2^-33; e = 31, m = 0: infinity; else (1 + m / 2^18) * 2^(e - 16).

def pack_float24(value):
    """value: a float32 (numpy). Computed from magnitudes, not from the float's bit fields."""
    x = float(value)
    negative = math.copysign(1.0, x) < 0
    sign = 0x800000 if negative else 0
    a = abs(x)
    if math.isnan(a) or a >= 65536.0:
        return sign | (31 << 18)
    if a >= 2.0 ** -15:
        mantissa, exponent = math.frexp(a)  # a = mantissa * 2^exponent, mantissa in [0.5, 1)
        e = exponent - 1 + 16
        m = math.floor((a / 2.0 ** (e - 16) - 1.0) * 2 ** 18)  # cut, not rounded
        if e == 31 and m == 0:
            m = 1  # e = 31, m = 0 would read as infinity: the next finite value
        return sign | (e << 18) | m
    return sign | round_half_away(a * 2.0 ** 33)  # may carry into e = 1


def unpack_float24(code):
    negative = (code & 0x800000) != 0
    e = (code >> 18) & 31
    m = code & 0x3FFFF
    if e == 0:
        a = m * 2.0 ** -33
    elif e == 31 and m == 0:
        a = math.inf
    else:
        a = (1.0 + m / 2.0 ** 18) * 2.0 ** (e - 16)
    return f32(-a if negative else a)


def f24_bytes(x):
    code = pack_float24(f32(x))
    return struct.pack("<I", code)[:3]


def f24_value(x):
    """The value a 24-bit float holds after storing x (as a double)."""
    return float(unpack_float24(pack_float24(f32(x))))


def offsets24(x, y, z):
    return f24_bytes(x) + f24_bytes(y) + f24_bytes(z)


# ---- packed offsets -------------------------------------------------------------------------
MM, CM, DM, M, LARGE = 0x10000000, 0x00000000, 0x00800000, 0x01000000, 0x01800000
MASK = 0x11800000
CODE_TO_BITS = {1: MM, 2: CM, 3: DM, 4: M, 5: LARGE}
BITS_TO_CODE = {v: k for k, v in CODE_TO_BITS.items()}


def code_from_bits(bits):
    return BITS_TO_CODE.get(bits & MASK, 2)


def pack_offsets(x, y, z, bits, width):
    limit = 32767.0 if width == 16 else 2147483647.0
    large_limit = 32767.0 * 32767.0 + 32766.0 if width == 16 else 2147483647.0
    res = bits & MASK
    v = [0.0 if math.isnan(t) else t for t in (x, y, z)]
    if res == LARGE:
        n = round_half_away(v[2] * 100.0)
        n = int(max(-large_limit, min(large_limit, n)))
        q = abs(n) // 32767 * (1 if n >= 0 else -1)
        return (0, q, n - q * 32767, LARGE)
    scale = {MM: 1000.0, CM: 100.0, DM: 10.0}.get(res, 1.0)
    v = [t * scale for t in v]
    while any(abs(t) > limit for t in v):
        if res == M:
            return tuple(int(max(-limit, min(limit, round_half_away(t)))) for t in v) + (res,)
        if res == MM:
            res = CM
        elif res == CM:
            res = DM
        elif res == DM:
            res = M
        elif any(math.isinf(t) for t in v):
            return tuple(int(max(-limit, min(limit, t))) for t in v) + (res,)
        v = [t * 0.1 for t in v]
    return tuple(int(round_half_away(t)) for t in v) + (res,)


def unpack_offsets(a, b, c, bits):
    res = bits & MASK
    if res == MM:
        return (a * 0.001, b * 0.001, c * 0.001)
    if res == CM:
        return (a * 0.01, b * 0.01, c * 0.01)
    if res == DM:
        return (a * 0.1, b * 0.1, c * 0.1)
    if res == M:
        return (float(a), float(b), float(c))
    if res == LARGE:
        s = (b * 32767 + c) & 0xFFFFFFFF
        if s >= 0x80000000:
            s -= 0x100000000
        return (a * 0.01, 0.0, s * 0.01)
    return (0.0, 0.0, 0.0)


def packed16(x, y, z, bits):
    p = pack_offsets(x, y, z, bits, 16)
    return struct.pack("<hhh", *p[:3]), p[3]


def repacked24(x, y, z, bits):
    """24-bit offsets as read back from integers packed at bits."""
    p = pack_offsets(x, y, z, bits, 16)
    return offsets24(*unpack_offsets(p[0], p[1], p[2], p[3]))


# ---- records --------------------------------------------------------------------------------

def mfc_length(n):
    if n <= 254:
        return struct.pack("<B", n)
    if n <= 0xFFFD:
        return struct.pack("<BH", 0xFF, n)
    return struct.pack("<BHI", 0xFF, 0xFFFF, n)


def mfc_text(s):
    b = s.encode("utf-8") if isinstance(s, str) else s
    return mfc_length(len(b)) + b


def fixed_text(b, width=128):
    return mfc_length(width) + b[:width] + b"\0" * (width - len(b[:width]))


def time_record(day, seconds):
    return struct.pack("<iid", 1, day, seconds)


# Raw footprints of the fixtures: (x, y, z, beam angle, tilt angle, roll, travel time).
RAW = [
    (1.5, -2.25, 10.125, 5460, -910, 45, 123456),
    (0.001, 0.0, -327.5, -5460, 0, -45, 7),
]


def raw_collection(version):
    out = struct.pack("<BdIi", version, 5097600123.25, 77, len(RAW))
    if version == 1:
        for x, y, z, ba, ta, ro, tt in RAW:
            # Offsets as held (24-bit), packed from centimetres.
            xs, ys, zs = (f24_value(x), f24_value(y), f24_value(z))
            packed, bits = packed16(xs, ys, zs, CM)
            out += struct.pack("<B", code_from_bits(bits)) + packed + struct.pack("<hhhI", ba, ta, ro, tt)
    elif version == 2:
        for x, y, z, ba, ta, ro, tt in RAW:
            out += offsets24(x, y, z) + struct.pack("<hhhI", ba, ta, ro, tt)
    else:
        out += b"".join(offsets24(r[0], r[1], r[2]) for r in RAW)
        out += b"".join(struct.pack("<h", r[3]) for r in RAW)
        out += b"".join(struct.pack("<h", r[4]) for r in RAW)
        out += b"".join(struct.pack("<h", r[5]) for r in RAW)
        out += b"".join(struct.pack("<I", r[6]) for r in RAW)
    return out


def raw_layout1_read():
    """Raw layout-1 footprint stored at decimetres: code 3, (12, -34, 5000)."""
    return struct.pack("<BdIi", 1, 1.0, 5, 1) + struct.pack("<Bhhh", 3, 12, -34, 5000) + struct.pack("<hhhI", 1, 2, 3, 4)


def raw_layout1_read_offsets():
    return offsets24(*unpack_offsets(12, -34, 5000, DM)).hex()


# Beam footprints: (beam id, x, y, z, status, extended)
BEAMS = [
    (3, 0.5, -0.25, 12.0, 0x00040000, 0x00000400),
    (4, 400.0, -1.0, 30.5, 0x00030001, 0),  # 400 m needs decimetres in 16 bits
]


def beam_layout(layout):
    out = b""
    for bid, x, y, z, s, e in BEAMS:
        if layout in (6, 7):
            xs, ys, zs = (f24_value(x), f24_value(y), f24_value(z))
            packed, bits = packed16(xs, ys, zs, s & MASK)
            out += struct.pack("<h", bid) + packed + struct.pack("<I", (s & 0xEE7FFFFF) | bits)
            if layout == 7:
                out += struct.pack("<I", e)
        else:
            out += struct.pack("<h", bid) + offsets24(x, y, z) + struct.pack("<II", s, e)
    return out


def beam_layout_reads():
    """What a reader of each beam layout holds afterwards: 24-bit offsets and status words."""
    res = {}
    for layout in (6, 7):
        beams = []
        for bid, x, y, z, s, e in BEAMS:
            xs, ys, zs = (f24_value(x), f24_value(y), f24_value(z))
            p = pack_offsets(xs, ys, zs, s & MASK, 16)
            beams.append({"offsets": offsets24(*unpack_offsets(p[0], p[1], p[2], p[3])).hex(),
                          "status": (s & 0xEE7FFFFF) | p[3], "extended": e if layout == 7 else 0})
        res[str(layout)] = beams
    return res


def combined(version, bid, raw_packed, validated_packed, status, quality=0, angles=(0, 0, 0), travel=0):
    out = struct.pack("<Bh", version, bid) + struct.pack("<hhh", *raw_packed) + struct.pack("<hhh", *validated_packed)
    out += struct.pack("<I", status)
    if version >= 2:
        out += struct.pack("<B", quality)
    if version == 4:
        out += struct.pack("<hhhI", *angles, travel)
    return out


def combined_write():
    """WriteLegacyBeam of a beam at (0.5, -0.25, 12.0) cm-status and raw offsets (400, 2, -3):
    the raw set needs decimetres, so both are packed at decimetres and the status says so."""
    v = (f24_value(0.5), f24_value(-0.25), f24_value(12.0))
    r = (f24_value(400.0), f24_value(2.0), f24_value(-3.0))
    rp = pack_offsets(*r, CM, 16)
    vp = pack_offsets(*v, CM, 16)
    common = rp[3] if rp[3] != vp[3] else vp[3]
    rp = pack_offsets(*r, common, 16)
    vp = pack_offsets(*v, common, 16)
    status = (0x00040000 & 0xEE7FFFFF) | common
    return combined(4, 9, rp[:3], vp[:3], status, 200, (100, -200, 300), 4000)


# Launch angles: (azimuth, depression)
ANGLES = [(-16384, 16384), (0, 1), (32767, 65535)]


def launch_angles(version):
    out = struct.pack("<Bdih", version, 4.5e9, -12, len(ANGLES))
    if version == 1:
        out += b"".join(struct.pack("<hH", a, d) for a, d in ANGLES)
    elif version == 2:
        out += b"".join(struct.pack("<h", a) for a, _ in ANGLES)
        out += b"".join(struct.pack("<H", d) for _, d in ANGLES)
    return out


def tpu_scale(values):
    m = f32(0.0)
    for v in values:
        if f32(v) > m:
            m = f32(v)
    if m > f32(6553.5):
        return 1
    if m > f32(655.35):
        return 10
    if m > f32(65.535):
        return 100
    return 1000


def tpu_stored(v, scale):
    p = f32(scale) * f32(v)
    if not p > 0:
        return 0
    if p >= 65535:
        return 65535
    return int(math.trunc(float(p)))


TPU_CASES = {
    "tpu_small": ([0.05, 1.234], [0.5, 65.535]),
    "tpu_edge": ([65.536, 0.01], [7000.0, 1.0]),
    "tpu_empty": ([], []),
    "tpu_clamped": ([-1.0, float("nan")], [70000.0, float("inf")]),
}


def tpu_bytes(h, v):
    sh, sv = tpu_scale(h), tpu_scale(v)
    out = struct.pack("<BIdiHH", 1, 99, 12.5, len(h), sh, sv)
    out += b"".join(struct.pack("<H", tpu_stored(x, sh)) for x in h)
    out += b"".join(struct.pack("<H", tpu_stored(x, sv)) for x in v)
    return out


def tpu_read_values():
    """Stored 1234 at scale 1000 and 7 at scale 10 read back as stored * (1 / S) in float32."""
    h = f32(1234) * (f32(1.0) / f32(1000))
    v = f32(7) * (f32(1.0) / f32(10))
    return [float32_bits(float(h)), float32_bits(float(v))]


def pipe_marker_container():
    """Keys (first, second, third, fourth) -> entries, as written in ascending key order."""
    index = {(-3, 10, 20, 30): [(7, 1), (8, 0)], (5, -1, 0, 2): [], (9, 1, 1, 1): [(65535, 255)]}
    firsts = sorted({k[0] for k in index})
    out = struct.pack("<Bi", 1, len(firsts))
    for a in firsts:
        seconds = sorted({k[1] for k in index if k[0] == a})
        out += struct.pack("<ii", a, len(seconds))
        for b in seconds:
            thirds = sorted({k[2] for k in index if k[:2] == (a, b)})
            out += struct.pack("<ii", b, len(thirds))
            for c in thirds:
                fourths = sorted({k[3] for k in index if k[:3] == (a, b, c)})
                out += struct.pack("<ii", c, len(fourths))
                for d in fourths:
                    entries = index[(a, b, c, d)]
                    out += struct.pack("<ii", d, len(entries))
                    out += b"".join(struct.pack("<HB", v, f) for v, f in entries)
    return out


def pipe_marker_list():
    return struct.pack("<Bi", 1, 2) + struct.pack("<Bi", 1, 41) + pipe_marker_container() + \
        struct.pack("<Bi", 1, -7) + struct.pack("<Bi", 1, 0)


# Node data: the sample of the fixtures.
NODE = dict(time=5097600000.5, object_id=70001, adjustment_id=-2, node_id=12,
            reduced=(123456.789, 6543210.123, -1.25), validated=(123456.789, 6543210.123, 0.75),
            tide=200, heading=359.5, pitch=-1.5, roll=2.25, heave=0.125, depth=3.5,
            status=0x00080000, node_status=0x10000, position_mode=4, update=0x80,
            values=(1, 2, 3, -4, 5))


def node_layout5():
    n = NODE
    out = struct.pack("<dHhi", n["time"], n["object_id"] & 0xFFFF, n["adjustment_id"], n["node_id"])
    out += struct.pack("<3d", *n["reduced"]) + struct.pack("<3d", *n["validated"])
    out += struct.pack("<h5f", n["tide"], n["heading"], n["pitch"], n["roll"], n["heave"], n["depth"])
    out += struct.pack("<IIiB", n["status"] | 0x40000, n["node_status"], n["position_mode"], n["update"])
    out += struct.pack("<5i", *n["values"])
    return out


def node_packed(version):
    n = NODE
    bits = n["status"] & MASK
    r = pack_offsets(*n["reduced"], bits, 32)
    v = pack_offsets(*n["validated"], r[3], 32)
    if v[3] != r[3]:
        r = pack_offsets(*n["reduced"], v[3], 32)
    diff = [((v[i] - r[i] + 2 ** 31) % 2 ** 32) - 2 ** 31 for i in range(3)]
    status = ((n["status"] | 0x40000) & 0xEE7FFFFF) | v[3]
    out = struct.pack("<Bd", version, n["time"])
    if version == 4:
        out += struct.pack("<Hhi", n["object_id"] & 0xFFFF, n["adjustment_id"], n["node_id"])
    out += struct.pack("<3i", *r[:3]) + struct.pack("<3i", *v[:3]) + struct.pack("<3i", *diff)
    out += struct.pack("<h4f", n["tide"], n["heading"], n["pitch"], n["roll"], n["heave"])
    if version == 4:
        out += struct.pack("<f", n["depth"])
    out += struct.pack("<I", status)
    if version >= 2:
        out += struct.pack("<I", n["node_status"])
    if version >= 3:
        out += struct.pack("<i", n["position_mode"])
    if version == 4:
        out += struct.pack("<B", n["update"])
    return out


def node_packed_read():
    """What a reader of the packed layouts holds as positions: unpacked with the stored flags."""
    n = NODE
    r = pack_offsets(*n["reduced"], n["status"] & MASK, 32)
    v = pack_offsets(*n["validated"], r[3], 32)
    return {"reduced": list(unpack_offsets(*r[:3], v[3])), "validated": list(unpack_offsets(*v[:3], v[3]))}


def node_mixed_resolution():
    """Reduced fits millimetres, validated (y 2147483.7 m) needs centimetres: both must be
    stored at centimetres so that the one resolution of the flags reads both."""
    reduced = (1.0, 2147483.0, 3.0)
    validated = (1.0, 2147483.7, 3.0)
    r = pack_offsets(*reduced, MM, 32)
    v = pack_offsets(*validated, r[3], 32)
    if v[3] != r[3]:
        r = pack_offsets(*reduced, v[3], 32)
    return {"reduced": list(r), "validated": list(v)}


POINT = dict(time=4.9e9, system=7, transducer=3, number=-5, raw=(100, -200, 300),
             validated=(101, -201, 301), tide=-12, status=0x40000)


def point_v2():
    p = POINT
    return struct.pack("<BdBBh3i3ihI", 2, p["time"], p["system"], p["transducer"], p["number"], *p["raw"],
                       *p["validated"], p["tide"], p["status"])


def point_v1():
    """System 263 (low byte 7), transducer id 120003 (3), number 65541 (low 16 bits 5),
    raw (1.239, -1.239, 5.0), validated (0.5, 0.25, -0.125), tide -0.456 (-45), status 0x80000."""
    return (struct.pack("<B3x", 1) + time_record(59000, 3600.5) +
            struct.pack("<iIi", 263, 120003, 65541) + struct.pack("<3d", 1.239, -1.239, 5.0) +
            struct.pack("<3d", 0.5, 0.25, -0.125) + struct.pack("<3d", 9.0, 9.0, -0.456) + struct.pack("<I", 0x80000))


def extents_entry(version, system, transducer, raw, val, inactive, counts):
    out = struct.pack("<Bii", version, system, transducer) + struct.pack("<6d", *raw) + struct.pack("<6d", *val)
    if version == 2:
        out += struct.pack("<6d", *inactive) + struct.pack("<I", counts[2])
    out += struct.pack("<II", counts[0], counts[1])
    return out


def extents_container():
    e1 = extents_entry(2, 1, 2, (0, 0, -10, 100, 50, 5), (1, 1, -9, 99, 49, 4), (2, 2, -8, 3, 3, -7), (10, 8, 2))
    e2 = extents_entry(1, 3, 0, (5, 5, 0, 5, 60, 1), (0,) * 6, None, (4, 0, 0))
    return struct.pack("<BI", 2, 2) + e1 + e2


def history_item3(action, user, comment, start, end):
    return struct.pack("<ii", 3, action) + fixed_text(user) + fixed_text(comment) + time_record(*start) + \
        time_record(*end)


def history_item2(action, user, comment, start, end):
    return struct.pack("<ii", 2, action) + mfc_text(user) + mfc_text(comment) + time_record(*start) + \
        time_record(*end)


def history_item1(action, start, end):
    return struct.pack("<ii", 1, action) + time_record(*start) + time_record(*end)


LONG_USER = ("x" * 127 + "\u00e9" + "tail").encode("utf-8")  # the two bytes of e-acute at 127 and 128


def history_fixture():
    items = history_item3(1, b"operator", b"Online Tide Applied", (59000, 10.0), (59000, 20.0))
    items += history_item1(11, (59001, 1.5), (59001, 2.5))
    return struct.pack("<ii", 2, 2) + items


def geodetic(version, wkt, metres, unit, values):
    out = struct.pack("<i", version) + mfc_text(wkt) + mfc_text(b"") + struct.pack("<dd", 0.0, 0.0)
    if version == 2:
        out += struct.pack("<d", metres) + mfc_text(unit)
    out += struct.pack("<iH", 0, len(values)) + b"".join(struct.pack("<d", v) for v in values)
    return out


HOST_GUID = (0x00112233, 0x4455, 0x6677, bytes.fromhex("8899AABBCCDDEEFF"))


def recording_id():
    d1, d2, d3, d4 = HOST_GUID
    guid = struct.pack("<IHH", d1, d2, d3) + d4  # the GUID memory layout
    return guid + struct.pack("<iB", 5, 1)


def sequence_uuids():
    ns = uuid.UUID(bytes=bytes.fromhex("00112233445566778899AABBCCDDEEFF"))
    out = {}
    for n in (2, 3, -1, 1000):
        digest = hashlib.sha1(ns.bytes + struct.pack("<i", n)).digest()
        b = bytearray(digest[:16])
        b[6] = (b[6] & 0x0F) | 0x50
        b[8] = (b[8] & 0x3F) | 0x80
        out[str(n)] = bytes(b).hex()
    return out


def attribute_column():
    """Container of "Intensity" (float) for three beams, owner ping 321."""
    return struct.pack("<II", 321, 3) + struct.pack("<3f", 1.5, -2.0, 1e-3)


# ---- tables ---------------------------------------------------------------------------------

def float24_cases():
    values = [0.0, -0.0, 2.0 ** -33, 2.0 ** -34, 3 * 2.0 ** -35, 2.0 ** -40, 1e-45, 1.0, -1.0,
              1.0 + 2.0 ** -18, 1.0 + 2.0 ** -19, 1.0 + 2.0 ** -23, 3.14159, -1234.5678, 32768.0, -32768.0,
              32768.0 + 2.0 ** -3, 32768.0 * (1 + 2.0 ** -17), 65535.875, 65535.9, 65536.0, 1e30,
              float("inf"), float("-inf"), float("nan"), 3.4028234663852886e38]
    for k in range(-16, 17):
        values += [2.0 ** k, float(np.nextafter(f32(2.0 ** k), f32(0.0))), -(2.0 ** k)]
    cases = []
    for v in values:
        x = f32(v)
        code = pack_float24(x)
        cases.append({"in": float32_bits(float(x)), "code": code, "out": float32_bits(float(unpack_float24(code)))})
    # Decoding of codes at every exponent: m = 0, 1 and the largest, both signs.
    decodes = []
    for e in range(32):
        for m in (0, 1, 0x3FFFF):
            for s in (0, 0x800000):
                code = s | (e << 18) | m
                decodes.append({"code": code, "out": float32_bits(float(unpack_float24(code)))})
    return cases, decodes


def packed_cases():
    inputs = [
        (0.5, -0.5, 0.0, MM), (32.767, 0.0, 0.0, MM), (32.768, 0.0, 0.0, MM), (327.674, 0.0, 0.0, CM),
        (40000.0, 0.0, 0.0, MM), (40000.0, -1.0, 2.0, CM), (-3276.8, 1.0, 0.0, DM), (1.0, 2.0, 3.0, M),
        (0.0, 0.0, -1234.567, LARGE), (5.0, 6.0, 1234.567, LARGE), (0.0, 0.0, 2e7, LARGE),
        (1.0, 2.0, 3.0, 0x11000000), (1e6, 0.0, 0.0, 0x11000000), (float("inf"), 1.0, 0.0, 0x11000000),
        (float("nan"), 1.0, -1.0, CM), (float("inf"), float("-inf"), 0.0, CM), (1e12, -1e12, 0.0, MM),
        (123456.789, 6543210.123, -1.25, MM), (2147483.6, 0.0, 0.0, MM), (-0.005, 0.005, 0.015, CM),
    ]
    cases = []
    for x, y, z, bits in inputs:
        for width in (16, 32):
            p = pack_offsets(x, y, z, bits, width)
            cases.append({"x": repr(x), "y": repr(y), "z": repr(z), "bits": bits, "width": width,
                          "packed": list(p[:3]), "resolution": p[3],
                          "unpacked": [repr(t) for t in unpack_offsets(p[0], p[1], p[2], p[3])]})
    unpacks = []
    for a, b, c, bits in [(500, -500, 0, MM), (1, 2, 3, CM), (-7, 8, 9, DM), (10, -20, 30, M),
                          (0, -3, -25156, LARGE), (9, 65538, 32767, LARGE), (1, 2, 3, 0x11000000),
                          (2147483647, 2147483647, 2147483647, LARGE)]:
        unpacks.append({"a": a, "b": b, "c": c, "bits": bits,
                        "unpacked": [repr(t) for t in unpack_offsets(a, b, c, bits)]})
    return cases, unpacks


def main():
    f24, f24_decodes = float24_cases()
    packed, unpacks = packed_cases()
    records = {
        "raw_collection_v1": raw_collection(1),
        "raw_collection_v2": raw_collection(2),
        "raw_collection_v3": raw_collection(3),
        "raw_layout1_read": raw_layout1_read(),
        "beam_layout6": beam_layout(6),
        "beam_layout7": beam_layout(7),
        "beam_layout8": beam_layout(8),
        "combined_write": combined_write(),
        "combined_v1": combined(1, -2, (150, -225, 1013), (50, -25, 1200), 0x00040000),
        "combined_v3": combined(3, 6, (12, 0, -5000), (1, 2, 3), 0x00830000, 17),
        "combined_v4": combined(4, 7, (1, 2, 3), (4, 5, 6), 0x01000001, 9, (10, -20, 30), 40),
        "launch_v1": launch_angles(1),
        "launch_v2": launch_angles(2),
        "launch_v7": launch_angles(7),
        "pipe_marker_container": pipe_marker_container(),
        "pipe_marker_list": pipe_marker_list(),
        "node_layout5": node_layout5(),
        "node_layout4": node_packed(4),
        "node_layout3": node_packed(3),
        "node_layout2": node_packed(2),
        "node_layout1": node_packed(1),
        "point_v2": point_v2(),
        "point_v1": point_v1(),
        "extents_container": extents_container(),
        "history": history_fixture(),
        "history_item_long3": history_item3(5, LONG_USER, b"a\0b", (1, 0.0), (2, 0.0)),
        "history_item_long2": history_item2(5, LONG_USER, b"c", (1, 0.0), (2, 0.0)),
        "history_v1": struct.pack("<ii", 1, 1) + history_item2(7, b"me", b"export", (3, 1.0), (3, 2.0)),
        "geodetic_default": geodetic(2, b"", 1.0, b"Meters", [0.0] * 8),
        "geodetic_v2": geodetic(2, b'PROJCS["x"]', 0.3048006096012192, b"US survey foot", [1.5, -2.5, 3.0]),
        "geodetic_v1": geodetic(1, b"GEOGCS", 0.0, b"", [7.0]),
        "recording_id": recording_id(),
        "attribute_column": attribute_column(),
    }
    for name, (h, v) in TPU_CASES.items():
        records[name] = tpu_bytes(h, v)
    out = {
        "float24": f24,
        "float24_decodes": f24_decodes,
        "packed": packed,
        "unpacks": unpacks,
        "records": {k: v.hex() for k, v in records.items()},
        "raw_layout1_read_offsets": raw_layout1_read_offsets(),
        "beam_layout_reads": beam_layout_reads(),
        "tpu_read_values": tpu_read_values(),
        "node_packed_read": node_packed_read(),
        "node_mixed_resolution": node_mixed_resolution(),
        "sequence_uuids": sequence_uuids(),
        "float24_values": {repr(x): f24_bytes(x).hex() for x in (0.5, -0.25, 12.0, 400.0, 2.0, -3.0)},
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
