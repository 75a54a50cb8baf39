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


def raw_collection(version, ping_id=77, time=5097600123.25):
    out = struct.pack("<BdIi", version, time, ping_id, len(RAW))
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


def launch_angles(version, ping_id=-12, time=4.5e9):
    out = struct.pack("<Bdih", version, time, ping_id, len(ANGLES))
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


def tpu_bytes(h, v, ping_id=99, time=12.5):
    sh, sv = tpu_scale(h), tpu_scale(v)
    out = struct.pack("<BIdiHH", 1, ping_id, time, len(h), sh, sv)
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


# ---- pings ----------------------------------------------------------------------------------
FLT_MAX = f32(3.4028234663852886e38)
CLEAR = 0xEE7FFFFF


def mfc_count(n):
    return struct.pack("<H", n) if n <= 0xFFFE else struct.pack("<HI", 0xFFFF, n)


def f32_bits(v):
    return float32_bits(float(f32(v)))


# The ping of the fixtures. The reduced position fits millimetres, the validated one needs
# centimetres (y 2147483.7 m), so the packed layout must store both at centimetres.
PING = dict(time=5097600123.5, reduced=(1.0, 2147483.0, 3.0), validated=(1.0, 2147483.7, 3.5),
            shift=(10, -20, 30), tide=-125, flags=MM | 0x000C0000, ping_id=4242, ping_number=77,
            ping_value=1.5, sv=15005, sv2=3, first=0.25, second=-0.75,
            raw_offsets=[(1, -2, 3, 100, -200), (4, 5, -6, 0, 32767), (0, 0, 0, -1, 1)],
            tpu=(150000, 12, 34, -5, 6, 62831, 0))
# (beam id, x, y, z, status, extended, quality, intensity, raw (x, y, z, code, beam angle,
# tilt angle, roll, travel time))
PING_BEAMS = [
    (10, 0.5, -0.25, 12.0, 0x00040000, 0x400, 0, 1.0, (1.5, -2.25, 10.125, 2, 5460, -910, 45, 123456)),
    (11, 400.0, -1.0, 30.5, 0x00030001, 0, 200, 2.0, (0.001, 0.0, -327.5, 2, -5460, 0, -45, 7)),
    (-5, -3.0, 0.0, 7.25, 0x80040000, 0x1000, 7, 3.0, (2.0, 400.0, 2.0, 2, 1, 2, 3, 4)),
]


def tpu_input(t):
    return struct.pack("<IHHhhHH", *t)


def intensity_block(values):
    """The quality-free part: flag, minimum, scale, steps; and the values a reader gets."""
    with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
        mn, mx = FLT_MAX, -FLT_MAX
        for v in values:
            v = f32(v)
            if v < mn:
                mn = v
            if v > mx:
                mx = v
        flag = not (mn == 0 and mx == 0)
        if not flag:
            return struct.pack("<?", False), [0.0] * len(values)
        scale = f32(0.0) if mx == mn else f32(65535.0) / (mx - mn)
        steps = []
        for v in values:
            step = (f32(v) - mn) * scale + f32(0.5)
            steps.append(0 if not step >= 0 else 65535 if step >= 65535 else int(step))
        inverse = f32(1.0) / scale if scale != 0 else f32(0.0)
        read = [float(f32(st) * inverse + mn) for st in steps]
        out = struct.pack("<?ff", True, mn, scale) + b"".join(struct.pack("<H", st) for st in steps)
        return out, read


def beam_block(version, beams):
    out = struct.pack("<i", len(beams))
    reads = []
    if version == 9:
        out += b"".join(struct.pack("<h", b[0]) for b in beams)
        out += b"".join(offsets24(b[1], b[2], b[3]) for b in beams)
        out += b"".join(struct.pack("<II", b[4], b[5]) for b in beams)
    for bid, x, y, z, s, e, *_ in beams:
        if version in (6, 7):
            xs, ys, zs = (f24_value(x), f24_value(y), f24_value(z))
            p = pack_offsets(xs, ys, zs, s & MASK, 16)
            status = (s & CLEAR) | p[3]
            out += struct.pack("<hhhhI", bid, *p[:3], status)
            if version == 7:
                out += struct.pack("<I", e)
            reads.append({"id": bid, "offsets": offsets24(*unpack_offsets(*p[:3], p[3])).hex(), "status": status,
                          "extended": e if version == 7 else 0})
        else:
            if version == 8:
                out += struct.pack("<h", bid) + offsets24(x, y, z) + struct.pack("<II", s, e)
            reads.append({"id": bid, "offsets": offsets24(x, y, z).hex(), "status": s, "extended": e})
    qualities = [b[6] for b in beams]
    if any(q != 0 for q in qualities):
        out += struct.pack("<?", True) + bytes(qualities)
    else:
        out += struct.pack("<?", False)
        qualities = [0] * len(beams)
    block, intensities = intensity_block([b[7] for b in beams])
    out += block
    for r, q, i in zip(reads, qualities, intensities):
        r["quality"] = q
        r["intensity"] = float32_bits(i)
    return out, reads


def known_bits(bits):
    return CODE_TO_BITS[code_from_bits(bits)]


def combined_v4_write(beam):
    """The combined record version 4 of a beam and its raw footprint: both sets packed at one
    resolution, the coarser of the two each set needs."""
    bid, x, y, z, s, e, q, _, (rx, ry, rz, code, ba, ta, ro, tt) = beam
    v = (f24_value(x), f24_value(y), f24_value(z))
    r = (f24_value(rx), f24_value(ry), f24_value(rz))
    rp = pack_offsets(*r, CODE_TO_BITS[code], 16)
    vp = pack_offsets(*v, known_bits(s), 16)
    if rp[3] != vp[3]:
        common = rp[3] if code_from_bits(rp[3]) > code_from_bits(vp[3]) else vp[3]
        rp = pack_offsets(*r, common, 16)
        vp = pack_offsets(*v, common, 16)
    status = (s & CLEAR) | vp[3]
    out = combined(4, bid, rp[:3], vp[:3], status, q, (ba, ta, ro), tt)
    read_beam = {"id": bid, "offsets": offsets24(*unpack_offsets(*vp[:3], vp[3])).hex(), "status": status,
                 "extended": 0, "quality": q, "intensity": 0}
    read_raw = {"code": code_from_bits(vp[3]), "offsets": offsets24(*unpack_offsets(*rp[:3], vp[3])).hex(),
                "angles": [ba, ta, ro], "travel": tt}
    return out, read_beam, read_raw


def ping_expected(**kw):
    """What a fresh ping holds after reading, with the given fields."""
    e = dict(time=0.0, reduced=[0.0] * 3, validated=[0.0] * 3, shift=[0, 0, 0], tide=0, flags=0, ping_id=0, ping_number=0,
             ping_value=0.0, sv=0, sv2=0, first=0.0, second=0.0, raw_offsets=[], tpu=[0] * 7, beams=[], raws=[],
             pipe=False)
    e.update(kw)
    for k in ("reduced", "validated"):
        e[k] = [repr(float(v)) for v in e[k]]
    for k in ("ping_value", "first", "second"):
        e[k] = f32_bits(e[k])
    e["time"] = repr(float(e["time"]))
    e["raw_offsets"] = [list(o) for o in e["raw_offsets"]]
    e["tpu"] = list(e["tpu"])
    e["shift"] = list(e["shift"])
    return e


def ping_current(version, ping=PING, beams=PING_BEAMS):
    p = ping
    out = struct.pack("<Bd", version, p["time"]) + struct.pack("<3d", *p["reduced"]) + \
        struct.pack("<3d", *p["validated"]) + struct.pack("<3i", *p["shift"])
    out += struct.pack("<hIIIHHff", p["tide"], p["flags"], p["ping_id"], p["ping_number"], p["sv"], p["sv2"],
                       p["first"], p["second"])
    out += struct.pack("<i", len(p["raw_offsets"])) + b"".join(struct.pack("<5h", *o) for o in p["raw_offsets"])
    if version <= 7:
        out += pipe_marker_container()
    else:
        out += struct.pack("<f", p["ping_value"])
    out += tpu_input(p["tpu"])
    block, reads = beam_block(version, beams)
    out += block
    expected = ping_expected(time=p["time"], reduced=p["reduced"], validated=p["validated"], shift=p["shift"],
                             tide=p["tide"],
                             flags=p["flags"], ping_id=p["ping_id"], ping_number=p["ping_number"],
                             ping_value=p["ping_value"] if version >= 8 else 0.0, sv=p["sv"], sv2=p["sv2"],
                             first=p["first"], second=p["second"], raw_offsets=p["raw_offsets"], tpu=p["tpu"],
                             beams=reads, pipe=version <= 7)
    return out, expected


def ping_v5(ping=PING, beams=PING_BEAMS):
    p = ping
    r = pack_offsets(*p["reduced"], p["flags"] & MASK, 32)
    v = pack_offsets(*p["validated"], r[3], 32)
    if v[3] != r[3]:
        r = pack_offsets(*p["reduced"], v[3], 32)
    flags = (p["flags"] & CLEAR) | v[3]
    out = struct.pack("<Bd", 5, p["time"]) + struct.pack("<3i", *r[:3]) + struct.pack("<3i", *v[:3])
    out += struct.pack("<3ihII", *p["shift"], p["tide"], flags, p["ping_id"])
    out += struct.pack("<HHff", p["sv"], p["sv2"], p["first"], p["second"])
    m = len(p["raw_offsets"])
    out += struct.pack("<i", m) + (mfc_count(m) if m > 0 else b"")
    out += b"".join(struct.pack("<5h", *o) for o in p["raw_offsets"])
    out += pipe_marker_container() + tpu_input(p["tpu"]) + struct.pack("<i", len(beams))
    reads, raws = [], []
    for beam in beams:
        b, rb, rr = combined_v4_write(beam)
        out += b
        reads.append(rb)
        raws.append(rr)
    expected = ping_expected(time=p["time"], reduced=unpack_offsets(*r[:3], v[3]),
                             validated=unpack_offsets(*v[:3], v[3]),
                             shift=p["shift"], tide=p["tide"], flags=flags, ping_id=p["ping_id"],
                             ping_number=p["ping_id"], sv=p["sv"], sv2=p["sv2"], first=p["first"],
                             second=p["second"], raw_offsets=p["raw_offsets"], tpu=p["tpu"], beams=reads, raws=raws,
                             pipe=True)
    return out, expected


def ping_legacy(version):
    """Read-only layouts 1 to 4 at decimetres; one combined record of each version 1 to 4."""
    flags = DM | 0x00050000
    r, v = (12345, -678, 90), (12346, -677, 91)
    out = struct.pack("<Bd", version, 4.25e9) + struct.pack("<3i", *r) + struct.pack("<3i", *v)
    if version >= 2:
        out += struct.pack("<3i", 7, 8, 9)
    out += struct.pack("<hI", 33, flags)
    if version >= 3:
        out += struct.pack("<I", 99)
    if version == 4:
        out += tpu_input((1, 2, 3, -4, 5, 6, 0))
    records = [(1, 21, (150, -225, 1013), (50, -25, 1200), DM | 0x40000, 0, (0, 0, 0), 0),
               (2, 22, (1, 2, 3), (4, 5, 6), M, 9, (0, 0, 0), 0),
               (3, -23, (12, 0, -5000), (1, 2, 3), CM | 0x30000, 17, (0, 0, 0), 0),
               (4, 24, (-1, -2, -3), (7, 8, 9), MM | 0x1, 5, (10, -20, 30), 40)]
    out += struct.pack("<i", len(records))
    beams, raws = [], []
    for cv, bid, rp, vp, s, q, angles, tt in records:
        out += combined(cv, bid, rp, vp, s, q, angles, tt)
        bits = s & MASK
        beams.append({"id": bid, "offsets": offsets24(*unpack_offsets(*vp, bits)).hex(), "status": s, "extended": 0,
                      "quality": q if cv >= 2 else 0, "intensity": 0})
        raws.append({"code": code_from_bits(bits), "offsets": offsets24(*unpack_offsets(*rp, bits)).hex(),
                     "angles": list(angles), "travel": tt})
    expected = ping_expected(time=4.25e9, reduced=unpack_offsets(*r, flags), validated=unpack_offsets(*v, flags),
                             shift=(7, 8, 9) if version >= 2 else (0, 0, 0), tide=33, flags=flags,
                             ping_id=99 if version >= 3 else 0, ping_number=99 if version >= 3 else 0,
                             tpu=(1, 2, 3, -4, 5, 6, 0) if version == 4 else (0,) * 7, beams=beams, raws=raws)
    return out, expected


def intensity_cases():
    """Intensity blocks of small beam sets: (values, block hex, values read)."""
    cases = []
    for values in ([1.0, 2.0, 3.0], [0.0, 0.0], [], [5.5, 5.5], [-1.0, 0.0, 1e-3, 70000.0], [0.0, 1.0]):
        block, read = intensity_block(values)
        cases.append({"values": [f32_bits(v) for v in values], "block": block.hex(),
                      "read": [float32_bits(v) for v in read]})
    return cases


def minimal_ping(version, ping_id, time=1.0e9):
    """A ping without beams of layout 3 or 5."""
    if version == 3:
        return struct.pack("<Bd3i3i3ihIIi", 3, time, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ping_id, 0)
    return struct.pack("<Bd3i3i3ihII", 5, time, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ping_id) + \
        struct.pack("<HHffi", 0, 0, 0.0, 0.0, 0) + struct.pack("<Bi", 1, 0) + bytes(16) + struct.pack("<i", 0)


# ---- transducers, systems, vehicles, configuration, metadata --------------------------------
TRANSDUCER = dict(system=-7, transducer=3, node=12, vehicle=2, setup=40003,
                  triple=(0.5, 1.5, -2.5), mount=(2.0, 1.0, 3.0), value=0.0)


def transducer_v6(t=TRANSDUCER):
    return struct.pack("<BiiIiI", 6, t["system"], t["transducer"], t["node"], t["vehicle"], t["setup"]) + \
        struct.pack("<3d", *t["triple"]) + struct.pack("<3d", *t["mount"]) + struct.pack("<fi", t["value"], 0)


def transducer_v5_with_pings():
    t = TRANSDUCER
    pings = [ping_v5()[0], minimal_ping(5, 0)]
    return struct.pack("<BiiI", 5, t["system"], t["transducer"], t["node"]) + struct.pack("<3d", *t["triple"]) + \
        struct.pack("<3d", *t["mount"]) + struct.pack("<fi", t["value"], len(pings)) + b"".join(pings)


def transducer_legacy(version, ids):
    out = struct.pack("<BBB", version, 200, 3)
    if version == 4:
        out += struct.pack("<I", 12)
    if version >= 2:
        out += struct.pack("<3d", 0.5, 1.5, -2.5)
    if version >= 3:
        out += struct.pack("<3d", 2.0, 1.0, 3.0)
    return out + struct.pack("<i", len(ids)) + b"".join(minimal_ping(3, i, 1.0e9 + k) for k, i in enumerate(ids))


def transducer_data_v1():
    return struct.pack("<B3x", 1) + time_record(59000, 3600.5) + struct.pack("<iI", 263, 120003) + \
        struct.pack("<3d", 1.239, -1.239, 5.0)


def transducer_data_v2():
    return struct.pack("<BdBBiii", 2, 5097600000.25, 7, 3, 123, -123, 500)


UNCERTAINTY = [0.1 * k - 0.5 for k in range(17)]


def system_record(version, name, system_id, type_=0, uncertainty=None, values=(0.0, 0.0), first=None):
    out = struct.pack("<i", version) + mfc_text(name) + struct.pack("<i", system_id)
    if version >= 2:
        out += struct.pack("<i", type_)
    if version == 3:
        out += struct.pack("<i", first)
    if version >= 5:
        out += struct.pack("<17d", *(uncertainty or [0.0] * 17))
    if version >= 4:
        out += struct.pack("<H", len(values)) + b"".join(struct.pack("<d", v) for v in values)
    return out


def node_definition(vehicle, node, name, offsets, sds):
    return struct.pack("<Bii", 1, vehicle, node) + mfc_text(name) + struct.pack("<3d", *offsets) + \
        struct.pack("<3d", *sds)


NODE_DEFS = [(2, 12, b"Transducer head", (0.5, -1.25, 3.0), (0.01, 0.02, 0.03)),
             (2, 13, b"GPS antenna", (0.0, 2.0, -8.5), (0.05, 0.05, 0.1))]


def vehicle(name, vehicle_id, ref_node, nodes):
    return struct.pack("<B", 1) + mfc_text(name) + struct.pack("<iii", vehicle_id, ref_node, len(nodes)) + \
        b"".join(node_definition(*n) for n in nodes)


def configuration(project, user, flag, vehicles):
    return struct.pack("<B", 1) + mfc_text(project) + mfc_text(user) + struct.pack("<ii", flag, len(vehicles)) + \
        b"".join(vehicles)


def config_fixture(flag=1):
    return configuration(b"Harbour 2024", b"surveyor", flag,
                         [vehicle(b"Survey boat", 2, 13, NODE_DEFS), vehicle(b"Tender", 3, 1, [])])


def default_system():
    return system_record(6, b"", 0, 0, None, (0.0, 0.0))


def default_transducer():
    return struct.pack("<BiiIiI", 6, 0, 0, 0, 0, 0) + bytes(48) + struct.pack("<fi", 0.0, 0)


def metadata(systems, with_placeholder):
    out = struct.pack("<Bddii", 1, 12.5, 987.25, 3, 41) + recording_id() + config_fixture() + \
        geodetic(2, b'PROJCS["x"]', 1.0, b"Meters", [0.0] * 8)
    out += struct.pack("<i", len(systems))
    for record, transducers in systems:
        out += record + struct.pack("<i", len(transducers)) + b"".join(transducers)
    if with_placeholder:
        out += struct.pack("<i", 1) + default_system() + struct.pack("<i", 1) + default_transducer()
    else:
        out += struct.pack("<i", 0)
    return out


def metadata_fixture():
    t1 = transducer_v6()
    t2 = transducer_v6(dict(TRANSDUCER, transducer=4, node=13, setup=40004))
    s1 = system_record(6, b"Multibeam", -7, 2, UNCERTAINTY, (0.0, 0.0))
    s2 = system_record(6, b"Placeholder kind", 9, 6, None, (1.5, -2.5))
    return metadata([(s1, [t1, t2]), (s2, [transducer_v6(dict(TRANSDUCER, system=9, transducer=1))])], False)


# ---- nodes, fixes, ping index ---------------------------------------------------------------

def node_layout5_at(time):
    return struct.pack("<d", time) + node_layout5()[8:]


def node_record(layout, times):
    body = b"".join(node_layout5_at(t) if layout == 2 else
                    node_packed(3)[:1] + struct.pack("<d", t) + node_packed(3)[9:] for t in times)
    return struct.pack("<BIIi", layout, 70001, 12, len(times)) + body


def fix_record(version):
    if version == 1:
        return struct.pack("<Bid", 1, -3, 5097600001.5)
    return struct.pack("<Bidddd", 2, 17, 5097600002.25, 123456.5, 6543210.25, -3.75)


INDEX_RECORDS = [
    (10.0, 20.0, 5.0, 1.5, 0.6, 0.8, 7, 100, 1.7e9, 4096),
    (-1.0, 2.0, 0.0, 0.0, 1.0, 0.0, 0xFFFFFFFF, 101, 1.7e9 + 0.5, 0xFFFFFFFF),
]


def ping_index():
    cols = list(zip(*INDEX_RECORDS))
    out = struct.pack("<iI", 1, len(INDEX_RECORDS))
    for k in range(6):
        out += struct.pack("<%dd" % len(cols[k]), *cols[k])
    out += struct.pack("<%dI" % len(cols[6]), *cols[6]) + struct.pack("<%dI" % len(cols[7]), *cols[7])
    out += struct.pack("<%dd" % len(cols[8]), *cols[8]) + struct.pack("<%dI" % len(cols[9]), *cols[9])
    return out


# ---- ping-index geometry against SciPy ------------------------------------------------------

def geometry_cases():
    """Random beam sets: SciPy's convex hull (counter-clockwise vertices) and the smallest, over
    the hull's edges, of the smaller extent of the hull in that edge's direction."""
    from scipy.spatial import ConvexHull
    rng = np.random.default_rng(20240613)
    cases = []
    shapes = []
    for k in range(40):
        n = int(rng.integers(3, 60))
        centre = rng.uniform(-1e6, 1e6, 2)
        angle = rng.uniform(0, 2 * math.pi)
        half_length, half_width = rng.uniform(5, 200), rng.uniform(0.5, 20)
        t = rng.uniform(-1, 1, (n, 2))
        u = np.array([math.cos(angle), math.sin(angle)])
        v = np.array([-u[1], u[0]])
        pts = centre + np.outer(t[:, 0] * half_length, u) + np.outer(t[:, 1] * half_width, v)
        shapes.append(pts)
    shapes.append(rng.integers(0, 5, (30, 2)).astype(float))  # grid points: ties, collinear runs
    shapes.append(np.array([[0, 0], [2, 0], [1, 0], [2, 2], [0, 2], [1, 1]], dtype=float))
    for pts in shapes:
        hull = ConvexHull(pts)
        hv = pts[hull.vertices]
        best = math.inf
        m = len(hv)
        for i in range(m):
            e = hv[(i + 1) % m] - hv[i]
            e = e / np.hypot(*e)
            perp = np.array([-e[1], e[0]])
            along = hv @ e
            across = hv @ perp
            best = min(best, min(along.max() - along.min(), across.max() - across.min()))
        cases.append({"points": [[repr(float(x)), repr(float(y))] for x, y in pts],
                      "hull": [[repr(float(x)), repr(float(y))] for x, y in hv],
                      "min_width": repr(best)})
    return cases


def second_records():
    records = {}
    for v in (6, 7, 8, 9):
        records["ping_v%d" % v] = ping_current(v)[0]
    records["ping_v5"] = ping_v5()[0]
    for v in (1, 2, 3, 4):
        records["ping_v%d" % v] = ping_legacy(v)[0]
    records["transducer_v6"] = transducer_v6()
    records["transducer_v5"] = transducer_v5_with_pings()
    records["transducer_v1"] = transducer_legacy(1, [0, 5, 0])
    records["transducer_v2"] = transducer_legacy(2, [0, 5, 0])
    records["transducer_v3"] = transducer_legacy(3, [0, 5, 0])
    records["transducer_v4"] = transducer_legacy(4, [7, 0, 0])
    records["transducer_data_v1"] = transducer_data_v1()
    records["transducer_data_v2"] = transducer_data_v2()
    records["system_v6"] = system_record(6, b"Multibeam", -7, 2, UNCERTAINTY, (0.0, 0.0))
    records["system_default"] = default_system()
    records["system_v1"] = system_record(1, b"Old", 4)
    records["system_v2"] = system_record(2, b"Old", 4, 3)
    records["system_v3"] = system_record(3, b"Old", 4, 3, first=25)
    records["system_v4_one"] = system_record(4, b"Old", 4, 3, values=(8.5,))
    records["system_v4_three"] = system_record(4, b"Old", 4, 3, values=(8.5, -1.0, 99.0)) + struct.pack("<i", 1234)
    records["system_v5"] = system_record(5, b"x" * 300, 4, 7, UNCERTAINTY, (1.0, 2.0))
    records["system_name254"] = system_record(6, b"n" * 254, 1, 1, None)
    records["node_definition"] = node_definition(*NODE_DEFS[0])
    records["vehicle"] = vehicle(b"Survey boat", 2, 13, NODE_DEFS)
    records["vehicle_empty"] = vehicle(b"Tender", 3, 1, [])
    records["configuration"] = config_fixture()
    records["configuration_default"] = configuration(b"", b"", 0, [])
    records["configuration_flag5"] = config_fixture(5)
    records["metadata"] = metadata_fixture()
    records["metadata_empty"] = metadata([], True)
    records["node_record_layout2"] = node_record(2, [5097600000.5, 5097600001.5, 5097600000.5])
    records["node_record_layout1"] = node_record(1, [5097600000.5, 5097600002.0])
    records["fix_v1"] = fix_record(1)
    records["fix_v2"] = fix_record(2)
    records["ping_index"] = ping_index()
    return records


def second_tables():
    expected = {"ping_v%d" % v: ping_current(v)[1] for v in (6, 7, 8, 9)}
    expected["ping_v5"] = ping_v5()[1]
    for v in (1, 2, 3, 4):
        expected["ping_v%d" % v] = ping_legacy(v)[1]
    return {
        "ping_reads": expected,
        "intensity_cases": intensity_cases(),
        "geometry": geometry_cases(),
        "uncertainty": [repr(v) for v in UNCERTAINTY],
    }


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


# ---- whole files ----------------------------------------------------------------------------

def build_file():
    """Builds a processed-sounding file in the stream-file layout of container version 3 from
    the record encoders above, and tells what it holds: per stream its key, record version,
    and records (hex) in chain order. Records of different streams are interleaved as a
    writer appends them; the chained metadata record of key (1, 0, 0) describes the attribute
    stream."""
    ping9 = ping_current(9)[0]
    intensity = json.dumps({"attribute_name": "Intensity", "attribute_size": 4,
                            "attribute_type": "float"}, separators=(",", ":"))
    # (key, version, description or None) by stream number; records in writing order.
    streams = {
        1: ((1000, 0, 0), 1, None),
        2: ((2000, 0, 0), 2, None),
        3: ((2010, 7, 2), 9, None),
        4: ((2012, 7, 2), 1, None),
        5: ((2013, 7, 2), 2, None),
        6: ((3000, 7, 2), 1, intensity),
        7: ((1010, 0, 0), 3, None),
        8: ((1036, 0, 0), 1, None),
    }
    order = [
        (1, metadata_fixture()),
        (2, fix_record(2)),
        (3, ping9), (4, tpu_bytes(*TPU_CASES["tpu_small"])), (5, launch_angles(2)), (6, attribute_column()),
        (2, fix_record(2)),
        (3, ping9), (6, attribute_column()),
        (7, history_item3(1, b"surveyor", b"Online", (60000, 10.0), (60000, 20.0))),
        (8, ping_index()),
    ]
    return assemble(streams, order)


def assemble(streams, order):
    """Lays out the records of order (stream number, payload) as a container-version-3 file
    of the streams {number: (key, version, description or None)}: header, index record,
    the records in order chained per stream, the metadata record of the descriptions."""
    streams = dict(streams)
    hs = 14
    index_length = 8 + 256 * 56
    data = bytearray(256)
    struct.pack_into("<ii", data, 0, 1, 12)
    data[8:21] = b"NIVRA_RESULTS"
    struct.pack_into("<ii", data, 28, 3, 256)
    data += bytes(hs + index_length)
    chains = {}
    placed = []
    for sid, payload in order:
        pos = len(data)
        data += bytes(hs) + payload
        chains.setdefault(sid, []).append(pos)
        placed.append((pos, sid, len(payload)))
    meta_items = [(streams[sid][0], streams[sid][2]) for sid in sorted(streams) if streams[sid][2]]
    meta_payload = struct.pack("<iH", 0, len(meta_items))
    for key, text in meta_items:
        raw = text.encode()
        meta_payload += struct.pack("<3II", *key, len(raw)) + raw
    meta_sid = len(streams) + 1
    streams[meta_sid] = ((1, 0, 0), 0, None)
    pos = len(data)
    data += bytes(hs) + meta_payload
    chains[meta_sid] = [pos]
    placed.append((pos, meta_sid, len(meta_payload)))
    for pos, sid, length in placed:
        chain = chains[sid]
        i = chain.index(pos)
        nxt = chain[i + 1] if i + 1 < len(chain) else 0
        prev = chain[i - 1] if i > 0 else 0
        struct.pack_into("<HIII", data, pos, sid, length, nxt, prev)
    index = struct.pack("<ii", 1, len(streams))
    for sid in sorted(streams):
        key, version, _ = streams[sid]
        chain = chains[sid]
        index += struct.pack("<8I16sq", sid, *key, chain[0], chain[-1], len(chain), version, b"", 0)
    index += bytes(index_length - len(index))
    struct.pack_into("<HIII", data, 256, 0, index_length, 0, 0)
    data[256 + hs:256 + hs + index_length] = index
    by_stream = {}
    for sid, payload in order:
        by_stream.setdefault(sid, []).append(payload.hex())
    out = [{"key": list(streams[sid][0]), "version": streams[sid][1], "records": by_stream[sid],
            "positions": chains[sid]} for sid in sorted(by_stream)]
    return bytes(data), {"size": len(data), "streams": out}


def build_model_file(pings=3):
    """A file of everything the whole-file model loads, with consistent ids: the metadata of
    system 7 (type 2, multibeam) with transducer 2 at node 12; per ping, in writing order, the
    node sample at its time, the ping, its TPU (odd pings only), raw footprints and launch
    angles, all carrying the ping's id and time; two fixes; a recording history item; the
    coverage of (7, 2); the pipe-marker list."""
    t = dict(TRANSDUCER, system=7, transducer=2, node=12)
    system = system_record(6, b"Multibeam", 7, 2, UNCERTAINTY, (0.0, 0.0))
    node_description = json.dumps([{"name": n, "type": "int32_t", "size": 4, "alignment": 4} for n in
                                   ("HeadingObsId", "PitchObsId", "RollObsId", "HeightObsId", "TideStrategyId")],
                                  separators=(",", ":"))
    streams = {
        1: ((1000, 0, 0), 1, None),
        2: ((2005, 12, 0), 5, node_description),
        3: ((2010, 7, 2), 9, None),
        4: ((2012, 7, 2), 1, None),
        5: ((2011, 7, 2), 3, None),
        6: ((2013, 7, 2), 2, None),
        7: ((2000, 0, 0), 2, None),
        8: ((1010, 0, 0), 3, None),
        9: ((1025, 0, 0), 2, None),
        10: ((2014, 0, 0), 1, None),
    }
    order = [(1, metadata([(system, [transducer_v6(t)])], False))]
    for i in range(pings):
        time = 5097600000.5 + i
        ping_id = 500 + i
        order.append((2, node_layout5_at(time)))
        order.append((3, ping_current(9, dict(PING, time=time, ping_id=ping_id, ping_number=i))[0]))
        if i % 2 == 0:
            order.append((4, tpu_bytes(*TPU_CASES["tpu_small"], ping_id=ping_id, time=time)))
        order.append((5, raw_collection(3, ping_id, time)))
        order.append((6, launch_angles(2, ping_id, time)))
    order.append((7, fix_record(2)))
    order.append((7, struct.pack("<Bidddd", 2, 18, 5097600003.0, 1.0, 2.0, 3.0)))
    order.append((8, history_item3(1, b"surveyor", b"Online", (58999, 0.5), (59000, 86399.0))))
    coverage = struct.pack("<iIiii", 2, 1, 7, 2, 3) + struct.pack("<6d", 0.0, 0.0, 10.0, 0.0, 5.0, 8.0)
    order.append((9, coverage))
    order.append((10, pipe_marker_list()))
    return assemble(streams, order)


def write_file(path, build=None):
    """Writes the file of build_file (or of build) and prints its description as JSON."""
    data, description = (build or build_file)()
    with open(path, "wb") as f:
        f.write(data)
    json.dump(description, sys.stdout)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "file":
        write_file(sys.argv[2])
        return
    if len(sys.argv) == 3 and sys.argv[1] == "model_file":
        write_file(sys.argv[2], build_model_file)
        return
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
    records.update(second_records())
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
    out.update(second_tables())
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
