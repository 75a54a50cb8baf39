#!/usr/bin/env python3
"""Writes header-list seeds of the setup_geodetic_file fuzz target into corpus/ beside this script:
geodetic records numbered with gaps and shift records the conversions do not use, as the reader
and the formatter meet them. A header list is a sequence of entries, each a uint32 length, a uint8
version, an int32 RecId, the record laid out from the set-up record tables and a 4-byte link."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def entry(rec_id, data):
    return struct.pack('<IBi', len(data), 0, rec_id) + data + b'\xff\xff\xff\xff'


def angle(degrees, positive, negative):
    letter = positive if degrees >= 0 else negative
    d = abs(degrees)
    whole = int(d)
    minutes = int((d - whole) * 60)
    seconds = ((d - whole) * 60 - minutes) * 60
    return struct.pack('<iifc3x', whole, minutes, seconds, letter)


def datum(number, name, ellipsoid, a, rf):
    # number, name[19], ellipsoid[20], reserved, shift id, shift type, a, unit, 1/f
    return entry(13, struct.pack('<i19s20sxhhddd', number, name, ellipsoid, 0, 0, a, 1.0, rf))


def shift(source, target, t):
    # from, to, convention, rotation unit, id, type, rotation form, reserved, t[3], r[3], ppm
    return entry(206, struct.pack('<8i7d', source, target, 0, 0, 0, 0, 0, 0, t[0], t[1], t[2], 0, 0, 0, 0))


def survey_unit():
    return entry(153, struct.pack('<36s4xd', b'meter', 1.0))


def utm31():
    return (entry(16, struct.pack('<i4xd60shh', 1, 1.0, b'Universal Transverse Mercator (North Hemisphere)', 0, 0)) +
            entry(17, struct.pack('<i', 31) + angle(0, b'N', b'S') + angle(3, b'E', b'W') +
                  struct.pack('<4xddd', 0.0, 500000.0, 0.9996)))


ED50 = datum(1, b'ED50', b'International 1924', 6378388.0, 297.0)
WGS84 = datum(2, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563)

SEEDS = {
    # WGS 84 numbered 3 and listed first, its record from datum 1.
    'header_list_datum_gap.bin': survey_unit() + datum(3, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563) +
    ED50 + shift(1, 3, (-87.0, -98.0, -121.0)) + utm31(),
    # The pair again the other way round and negated, a record naming a datum 3 the set-up lacks,
    # one between datums 3 and 4, and one that contradicts the pair.
    'header_list_shift_left_aside.bin': survey_unit() + ED50 + WGS84 + shift(1, 2, (-87.0, -98.0, -121.0)) +
    shift(2, 1, (87.0, 98.0, 121.0)) + shift(3, 1, (1.0, 2.0, 3.0)) + shift(4, 3, (1.0, 2.0, 3.0)) +
    shift(2, 1, (84.0, 97.0, 117.0)) + utm31(),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
