#!/usr/bin/python3
"""Writes the record images that the result-record, ring-buffer and computation-definition
tests compare with, using Python's struct as an independent writer of each layout.

Usage: make_result_records.py OUTPUT_FOLDER

Every image below names the field values that the tests expect at their offsets.
"""
import os
import struct
import sys


def put(buf, fmt, offset, *values):
    struct.pack_into('<' + fmt, buf, offset, *values)


def text(buf, offset, value):
    raw = value.encode('latin-1')
    buf[offset:offset + len(raw)] = raw


def systemtime(buf, offset, y, mo, dow, d, h, mi, s, ms):
    put(buf, 'HHHHHHHH', offset, y, mo, dow, d, h, mi, s, ms)


# ---- result records ----

def filt_node_result_default():
    r = bytearray(496)
    put(r, 'iHHii', 0, 496, 258, 0, 0, 2)
    put(r, 'dd', 344, 1.0, 1.0)
    return r


def filt_node_result():
    r = filt_node_result_default()
    put(r, 'ii', 8, 17, 0x10000001)
    put(r, 'dd', 344, 0.5, 2.0)
    put(r, 'd', 376, 123.25)
    r[16] = 0xA1
    r[343] = 0xA2
    r[360] = 0xA3
    r[495] = 0xA4
    return r


def ie_record():
    r = bytearray(40)
    systemtime(r, 0, 2024, 5, 5, 3, 14, 10, 20, 500)
    r[16:32] = bytes(range(0x40, 0x50))
    put(r, 'i', 32, 7)
    r[36:40] = b'\x11\x22\x33\x44'
    return r


def fix_header():
    r = bytearray(24)
    systemtime(r, 0, 2024, 5, 5, 3, 14, 10, 20, 500)
    put(r, 'ii', 16, 99, 7)
    return r


def adj_results_wire():
    r = bytearray(168)
    put(r, 'i', 0, 7)
    r[4:88] = bytes((i * 3 + 1) & 0xFF for i in range(84))
    r[88:128] = ie_record()
    return r


def adj_reference_default(r, base):
    put(r, 'i', base + 44, -1)


def adj_def_default():
    r = bytearray(176)
    put(r, 'iiiII', 56, -1, 2, 0, 0x11, 10)
    put(r, 'i', 76, 1)
    put(r, 'ffff', 80, 80.0, 1.0, 0.0, 0.0)
    adj_reference_default(r, 96)
    put(r, 'i', 168, -1)
    r[172] = 10
    return r


def adj_def_named():
    r = adj_def_default()
    text(r, 0, ('N' * 49))      # a 60-character name keeps its first 49
    put(r, 'i', 52, 12)
    return r


def adj_def():
    r = bytearray(176)
    text(r, 0, 'Primary DGPS')
    put(r, 'iiiIIii', 52, 3, 11, 0, 3, 0x11, 10, 1)
    put(r, 'ffff', 80, 80.0, 1.0, 5.0, 10.0)
    put(r, 'iii', 96, 500, 1, 2)
    text(r, 108, 'REF')
    r[129] = 1
    r[130] = 25
    r[131] = 2
    put(r, 'iii', 132, 0, -2, -1)
    put(r, 'ddd', 144, 6378137.0, 1.5, -2.5)
    put(r, 'i', 168, 4)
    r[172] = 10
    return r


def adj_obs_entry_default():
    r = bytearray(80)
    put(r, 'iIff', 0, 2, 7, 1.0, 5.0)
    put(r, 'I', 24, 0x20)
    put(r, 'i', 76, -1)
    return r


def adj_obs_entry():
    r = bytearray(80)
    put(r, 'iIffiiIfiiiffff', 0, 1, 0x17, 1.5, 4.0, 16, 20, 0x41, 0.25, 101, 55, 66, 10.0, 20.0, 0.5, 0.75)
    put(r, 'iiiii', 60, 60, 64, 68, 72, -1)
    return r


def nav_entry():
    r = bytearray(56)
    systemtime(r, 0, 2024, 5, 5, 3, 14, 10, 20, 500)
    put(r, 'i', 16, 301)
    put(r, 'df', 24, 359.5, 0.125)
    put(r, 'dd', 40, 1.25, -2.5)
    return r


def vru_entry():
    r = bytearray(120)
    systemtime(r, 0, 2024, 5, 5, 3, 14, 10, 20, 500)
    put(r, 'i', 16, 401)
    put(r, 'df', 24, 1.5, 0.01)
    put(r, 'i', 36, 402)
    put(r, 'df', 40, -2.5, 0.02)
    put(r, 'i', 52, 403)
    put(r, 'dfi', 56, 0.75, 0.05, 7)
    put(r, 'dddd', 72, 0.1, 0.2, 0.3, 10.0)
    r[104:120] = bytes(range(0xB0, 0xC0))
    return r


# ---- computation definitions in the set-up file's older layouts ----
#
# Every file holds the definitions "Alpha" (id 1) and "Beta" (id 2); the observations 101
# (Latitude), 102 (GPS Pseudo-Range) and 999 (unknown, so its entry is dropped) are referred to.

def params168(name, ident, level, priority_unused=0):
    r = bytearray(168)
    text(r, 0, name)
    put(r, 'iiii', 52, ident, -1, level, 0x77)
    put(r, 'ff', 88, 3.0, 20.0)           # 3 s is no valid limit and becomes 0
    put(r, 'i', 96, 0)                    # range 0 becomes 10000
    return r


def params176(name, ident, level, priority):
    r = params168(name, ident, level) + bytearray(8)
    put(r, 'i', 168, priority)
    r[172] = 9
    return r


def entry48(usage, flags, time_limit, std_dev, obs_id):
    r = bytearray(48)
    put(r, 'iiiiiiIi', 0, usage, flags[0], 3, flags[1], 4, flags[2], time_limit, 0)
    put(r, 'fi', 32, std_dev, obs_id)
    return r


def entry80_layout3(usage, std_dev, obs_id, time_limit):
    r = bytearray(80)
    put(r, 'iifif', 0, usage, 1, 2.5, 0, 6.5)     # 4: flag for option bit 0; 16 copied to 12
    put(r, 'iIfi', 20, 1, 0x41, std_dev, obs_id)  # 20: flag for option bit 1; mode 0x41
    put(r, 'f', 52, time_limit)
    r[56] = 1                                     # option bit 4
    put(r, 'f', 64, 0.125)                        # copied to 56
    put(r, 'ff', 72, 7.9, -3.2)                   # 60 and 64, truncated
    return r


def entry80(usage, mode, std_dev, obs_id, time_limit):
    r = bytearray(adj_obs_entry_default())
    put(r, 'i', 0, usage)
    put(r, 'I', 24, mode)
    put(r, 'fi', 28, std_dev, obs_id)
    put(r, 'f', 44, time_limit)
    return r


def adjust_file(layout, with_version=True):
    out = bytearray()
    if with_version:
        out += bytes([layout])
    out += struct.pack('<i', 2)
    for name, ident, level, priority in (('Alpha', 1, 0, 1), ('Beta', 2, 2, -1)):
        if layout <= 1:
            out += params168(name, ident, level)
        else:
            out += params176(name, ident, level, priority)
        if layout == 0:
            out += struct.pack('<i', 0x5555) + bytes([0xEE]) * 144
        if layout <= 2:
            entries = [entry48(0, (1, 0, 1), 7, 0.5, 101), entry48(1, (0, 1, 0), 0, 0.25, 102),
                       entry48(0, (0, 0, 0), 5, 1.0, 999)]
        elif layout == 3:
            entries = [entry80_layout3(0, 0.5, 101, 0.0), entry80_layout3(2, 0.25, 102, 12.0)]
        else:
            entries = [entry80(0, 0x20, 0.5, 101, 7.0), entry80(1, 0x0305, 0.25, 102, 0.0)]
        out += struct.pack('<i', len(entries)) + b''.join(entries)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    images = {
        'filt_node_result_default': filt_node_result_default(),
        'filt_node_result': filt_node_result(),
        'ie_record': ie_record(),
        'fix_header': fix_header(),
        'adj_results_wire': adj_results_wire(),
        'adj_def_default': adj_def_default(),
        'adj_def_named': adj_def_named(),
        'adj_def': adj_def(),
        'adj_obs_entry_default': adj_obs_entry_default(),
        'adj_obs_entry': adj_obs_entry(),
        'nav_entry': nav_entry(),
        'vru_entry': vru_entry(),
    }
    for layout in (0, 1, 2, 3, 6):
        images['adjust_layout%d' % layout] = adjust_file(layout)
    images['adjust_layout0_noversion'] = adjust_file(0, with_version=False)
    for name, data in images.items():
        with open(os.path.join(folder, name + '.bin'), 'wb') as f:
            f.write(bytes(data))


if __name__ == '__main__':
    main()
