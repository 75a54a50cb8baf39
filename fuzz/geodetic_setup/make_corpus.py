#!/usr/bin/env python3
"""Writes seeds of the geodetic_setup fuzz target into corpus/ beside this script: set-ups whose
datum-shift records join their datums in a chain and in any order, datums numbered with gaps,
records that fit no place (left aside, or refusing the set-up where they contradict it), a
tangent plane whose scale factor defines no projection, scale factors of 0 left unused by kinds
whose method takes none, the New Zealand Map Grid and a Mercator with a latitude of origin and a
scale factor. Each seed is a sequence of records, each
an int32 RecId, a uint16 length and the record laid out from the set-up record tables."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(rec_id, data):
    return struct.pack('<iH', rec_id, len(data)) + data


def angle(degrees, positive, negative):
    letter = positive if degrees >= 0 else negative
    d = abs(degrees)
    whole = int(d)
    minutes = int((d - whole) * 60)
    seconds = ((d - whole) * 60 - minutes) * 60
    return struct.pack('<iifc3x', whole, minutes, seconds, letter)


# The records' bytes; `frame` (record() here) puts each into the seed's framing.
def datum(number, name, ellipsoid, a, rf, frame=record):
    # number, name[19], ellipsoid[20], reserved, shift id, shift type, a, unit, 1/f
    return frame(13, struct.pack('<i19s20sxhhddd', number, name, ellipsoid, 0, 0, a, 1.0, rf))


def shift(source, target, t, frame=record):
    # from, to, convention, rotation unit, id, type, rotation form, reserved, t[3], r[3], ppm
    return frame(206, struct.pack('<8i7d', source, target, 0, 0, 0, 0, 0, 0, t[0], t[1], t[2], 0, 0, 0, 0))


def survey_unit(frame=record):
    return frame(153, struct.pack('<36s4xd', b'meter', 1.0))


def projection(kind, name, frame=record):
    return frame(16, struct.pack('<i4xd60shh', kind, 1.0, name, 0, 0))


def utm31(frame=record):
    return frame(17, struct.pack('<i', 31) + angle(0, b'N', b'S') + angle(3, b'E', b'W') +
                 struct.pack('<4xddd', 0.0, 500000.0, 0.9996))


def tangent_plane(scale):
    return record(21, angle(52.3, b'N', b'S') + angle(4.1, b'E', b'W') +
                  struct.pack('<ddddd', 10.0, 0.0, 0.0, 0.0, scale))


def mercator_record(lat, lon, fe, fn, k):
    # Record 18 (kinds 7, 11, 17): latitude, longitude, false northing, false easting, scale factor.
    return record(18, angle(lat, b'N', b'S') + angle(lon, b'E', b'W') + struct.pack('<ddd', fn, fe, k))


def stereographic_record(lat, lon, fe, fn, k, third):
    # Record 22 (kinds 10, 14, 18): as record 18, then the third angle.
    return record(22, angle(lat, b'N', b'S') + angle(lon, b'E', b'W') + struct.pack('<ddd', fn, fe, k) +
                  angle(third, b'N', b'S'))


ED50 = datum(1, b'ED50', b'International 1924', 6378388.0, 297.0)
WGS84 = datum(2, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563)
ED87 = datum(3, b'ED87', b'International 1924', 6378388.0, 297.0)
WGS84_SURVEY = datum(1, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563)

SEEDS = {
    # ED50 - ED87 - WGS 84 with WGS 84 numbered 2, the outer record listed first.
    'shift_chain_any_order': survey_unit() + ED50 + WGS84 + ED87 + shift(2, 3, (86.0, 98.0, 119.0)) +
    shift(1, 3, (-3.5, 0.0, 0.0)) + projection(1, b'UTM 31') + utm31(),
    # A record naming an absent datum, one joining a datum to itself and a second one of a pair.
    'unmatched_shift_records': survey_unit() + ED50 + WGS84 + shift(2, 1, (89.5, 93.8, 123.1)) +
    shift(7, 1, (1.0, 2.0, 3.0)) + shift(2, 2, (0.0, 0.0, 0.0)) + shift(1, 2, (-89.5, -93.8, -123.1)) +
    projection(1, b'UTM 31') + utm31(),
    # Amersfoort with WGS 84 numbered 3 (a gap at 2), its record from datum 1.
    'datum_numbers_with_gaps': survey_unit() + datum(3, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563) +
    datum(1, b'Amersfoort', b'Bessel 1841', 6377397.155, 299.1528128) + shift(1, 3, (-565.2, -50.0, -465.7)) +
    projection(1, b'UTM 31') + utm31(),
    # Records the conversions do not use: the pair again, the other way round and negated; one
    # naming a datum 3 the set-up lacks; one between datums 3 and 4.
    'shift_records_left_aside': survey_unit() + ED50 + WGS84 + shift(1, 2, (-87.0, -98.0, -121.0)) +
    shift(2, 1, (87.0, 98.0, 121.0)) + shift(3, 1, (1.0, 2.0, 3.0)) + shift(4, 3, (1.0, 2.0, 3.0)) +
    projection(1, b'UTM 31') + utm31(),
    'tangent_plane_zero_scale': survey_unit() + WGS84_SURVEY + projection(12, b'Tangent Plane') + tangent_plane(0.0),
    'tangent_plane_huge_scale': survey_unit() + WGS84_SURVEY + projection(12, b'Tangent Plane') + tangent_plane(1e300),
    # Scale factors of 0 where the kind's method takes none (the field unused, as writers leave it).
    'laea_unused_scale': survey_unit() + WGS84_SURVEY + projection(18, b'LAEA') +
    stereographic_record(52.0, 10.0, 4321000.0, 3210000.0, 0.0, 0.0),
    'polar_parallel_unused_scale': survey_unit() + WGS84_SURVEY + projection(10, b'Polar Stereographic') +
    stereographic_record(0.0, 0.0, 2000000.0, 2000000.0, 0.0, -71.0),
    # The New Zealand Map Grid, whose points east of 180 degrees fold their longitude difference.
    'nzmg': survey_unit() + datum(1, b'NZGD49', b'International 1924', 6378388.0, 297.0) +
    projection(11, b'NZMG') + mercator_record(-41.0, 173.0, 2510000.0, 6023150.0, 1.0),
    # A Mercator with a latitude of origin and a scale factor: the false northing at that latitude.
    'mercator_origin_and_scale': survey_unit() + WGS84_SURVEY + projection(7, b'Mercator') +
    mercator_record(10.0, 110.0, 3900000.0, 900000.0, 0.997),
}

if __name__ == '__main__':
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
            f.write(data)
