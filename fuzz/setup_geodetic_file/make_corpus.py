#!/usr/bin/env python3
"""Writes header-list seeds of the setup_geodetic_file fuzz target into corpus/ beside this script:
geodetic records numbered with gaps, shift records the conversions do not use and a shift record
whose values define no shift, as the reader and the formatter meet them. A header list is a sequence of entries, each a uint32 length, a uint8
version, an int32 RecId, the record laid out from the set-up record tables (the geodetic_setup
target's writers) and a 4-byte link."""
import importlib.util
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    'geodetic_setup_corpus', os.path.join(HERE, '..', 'geodetic_setup', 'make_corpus.py'))
records = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(records)


def entry(rec_id, data):
    return struct.pack('<IBi', len(data), 0, rec_id) + data + b'\xff\xff\xff\xff'


def datum(number, name, ellipsoid, a, rf):
    return records.datum(number, name, ellipsoid, a, rf, frame=entry)


def shift(source, target, t):
    return records.shift(source, target, t, frame=entry)


def utm31():
    return (records.projection(1, b'Universal Transverse Mercator (North Hemisphere)', frame=entry) +
            records.utm31(frame=entry))


ED50 = datum(1, b'ED50', b'International 1924', 6378388.0, 297.0)
WGS84 = datum(2, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563)

SEEDS = {
    # WGS 84 numbered 3 and listed first, its record from datum 1.
    'header_list_datum_gap.bin': records.survey_unit(frame=entry) +
    datum(3, b'WGS 84', b'WGS 84', 6378137.0, 298.257223563) + ED50 + shift(1, 3, (-87.0, -98.0, -121.0)) + utm31(),
    # The pair again the other way round and negated, a record naming a datum 3 the set-up lacks,
    # one between datums 3 and 4, and one that contradicts the pair.
    'header_list_shift_left_aside.bin': records.survey_unit(frame=entry) + ED50 + WGS84 +
    shift(1, 2, (-87.0, -98.0, -121.0)) + shift(2, 1, (87.0, 98.0, 121.0)) + shift(3, 1, (1.0, 2.0, 3.0)) +
    shift(4, 3, (1.0, 2.0, 3.0)) + shift(2, 1, (84.0, 97.0, 117.0)) + utm31(),
    # A shift record whose translations define no shift: not a number, infinite and 1e300.
    'header_list_shift_values_undefined.bin': records.survey_unit(frame=entry) + ED50 + WGS84 +
    shift(2, 1, (float('nan'), float('-inf'), 1e300)) + utm31(),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
