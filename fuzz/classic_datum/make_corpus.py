#!/usr/bin/env python3
"""Writes seeds of the classic_datum fuzz target into corpus/ beside this script: set-up blocks
(mode byte 2, two side selectors, then the 3080-byte block laid out from its table) whose pair
slots hold a chain of datum-shift records in other slots than their datums', and a tangent plane
whose scale factor defines no projection. The seeds written before this script are kept as they
are."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DEGREE = math.pi / 180.0


def block(kind, parameters, datums, slots):
    b = bytearray(3080)
    struct.pack_into('<ii7d', b, 0, kind, 0, *parameters)
    for number, name, ellipsoid, a, rf in datums:
        # number, name[19], ellipsoid[20], reserved, shift id, shift type, a, unit, 1/f
        struct.pack_into('<i19s20sxhhddd', b, 160 + 72 * number, number, name, ellipsoid, 0, 0, a, 1.0, rf)
    for slot, (source, target, t) in slots.items():
        struct.pack_into('<8i7d', b, 880 + 88 * slot, source, target, 0, 0, 0, 0, 0, 0, *t, 0, 0, 0, 0)
    struct.pack_into('<iiIfd', b, 3056, 1, 0, 0, 18.0, 1.0)
    return b


ED50 = (1, b'ED50', b'International 1924', 6378388.0, 297.0)
WGS84 = (2, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563)
ED87 = (3, b'ED87', b'International 1924', 6378388.0, 297.0)
UTM31 = (0.0, 3 * DEGREE, 500000.0, 0.0, 0.9996, 0.0, 0.0)

SEEDS = {
    # ED50 - ED87 - WGS 84: the record of datum 2 in slot 2, the one of datum 3 in slot 0.
    'chain_in_other_slots': bytes([2, 0, 1]) + block(1, UTM31, [ED50, WGS84, ED87],
                                                     {2: (3, 2, (-86.0, -98.0, -119.0)), 0: (1, 3, (-3.5, 0, 0))}),
    # A second record of the pair in another slot.
    'pair_twice': bytes([2, 1, 0]) + block(1, UTM31, [ED50, WGS84],
                                           {0: (2, 1, (89.5, 93.8, 123.1)), 3: (1, 2, (-89.5, -93.8, -123.1))}),
    'tangent_plane_zero_scale': bytes([2, 0, 0]) + block(12, (52.3 * DEGREE, 4.1 * DEGREE, 0, 0, 0.0, 10.0, 0),
                                                         [(1, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563)], {}),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
