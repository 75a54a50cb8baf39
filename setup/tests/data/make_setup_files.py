#!/usr/bin/python3
"""Writes the set-up files that the setup tests read, with Python's struct as an independent
writer of every block layout (current and older ones).

Usage: make_setup_files.py OUTPUT_FOLDER
       make_setup_files.py --corpora FUZZ_FOLDER   (seed corpora of the setup fuzz targets)

Container: int32 block count, then blocks of {int32 id, uint32 length, data}; little-endian.
Each fixture below names the field values that the tests expect to read back.
"""
import os
import struct
import sys


def block(block_id, data):
    return struct.pack('<iI', block_id, len(data)) + data


def container(blocks, count=None):
    return struct.pack('<i', len(blocks) if count is None else count) + b''.join(blocks)


def put(buf, fmt, offset, *values):
    struct.pack_into('<' + fmt, buf, offset, *values)


def text(buf, offset, value, size):
    raw = value.encode('latin-1')[:size]
    buf[offset:offset + len(raw)] = raw


# ---- definition records ----

def obs40(id_, number, system, name, node_a, node_b, obs_type, transient=0, code3=''):
    r = bytearray(240)
    put(r, 'iii', 0, id_, number, system)
    text(r, 12, name, 60)
    r[73] = transient
    put(r, 'iiiii', 76, node_a, node_b, obs_type, 7, 8)
    put(r, 'dddddd', 104, 1.5, 2.0, 3.0, 0.25, 0.5, 2.0)
    put(r, 'd', 152, 0.125)
    put(r, 'ff', 160, 0.75, 0.5)
    text(r, 190, code3, 13)
    put(r, 'f', 204, 9.0)
    return bytes(r)


def obs37(id_, name, obs_type):
    r = bytearray(200)
    put(r, 'iii', 0, id_, -id_, 3)
    text(r, 12, name, 61)          # a 60-character name fills its field
    r[74] = 11
    r[75] = 12
    put(r, 'iiiiii', 76, 21, 22, obs_type, 24, 25, 26)
    put(r, 'dddddd', 104, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
    put(r, 'ff', 152, 7.5, 8.5)
    text(r, 160, 'CODEONE', 11)
    text(r, 171, 'CODETWO', 11)
    text(r, 182, 'BUFFERNAME', 14)
    put(r, 'f', 196, 33.0)
    return bytes(r)


def obs4(id_, obs_type):
    r = bytearray(192)
    put(r, 'iii', 0, id_, id_ + 100, 4)
    text(r, 12, 'old%d' % id_, 60)
    r[74] = 99                      # not carried from layout 4
    put(r, 'iiiiii', 76, 31, 32, obs_type, 34, 35, 36)
    put(r, 'dddddd', 104, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
    put(r, 'f', 152, 6.5)
    text(r, 156, 'A1', 11)
    text(r, 167, 'B2', 11)
    text(r, 178, 'C3', 13)
    return bytes(r)


def node38(id_, number, name, node_type, obj, x, y, z, attr1=0):
    r = bytearray(128)
    put(r, 'iii', 0, id_, number, 0)
    text(r, 12, name, 60)
    r[73] = attr1
    put(r, 'iii', 76, node_type, obj, 5)
    put(r, 'ddd', 88, x, y, z)
    return bytes(r)


def node6(id_, number, name, node_type, obj, x, y, z):
    r = bytearray(112)
    put(r, 'iii', 0, id_, number, 17)
    text(r, 12, name, 61)
    r[73] = 7                       # not carried from layout 6
    put(r, 'ii', 76, node_type, obj)
    put(r, 'i', 84, 55)             # not carried from layout 6
    put(r, 'ddd', 88, x, y, z)
    return bytes(r)


def sys43(system_id, sys_type, driver, version, name, keys=(0, 0, 0)):
    r = bytearray(776)
    put(r, 'I', 0, 776)
    r[4] = version
    put(r, 'iiiii', 8, 1, 2, 3, -1, 5)
    put(r, 'ii', 28, sys_type, driver)
    put(r, 'ff', 40, 0.5, 0.25)
    put(r, 'iiii', 64, system_id, *keys)
    text(r, 80, name, 75)
    put(r, 'iii', 684, 6, 7, 8)
    r[696] = 9
    return bytes(r)


def obj5(obj_id, obj_type, name):
    r = bytearray(384)
    put(r, 'IBB', 0, 384, 5, 0)
    put(r, 'i', 8, obj_id)
    text(r, 12, name, 36)
    put(r, 'i', 48, 77)
    put(r, 'i', 248, 0)
    put(r, 'i', 308, obj_type)
    put(r, 'ff', 320, 1.01325, 0.0)
    put(r, 'f', 328, 1025.0)
    return bytes(r)


def obj4(obj_id, name):
    r = bytearray(1424)
    put(r, 'IBBBB', 0, 1424, 4, 0, 0xA1, 0xA2)
    put(r, 'i', 8, obj_id)
    text(r, 12, name, 36)
    put(r, 'i', 48, 88)
    for k in range(30):
        put(r, 'i', 52 + 4 * k, 1000 + k)
    put(r, 'i', 172, 2)                 # legacy tide settings: the closest model ...
    put(r, 'i', 188, 301)               # ... with its first id
    put(r, 'iiii', 1248, 11, 12, 13, 14)
    put(r, 'dd', 1264, 1.25, 2.5)
    put(r, 'iiiii', 1280, 3, 15, 16, 17, 18)
    r[1300:1340] = bytes(range(40))
    put(r, 'iii', 1340, 13, 19, 20)
    put(r, 'f', 1352, 1.5)
    r[1356] = 7
    put(r, 'f', 1360, 1030.0)
    put(r, 'iiiii', 1364, 21, 22, 23, 24, 25)
    return bytes(r)


def obj3(obj_id, name):
    r = bytearray(29432)
    put(r, 'IBBBB', 0, 29432, 3, 9, 0xB1, 0xB2)   # sub-version of version 3 counts as 0
    put(r, 'i', 8, obj_id)
    text(r, 12, name, 36)
    put(r, 'i', 48, 99)
    for k in range(30):
        put(r, 'i', 28056 + 4 * k, 2000 + k)
    put(r, 'iiii', 29252, 31, 32, 33, 34)
    put(r, 'dd', 29272, 3.25, 4.5)
    put(r, 'iiiii', 29288, 2, 35, 36, 37, 38)
    put(r, 'iii', 29348, 0, 39, 40)             # type 0: derived from the id
    put(r, 'f', 29360, 1.75)
    r[29364] = 5
    put(r, 'f', 29368, 0.0)
    return bytes(r)


def obj2(obj_id, header_version, header_size):
    r = bytearray(29296)
    put(r, 'IBB', 0, header_size, header_version, 0)
    put(r, 'i', 8, obj_id)
    text(r, 12, 'streamer', 36)
    put(r, 'i', 48, 44)
    put(r, 'iiii', 29256, 41, 42, 43, 44)
    put(r, 'dd', 29272, 5.5, 6.5)
    put(r, 'ii', 29288, 1, 45)
    return bytes(r)


def es568(key):
    r = bytearray(568)
    put(r, 'i', 0, 568)
    put(r, 'i', 4, key)
    put(r, 'i', 8, 5)               # neither 0 nor 1: read as 1, sets flag 0x1000
    put(r, 'I', 12, 0x00030001)     # kept bits 0x30003 -> 0x30001
    put(r, 'dd', 24, 2.5, 0.75)     # factors 1 and 2
    put(r, 'i', 40, 1)              # flag 0x4000
    r[60] = 0x55                    # cleared on reading
    put(r, 'i', 304, 42)            # to 12
    r[332] = 1                      # flag 0x40000
    put(r, 'i', 460, 3)             # flag 0x8000
    put(r, 'iii', 488, 10, 20, 30)  # colours
    put(r, 'iiiii', 512, 1, 2, 3, 4, 5)
    return bytes(r)


def es768(key):
    r = bytearray(768)
    put(r, 'iH', 0, 768, 1)
    put(r, 'i', 8, key)
    put(r, 'dd', 424, 3.0, 0.25)
    put(r, 'Hh', 656, 1, 0)
    put(r, 'ff', 660, 1500.0, 1490.0)
    put(r, 'i', 668, 17)
    put(r, 'f', 672, 0.5)
    put(r, 'I', 760, 0xFFFFFFFF)
    put(r, 'i', 764, 77)
    return bytes(r)


def es968(key):
    r = bytearray(968)
    put(r, 'ii', 0, 968, 2)
    put(r, 'i', 8, key)
    put(r, 'I', 960, 0x1234)
    return bytes(r)


def height30(system, value):
    r = bytearray(3456)
    put(r, 'iiiii', 0, system, value, 2, 44, 88)   # 8: 2 with 324 set -> model 1; 12 -> nAttr4
    put(r, 'i', 20, 66)
    put(r, 'i', 24, 24)
    put(r, 'd', 32, 2.75)
    put(r, 'iii', 320, 1, 1, 1)                       # 320, 324, 328 set
    put(r, 'iiii', 336, 501, 502, 503, 504)
    text(r, 352, 'tide.txt', 260)
    put(r, 'iiii', 1396, 0, 1, 1404, 1408)
    return bytes(r)


def height24(system, value):
    r = bytearray(336)
    put(r, 'iiiii', 0, system, value, 0, 0, 16)
    put(r, 'i', 24, 24)
    put(r, 'iii', 320, 0, 0, 1)                       # 328 set, 320 clear
    return bytes(r)


def history8(slot, value, note):
    r = bytearray(104)
    put(r, 'i', 0, slot)
    put(r, '8H', 4, 2001, 2, 0, 3, 4, 5, 6, 7)      # SYSTEMTIME
    put(r, 'i', 20, value)
    text(r, 24, note, 76)
    return bytes(r)


def anchor29(anchor_id):
    r = bytearray(168)
    text(r, 0, 'N' * 60, 76)                         # a name longer than 49 characters
    put(r, 'i', 76, anchor_id)
    put(r, '8i', 84, *range(5, 13))
    put(r, '6d', 120, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5)
    return bytes(r)


def obj0(obj_id):
    r = bytearray(28060)
    put(r, 'i', 0, obj_id)
    text(r, 4, 'layout0', 36)
    put(r, 'i', 40, 7)
    put(r, 'i', 28048, 100)
    put(r, 'i', 28056, 1000001)
    return bytes(r)


def obj1(obj_id):
    r = bytearray(29288)
    put(r, 'i', 8, obj_id)
    text(r, 12, 'layout1', 36)
    put(r, 'i', 48, 8)
    put(r, 'i', 28056, 11)
    put(r, 'i', 28056 + 116, 22)                      # the last value of the third list
    put(r, 'iiii', 29256, 1, 2, 3, 4)
    put(r, 'dd', 29272, 0.5, 0.25)
    return bytes(r)


# ---- header records ----

def hdr33(entries):
    """entries: (rec_id, data, link, version)"""
    out = b''
    for rec_id, data, link, version in entries:
        out += struct.pack('<IBi', len(data), version, rec_id) + data + struct.pack('<i', link)
    return out


def hdr1(entries):
    out = b''
    for rec_id, data, link, link2 in entries:
        out += struct.pack('<i', rec_id) + data + struct.pack('<ii', link, link2)
    return out


def rec(size, *fields):
    """A zeroed record with (fmt, offset, values...) fields."""
    r = bytearray(size)
    for f in fields:
        fmt, offset = f[0], f[1]
        if fmt == 's':
            text(r, offset, f[2], f[3])
        else:
            put(r, fmt, offset, *f[2:])
    return bytes(r)


def survey_unit():
    return rec(48, ('s', 0, 'US Survey Feet', 35), ('d', 40, 0.3048006096))


def upgrade_records():
    """One old record for each step of the upgrade chain (field values asserted by the tests)."""
    points = b''.join(struct.pack('<7i', k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6) for k in range(120))
    obj25 = bytearray(2880)
    put(obj25, 'i', 0, 41)
    text(obj25, 4, 'A' * 40, 40)
    put(obj25, '9i', 40, 41, *range(141, 149))     # the object number at 40 equals the int at 0
    put(obj25, 'i', 76, 250)                       # more points than the old layout holds
    obj25[80:80 + 2800] = points[:2800]
    streamer = bytearray(2872)
    put(streamer, 'i', 0, 202)
    text(streamer, 4, 'streamer', 36)
    put(streamer, '7i', 40, *range(70, 77))
    put(streamer, 'i', 68, 3)
    streamer[72:72 + 84] = points[:84]
    lambert = rec(88, ('iif', 0, 52, 30, 0.0), ('B', 12, ord('S')), ('iif', 16, 10, 15, 36.0), ('B', 28, ord('N')),
                  ('4i', 32, 1, 2, 3, 4), ('4i', 48, 5, 6, 7, 8), ('4i', 64, 9, 10, 11, 12), ('d', 80, 0.9996))
    return [
        (153, survey_unit(), -1, 0),
        (1, rec(56, ('s', 0, 'L' * 20, 20), ('i', 20, 321), ('s', 24, 'remark', 31)), -1, 0),
        (25, bytes(obj25), -1, 0),
        (26, bytes(streamer), -1, 0),
        (14, rec(72, ('ii', 0, 1, 2), ('I', 8, 0x0000A50B), ('7d', 16, 1, 2, 3, 4, 5, 6, 7)), -1, 0),
        (160, rec(16, ('i', 0, 5), ('d', 8, 1.25)), -1, 0),
        (203, rec(1184, ('ii', 0, 61, 62), ('i', 8, 7), ('i', 584 + 8, 8), ('i', 1160, 63)), -1, 0),
        (125, rec(4, ('i', 0, 9)), -1, 0),
        (29, rec(80, ('i', 0, 3), ('f', 4, 12.5), ('s', 8, 'ref point', 70)), -1, 0),
        (182, rec(88, ('iif', 0, 4, 10, 0.0), ('f', 12, 7.5), ('s', 16, 'second point', 70)), -1, 0),
        (162, rec(32, ('i', 0, 1), ('i', 28, 3)), -1, 0),
        (163, rec(24, ('iiii', 0, 1, 9, 2, 3), ('d', 16, 4.5)), -1, 0),
        (35, rec(112, ('i', 0, 8), ('i', 76, 5), ('s', 80, 'svp name', 31)), -1, 0),
        (35, rec(112, ('i', 0, 9), ('i', 76, -2)), -1, 0),
        (36, rec(20, ('i', 0, 1), ('4f', 4, 1.0, 2.0, 3.0, 4.0)), -1, 0),
        (63, rec(96, ('i', 0, 12), ('s', 4, 'fixed node name!!', 20), ('i', 24, 3), ('8i', 28, *range(8)),
                 ('dd', 64, 100.0, 200.0), ('f', 80, 5.5)), -1, 0),
        (142, rec(12, ('i', 0, 12), ('f', 4, 1.5)), -1, 0),
        (180, rec(128, ('i', 0, 13), ('s', 4, 'node180', 20), ('i', 24, 4), ('i', 28, 2), ('8i', 32, *range(8)),
                  ('ddd', 64, 1.0, 2.0, 3.0), ('i', 88, 17), ('dd', 96, 4.0, 5.0), ('d', 112, 0.5)), -1, 0),
        (64, rec(44, ('ii', 0, 6, 23), ('s', 8, 'vnode', 20), ('i', 28, 5), ('3f', 32, 0.0, 0.0, 0.0)), -1, 0),
        (64, rec(44, ('ii', 0, 7, 30), ('s', 8, 'vnode2', 20), ('i', 28, 6), ('3f', 32, 1.0, 2.0, 3.0)), -1, 0),
        (76, rec(104, ('ii', 0, 1, 2), ('s', 8, 'dgps', 12), ('i', 20, 3), ('8i', 24, *range(8)), ('ii', 56, 4, 5),
                 ('s', 64, 'station', 18), ('s', 82, 'corr', 11), ('s', 93, 'format', 11)), -1, 0),
        (37, rec(40, ('4i', 0, 5, 6, 7, 8), ('5i', 16, 9, 10, 11, 12, 13), ('i', 36, 1)), -1, 0),
        (38, rec(56, ('ii', 0, 6, 99), ('3f', 12, 1.0, 2.0, 3.0), ('i', 24, 14), ('4f', 28, 1.0, 2.0, 3.0, 4.0),
                 ('i', 44, 1), ('d', 48, 0.125)), -1, 0),
        (128, rec(36, ('3i', 0, 21, 22, 23), ('s', 12, 'usbl one', 11), ('s', 23, 'usbl two', 13)), -1, 0),
        (73, rec(72, ('4i', 0, 6, 1, 2, 3), ('3f', 16, 0.1, 0.2, 0.3), ('s', 28, 'gnss73', 36)), -1, 0),
        (181, rec(88, ('4i', 0, 1, 2, 3, 4), ('3i', 16, 2, 7, 0), ('3f', 32, 1.0, 2.0, 3.0), ('s', 44, 'g181', 36)),
         -1, 0),
        (34, rec(72, ('ii', 0, 5, 7), ('3f', 8, 1.0, 2.0, 3.0), ('ff', 20, 0.5, 0.75), ('iii', 28, 8, 9, 10),
                 ('s', 40, 'sounder', 32)), -1, 0),
        (190, rec(184, ('3i', 0, 1, 2, 3), ('ff', 12, 1.5, 2.5), ('ii', 20, 4, 5), ('s', 28, 'sb190', 32),
                  ('s', 60, 'txt', 12), ('8i', 72, *range(8)), ('20i', 104, *range(20))), -1, 0),
        (41, rec(84, ('ii', 0, 3, 4), ('s', 8, 'long motion name', 76)), -1, 0),
        (154, rec(12, ('iii', 0, 3, 4, 55)), -1, 0),
        (40, rec(96, ('4i', 0, 3, 4, 5, 6), ('ii', 20, 7, 8), ('dd', 32, 1.5, 2.5), ('ii', 48, 9, 10),
                 ('3f', 56, 0.1, 0.2, 0.3), ('s', 68, 'prh', 28)), -1, 0),
        (144, rec(96, ('i', 0, 12), ('H', 4, 0x1234), ('3i', 8, 1, 2, 3), ('4i', 20, 4, 5, 6, 7), ('ff', 36, 1.0, 2.0),
                  ('4i', 44, 8, 9, 10, 11), ('f', 60, 3.0), ('4i', 80, 12, 13, 14, 15)), -1, 0),
        (170, rec(104, ('3i', 0, 14, 2, 3), ('4i', 16, 4, 5, 6, 7), ('d', 32, 8.5), ('4i', 40, 9, 10, 11, 12),
                  ('d', 56, 13.5), ('i', 64, 14)), -1, 0),
        (157, rec(4, ('i', 0, 31)), -1, 0),
        (238, rec(88, ('ii', 0, 0, 32)), -1, 0),
        (157, rec(4, ('i', 0, 32)), -1, 0),
        (177, rec(4, ('i', 0, 33)), -1, 0),
        (257, rec(96, ('iiii', 0, 0, 34, 35, 36)), -1, 0),
        (249, rec(80, ('i', 0, 0), ('i', 4, 40), ('i', 16, 0)), -1, 0),
        (201, rec(56, ('ii', 0, 91, 51), ('s', 8, 'dredge one', 16)), -1, 0),
        (201, rec(56, ('ii', 0, 92, 52), ('s', 8, 'dredge two', 16)), -1, 0),
        (197, rec(104, ('ii', 0, 91, 0)), -1, 0),
        (197, rec(104, ('ii', 0, 92, 0)), -1, 0),
        (207, rec(552, ('iiii', 0, 5, 0, 51, 52)), -1, 0),
        (208, rec(112, ('ii', 0, 1, 5), ('s', 28, 'old name', 31)), -1, 0),
        (210, rec(64, ('ii', 0, 2, 5)), -1, 0),
        (201, rec(56, ('ii', 0, 93, 60), ('s', 8, 'laybacknode', 16)), -1, 0),
        (65, rec(104, ('ii', 0, 60, 70), ('i', 32, 60), ('i', 44, 71)), -1, 0),
        (68, rec(64, ('ii', 0, 60, 70), ('i', 24, -1), ('B', 62, 255)), -1, 0),
        (65, rec(104, ('ii', 0, 51, 72)), -1, 0),
        (68, rec(64, ('ii', 0, 0, 72), ('B', 62, 0)), -1, 0),
        (13, rec(72, ('i', 0, 1), ('s', 4, 'WGS84', 18), ('s', 23, 'WGS 84', 19),
                 ('ddd', 48, 6378137.0, 0.3048, 298.257223563)), -1, 0),
        (13, rec(72, ('i', 0, 2), ('s', 4, 'ED50', 18), ('s', 23, 'International 1924', 19),
                 ('ddd', 48, 6378388.0, 1.0, 297.0)), -1, 0),
        (16, rec(80, ('i', 0, 12)), -1, 0),
        (19, lambert, -1, 0),
        (204, rec(688, ('i', 0, 50), ('i', 32 + 280, 900)), -1, 0),   # level lines in the block at 32
        (129, rec(8, ('ii', 0, 1, 33)), -1, 0),
        (129, rec(8, ('ii', 0, 2, 5)), -1, 0),
    ]


def linked_records():
    """Old records with links, in a file with observation events (links are kept)."""
    return [
        (76, rec(104, ('ii', 0, 1, 2)), 11, 0),
        (34, rec(72, ('ii', 0, 5, 7)), 12, 0),
        (219, rec(352, ('i', 0, 0), ('i', 4, 99)), -1, 0),
        (125, rec(4, ('i', 0, 9)), 7, 0),
        (65, rec(104, ('ii', 0, 60, 70), ('i', 32, 60)), 3, 0),
        (157, rec(4, ('i', 0, 31)), 13, 0),
    ]


def mapping(blocks):
    """A shared buffer's data mapping: 24-byte header, 56-byte descriptors, data.
    blocks: (id, data, record_count, record_size)"""
    head = struct.pack('<ii', len(blocks), 1) + struct.pack('<iid', 0, 0, -1.0)
    descriptors = b''
    area = b''
    for block_id, data, count, record_size in blocks:
        descriptors += struct.pack('<iiii', block_id, len(data), 0, 0) + struct.pack('<iid', 0, 0, -1.0) + \
            struct.pack('<iiiiiI', count, 0, record_size, 0, len(area), 0)
        area += data
    return head + descriptors + area


def channel(entries):
    """The channel form of header records: (rec_id, data, link)."""
    out = b''
    for rec_id, data, link in entries:
        out += struct.pack('<iiIiiiB3x', 0, rec_id, len(data), link, -1, -1, 0) + data
    return out


def corpora(folder):
    files = fixtures()
    block_file = ['lists.set', 'obs_old.set', 'nodes_old.set', 'sys_2_43.set', 'esdtm_568.set',
                  'esdtm_768.set', 'esdtm_968.set', 'heights_old.set', 'containers.bin', 'count_short.bin',
                  'history_old.set', 'anchors_old.set']
    header = ['hdr33_events.set', 'hdr33_noevents.set', 'hdr33_badsize.set', 'hdr33_huge.set', 'hdr1.set',
              'upgrade_all.set', 'upgrade_linked.set', 'upgrade_events_73.set']
    chan = {
        'two_lists': mapping([
            (7, channel([(153, survey_unit(), -1), (263, b'abc', 5)]), 2, 1),
            (3, node38(1, 1, 'n', 4, 1, 0.0, 0.0, 0.0) + node38(2, 2, 'm', 4, 1, 1.0, 0.0, 0.0), 2, 128),
        ]),
        'oversized_entry': mapping([(7, channel([(263, b'x' * 8, -1)])[:-4], 3, 1)]),
        'empty': mapping([]),
    }
    for target, names in (('setup_block_file', block_file), ('setup_header_block', header)):
        out = os.path.join(folder, target, 'corpus')
        os.makedirs(out, exist_ok=True)
        for name in names:
            with open(os.path.join(out, name), 'wb') as f:
                f.write(files[name])
    out = os.path.join(folder, 'setup_channel', 'corpus')
    os.makedirs(out, exist_ok=True)
    for name, data in chan.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


def fixtures():
    files = {}

    # Block container: two blocks of id 12, a retired block between them, an empty block 46.
    files['containers.bin'] = container([block(12, b'abc'), block(0, b'xy'), block(12, b'z'), block(46, b'')])
    files['count_10000.bin'] = container([block(9, b'')], count=10000)
    files['count_10001.bin'] = container([block(9, b'')], count=10001)
    files['count_short.bin'] = container([block(7, b'q'), block(15, b'rs'), block(33, b'tuv')], count=9)

    files['lists.set'] = container([
        block(40, obs40(11, 1, 7, 'first', 101, 102, 54, transient=1, code3='MBE') +
              obs40(12, -1, 7, 'second', 101, 0, 11)),
        block(38, node38(101, 1, 'ref', 4, 1, 0.0, 0.0, 0.0) + node38(102, 12, 'gps', 4, 1, 1.0, 2.0, 3.0, attr1=4)),
        block(43, sys43(5, 0, 1010, 0, 'Gyro') + sys43(6, 0, 1010, 2, 'Kept') + sys43(7, 3, 200188, 2, 'Remap')),
        block(5, obj5(1, 10, 'Vessel') + obj4(250, 'fish') + obj3(301, 'guns') + obj2(202, 4, 1000)),
        block(31, struct.pack('<IB3xii', 16, 1, 5, 3) + struct.pack('<IB3xii', 16, 1, 6, 4)),
    ])
    files['obs_old.set'] = container([
        block(37, obs37(21, 'N' * 60, 54)),
        block(4, obs4(31, 59) + obs4(32, 46) + obs4(33, 1)),
    ])
    files['nodes_old.set'] = container([block(6, node6(201, 3, 'S' * 60, 4, 2, 1.0, 2.0, 3.0))])
    files['sys_27.set'] = container([block(27, bytes(512))])
    files['sys_2_43.set'] = container([block(2, bytes(148)), block(43, sys43(9, 5, 310001, 2, 'Only'))])
    files['no_sys.set'] = container([block(40, b'')])
    files['esdtm_568.set'] = container([block(23, es568(7) + es568(8))])
    files['esdtm_768.set'] = container([block(23, es768(9))])
    files['esdtm_968.set'] = container([block(23, es968(10))])
    files['heights_old.set'] = container([block(30, height30(5, 9)), block(24, height24(6, 3))])
    files['history_old.set'] = container([block(8, history8(3, 99, 'note') + history8(25, 1, 'outside'))])
    files['anchors_old.set'] = container([block(29, anchor29(12))])
    files['obj_layout0.bin'] = obj0(41)
    files['obj_layout1.bin'] = obj1(42)

    noevents = [
        (153, survey_unit(), 4, 1),
        (139, rec(4, ('f', 0, 17.0)), 5, 0),
        (263, b'0123456789', 6, 2),      # no table size: taken with its stored size
    ]
    files['hdr33_noevents.set'] = container([block(33, hdr33(noevents))])
    files['hdr33_events.set'] = container([block(7, b''), block(33, hdr33(noevents))])
    files['hdr33_badsize.set'] = container([block(33, hdr33([(153, bytes(40), -1, 0)]))])
    huge = struct.pack('<IBi', 0x7FFFFFF0, 0, 263) + b'short'
    files['hdr33_huge.set'] = container([block(33, huge)])
    files['hdr1.set'] = container([block(7, b''), block(1, hdr1([
        (151, struct.pack('<II', 6, 20), 8, 9),
        (139, struct.pack('<f', 12.5), 10, 11),
    ]))])
    files['hdr_none.set'] = container([block(40, b'')])
    files['upgrade_all.set'] = container([block(33, hdr33(upgrade_records()))])
    files['upgrade_linked.set'] = container([block(7, b''), block(33, hdr33(linked_records()))])
    files['upgrade_events_73.set'] = container([block(7, b''), block(33, hdr33([
        (73, rec(72, ('4i', 0, 6, 1, 2, 3)), 4, 0),
    ]))])

    return files


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--corpora':
        corpora(sys.argv[2])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
