#!/usr/bin/env python3
"""Writes the seed corpus of the models_records fuzz target into corpus/ beside this script.
Each seed is a selector byte (0 tide settings, 1 velocity profile, 2 packed dredging setup,
3 dredge-head model, 4 legacy tide records) followed by records laid out from the record tables."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def f64(v): return struct.pack('<d', v)
def b(v): return struct.pack('<?', v)
def s(v): return u32(len(v)) + v
def mfc(v): return struct.pack('<B', len(v)) + v


def tide_settings():
    base = lambda name, id: i32(1) + s(name) + u32(id)
    data = i32(1) + u32(4)
    data += i32(1) + base(b'Gauge', 1) + i32(2) + i32(3) + f32(0.5) + b(True) + f32(45.0) + u32(2) + u32(2) + u32(1)
    data += i32(2) + base(b'Closest', 1) + i32(1) + i32(4) + f32(1.5) + f32(9.0) + i32(9) + b(False) + f32(30.0)
    data += b(True) + f32(1.0) + b(False) + f32(2.0) + b(True) + f32(3.0) + u32(6) + u32(1) + u32(3)
    data += i32(-3) + base(b'Computed', 0) + i32(1) + i32(5) + f32(2.5) + f32(12.0) + i32(3) + b(True) + f32(20.0) + i32(-2)
    data += i32(-9) + base(b'', 7) + i32(1)
    data += u32(2)
    data += i32(1) + i32(1) + u32(1) + i32(2) + u32(102) + i32(0) + b(True) + f64(-1.5) + f64(2.5) + i32(2) + b(True) + i32(4) + f64(0.75)
    data += i32(2) + i32(1) + u32(2) + i32(1) + u32(7) + s(b'tide.txt')
    return data


def item(flags, *values): return struct.pack('<BB7d', 1, flags, *values)


def profile(version):
    data = struct.pack('<Bi3d', version, 5, 1.6e9, 52.0, 4.0)
    if version >= 2: data += struct.pack('<2d2i', 1.0, 0.25, 3, 4)
    if version >= 3: data += mfc(b'cast')
    if version >= 4: data += struct.pack('<4d', 0, 0, 60, 60)
    data += i32(2) + item(3, 0, 1500, 0, 0, 0, 0, 0) + item(3, 10, 1490, 1, 2, 3, 4, 5)
    if version >= 5: data += mfc(b'note')
    return data


def txt(v): return v + b'\0' * (260 - len(v))


def dredging_setup(version):
    d = i32(11) + txt(b'design') + i32(12) + (txt(b'two') if version >= 3 else b'') + struct.pack('<3di', 1.5, 2.5, 3.5, 13)
    prod = struct.pack('<iiidiidid', 21, 22, 23, 1.25, 24, 25, 2.25, 26, 3.25) + struct.pack('<10d', *range(10))
    full = lambda n: i32(n) + txt(b'hoist') + struct.pack('<i3diii', 31, 4.5, 6.5, 7.5, 32, 33, 34)
    short = i32(2) + txt(b'hoist') + struct.pack('<iddi', 31, 4.5, 7.5, 32)
    material = i32(41) + txt(b'sand') + struct.pack('<5d', 1.1, 1.2, 1.3, 1.4, 1.5)
    dumping = struct.pack('<iddiiiidd', 51, 5.5, 6.5, 52, 53, 55, 54, 7.25, 8.25) + struct.pack('<10i', *range(10))
    if version == 4:
        return i32(4) + d + prod + full(1) + full(2) + material + dumping + f64(9.75)
    if version in (2, 3):
        return i32(version) + d + prod + short + material + dumping + f64(9.75)
    p1 = struct.pack('<idididiiddid', 21, 1.75, 22, 1.25, 23, 1.85, 0, 25, 2.25, 6.75, 26, 3.25)
    return i32(1) + d + p1 + struct.pack('<10d', *range(10)) + short + f64(9.75)


def head_model(rows, columns):
    cells = b''.join(struct.pack('<idi', 1, -0.5 * i, i % 2) for i in range(rows * columns))
    return struct.pack('<iddd', 1, 0.5, 0.5, 0.0) + mfc(b'head') + struct.pack('<ii', rows // 2, columns // 2) \
        + struct.pack('<iii', 1, rows, columns) + cells


def legacy(model, s1=0, s2=0.0, closest=0, ids=(0, 0, 0, 0), paths=(b'', b'', b'', b''), cv=0.0, co=0, ci=0):
    data = struct.pack('<iifi4i', model, s1, s2, closest, *ids)
    data += b''.join(p + b'\0' * (261 - len(p)) for p in paths)
    return data + struct.pack('<fii', cv, co, ci)


def main():
    seeds = {
        'tide_settings': b'\0' + tide_settings(),
        'tide_empty': b'\0' + i32(1) + u32(0) + u32(0),
        'tide_huge_count': b'\0' + i32(1) + u32(0xFFFFFFFF),
        'profile_v5': b'\1' + profile(5),
        'profile_v1': b'\1' + profile(1),
        'profile_v3': b'\1' + profile(3),
        'profile_huge_count': b'\1' + struct.pack('<Bi3di', 1, 5, 0, 0, 0, 0x7FFFFFFF),
        'setup_v4': b'\2' + dredging_setup(4),
        'setup_v3': b'\2' + dredging_setup(3),
        'setup_v2': b'\2' + dredging_setup(2),
        'setup_v1': b'\2' + dredging_setup(1),
        'setup_short': b'\2' + dredging_setup(4)[:1000],
        'head_model': b'\3' + head_model(3, 5),
        'legacy_tides': b'\4' + legacy(1, ids=(1, 2, 3, 0)) + legacy(1, ids=(1, 0, 0, 0)) + legacy(2, 1, 2.0, 3)
        + legacy(-2, ids=(1, 2, 5, 0), paths=(b'a.tid', b'b' * 261, b'', b'')) + legacy(-3, 1, 1.5, cv=3.0, co=2, ci=-2)
        + legacy(0) + legacy(-9) + legacy(7),
        'head_model_huge': b'\3' + head_model(1, 1)[:-28] + struct.pack('<iii', 1, 0x7FFFFFFF, 0x7FFFFFFF),
    }
    os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(HERE, 'corpus', name), 'wb') as out:
            out.write(data)


main()
