#!/usr/bin/python3
"""The host simulator's command line, its output folder and its checks of what the driver wrote.

Bad option values, options a run would ignore, and output folders that cannot be used (another
user's, one others may write by its mode or its ACL, one reached through another user's link, one
whose folders of the run hold another user's folder or link) are refused with the reason before
anything is made or started; every option of --help is taken. What the run makes below a default
ACL is closed to other users, as the system judges when one of them tries to write.
The "Reduced" Spd2 files (DTM format 7) and the CAD project files (format 2) hold one sounding per
accepted beam: the simulator's counts are compared with the points of the text point files
(format 1) of the same survey, read by the independent reader of the point files; the text
files' line header names a long survey line as the line record holds it (its first 87 bytes).
Files cut, or swapped for a FIFO, after the driver ended fail the run, and a FIFO, a device or a
socket given to --check-spd2 is refused at once. Every output kind damaged after the driver ended
(a value changed, among them a byte of an SPD footprint's or a FAU record's field beside the
position, of an Spd2 ping's launch angles, uncertainties or raw footprints, of a node sample or a
fix, a file cut at a record or line end, two cycles' files swapped, a tag of the surface
configuration; one byte of an event database record or of its directory, the record and its field
named) fails the run with a line naming the file and what differs; Spd2 files
whose record structure is broken, or whose reader throws, are refused by --check-spd2 with the
reason. A seeded single bit flipped in any field a verdict names, in each kind of file the main
job writes (the fields found by flip_fields.py's own walk of each layout), fails the run with the
file's report saying so; so do a format 9 hemisphere letter, a two-head SPD file's second node
data, a changed surface configuration file list, a file in Results or Surfaces that the run did
not make, and a flip inside the stored coordinate system's WKT. So do, in what the project's
readers derive again, pass over or read elsewhere: the stored active bit of an Spd2 ping's, beam's
or node sample's status word (which --check-spd2 refuses too), any field of the Spd2 system record,
any header line of the text point files, a file added to Results under a name the driver gives a
file it keeps, and the surface configuration's file list inside another element; the flip table's
rows aimed at them reach each such field with every seed.
Surveys drawn by seed from the option space, which the driver records soundly, must each end with
CHECK OK: a short sweep by default; VEXLO_LONG_TESTS=1 (as the long test of the sweep sets it)
draws many more, some of hundreds of lines; VEXLO_SOUND_SURVEY_SEED and _COUNT pick them.

Usage: host_simulator_test.py SIMULATOR DRIVER [TEST ...] (e.g. HostSimulator.test_..., to run some)
"""

import collections
import errno
import grp
import json
import os
import pwd
import random
import re
import shlex
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'testing'))
from other_user import programs_for_other_user  # noqa: E402
from test_parts import part_of  # noqa: E402
import flip_fields  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
POINT_READER = os.path.join(HERE, '..', '..', '..', 'recording', 'dtm', 'tests', 'data', 'point_files.py')
SIMULATOR = None
DRIVER = None

# A value each option of --help takes.
GOOD_VALUES = {
    'epochs': '5', 'rate': '2.5', 'output': 'out', 'seed': '4294967295', 'driver': 'brevolt',
    'kill-driver-after': '1', 'ipc-dir': 'ipc', 'cycles': '0', 'cycle-epochs': '1', 'ping-rate': '0.5',
    'ping-beams': '1024', 'ping-heads': '1', 'check-spd2': 'x.spd2', 'events': '0', 'survey-line': 'A',
    'dtm-format': '7',
}


RESULTS = os.path.join('Project', 'Results')


def result_blocks(data):
    """The blocks of a result file: (id, payload offset, length), in file order."""
    blocks, at = [], 4
    for _ in range(struct.unpack_from('<I', data, 0)[0]):
        block_id, length = struct.unpack_from('<iI', data, at)
        blocks.append((block_id, at + 8, length))
        at += 8 + length
    return blocks


def spd2_records(data):
    """The records of an Spd2 file of container version 3: (position, stream id, length, next,
    previous), from the stream index at byte 256 on."""
    records, at = [], 256
    while at + 14 <= len(data):
        stream, length, following, previous = struct.unpack_from('<HIII', data, at)
        records.append((at, stream, length, following, previous))
        at += 14 + length
    return records


def spd2_stream_of(data, key1):
    """The stream id of the index entry whose first key word is key1."""
    count = struct.unpack_from('<i', data, 256 + 14 + 4)[0]
    for k in range(count):
        entry = struct.unpack_from('<8I', data, 256 + 14 + 8 + 56 * k)
        if entry[1] == key1:
            return entry[0]
    raise AssertionError('no stream %d in the index' % key1)


def edit(path, change):
    """Rewrites the file at path with change(bytearray) applied."""
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    change(data)
    with open(path, 'wb') as f:
        f.write(data)


def swap(ext):
    def apply():
        a, b = (os.path.join(RESULTS, 'Cycle %04d%s' % (k, ext)) for k in (1, 2))
        os.rename(a, a + '.x')
        os.rename(b, a)
        os.rename(a + '.x', b)
    return apply


def res_record(data, block_index, record_size, record):
    return result_blocks(data)[block_index][1] + record * record_size


def res_value(data):
    # The residual (a double after the observation record's 24-byte header) of the third
    # observation record.
    at = res_record(data, 12, 60, 2) + 24
    struct.pack_into('<d', data, at, struct.unpack_from('<d', data, at)[0] + 1.0)


def res_definition(data):
    # A byte of the systems' definition block (the third block of the file).
    at, length = result_blocks(data)[2][1:]
    data[at + length // 2] ^= 0x04


def res_index_name(data):
    # A letter of the adjustment's name (bytes 4 to 53 of its 68-byte index entry, the second
    # index block of the file).
    data[result_blocks(data)[5][1] + 4 + 16] ^= 0x01  # 'Vessel Navigation' becomes 'Vessel Navigatioo'


def res_fix(data):
    # A node record's fix number (bytes 20 to 23), 29 becoming 4456477 as one flipped byte does.
    at = res_record(data, 13, 176, 3) + 20
    struct.pack_into('<i', data, at, struct.unpack_from('<i', data, at)[0] + 0x440000)


def spd2_beam(beams):
    def change(data):
        # The tenth ping of the validated pings' stream: after its beam count come the beam
        # ids, then a 9-byte row of position offsets per beam; the fifth beam's is changed.
        pings = spd2_stream_of(data, 2010)
        at, _, length, _, _ = [r for r in spd2_records(data) if r[1] == pings][9]
        payload = bytes(data[at + 14:at + 14 + length])
        for k in range(len(payload) - 4 - 2 * beams):
            if struct.unpack_from('<i', payload, k)[0] == beams:
                ids = struct.unpack_from('<%dh' % beams, payload, k + 4)
                if all(ids[n + 1] == ids[n] + 1 for n in range(beams - 1)):
                    row = at + 14 + k + 4 + 2 * beams + 4 * 9
                    data[row + 2] ^= 0x40
                    return
        raise AssertionError('no beam block of %d beams in the ping record' % beams)
    return change


def spd2_flip(key1, record=9):
    def change(data):
        # One bit of the byte in the middle of a record (the tenth) of the stream whose first key
        # word is key1 (2013 launch angles, 2012 uncertainties, 2011 raw footprints, 2005
        # reference-node samples, 2000 fixes): a value the file stores, changed as a flipped
        # bit on the disk would change it.
        at, _, length, _, _ = [r for r in spd2_records(data) if r[1] == spd2_stream_of(data, key1)][record]
        data[at + 14 + length // 2] ^= 0x40
    return change


def spd2_structure(kind):
    def change(data):
        records = spd2_records(data)
        pings = [r for r in records if r[1] == spd2_stream_of(data, 2010)]
        if kind == 'length':  # a fix record's payload said 256 bytes longer: it overlaps the next
            at, _, length, _, _ = [r for r in records if r[1] == spd2_stream_of(data, 2000)][3]
            struct.pack_into('<I', data, at + 2, length + 256)
        elif kind == 'previous':  # a ping record's link back off by 7 bytes
            at, _, _, _, previous = pings[5]
            struct.pack_into('<I', data, at + 10, previous + 7)
        elif kind == 'next':  # the pings' chain cut in the middle
            struct.pack_into('<I', data, pings[len(pings) // 2][0] + 6, 0)
        elif kind == 'header':  # a byte of the 220 the format leaves zero in the file header
            data[97] ^= 0x20
        elif kind == 'unused-entry':  # a byte of an unused stream index entry
            data[256 + 14 + 8 + 56 * 200 + 17] ^= 0x01
        elif kind == 'ping-index':  # the ping index's file offset of its third ping, one byte on
            at, _, length, _, _ = [r for r in records if r[1] == spd2_stream_of(data, 1036)][0]
            n = struct.unpack_from('<I', data, at + 14 + 4)[0]
            offset = at + 14 + 8 + 64 * n + 4 * 2
            struct.pack_into('<I', data, offset, struct.unpack_from('<I', data, offset)[0] + 1)
        elif kind == 'ping-region':  # the origin x (first column of doubles) of its third ping's region, 1 m off
            at, _, length, _, _ = [r for r in records if r[1] == spd2_stream_of(data, 1036)][0]
            offset = at + 14 + 8 + 8 * 2
            struct.pack_into('<d', data, offset, struct.unpack_from('<d', data, offset)[0] + 1.0)
        elif kind == 'orphan':  # a raw footprint packet (uint8 version, double time, uint32 ping id) of no ping
            at = [r for r in records if r[1] == spd2_stream_of(data, 2011)][4][0]
            struct.pack_into('<I', data, at + 14 + 9, 999999)
        elif kind == 'line':  # the survey line record says one byte less than it holds
            at, _, length, _, _ = [r for r in records if r[1] == spd2_stream_of(data, 1020)][0]
            struct.pack_into('<I', data, at + 2, length - 1)
    return change


DTM_FORMATS = (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14)
SPD2_FORMATS = (5, 7, 14)


def sound_survey(seed, long_survey=False):
    """The options of a survey drawn by `seed` from the simulator's option space, which the driver
    records soundly: the simulated results' seed, epochs and their rate, the ping rate (0: no
    pings), every DTM format, one or two heads, one to three beams or many, cycles of either kind
    (hundreds of lines for `long_survey`, each Spd2 file checked and deleted during the run),
    events, the coordinate system and a survey line."""
    rng = random.Random(seed)
    args = ['--seed', str(rng.randrange(1 << 32)), '--epochs', str(rng.randint(3, 60)),
            '--rate', rng.choice(['0', '0', '0', '100', '400'])]
    ping_rate = rng.choice(['0', '0.7', '5', '20', '50'])
    fmt = rng.choice(DTM_FORMATS)
    args += ['--ping-rate', ping_rate]
    if ping_rate != '0':
        beams = rng.choice([1, 2, 3, rng.randint(4, 64), rng.randint(65, 1024)])
        args += ['--dtm-format', str(fmt), '--ping-heads', str(rng.randint(1, 2)), '--ping-beams', str(beams)]
    cycles = rng.randint(100, 400) if long_survey else rng.choice([0, 0, 1, 2, 3])
    if cycles:
        args += ['--cycles', str(cycles), '--cycle-epochs', str(rng.randint(1, 30))]
        if rng.random() < 0.5:
            args.append('--cycle-split')
        if ping_rate != '0' and fmt in SPD2_FORMATS and (long_survey or rng.random() < 0.3):
            args.append('--delete-checked')
    if rng.random() < 0.4:
        args += ['--events', str(rng.randint(1, 10))]
    if rng.random() < 0.3:
        args.append('--wgs84')
    if rng.random() < 0.3:
        args += ['--survey-line', 'Line %d' % rng.randint(1, 999)]
    return args


def spd2_ping_index(data):
    """The payload offset of the ping index (stream 1036) and its record count."""
    at = [r for r in spd2_records(data) if r[1] == spd2_stream_of(data, 1036)][0][0] + 14
    return at, struct.unpack_from('<I', data, at + 4)[0]


def spd2_region(data, k, region=None):
    """The region (origin x, origin y, length, width, direction x, direction y) of the ping index's
    record k (0 the first; its columns of doubles follow the version and count), set to `region`
    when given."""
    at, n = spd2_ping_index(data)
    places = [at + 8 + 8 * (column * n + k) for column in range(6)]
    if region is not None:
        for place, value in zip(places, region):
            struct.pack_into('<d', data, place, value)
    return tuple(struct.unpack_from('<d', data, place)[0] for place in places)


def text_cut(path):
    with open(path, 'rb') as f:
        lines = f.read().split(b'\r\n')
    with open(path, 'wb') as f:
        f.write(b'\r\n'.join(lines[:20]) + b'\r\n')


def text_value(path):
    # The x of the tenth point line (a line of numbers only) one metre off.
    with open(path, 'rb') as f:
        lines = f.read().split(b'\r\n')
    points = [k for k, v in enumerate(lines) if v and all(re.fullmatch(rb'-?[0-9.]+', p) for p in v.split())]
    parts = lines[points[9]].split(b' ')
    parts[0] = b'%.3f' % (float(parts[0]) + 1.0)
    lines[points[9]] = b' '.join(parts)
    with open(path, 'wb') as f:
        f.write(b'\r\n'.join(lines))


def fau_value(data):
    # The easting (big-endian centimetres at byte 4) of the sixth record, a metre off.
    struct.pack_into('>i', data, 5 * 24 + 4, struct.unpack_from('>i', data, 5 * 24 + 4)[0] + 100)


# A FAU record (24 bytes, big-endian): northing, easting and depth (cm), time (s since 1970), beam
# angle (tenths of a degree), heave, roll, quality, intensity, pitch, hundredths of a second.
FAU_RECORD = struct.Struct('>iiiih6B')


def fau_field(record, field, flip):
    """Changes field `field` (an index into FAU_RECORD's values) of record `record` by XOR with
    `flip`: one byte of it flipped."""
    def damage(data):
        at = record * FAU_RECORD.size
        values = list(FAU_RECORD.unpack_from(data, at))
        width = 16 if field == 4 else 32 if field < 4 else 8
        flipped = (values[field] ^ flip) & ((1 << width) - 1)
        values[field] = flipped - (1 << width) if field <= 4 and flipped >> (width - 1) else flipped
        FAU_RECORD.pack_into(data, at, *values)
    return damage


# A beam footprint of a first-generation SPD file (30 bytes, little-endian): version 4, beam
# number, raw and validated offsets, flags, quality, beam angle, tilt angle, roll (degrees * 182),
# travel time (1e-7 s). A ping's footprints follow one another.
SPD_FOOTPRINT = struct.Struct('<Bh3h3hIBhhhi')
SPD_FIELDS = {'tilt angle': 11, 'travel time': 13}


def spd_footprint(ping, beam, field, flip):
    """Changes a field (named in SPD_FIELDS) of footprint `beam` of the `ping`th ping whose 16
    footprints are numbered 1 to 16 in order, by XOR with `flip`."""
    def damage(data):
        runs, at = [], data.find(b'\x04\x01\x00')
        while at >= 0:
            if all(SPD_FOOTPRINT.unpack_from(data, at + k * SPD_FOOTPRINT.size)[:2] == (4, k + 1) for k in range(16)):
                runs.append(at)
            at = data.find(b'\x04\x01\x00', at + 1)
        at = runs[ping - 1] + (beam - 1) * SPD_FOOTPRINT.size
        values = list(SPD_FOOTPRINT.unpack_from(data, at))
        index = SPD_FIELDS[field]
        width = 16 if field == 'tilt angle' else 32
        flipped = (values[index] ^ flip) & ((1 << width) - 1)
        values[index] = flipped - (1 << width) if flipped >> (width - 1) else flipped
        SPD_FOOTPRINT.pack_into(data, at, *values)
    return damage


def wsv_low_bit(data):
    # The lowest bit of the y (a double) of the third point: a change of a ten-billionth of a
    # metre, which a file compared exactly shows.
    data[476 + 2 * 28 + 8] ^= 0x01


def text_system(path):
    # The system column (the fourth of "x y z system beam") of the tenth point line, 4000 becoming 4001.
    with open(path, 'rb') as f:
        lines = f.read().split(b'\r\n')
    points = [k for k, v in enumerate(lines) if v and all(re.fullmatch(rb'-?[0-9.]+', p) for p in v.split())]
    parts = lines[points[9]].split(b' ')
    columns = [k for k, v in enumerate(parts) if v]
    parts[columns[3]] = b'%d' % (int(parts[columns[3]]) + 1)
    lines[points[9]] = b' '.join(parts)
    with open(path, 'wb') as f:
        f.write(b'\r\n'.join(lines))


def wsv_value(data):
    # The x (a double) of the sixth point after the 476-byte header, a metre off.
    at = 476 + 5 * 28
    struct.pack_into('<d', data, at, struct.unpack_from('<d', data, at)[0] + 1.0)


def grid_cell(data):
    # A level-0 cell's record copied into an empty cell of the same partition: soundings where
    # none were binned (the partitions found by flip_fields.py's walk of the grid's layout).
    for cells, size in flip_fields.grid_level0_partitions(data):
        records = [bytes(data[cells + k * size:cells + (k + 1) * size]) for k in range(16384)]
        empty = collections.Counter(records).most_common(1)[0][0]
        full = next(r for r in records if r != empty)
        k = records.index(empty)
        data[cells + k * size:cells + (k + 1) * size] = full
        return
    raise AssertionError('no level-0 partition in the grid')


def cut_at_end_of(path, record_end):
    """Cuts the file at path to the end of a whole record: record_end(data) gives the length."""
    with open(path, 'rb') as f:
        data = f.read()
    os.truncate(path, record_end(data))


def xml_tag(data):
    text = bytes(data).replace(b'</systems>', b'</systemz>', 1)
    assert text != bytes(data)
    data[:] = text


EVENTS = os.path.join('Project', 'Events.evdb')


def evdb_chain(data, key1, key2):
    """The offsets of the records of key (key1, key2) in the event database, in chain order: the
    directory follows the 254-byte file header and its own 72-byte record header, a uint32 count
    and then 72-byte entries (int32 key1, key2, int64 first and last record); each record's
    72-byte header holds its next record's offset at byte 16 (-1 after the last)."""
    for k in range(struct.unpack_from('<I', data, 254 + 72)[0]):
        entry_key1, entry_key2, first, _ = struct.unpack_from('<iiqq', data, 254 + 76 + 72 * k)
        if (entry_key1, entry_key2) == (key1, key2):
            chain, at = [], first
            while at != -1:
                chain.append(at)
                at = struct.unpack_from('<q', data, at + 16)[0]
            return chain
    raise AssertionError('no key (%d, %d) in the event database' % (key1, key2))


def evdb_flip(key2, record, offset, mask, expected=None):
    """Flips the bits `mask` of one byte of a record of the eventing set 7: the `record`-th of
    key (7, key2), `offset` bytes into its payload (after its 72-byte header), or into its
    header for a negative offset (counted from the payload's start); `expected`, when given,
    the bytes that must lie there first."""
    def change(data):
        at = evdb_chain(data, 7, key2)[record] + 72 + offset
        if expected is not None:
            assert bytes(data[at:at + len(expected)]) == expected, bytes(data[at:at + 16])
        data[at] ^= mask
    return change


def evdb_set(data, at, value):
    assert data[at] == 0
    data[at] = value


# A fired event's payload: int32 version, node status, node id; the doubles easting, northing,
# height, heading (byte 36), two spares, quality, latitude, longitude; then the event data:
# a version byte, int32 eventing id (byte 85), fire definition and node; its time (int32
# version and day, double seconds); a position kind byte; the doubles x, y, z and heading; an
# aux byte, int32 aux number (byte 147), the property count, and per property a version, flag
# and type byte, int32 key and the value as a length byte and its text (the comment, last).
EVDB_DAMAGES = {
    # The stored heading 4 degrees off (a bit of its mantissa's first byte), and another one
    # 2^16 times itself (a bit of its exponent), far outside the circle of headings.
    'evdb-heading': evdb_flip(1, 3, 36 + 6, 0x01),
    'evdb-heading-exponent': evdb_flip(1, 7, 36 + 7, 0x01),
    # The comment's last character (of the run's mark), another digit.
    'evdb-comment': lambda data: evdb_flip(1, 1, struct.unpack_from('<I', data, evdb_chain(data, 7, 1)[1] + 32)[0] - 1,
                                           0x01)(data),
    'evdb-aux': evdb_flip(1, 4, 147 + 2, 0x01),
    'evdb-id': evdb_flip(1, 5, 85, 0x01, b'\x07\x00\x00\x00'),
    # The record header's type, 333 becoming 1357.
    'evdb-type': evdb_flip(1, 6, -72 + 9, 0x04),
    # The class collection: schema, value, count, then the class: schema, value 1 (byte 16).
    'evdb-class': evdb_flip(2000, 0, 16, 0x02, b'\x01\x00\x00\x00'),
    # A byte of the directory's eleventh slot, unused (the directory lists three keys).
    'evdb-directory-slot': lambda data: evdb_set(data, 254 + 76 + 72 * 10, 0x01),
    # The template collection: schema, value, count, then the template's schema and its id's
    # schema, two numbers and its first text (its length byte at 28), "Buoy" becoming "Btoy".
    'evdb-template': evdb_flip(1000, 0, 30, 0x01, b'uoy'),
}


# The damages a survey's output gets after the driver ended, by name: each run by the driver
# program's wrapper in the output folder (this file run with --damage NAME).
DAMAGES = {
    'res-value': lambda: edit(os.path.join(RESULTS, 'Line 0001.res'), res_value),
    'res-fix': lambda: edit(os.path.join(RESULTS, 'Line 0002.res'), res_fix),
    'res-swap': swap('.res'),
    'res-definition': lambda: edit(os.path.join(RESULTS, 'Line 0001.res'), res_definition),
    'res-index-name': lambda: edit(os.path.join(RESULTS, 'Line 0002.res'), res_index_name),
    'spd2-beam': lambda: edit(os.path.join(RESULTS, 'Line 0001.spd2'), spd2_beam(16)),
    'spd2-angles': lambda: edit(os.path.join(RESULTS, 'Line 0002.spd2'), spd2_flip(2013)),
    'spd2-node': lambda: edit(os.path.join(RESULTS, 'Cycle 0002.spd2'), spd2_flip(2005, 3)),
    'spd2-tpu': lambda: edit(os.path.join(RESULTS, 'Line 0001.spd2'), spd2_flip(2012)),
    'spd2-raw': lambda: edit(os.path.join(RESULTS, 'Line 0002.spd2'), spd2_flip(2011)),
    'spd2-fix': lambda: edit(os.path.join(RESULTS, 'Cycle 0001.spd2'), spd2_flip(2000, 1)),
    'xml-tag': lambda: edit(os.path.join('Project', 'Surfaces', 'Survey.xml'), xml_tag),
    'grid-cell': lambda: edit(os.path.join('Project', 'Surfaces', 'Survey.grd5'), grid_cell),
    'pts-cut': lambda: text_cut(os.path.join(RESULTS, 'Line 0001.pts')),
    'pts-value': lambda: text_value(os.path.join(RESULTS, 'Line 0002.pts')),
    'pts-swap': swap('.pts'),
    'fau-value': lambda: edit(os.path.join(RESULTS, 'Line 0002.fau'), fau_value),
    'fau-swap': swap('.fau'),
    # One byte of a field other than the position: the time's lowest byte of the ninth record, the
    # beam angle's high byte of the tenth.
    'fau-time': lambda: edit(os.path.join(RESULTS, 'Line 0001.fau'), fau_field(8, 3, 0x01)),
    'fau-angle': lambda: edit(os.path.join(RESULTS, 'Line 0002.fau'), fau_field(9, 4, 0x0100)),
    'wsv-value': lambda: edit(os.path.join(RESULTS, 'Line 0002.wsv'), wsv_value),
    'wsv-swap': swap('.wsv'),
    'wsv-low-bit': lambda: edit(os.path.join(RESULTS, 'Line 0002.wsv'), wsv_low_bit),
    'pts-system': lambda: text_system(os.path.join(RESULTS, 'Line 0001.pts')),
    'spd-swap': swap('.spd'),
    # The tilt angle's high byte of the fifth footprint of the third ping; the travel time's lowest
    # byte of the ninth footprint of the fourth.
    'spd-tilt': lambda: edit(os.path.join(RESULTS, 'Line 0001.spd'), spd_footprint(3, 5, 'tilt angle', 0x6A00)),
    'spd-travel-time': lambda: edit(os.path.join(RESULTS, 'Line 0002.spd'), spd_footprint(4, 9, 'travel time', 0x01)),
    # Cut at the end of a whole record: the last storage record of the result file (its blocks
    # then run past the end), the last record of the Spd2 file, and one FAU or WSV record.
    'res-cut': lambda: cut_at_end_of(os.path.join(RESULTS, 'Line 0001.res'), lambda d: len(d) - 176),
    'spd2-cut': lambda: cut_at_end_of(os.path.join(RESULTS, 'Cycle 0001.spd2'), lambda d: spd2_records(d)[-1][0]),
    'fau-cut': lambda: cut_at_end_of(os.path.join(RESULTS, 'Line 0001.fau'), lambda d: len(d) - 24),
    'wsv-cut': lambda: cut_at_end_of(os.path.join(RESULTS, 'Line 0001.wsv'), lambda d: len(d) - 28),
    'pro-swap': swap('.pro'),
}
DAMAGES.update({name: (lambda change: lambda: edit(EVENTS, change))(change) for name, change in EVDB_DAMAGES.items()})


def survey(output, *args, driver=None):
    """A short survey; pings of 64 beams at 50 a second unless args give a ping rate."""
    pings = [] if '--ping-rate' in args else ['--ping-rate', '50', '--ping-beams', '64']
    command = [SIMULATOR, '--driver', driver or DRIVER, '--output', output, '--quiet', '--epochs', '30', '--rate',
               '0'] + pings + list(args)
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)


def driver_then(folder, steps):
    """A driver program that runs the build's driver and then, once it has ended, the shell steps
    `steps` in its folder (the output folder): what becomes of the files before the simulator
    reads them back. It ends with the driver's status."""
    path = os.path.join(folder, 'driver-then-%d.sh' % len(os.listdir(folder)))
    with open(path, 'w') as f:
        f.write('#!/bin/sh\n%s "$@"\nstatus=$?\n%s\nexit $status\n' % (shlex.quote(DRIVER), '\n'.join(steps)))
    os.chmod(path, 0o700)
    return path


def acl_bytes(entries):
    """A POSIX ACL as the kernel keeps it in its extended attribute (version 2, then tag,
    permissions and id per entry, little-endian): entries of (kind, permissions, id), the kinds
    named as getfacl writes them."""
    kinds = {'user::': 0x01, 'user:': 0x02, 'group::': 0x04, 'group:': 0x08, 'mask::': 0x10, 'other::': 0x20}
    return struct.pack('<I', 2) + b''.join(struct.pack('<HHI', kinds[kind], perm, 0xFFFFFFFF if uid is None else uid)
                                           for kind, perm, uid in entries)


def acl_for(uid=None, gid=None, mask=7):
    """An ACL of mode 755 that gives the user `uid` (or the group `gid`) rwx under the mask `mask`."""
    users = [('user:', 7, uid)] if uid is not None else []
    groups = [('group:', 7, gid)] if gid is not None else []
    # In the kernel's order: by kind, then by id.
    return acl_bytes([('user::', 7, None)] + users + [('group::', 5, None)] + groups +
                     [('mask::', mask, None), ('other::', 5, None)])


def set_acl(path, name, entries):
    """Sets the ACL `name` ('access' or 'default'); False where the file system keeps none."""
    try:
        os.setxattr(path, 'system.posix_acl_' + name, entries, follow_symlinks=False)
        return True
    except OSError as e:
        if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            return False
        raise


def as_user(uid, gid, action):
    """`action()` in a child process running as uid:gid (no program of the build): True when it
    returned without an error."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
            action()
            code = 0
        except OSError:
            pass
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status) == 0


def tree(folder):
    """Every path below `folder` (links not followed) with its owner, mode and bytes."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            content = os.readlink(path) if stat.S_ISLNK(st.st_mode) else None
            if stat.S_ISREG(st.st_mode):
                with open(path, 'rb') as f:
                    content = f.read()
            found[os.path.relpath(path, folder)] = (st.st_uid, st.st_mode, content)
    return found


# The single-bit flip table: per DTM format, a survey whose files of each kind get one flipped bit
# each after the driver ended, in a field the verdict names (flip_fields.py walks each kind's
# layout and draws the field and the bit with the seed); "Cycle 0003" of every kind stays whole, the
# control beside them. VEXLO_FLIP_SEED sets the first seed, VEXLO_FLIP_RUNS the surveys per format
# (1 by default, 10 with VEXLO_LONG_TESTS=1), each with the next seed. The long mode takes minutes
# per test, beyond a CTest part's limit: run this file by itself for it, e.g.
#   VEXLO_FLIP_RUNS=10 host_simulator_test.py SIMULATOR DRIVER
FLIP_FIELDS = os.path.join(HERE, 'flip_fields.py')
FLIP_SEED = int(os.environ.get('VEXLO_FLIP_SEED', '128'))
FLIP_RUNS = int(os.environ.get('VEXLO_FLIP_RUNS', '10' if os.environ.get('VEXLO_LONG_TESTS') == '1' else '1'))
FLIPPED_NAMES = ['Line 0001', 'Line 0002', 'Cycle 0001', 'Cycle 0002']
GRID = os.path.join('Project', 'Surfaces', 'Survey.grd5')
SURFACE_CONFIGURATION = os.path.join('Project', 'Surfaces', 'Survey.xml')


def results_of(ext):
    return [os.path.join(RESULTS, name + ext) for name in FLIPPED_NAMES]


HEADER_ROW = ['--survey-line', 'Plan A', '--cycles', '7']
HEADER_FILES = [os.path.join(RESULTS, 'Cycle %04d.pts' % k) for k in (4, 5, 6, 7)]
# (DTM format, further options, [(kind, files flipped)]); the kinds as flip_fields.py names them.
FLIP_TABLE = {
    5: (['--events', '3'], [('res', results_of('.res')), ('spd2', results_of('.spd2')), ('grid', [GRID]),
                            ('evdb', [EVENTS])]),
    7: (['--events', '3'], [('spd2', results_of('.spd2'))]),
    14: ([], [('spd2', results_of('.spd2')), ('xml', [SURFACE_CONFIGURATION])]),
    # With a survey line, so that the header holds each kind of line (LINE, SOL and EOL for formats
    # 1 and 3, SYSTEM ID), and four cycles more whose files take a header line each, so that every
    # seed reaches each line.
    1: (HEADER_ROW, [('pts1', results_of('.pts')), ('pts1:^header line', HEADER_FILES)]),
    3: (HEADER_ROW, [('pts3', results_of('.pts')), ('pts3:^header line', HEADER_FILES)]),
    9: (HEADER_ROW, [('pts9', results_of('.pts')), ('pts9:^header line', HEADER_FILES)]),
    11: ([], [('pts11', results_of('.pts'))]),
    2: ([], [('pro', results_of('.pro'))]),
    6: ([], [('fau', results_of('.fau'))]),
    10: ([], [('wsv', results_of('.wsv'))]),
    12: ([], [('spd', results_of('.spd'))]),
    13: ([], [('spd', results_of('.spd'))]),
    # Rows aimed at what the project's readers derive again or pass over, so that every seed
    # reaches each field: the Spd2 files' stored active bits (of a ping's, a beam's and a node
    # sample's status word) and every field of their system record, with seven cycles so that
    # each field has a file of its own ("Cycle 0003" stays whole); and a copy of a result file
    # added under a name the driver gives a file it keeps.
    (14, 'stored'): (['--cycles', '7'], [
        ('spd2:active bit$', [os.path.join(RESULTS, n + '.spd2') for n in ('Line 0001', 'Line 0002', 'Cycle 0001')]),
        ('spd2:^system record', [os.path.join(RESULTS, 'Cycle %04d.spd2' % k) for k in (2, 4, 5, 6, 7)]),
        ('kept', [os.path.join(RESULTS, 'Line 0001.res')])]),
}


def file_report(stdout, path):
    """The simulator's report on the file at `path` (relative to the output folder): the line that
    names a result, Spd2 or point file and the indented lines under it; for the grid, its surface
    configuration and the event database their section up to its verdict line."""
    lines = stdout.splitlines()
    if path in (GRID, SURFACE_CONFIGURATION, EVENTS):
        title = 'Event database ' if path == EVENTS else 'Grid file:'
        start = next(k for k, line in enumerate(lines) if line.startswith(title))
        end = next(k for k in range(start, len(lines)) if lines[k].startswith('CHECK'))
        return '\n'.join(lines[start:end + 1])
    name = os.path.basename(path)
    start = next(k for k, line in enumerate(lines) if line.startswith('  %s ' % name))
    end = start + 1
    while end < len(lines) and lines[end].startswith('      '):
        end += 1
    return '\n'.join(lines[start:end])


def pts_hemisphere(line, old, new):
    """Format 9: the hemisphere letter `old` of the `line`th point line (counted from 1 among the
    lines that hold one) made `new`, a single bit apart."""
    def change(data):
        lines = bytes(data).split(b'\r\n')
        points = [k for k, v in enumerate(lines) if re.search(rb' [NS],.* [EW], ', v)]
        k = points[line - 1]
        at = lines[k].index(b' %s,' % old) + 1
        assert bin(ord(old) ^ ord(new)).count('1') == 1
        lines[k] = lines[k][:at] + new + lines[k][at + 1:]
        data[:] = b'\r\n'.join(lines)
    return change


def spd_node_data(record, offset, mask):
    """A first-generation SPD file: flips the bits `mask` of byte `offset` of the `record`th node-data
    record (0-based, in file order; 75 bytes from its version byte: double time at 1, raw position
    at 9, validated at 21, position offset at 33, ..., position mode at 71) found by
    flip_fields.py's layout walk."""
    def change(data):
        times = [at for at, bit, field in flip_fields.spd_bits(data) if field == 'node time' and bit == 1][::8]
        data[times[record] - 1 + offset] ^= mask
    return change


def spd_footprint_valid(ping, beam):
    """Clears the stored valid bit (0x40000 of the flags at byte 15) of a footprint of the `ping`th
    ping record (0-based; footprints of 30 bytes after its count)."""
    def change(data):
        counts = [at for at, bit, field in flip_fields.spd_bits(data) if field == 'footprint count' and bit == 1][::4]
        at = counts[ping] + 4 + 30 * beam + 15 + 2
        assert data[at] & 0x04
        data[at] ^= 0x04
    return change


def xml_text(old, new):
    def change(data):
        text = bytes(data)
        assert old in text
        data[:] = text.replace(old, new, 1)
    return change


def spd2_wkt(text, k, mask):
    """Flips the bits `mask` of byte k of the first occurrence of `text` inside the Spd2 file's
    coordinate system (the WKT stored with its metadata)."""
    def change(data):
        wkt = bytes(data).index(b'PROJCS[')
        at = bytes(data).index(text, wkt) + k
        data[at] ^= mask
    return change


def xml_wrapped(data):
    """The surface configuration's file list inside an element of its own."""
    text, n = re.subn(rb'(<files>[\s\S]*</files>)', rb'<list>\1</list>', bytes(data))
    assert n == 1
    data[:] = text


def spd2_record_of(data, key1, k):
    """The payload offset of the k-th record (0-based, in file order) of the Spd2 stream whose
    first key word is key1."""
    stream = spd2_stream_of(data, key1)
    return [at + 14 for at, sid, _length, _next, _previous in spd2_records(data) if sid == stream][k]


def spd2_system_uncertainty(data):
    """The offset of the multibeam's system record's 17 doubles of uncertainty (after its version,
    its name with a one-byte length, its id and type) in the metadata record."""
    name = bytes(data).index(b'\x09Multibeam', spd2_record_of(data, 1000, 0))
    return name + 10 + 8


def spd2_uncertainty_times_1000(data):
    at = spd2_system_uncertainty(data)
    struct.pack_into('<17d', data, at, *[v * 1000 for v in struct.unpack_from('<17d', data, at)])


def spd2_uncertainty_last_digit(data):
    """The first uncertainty value (the beam width, radians) with the last digit of its shortest
    text one up."""
    at = spd2_system_uncertainty(data)
    old = struct.unpack_from('<d', data, at)[0]
    text = repr(old)
    new = float(text[:-1] + str((int(text[-1]) + 1) % 10))
    assert new != old
    struct.pack_into('<d', data, at, new)


def spd2_active_cleared(where):
    """Clears the stored active bit (0x40000) of the third ping's status word ('ping'), its second
    beam's status word ('beam') or the third node sample's status word ('node'): the validated ping
    (layout 9) has its flags at 71, its raw offsets' count at 95 and its beams after them (count,
    ids, 9-byte offsets, then a status and an extended word per beam); the node sample its status
    word at 86."""
    def change(data):
        if where == 'node':
            at = spd2_record_of(data, 2005, 2) + 86
        else:
            ping = spd2_record_of(data, 2010, 2)
            at = ping + 71
            if where == 'beam':
                beams = ping + 99 + 10 * struct.unpack_from('<I', data, ping + 95)[0] + 4 + 16
                at = beams + 4 + 11 * struct.unpack_from('<I', data, beams)[0] + 8
        word = struct.unpack_from('<I', data, at)[0]
        assert word & 0x40000, hex(word)
        struct.pack_into('<I', data, at, word & ~0x40000)
    return change


def pts_header(old, new):
    """The text point file's header line `old` (a regex) made `new` (b'' deletes it with its CR LF)."""
    def change(data):
        text, n = re.subn(rb'(?m)^' + old + rb'\r\n', new + (b'\r\n' if new else b''), bytes(data), count=1)
        assert n == 1
        data[:] = text
    return change


VERDICT_DAMAGES = {
    'pts-N-L': lambda: edit(os.path.join(RESULTS, 'Line 0001.pts'), pts_hemisphere(5, b'N', b'L')),
    'pts-N-O': lambda: edit(os.path.join(RESULTS, 'Line 0002.pts'), pts_hemisphere(9, b'N', b'O')),
    'pts-N-^': lambda: edit(os.path.join(RESULTS, 'Cycle 0001.pts'), pts_hemisphere(2, b'N', b'^')),
    'pts-E-e': lambda: edit(os.path.join(RESULTS, 'Cycle 0002.pts'), pts_hemisphere(7, b'E', b'e')),
    # The second head's node data of the third ping: its raw x 2^23 cm (83.9 km) on, its position
    # mode 4 made 132; a node data's position offset x made 1; a footprint's valid bit cleared.
    'spd-second-node-x': lambda: edit(os.path.join(RESULTS, 'Line 0001.spd'), spd_node_data(5, 9 + 2, 0x80)),
    'spd-second-node-mode': lambda: edit(os.path.join(RESULTS, 'Line 0002.spd'), spd_node_data(3, 71, 0x80)),
    'spd-node-offset': lambda: edit(os.path.join(RESULTS, 'Cycle 0001.spd'), spd_node_data(2, 33, 0x01)),
    'spd-footprint-valid': lambda: edit(os.path.join(RESULTS, 'Cycle 0002.spd'), spd_footprint_valid(4, 2)),
    'xml-folder': lambda: edit(SURFACE_CONFIGURATION, xml_text(b'>Project/Results/Line 0002', b'>Project/Resultz/Line 0002')),
    'xml-elsewhere': lambda: edit(SURFACE_CONFIGURATION, xml_text(b'>Project/Results/Cycle 0001', b'>/tmp/Cycle 0001')),
    'xml-vessel': lambda: edit(SURFACE_CONFIGURATION, xml_text(b'vessel="Survey Vessel">Project/Results/Line 0001',
                                                               b'vessel="Other Vessel">Project/Results/Line 0001')),
    'xml-count': lambda: edit(SURFACE_CONFIGURATION, xml_text(b'<count>5</count>', b'<count>4</count>')),
    'added-files': lambda: [open(os.path.join(*p), 'w').close() for p in
                            (('Project', 'Results', 'Extra.spd2'), ('Project', 'Results', 'Line 0003.res'),
                             ('Project', 'Results', 'stray.txt'), ('Project', 'Surfaces', 'stray.txt'))],
    # Four single-bit flips inside the stored WKT: the central meridian 3 made 2, a letter of the
    # datum's name, the semi-major axis 6378388 made 6378389, and a bracket made '{' (no WKT then).
    'wkt-meridian': lambda: edit(os.path.join(RESULTS, 'Line 0001.spd2'), spd2_wkt(b'"central_meridian",3', 19, 0x01)),
    'wkt-datum': lambda: edit(os.path.join(RESULTS, 'Line 0002.spd2'), spd2_wkt(b'DATUM["ED50"', 8, 0x20)),
    'wkt-axis': lambda: edit(os.path.join(RESULTS, 'Cycle 0001.spd2'), spd2_wkt(b'6378388', 6, 0x01)),
    'wkt-bracket': lambda: edit(os.path.join(RESULTS, 'Cycle 0002.spd2'), spd2_wkt(b'PRIMEM[', 6, 0x20)),
    # A file added under a name the driver gives a file it keeps; the file list of the surface
    # configuration wrapped in another element, where the project's reader finds none.
    'kept-stray': lambda: open(os.path.join(RESULTS, 'stray (earlier 2020-01-01 00-00-00).txt'), 'w').close(),
    'xml-wrapped': lambda: edit(SURFACE_CONFIGURATION, xml_wrapped),
    # Format 9's header: the system's name, its id, the line deleted.
    'pts-system-name': lambda: edit(os.path.join(RESULTS, 'Cycle 0004.pts'),
                                    pts_header(rb'SYSTEM ID 4000 Multibeam', b'SYSTEM ID 4000 Multiceam')),
    'pts-system-id': lambda: edit(os.path.join(RESULTS, 'Cycle 0005.pts'),
                                  pts_header(rb'SYSTEM ID 4000 Multibeam', b'SYSTEM ID 4001 Multibeam')),
    'pts-system-deleted': lambda: edit(os.path.join(RESULTS, 'Cycle 0006.pts'), pts_header(rb'SYSTEM ID .*', b'')),
    # The Spd2 system record's uncertainty values, all times 1000 or one in its last digit; the
    # stored active bit of a beam's, a ping's and a node sample's status word cleared.
    'spd2-uncertainty-1000': lambda: edit(os.path.join(RESULTS, 'Line 0001.spd2'), spd2_uncertainty_times_1000),
    'spd2-uncertainty-digit': lambda: edit(os.path.join(RESULTS, 'Line 0002.spd2'), spd2_uncertainty_last_digit),
    'spd2-beam-active': lambda: edit(os.path.join(RESULTS, 'Cycle 0001.spd2'), spd2_active_cleared('beam')),
    'spd2-ping-active': lambda: edit(os.path.join(RESULTS, 'Cycle 0002.spd2'), spd2_active_cleared('ping')),
    'spd2-node-active': lambda: edit(os.path.join(RESULTS, 'Cycle 0004.spd2'), spd2_active_cleared('node')),
}
DAMAGES.update(VERDICT_DAMAGES)


class HostSimulator(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='host_simulator_test_')
        os.chmod(self.folder, 0o755)

    def tearDown(self):
        for base, dirs, _files in os.walk(self.folder):
            for d in dirs:
                os.chmod(os.path.join(base, d), 0o755)
        shutil.rmtree(self.folder)

    def run_simulator(self, *args, user=None):
        simulator, driver = SIMULATOR, DRIVER
        if user:
            # Another user runs copies that it can reach wherever the clone lies.
            copies, simulator, driver = programs_for_other_user(SIMULATOR, DRIVER)
            self.addCleanup(shutil.rmtree, copies)
        command = [simulator, '--driver', driver] + list(args)
        if user:
            command = ['runuser', '-u', user, '--'] + command
        return subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=self.folder)

    def test_bad_values_are_refused_with_the_reason(self):
        cases = [
            (['--rate', 'abc'], "--rate 'abc': not a number"),
            (['--rate', '-1'], "--rate '-1': not a number"),
            (['--rate', 'inf'], "--rate 'inf'"),
            (['--rate', '5 '], "--rate '5 '"),
            (['--epochs', '2'], "--epochs '2': not a whole number of at least 3"),
            (['--epochs', '1e3'], "--epochs '1e3'"),
            (['--epochs', '99999999999999999999'], "--epochs '99999999999999999999'"),
            (['--events', '-1'], "--events '-1': not a whole number of epochs, 0 (no events) or more"),
            (['--seed', '4294967296'], "--seed '4294967296': not a whole number from 0 to 4294967295"),
            (['--ping-heads', '3'], "--ping-heads '3': not 1 or 2"),
            (['--dtm-format', '4'], "--dtm-format '4': not one of the formats"),
            (['--survey-line', ''], "--survey-line '': the line's name is empty"),
            (['--nonsense'], 'unknown or ambiguous option --nonsense'),
            (['--cycle', '3'], 'unknown or ambiguous option --cycle'),
            (['stray'], "unexpected argument 'stray'"),
            (['--events'], 'option --events needs a value'),
            (['--survey-line', 'A\nB'], '--survey-line: the line\'s name holds a line break (CR or LF)'),
            (['--survey-line', 'A\r'], '--survey-line: the line\'s name holds a line break (CR or LF)'),
            (['--kill-driver-after', '0'], "--kill-driver-after '0': not a whole number of recorded epochs, 1 or more"),
            # 30 epochs and 2 cycles of 5: 40 recorded epochs.
            (['--epochs', '30', '--cycles', '2', '--cycle-epochs', '5', '--kill-driver-after', '41'],
             "--kill-driver-after '41': the run records only 40 epochs"),
            (['--cycle-split'], '--cycle-split acts on the cycles only, and no cycles are asked for'),
            (['--cycle-epochs', '5'], '--cycle-epochs acts on the cycles only'),
            (['--delete-checked', '--cycles', '0'], '--delete-checked acts on the cycles only'),
            # Options that the run would take and ignore: refused with the reason.
            (['--delete-checked', '--cycles', '1', '--dtm-format', '9'],
             "--delete-checked acts on the cycles' Spd2 files (DTM formats 5, 7 and 14), and --dtm-format 9 records "
             "point files"),
            (['--delete-checked', '--cycles', '1', '--ping-rate', '0'],
             "--delete-checked acts on the cycles' Spd2 files, and --ping-rate 0 publishes no pings"),
            (['--continue-surfaces', '--dtm-format', '9'], '--continue-surfaces acts on the survey grid, which only a '
             'recording of Spd2 files'),
            (['--continue-surfaces', '--ping-rate', '0'], '--continue-surfaces acts on the survey grid'),
            (['--ping-beams', '8', '--ping-rate', '0'], '--ping-beams acts on the pings only, and --ping-rate 0 '
             'publishes none'),
            (['--ping-rate', '0', '--ping-heads', '1'], '--ping-heads acts on the pings only'),
            (['--ping-rate', '0', '--dtm-format', '9'], '--dtm-format acts on the pings only, and --ping-rate 0 '
             'publishes none'),
            (['--dtm-format', '5', '--ping-rate', '0'], '--dtm-format acts on the pings only'),
            # --check-spd2 reads a file and runs no survey: every option of a survey beside it.
            (['--check-spd2', 'x.spd2', '--epochs', '50'], '--epochs acts on a survey, and --check-spd2 runs none'),
            (['--dtm-format', '9', '--check-spd2', 'x.spd2'], '--dtm-format acts on a survey, and --check-spd2 runs '
             'none'),
            (['--check-spd2', 'x.spd2', '--driver', '/bin/false'], '--driver acts on a survey'),
            (['--check-spd2', 'x.spd2', '--wgs84', '--check-options'], '--wgs84 acts on a survey'),
            (['--output', 'o\\..\\..\\esc'], "the output folder '%s' holds a backslash, which the driver takes for "
             "a separator of path parts" % os.path.join(self.folder, 'o\\..\\..\\esc')),
            (['--output', 'back\\slash', '--check-options'],
             "the output folder '%s' holds a backslash" % os.path.join(self.folder, 'back\\slash')),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                r = self.run_simulator('--output', 'out', *args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('host_simulator: ' + reason, r.stderr)
                self.assertEqual(os.listdir(self.folder), [])

    def test_limits_are_taken_at_their_edge_and_a_check_of_the_options_runs_nothing(self):
        cases = [
            ['--epochs', '30', '--cycles', '2', '--cycle-epochs', '5', '--kill-driver-after', '40'],
            ['--epochs', '3', '--kill-driver-after', '3'],
            ['--cycles', '1', '--cycle-split', '--cycle-epochs', '1', '--delete-checked'],
            ['--survey-line', 'A\tB'],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.run_simulator('--output', 'out', *args, '--check-options')
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))
                self.assertEqual(os.listdir(self.folder), [])
        # Options only: the Spd2 file opens and is not read (it holds no Spd2 file); --quiet may
        # come with it. One that does not open is refused (test_check_spd2_refuses_...).
        with open(os.path.join(self.folder, 'not-read.spd2'), 'w') as f:
            f.write('no Spd2 file\n')
        r = subprocess.run([SIMULATOR, '--check-spd2', 'not-read.spd2', '--quiet', '--check-options'],
                           capture_output=True, text=True, timeout=30, cwd=self.folder)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))

    def test_every_option_of_the_help_is_taken(self):
        text = self.run_simulator('--help').stdout
        options = re.findall(r'^\s+(?:-\w, )?--([\w-]+)( [A-Z]+)?', text, re.M)
        self.assertIn(('cycle-epochs', ' N'), options)
        self.assertIn(('cycle-split', ''), options)
        # Each with a value it takes, then --help: the options are read, then nothing runs (an
        # option the parser does not know would end the run with status 2 and its name).
        args = []
        for name, value in options:
            if name != 'help':
                args += ['--' + name] + ([GOOD_VALUES[name]] if value else [])
        # Every DTM format the simulator asks for is taken and described, 2 and 7 among them.
        for fmt in (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14):
            args += ['--dtm-format', str(fmt)]
        r = self.run_simulator(*args, '--help')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.folder), [])
        self.assertRegex(text, r'\n\s+2\s+CAD project files')
        self.assertRegex(text, r'\n\s+7\s+"Reduced" Spd2 files')

    def test_an_output_folder_that_cannot_be_used_is_refused_with_its_cause(self):
        with open(os.path.join(self.folder, 'f'), 'w') as f:
            f.write('a file\n')
        os.mkdir(os.path.join(self.folder, 'ro'))
        os.chmod(os.path.join(self.folder, 'ro'), 0o555)
        # Root writes into any folder: the read-only case runs as an unprivileged user then, in a
        # folder of its own.
        nobody = 'nobody' if os.geteuid() == 0 else None
        if nobody:
            os.chown(os.path.join(self.folder, 'ro'), pwd.getpwnam(nobody).pw_uid, -1)
        cases = [
            (['--output', 'f/out'], None, "cannot create the output folder 'f/out': Not a directory"),
            (['--output', 'f'], None, "the output folder 'f' exists and is not a folder"),
            (['--output', os.path.join(self.folder, 'ro')], nobody,
             "cannot write into the output folder '%s': Permission denied" % os.path.join(self.folder, 'ro')),
        ]
        for args, user, reason in cases:
            with self.subTest(args=args):
                r = self.run_simulator(*args, '--epochs', '3', user=user)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('host_simulator: ' + reason, r.stderr)
                self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(os.path.join(self.folder, 'ro')), [])

    def test_another_users_folder_or_one_others_may_write_is_refused_before_anything_is_made(self):
        # What the main job's script refuses, the simulator run directly refuses too (one check):
        # nothing is made in such a folder, nor written through the links planted there.
        target = os.path.join(self.folder, 'target')
        os.mkdir(target, 0o700)
        real = os.path.realpath
        cases = []
        for name, mode in (('open', 0o777), ('sticky', 0o1777), ('group', 0o770)):
            folder = os.path.join(self.folder, name)
            os.mkdir(folder)
            os.chmod(folder, mode)
            if name == 'group' and os.geteuid() == 0:
                shutil.chown(folder, group='nogroup')  # a group other than the user's own
            if name != 'group' or os.geteuid() == 0:
                cases.append((folder, "the output folder '%s' may be written by other users (mode %o)"
                              % (real(folder), mode)))
        cases.append((os.path.join(self.folder, 'open', 'new'), "the folder '%s' (on the way to '%s') may be "
                      "written by other users" % (real(os.path.join(self.folder, 'open')),
                                                  real(os.path.join(self.folder, 'open', 'new')))))
        if os.geteuid() == 0:
            # Another user's folder, with links planted for the project and the application data.
            theirs = os.path.join(self.folder, 'theirs')
            os.mkdir(theirs, 0o755)
            for planted in ('Project', 'appdata'):
                os.symlink(target, os.path.join(theirs, planted))
                os.lchown(os.path.join(theirs, planted), pwd.getpwnam('nobody').pw_uid, -1)
            os.chown(theirs, pwd.getpwnam('nobody').pw_uid, -1)
            cases += [(theirs, "the output folder '%s' belongs to another user" % real(theirs)),
                      (os.path.join(theirs, 'new'), "the folder '%s' (on the way to '%s') belongs to another user"
                       % (real(theirs), real(os.path.join(theirs, 'new'))))]
        # The first also by the check of the options alone, which the script runs.
        for k, (output, reason) in enumerate(cases):
            for check in ([], ['--check-options'])[:2 if k == 0 else 1]:
                with self.subTest(output=output, check=check):
                    r = self.run_simulator('--output', output, '--epochs', '3', '--ping-rate', '0', *check)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertIn('host_simulator: ' + reason, r.stderr)
                    self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(target), [])
        self.assertEqual(os.listdir(os.path.join(self.folder, 'open')), [])
        if os.geteuid() != 0:
            self.skipTest('the cases of a folder of another user need root to make it')

    def test_acls_other_users_folders_inside_and_links_on_the_way_are_refused_before_anything_is_made(self):
        # Every folder on the way and in the folders of the run is checked by owner, mode and ACL
        # (an ACL entry that lets another user or group write is others' writing), and each link
        # on the way by its owner, before it is passed: each output folder below is refused with
        # status 2 and the reason, by the check of the options too, nothing is made in it and
        # nothing of the other user's changes. The cases of another user's folders and links need
        # root to make them.
        root = os.geteuid() == 0
        nobody = pwd.getpwnam('nobody')
        who = 'user nobody (%d)' % nobody.pw_uid
        target = os.path.join(self.folder, 'target')  # where the other user's links lead
        os.mkdir(target, 0o700)

        def folder(*parts, mode=0o755, owner=None, acl=None, default=None):
            path = os.path.join(self.folder, *parts)
            os.mkdir(path)
            os.chmod(path, mode)
            if acl is not None and not set_acl(path, 'access', acl):
                self.skipTest('the file system keeps no ACLs')
            if default is not None and not set_acl(path, 'default', default):
                self.skipTest('the file system keeps no ACLs')
            if owner is not None:
                os.chown(path, owner, -1)
            return path

        def their_link(at):
            os.symlink(target, at)
            os.lchown(at, nobody.pw_uid, -1)

        def on_way(case, *rest):
            return os.path.join(self.folder, case, *rest)

        cases = []
        out = folder('acl-user', acl=acl_for(uid=nobody.pw_uid))
        if root:
            # The fixture as the system reads it: the other user may write there.
            self.assertTrue(as_user(nobody.pw_uid, nobody.pw_gid, lambda: open(os.path.join(out, 'x'), 'w').close()))
            os.remove(os.path.join(out, 'x'))
        cases.append((out, "the output folder '%s' may be written by other users (its ACL lets %s write)" % (out, who)))
        other_group = next((g for g in grp.getgrall() if g.gr_gid not in os.getgroups() + [os.getegid()]), None)
        if other_group is not None:
            out = folder('acl-group', acl=acl_for(gid=other_group.gr_gid))
            cases.append((out, "the output folder '%s' may be written by other users (its ACL lets group %s (%d) "
                               "write)" % (out, other_group.gr_name, other_group.gr_gid)))
        out = folder('surfaces-acl')
        folder('surfaces-acl', 'Project')
        inner = folder('surfaces-acl', 'Project', 'Surfaces', acl=acl_for(uid=nobody.pw_uid))
        cases.append((out, "the folder '%s' inside the output folder '%s' may be written by other users (its ACL "
                           "lets %s write)" % (inner, out, who)))
        out = folder('surfaces-open')
        folder('surfaces-open', 'Project')
        inner = folder('surfaces-open', 'Project', 'Surfaces', mode=0o777)
        cases.append((out, "the folder '%s' inside the output folder '%s' may be written by other users (mode 777)"
                      % (inner, out)))
        out = folder('default-acl')
        inner = folder('default-acl', 'settings', default=acl_for(uid=nobody.pw_uid))
        cases.append((out, "the folder '%s' inside the output folder '%s' has a default ACL that lets %s write in "
                           "what is made in it" % (inner, out, who)))
        # Still passed: an ACL whose mask takes the named user's writing away.
        masked = folder('acl-masked', acl=acl_for(uid=nobody.pw_uid, mask=5))
        if root:
            out = folder('their-project')
            inner = folder('their-project', 'Project', owner=nobody.pw_uid)
            with open(os.path.join(inner, 'Events.evdb'), 'w') as f:
                f.write('theirs\n')
            os.chown(os.path.join(inner, 'Events.evdb'), nobody.pw_uid, -1)
            cases.append((out, "the folder '%s' inside the output folder '%s' belongs to another user" % (inner, out)))
            # A file in the project folder's place (the driver's to report) keeps nothing after it
            # from being checked.
            out = folder('file-then-theirs')
            with open(os.path.join(out, 'Project'), 'w') as f:
                f.write('a file\n')
            inner = folder('file-then-theirs', 'settings', owner=nobody.pw_uid)
            cases.append((out, "the folder '%s' inside the output folder '%s' belongs to another user" % (inner, out)))
            out = folder('their-link-inside')
            folder('their-link-inside', 'appdata')
            their_link(os.path.join(out, 'appdata', 'VEXLO'))
            cases.append((out, "the link '%s' inside the output folder '%s' belongs to another user"
                          % (os.path.join(out, 'appdata', 'VEXLO'), out)))
            # Another user's folder, and in it his link to a folder of root's: not followed.
            folder('their-folder', owner=nobody.pw_uid)
            their_link(on_way('their-folder', 'lnk'))
            cases.append((on_way('their-folder', 'lnk', 'out'), "the folder '%s' (on the way to '%s') belongs to "
                          "another user" % (on_way('their-folder'), on_way('their-folder', 'lnk', 'out'))))
            for case, mode in (('their-link', 0o755), ('their-link-sticky', 0o1777)):
                folder(case, mode=mode)
                their_link(on_way(case, 'lnk'))
                cases.append((on_way(case, 'lnk', 'out'), "the link '%s' (on the way to '%s') belongs to another user"
                              % (on_way(case, 'lnk'), on_way(case, 'lnk', 'out'))))
        before = tree(self.folder)
        for output, reason in cases:
            for check in ([], ['--check-options']):
                with self.subTest(output=output, check=check):
                    r = self.run_simulator('--output', output, '--epochs', '3', '--ping-rate', '0', *check)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertIn('host_simulator: ' + reason, r.stderr)
                    self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(tree(self.folder), before)
        r = self.run_simulator('--output', masked, '--check-options')
        self.assertEqual((r.returncode, r.stderr), (0, ''))
        if not root:
            self.skipTest('the cases of folders and links of another user need root to make them')

    def test_what_the_run_makes_below_a_default_acl_is_closed_to_other_users(self):
        # A default ACL above the output folder that would let another user write in every new
        # folder: the new folders above it, the output folder, the folders of the run and what
        # the driver makes in them (the surfaces, the results) give that user no writing. The
        # system is the judge: the other user tries to make a file in each folder and to open
        # each file for writing.
        if os.geteuid() != 0:
            self.skipTest('trying to write as another user needs root')
        nobody = pwd.getpwnam('nobody')
        parent = os.path.join(self.folder, 'parent')
        os.mkdir(parent, 0o755)
        if not set_acl(parent, 'default', acl_for(uid=nobody.pw_uid)):
            self.skipTest('the file system keeps no ACLs')
        out = os.path.join(parent, 'new', 'out')
        r = survey(out, '--events', '5')
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(os.path.isdir(os.path.join(out, 'Project', 'Surfaces')), r.stdout)
        writable = []
        for base, dirs, files in os.walk(os.path.join(parent, 'new')):
            def make(base=base):
                open(os.path.join(base, 'planted-by-nobody'), 'x').close()
            if as_user(nobody.pw_uid, nobody.pw_gid, make):
                writable.append(base)
            for name in files:
                path = os.path.join(base, name)

                def change(path=path):
                    os.close(os.open(path, os.O_WRONLY | os.O_NOFOLLOW))
                if not os.path.islink(path) and as_user(nobody.pw_uid, nobody.pw_gid, change):
                    writable.append(path)
        self.assertEqual(writable, [])

    def test_links_on_the_way_are_followed_and_the_runs_folders_are_made_without_one(self):
        # A link the user made to a private folder of his own leads the run there (it works on
        # the folder's path without the link); a link in the place of the run's own folders
        # ("Project", "settings", "appdata") is refused, not made or written through.
        mine = os.path.join(self.folder, 'mine')
        os.mkdir(mine, 0o700)
        os.symlink(mine, os.path.join(self.folder, 'to-mine'))
        r = self.run_simulator('--output', os.path.join(self.folder, 'to-mine'), '--check-options')
        self.assertEqual((r.returncode, r.stderr), (0, ''))
        target = os.path.join(self.folder, 'target')
        os.mkdir(target, 0o700)
        for planted in ('Project', 'settings', 'appdata'):
            with self.subTest(planted=planted):
                out = os.path.join(self.folder, 'planted-' + planted)
                os.mkdir(out, 0o700)
                os.symlink(target, os.path.join(out, planted))
                r = self.run_simulator('--output', out, '--epochs', '3', '--ping-rate', '0')
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("host_simulator: cannot create the folder '%s': it is a symbolic link, which the host "
                              "does not make its folders through" % os.path.join(out, planted), r.stderr)
                self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(target), [])

    def test_check_spd2_refuses_what_is_no_regular_file_at_once(self):
        # Each ends at once with status 1 and names what is in the file's place (a FIFO would
        # otherwise keep the read waiting for a writer for good); the check of the options alone
        # refuses each with status 2 and the same reason.
        fifo = os.path.join(self.folder, 'fifo.spd2')
        os.mkfifo(fifo)
        os.symlink(fifo, os.path.join(self.folder, 'link-to-fifo.spd2'))
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listening.close)
        listening.bind(os.path.join(self.folder, 'socket.spd2'))
        cases = [
            ('fifo.spd2', "'%s' is a FIFO, not a regular file" % fifo),
            ('link-to-fifo.spd2', "'%s' is a FIFO, not a regular file" % fifo),
            ('/dev/null', "'/dev/null' is a character device, not a regular file"),
            ('socket.spd2', "'%s' is a socket, not a regular file" % os.path.join(self.folder, 'socket.spd2')),
            ('.', "'%s' is a folder, not a regular file" % os.path.realpath(self.folder)),
            ('missing.spd2', "'missing.spd2' could not be opened (No such file or directory)"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                r = subprocess.run([SIMULATOR, '--check-spd2', name], capture_output=True, text=True, timeout=30,
                                   cwd=self.folder)
                self.assertEqual((r.returncode, r.stdout), (1, '%s: %s\n' % (name, reason)))
                r = subprocess.run([SIMULATOR, '--check-spd2', name, '--check-options'], capture_output=True,
                                   text=True, timeout=30, cwd=self.folder)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (2, '', 'host_simulator: --check-spd2: %s\n' % reason))

    def test_files_cut_or_swapped_after_the_driver_ended_fail_the_run(self):
        # A finished recording is read strictly: an Spd2 file must end where its last record ends,
        # with the packets written at its close; the grid must parse to its end record. Each file
        # cut (by 1 to 5000 bytes) after the driver ended fails the run; a FIFO put in a result
        # file's or the event database's place is named at once. The files left whole pass.
        results = os.path.join('Project', 'Results')
        grid = os.path.join('Project', 'Surfaces', 'Survey.grd5')

        def cut(path, count):
            return 'truncate -s -%d %s' % (count, shlex.quote(path))

        def fifo(path):
            return 'rm -f %s && mkfifo %s' % (shlex.quote(path), shlex.quote(path))
        cases = [
            ('5', ['--events', '5'], [cut(os.path.join(results, 'Line 0001.spd2'), 1000), cut(grid, 1),
                                      fifo(os.path.join(results, 'Line 0002.res')), fifo('Project/Events.evdb')],
             'Line 0001.spd2', 'Line 0002.spd2', False),
            ('7', [], [cut(os.path.join(results, 'Line 0002.spd2'), 1), cut(grid, 5000)],
             'Line 0002.spd2', 'Line 0001.spd2', False),
            ('14', [], [cut(os.path.join(results, 'Line 0001.spd2'), 3000)], 'Line 0001.spd2', 'Line 0002.spd2', True),
        ]
        for fmt, args, steps, cut_file, whole_file, grid_whole in cases:
            with self.subTest(format=fmt):
                out = os.path.join(self.folder, 'cut-' + fmt)
                r = survey(out, '--dtm-format', fmt, *args, driver=driver_then(self.folder, steps))
                self.assertEqual(r.returncode, 1, r.stdout[-3000:])
                self.assertRegex(r.stdout, r'driver finished in [0-9.]+ s, exit status 0')
                self.assertRegex(r.stdout, r'  %s +FAILED: not whole: it is cut short: no record is whole from byte '
                                           r'\d+ on' % re.escape(cut_file))
                self.assertRegex(r.stdout, r'  %s +\d+ bytes, \d+ pings' % re.escape(whole_file))
                self.assertNotIn('CHECK OK: every result', r.stdout)
                if grid_whole:
                    self.assertIn('CHECK OK: the grid holds the recorded soundings', r.stdout)
                else:
                    self.assertIn('CHECK FAILED: the grid file is not whole: ', r.stdout)
                    self.assertIn('CHECK FAILED: the grid file is not whole, or does not hold', r.stdout)
                if fmt == '5':
                    self.assertRegex(r.stdout, r"  Line 0002\.res +FAILED: '[^']*Line 0002\.res' is a FIFO, not a "
                                               r"regular file")
                    self.assertRegex(r.stdout, r"  CHECK FAILED: '[^']*Events\.evdb' is a FIFO, not a regular file")
                # --check-spd2 says the same of each file, its status following.
                for name, status, said in ((cut_file, 1, r' as far as it is whole; NOT WHOLE: it is cut short'),
                                           (whole_file, 0, r'; whole\n')):
                    path = os.path.join(out, results, name)
                    c = subprocess.run([SIMULATOR, '--check-spd2', path], capture_output=True, text=True, timeout=60)
                    self.assertEqual(c.returncode, status, c.stdout)
                    self.assertRegex(c.stdout, r'^%s: \d+ pings, \d+ node samples, \d+ fixes%s' % (re.escape(path), said))

    def test_a_killed_recording_holds_the_first_pings_as_its_format_stores_them(self):
        # A "Reduced" file (format 7) keeps each ping's accepted beams only, a "Flagged Inactive"
        # one (14) every beam: the file of a recording killed outright holds the first published
        # pings, each with the beams its format stores.
        for fmt in ('7', '14'):
            with self.subTest(format=fmt):
                r = survey(os.path.join(self.folder, 'killed-' + fmt), '--dtm-format', fmt, '--kill-driver-after', '8',
                           '--events', '2')
                self.assertEqual(r.returncode, 0, r.stdout[-3000:])
                self.assertRegex(r.stdout, r'Spd2 file after the kill: (\d+) of \1 pings')
                self.assertNotIn('CHECK FAILED', r.stdout)
                # What is not read back after the kill is named, the fired events among it.
                self.assertIn('after the kill not checked: the result files, the event database (', r.stdout)

    def test_cycles_of_point_file_formats_are_named_by_their_format_and_pass_the_check(self):
        for fmt, ext in ((9, '.pts'), (2, '.pro'), (6, '.fau'), (12, '.spd')):
            with self.subTest(format=fmt):
                out = os.path.join(self.folder, 'cycles-%d' % fmt)
                r = survey(out, '--dtm-format', str(fmt), '--cycles', '3', '--cycle-split', '--cycle-epochs', '10')
                self.assertEqual(r.returncode, 0, r.stdout[-3000:])
                self.assertNotIn('CHECK FAILED', r.stdout)
                names = os.listdir(os.path.join(out, 'Project', 'Results'))
                for k in (1, 2, 3):
                    self.assertIn('Cycle %04d%s' % (k, ext), names)
                self.assertFalse([n for n in names if n.endswith('.spd2')], names)

    def folder_of_length(self, length):
        """An absolute folder path below the test's folder of exactly `length` bytes (components of
        at most 200 bytes)."""
        parts = []
        remaining = length - len(self.folder)
        while remaining > 0:
            step = min(200, remaining - 1)
            if remaining - (step + 1) == 1:
                step -= 1  # never leave one byte, which no "/name" can take
            parts.append('d' * step)
            remaining -= step + 1
        path = os.path.join(self.folder, *parts)
        self.assertEqual(len(path.encode()), length)
        return path

    def test_an_output_folder_whose_paths_do_not_fit_the_host_path_fields_is_refused(self):
        # The host names the DTM file, the grid and the event database to the driver in 260-byte
        # fields: a path and its terminating NUL. The longest is the first line's DTM file.
        for fmt, ext in ((5, '.spd2'), (1, '.pts')):
            longest = max(len('/Project/Results/Line 0001' + ext), len('/Project/Surfaces/Survey.grd5'),
                          len('/Project/Events.evdb'))
            limit = 259 - longest
            with self.subTest(format=fmt):
                out = self.folder_of_length(limit + 1)
                r = self.run_simulator('--output', out, '--dtm-format', str(fmt), '--epochs', '3')
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("host_simulator: the output folder '%s' is %d bytes long" % (out, limit + 1), r.stderr)
                self.assertIn("do not fit the host's 260-byte path fields", r.stderr)
                self.assertIn('choose an output folder of at most %d bytes' % limit, r.stderr)
                self.assertNotIn('driver pid', r.stdout)
                self.assertFalse(os.path.exists(out))
        # At the limit every path fits: the pings go into the DTM file of its full name.
        out = self.folder_of_length(259 - len('/Project/Results/Line 0001.spd2'))
        r = survey(out)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(os.path.isfile(os.path.join(out, 'Project', 'Results', 'Line 0001.spd2')))

    def test_an_output_folder_whose_cycle_files_do_not_fit_the_host_path_fields_is_refused(self):
        # A cycle's DTM file is named "Cycle NNNN", a byte longer than "Line 0001", and a cycle
        # number beyond 9999 takes a digit more: the longest name of the run is measured.
        line = len('/Project/Results/Line 0001.spd2')
        for cycles, longest in ((0, line), (1, line + 1), (9999, line + 1), (10000, line + 2)):
            limit = 259 - longest
            with self.subTest(cycles=cycles):
                fits = self.folder_of_length(limit)
                r = self.run_simulator('--output', fits, '--cycles', str(cycles), '--check-options')
                self.assertEqual(r.returncode, 0, r.stderr)
                out = self.folder_of_length(limit + 1)
                r = self.run_simulator('--output', out, '--cycles', str(cycles), '--epochs', '3')
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('choose an output folder of at most %d bytes' % limit, r.stderr)
                self.assertNotIn('driver pid', r.stdout)
                self.assertFalse(os.path.exists(out))

    def test_the_named_objects_go_into_a_folder_of_their_own_and_files_beside_them_stay(self):
        # The user's files in the folder given: none is taken for a named object left over.
        ipc = os.path.join(self.folder, 'ipc')
        os.mkdir(ipc, 0o700)
        names = ['1.2 a.txt', 'e.keep', 'm.notes', 'notes.md', 'x.y']
        for name in names:
            with open(os.path.join(ipc, name), 'w') as f:
                f.write(name)
            os.chmod(os.path.join(ipc, name), 0o600)
        for _ in range(2):
            r = survey(os.path.join(self.folder, 'out'), '--ipc-dir', ipc, '--epochs', '3', '--ping-rate', '0',
                       '--events', '1')
            self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(sorted(os.listdir(ipc)), sorted(names + ['vexlo-ipc']))
        for name in names:
            with open(os.path.join(ipc, name)) as f:
                self.assertEqual(f.read(), name)
        own = os.lstat(os.path.join(ipc, 'vexlo-ipc'))
        self.assertTrue(stat.S_ISDIR(own.st_mode))
        self.assertEqual(own.st_mode & 0o777, 0o700)
        # Only the event database's lock file stays, by design: other runs of the user may hold it.
        self.assertEqual(os.listdir(os.path.join(ipc, 'vexlo-ipc')), ['dblock-EVENT_DBLOCK_MTX'])
        # A link or a folder open to others in the program's place is refused before the run.
        shutil.rmtree(os.path.join(ipc, 'vexlo-ipc'))
        os.mkdir(os.path.join(self.folder, 'elsewhere'), 0o700)
        os.symlink(os.path.join(self.folder, 'elsewhere'), os.path.join(ipc, 'vexlo-ipc'))
        r = self.run_simulator('--output', 'refused', '--ipc-dir', ipc, '--epochs', '3')
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("vexlo-ipc' is a symbolic link", r.stderr)
        self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(os.path.join(self.folder, 'elsewhere')), [])

    def test_a_folder_of_the_named_objects_is_reached_as_the_output_folder_is(self):
        # --ipc-dir is walked as the output folder is: another user's link or folder on the way,
        # a folder on the way that others may write, or the folder itself open to others is
        # refused with status 2 and the reason, by the check of the options too, before anything
        # is made (no output folder, nothing where the link leads); the user's own link to a
        # private folder of his leads the run there. The cases of another user's folders and
        # links need root to make them.
        root = os.geteuid() == 0
        nobody = pwd.getpwnam('nobody')
        target = os.path.join(self.folder, 'target')  # where the other user's links lead
        os.mkdir(target, 0o700)

        def folder(name, mode=0o755, owner=None):
            path = os.path.join(self.folder, name)
            os.mkdir(path)
            os.chmod(path, mode)
            if owner is not None:
                os.chown(path, owner, -1)
            return path

        cases = []
        folder('open', mode=0o777)
        ipc = os.path.join(self.folder, 'open', 'ipc')
        cases.append((ipc, "the folder '%s' (on the way to '%s') may be written by other users (mode 777)"
                      % (os.path.join(self.folder, 'open'), ipc)))
        ipc = folder('open-itself', mode=0o777)
        cases.append((ipc, "the folder of the named objects '%s' may be written by other users (mode 777)" % ipc))
        if root:
            folder('theirs')
            ipc = os.path.join(self.folder, 'theirs', 'ipc')
            os.symlink(target, ipc)
            os.lchown(ipc, nobody.pw_uid, -1)
            cases.append((ipc, "the link '%s' (on the way to '%s') belongs to another user, who could change where "
                          "it leads; choose a folder for the named objects reached through folders and links of "
                          "your own" % (ipc, ipc)))
            their_folder = folder('their-folder', owner=nobody.pw_uid)
            ipc = os.path.join(their_folder, 'ipc')
            cases.append((ipc, "the folder '%s' (on the way to '%s') belongs to another user" % (their_folder, ipc)))
            ipc = folder('their-ipc', owner=nobody.pw_uid)
            cases.append((ipc, "the folder of the named objects '%s' belongs to another user" % ipc))
        before = tree(self.folder)
        for ipc, reason in cases:
            for check in ([], ['--check-options']):
                with self.subTest(ipc=ipc, check=check):
                    r = self.run_simulator('--output', 'out', '--ipc-dir', ipc, '--epochs', '3', '--ping-rate', '0',
                                           *check)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertIn('host_simulator: ' + reason, r.stderr)
                    self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(tree(self.folder), before)
        # The control: the user's own link to a private folder of his, and a new folder in one.
        mine = folder('mine', mode=0o700)
        os.symlink(mine, os.path.join(self.folder, 'to-mine'))
        for ipc, own in (('to-mine', mine), (os.path.join('mine', 'new', 'ipc'), os.path.join(mine, 'new', 'ipc'))):
            with self.subTest(ipc=ipc):
                r = self.run_simulator('--output', 'out', '--ipc-dir', ipc, '--epochs', '3', '--ping-rate', '0',
                                       '--quiet')
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn('CHECK OK', r.stdout)
                self.assertEqual(os.listdir(os.path.join(own, 'vexlo-ipc')), ['dblock-EVENT_DBLOCK_MTX'])
        self.assertEqual(os.stat(os.path.join(mine, 'new', 'ipc')).st_mode & 0o777, 0o700)
        if not root:
            self.skipTest('the cases of folders and links of another user need root to make them')

    def test_a_ping_index_region_is_whole_with_its_length_either_side(self):
        # The ping index keeps the narrowest rectangle around a ping's beams with its length along
        # its direction, either side of it the narrow one. Each record of a driver's file written
        # anew as the same rectangle from its other corner (its direction turned a quarter, its
        # length and width exchanged: computed here) leaves the file whole, with pings of many
        # beams and of two (a segment); a rectangle that holds two beams tightly but is not the
        # narrowest (turned an eighth) is refused.
        for name, beams in (('many', '64'), ('two', '2')):
            r = survey(os.path.join(self.folder, name), '--ping-rate', '50', '--ping-beams', beams)
            self.assertEqual(r.returncode, 0, r.stdout[-3000:])
            whole = os.path.join(self.folder, name, RESULTS, 'Line 0001.spd2')

            def other_corner(data):
                for k in range(spd2_ping_index(data)[1]):
                    ox, oy, length, width, ux, uy = spd2_region(data, k)
                    spd2_region(data, k, (ox + length * ux, oy + length * uy, width, length, -uy, ux))
            path = os.path.join(self.folder, '%s-other-corner.spd2' % name)
            shutil.copy(whole, path)
            edit(path, other_corner)
            c = subprocess.run([SIMULATOR, '--check-spd2', path], capture_output=True, text=True, timeout=60)
            self.assertEqual((c.returncode, c.stderr), (0, ''), c.stdout)
            self.assertRegex(c.stdout, r'^%s: \d+ pings, \d+ node samples, \d+ fixes; whole\n$' % re.escape(path))
        turned = []

        def eighth_turn(data):
            # The third ping's two beams: the ends of its segment region (width 0).
            ox, oy, length, width, ux, uy = spd2_region(data, 2)
            self.assertEqual(width, 0.0)
            ends = [(ox, oy), (ox + length * ux, oy + length * uy)]
            wx, wy = (ux - uy) * 0.5 ** 0.5, (ux + uy) * 0.5 ** 0.5
            along = [x * wx + y * wy for x, y in ends]
            across = [-x * wy + y * wx for x, y in ends]
            low_u, low_v = min(along), min(across)
            region = (low_u * wx - low_v * wy, low_u * wy + low_v * wx, max(along) - low_u, max(across) - low_v, wx, wy)
            turned.append(region)
            spd2_region(data, 2, region)
        path = os.path.join(self.folder, 'two-turned.spd2')
        shutil.copy(whole, path)
        edit(path, eighth_turn)
        self.assertGreater(turned[0][2], 1.0)  # the segment is long: the turned rectangle is no segment
        c = subprocess.run([SIMULATOR, '--check-spd2', path], capture_output=True, text=True, timeout=60)
        self.assertEqual((c.returncode, c.stderr), (1, ''), c.stdout)
        self.assertRegex(c.stdout, r"NOT WHOLE: its ping index's record 3 gives a region of [0-9.]+ m by [0-9.]+ m, "
                                   r"the beams' narrowest rectangle is 0\.0+ m by [0-9.]+ m\n$")

    def test_sound_surveys_drawn_from_the_option_space_end_with_check_ok(self):
        # Surveys the driver records soundly, each drawn by its seed from the option space
        # (sound_survey): every one ends with status 0, CHECK OK and no CHECK FAILED. Beside them
        # three fixed surveys: a reduced recording whose pings keep one beam a head, some none (a
        # ping without beams has no ping index record and no uncertainties), pings of three beams
        # on a line whose ping index keeps a rectangle's narrow side as its length, and a survey
        # whose pings reach past the plan's first section (where the KP is the line search's). A
        # failure names each failing survey's seed and options, to be run again by
        # VEXLO_SOUND_SURVEY_SEED=N VEXLO_SOUND_SURVEY_COUNT=1 or the options alone.
        # VEXLO_SOUND_SURVEY_SEED: the first seed (default 128001; the fixed surveys are then left
        # out); VEXLO_SOUND_SURVEY_COUNT: how many (6); VEXLO_LONG_TESTS=1: 60 by default, every
        # fourth a long survey of hundreds of lines.
        long_mode = os.environ.get('VEXLO_LONG_TESTS') == '1'
        first = os.environ.get('VEXLO_SOUND_SURVEY_SEED')
        count = int(os.environ.get('VEXLO_SOUND_SURVEY_COUNT', '60' if long_mode else '6'))
        runs = [] if first else [
            ('the reduced recording of pings without beams',
             ['--dtm-format', '7', '--ping-beams', '1', '--ping-heads', '2', '--seed', '365601806']),
            ('the index rectangles of pings on a line', ['--ping-beams', '3', '--ping-rate', '5', '--seed', '1014']),
            ('a survey that sails past the plan\'s first section',
             ['--epochs', '2600', '--ping-rate', '1', '--ping-beams', '1', '--ping-heads', '1', '--survey-line', 'Plan']),
        ]
        for seed in range(int(first or 128001), int(first or 128001) + count):
            runs.append(('seed %d' % seed, sound_survey(seed, long_mode and seed % 4 == 0)))
        failed = []
        for k, (name, args) in enumerate(runs):
            out = os.path.join(self.folder, 'survey-%d' % k)
            # As fast as the driver takes it, unless the options give an epoch rate.
            command = [SIMULATOR, '--driver', DRIVER, '--output', out, '--quiet', '--rate', '0'] + args
            try:
                r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   timeout=3600 if long_mode else 240)
                said = [line.strip() for line in r.stdout.splitlines() if 'CHECK FAILED' in line or 'FAILED:' in line]
                if r.returncode != 0 or said or 'CHECK OK' not in r.stdout:
                    failed.append('%s (status %d), options %s:\n    %s' % (
                        name, r.returncode, ' '.join(shlex.quote(a) for a in args),
                        '\n    '.join(said[:5] or r.stdout.splitlines()[-5:])))
            except subprocess.TimeoutExpired:
                failed.append('%s, options %s: did not end' % (name, ' '.join(shlex.quote(a) for a in args)))
            shutil.rmtree(out, ignore_errors=True)
        if failed:
            self.fail('%d of %d sound surveys failed%s:\n%s' % (len(failed), len(runs),
                                                               ' (long mode)' if long_mode else '', '\n'.join(failed)))

    def test_spd_files_hold_the_pings_with_an_accepted_beam_and_the_rest_are_counted(self):
        # One beam a ping: some pings have no accepted beam, which the SPD format does not
        # store. The oracle: the pings of the text point files (format 1) of the same survey
        # that list a point, read by the independent reader.
        args = ['--ping-beams', '1']
        text = survey(os.path.join(self.folder, 'f1'), '--dtm-format', '1', *args)
        self.assertEqual(text.returncode, 0, text.stdout)
        with_points, published = [], []
        for line in (1, 2):
            path = os.path.join(self.folder, 'f1', 'Project', 'Results', 'Line %04d.pts' % line)
            r = subprocess.run([sys.executable, POINT_READER, 'text', path], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            points = []
            for v in r.stdout.splitlines():
                if v.startswith('ID'):
                    points.append(0)
                elif points and not v.startswith(('SYSTEM', 'LINE', 'SOL', 'EOL', 'UTC', 'POS', 'ATT')):
                    points[-1] += 1
            published.append(len(points))
            with_points.append(sum(1 for n in points if n > 0))
        self.assertLess(with_points, published)  # the case holds pings without an accepted beam
        for fmt in (12, 13):
            with self.subTest(format=fmt):
                r = survey(os.path.join(self.folder, 'f%d' % fmt), '--dtm-format', str(fmt), *args)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertIn('CHECK OK: every result file is whole', r.stdout)
                stored = re.findall(r'Line 000\d\.spd +\d+ bytes, (\d+) pings, \d+ fixes \((\d+) of the (\d+) published '
                                    r'pings skipped: no accepted beam', r.stdout)
                self.assertEqual([[int(v) for v in t] for t in stored],
                                 [[w, p - w, p] for w, p in zip(with_points, published)], r.stdout)

    def test_formats_of_the_accepted_beams_and_a_long_line_name_pass_their_checks(self):
        name = 'Route ' + 'x' * 81 + 'TAIL-BEYOND-THE-RECORD'
        self.assertGreater(len(name), 87)
        text = survey(os.path.join(self.folder, 'f1'), '--dtm-format', '1', '--survey-line', name)
        self.assertEqual(text.returncode, 0, text.stdout)
        self.assertEqual(text.stdout.count(", line header of '%s' with SOL and EOL (the first 87 bytes" % name[:87]), 2,
                         text.stdout)
        # The accepted beams of each file: the points of the text files, read by the outside reader.
        accepted = []
        for line in (1, 2):
            path = os.path.join(self.folder, 'f1', 'Project', 'Results', 'Line %04d.pts' % line)
            r = subprocess.run([sys.executable, POINT_READER, 'text', path], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.splitlines()
            self.assertEqual(lines[0], 'LINE ' + name[:87])
            accepted.append(sum(1 for v in lines if not v.startswith(('SYSTEM', 'LINE', 'SOL', 'EOL', 'ID', 'UTC',
                                                                      'POS', 'ATT'))))
        self.assertTrue(all(n > 0 for n in accepted), accepted)
        reduced = survey(os.path.join(self.folder, 'f7'), '--dtm-format', '7')
        self.assertEqual(reduced.returncode, 0, reduced.stdout)
        self.assertIn('CHECK OK: every result and Spd2 file is whole', reduced.stdout)
        self.assertIn('CHECK OK: the grid holds the recorded soundings', reduced.stdout)
        self.assertEqual([int(n) for n in re.findall(r'(\d+) soundings: the accepted beams of each ping', reduced.stdout)],
                         accepted, reduced.stdout)
        cad = survey(os.path.join(self.folder, 'f2'), '--dtm-format', '2')
        self.assertEqual(cad.returncode, 0, cad.stdout)
        self.assertIn('CHECK OK: every result file is whole', cad.stdout)
        self.assertEqual([int(n) for n in re.findall(r'Line 000\d\.pro +\d+ bytes, (\d+) points', cad.stdout)],
                         accepted, cad.stdout)

    def damaged_survey(self, name, fmt, damages):
        """A survey of format fmt with three cycles whose output gets the damages after the driver
        ended; its output. "Cycle 0003" is left whole in every case."""
        steps = ['%s %s --damage %s' % (shlex.quote(sys.executable), shlex.quote(os.path.abspath(__file__)), d)
                 for d in damages]
        return survey(os.path.join(self.folder, name), '--dtm-format', str(fmt), '--ping-rate', '20', '--ping-beams',
                      '16', '--epochs', '12', '--cycles', '3', '--cycle-epochs', '3', driver=driver_then(self.folder, steps))

    def test_damaged_result_spd2_and_grid_files_fail_the_run_naming_the_file_and_what_differs(self):
        # The same survey undamaged passes; each damage of a file fails the run with a line that
        # names that file and what differs, and the files left whole still pass their check.
        control = self.damaged_survey('control', 5, [])
        self.assertEqual(control.returncode, 0, control.stdout[-3000:])
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published (the result files' "
                      "set-up definitions", control.stdout)
        self.assertIn('CHECK OK: the grid holds the recorded soundings', control.stdout)
        damaged = self.damaged_survey('damaged', 5, ['res-value', 'res-fix', 'res-swap', 'spd2-beam', 'spd2-cut',
                                                     'xml-tag', 'grid-cell', 'spd2-angles', 'spd2-node'])
        self.assertEqual(damaged.returncode, 1, damaged.stdout[-3000:])
        self.assertRegex(damaged.stdout, r'driver finished in [0-9.]+ s, exit status 0')
        for said in (r'Line 0001\.res: the observation \d+ record of fix \d+ differs from what was published',
                     r'Line 0002\.res: the node \d+ record of fix \d+ holds fix \d+',
                     r'Cycle 0001\.res: the fix record of fix 14 holds fix 17',
                     r'Cycle 0002\.res: the fix record of fix 17 holds fix 14',
                     r'Line 0001\.spd2: ping \d+ beam 5 of 16 is at \(.*\), published ping \d+\'s at',
                     r'Line 0001\.spd2: its ping index\'s record \d+ gives a region \(.*\) that its beams do not fill',
                     r'Line 0002\.spd2: ping \d+ \(published ping \d+, head \d\): beam \d+ of 16: launch angle',
                     r'Cycle 0002\.spd2: ping \d+ \(published ping \d+, head \d\): (its node sample\'s|the file holds '
                     r'no reference-node sample)',
                     r'Survey\.xml is not well-formed XML \(line \d+, column \d+\)',
                     r'the grid holds (\d+) level-0 cells of \d+ soundings, (?!\1 )\d+ cells of \d+ soundings were binned'):
            self.assertRegex(damaged.stdout, r'CHECK FAILED: ' + said)
        self.assertRegex(damaged.stdout, r'  Cycle 0001\.spd2 +FAILED: not whole: ')
        self.assertRegex(damaged.stdout, r'Cycle 0003\.res.*\n(.*\n){6}.*records, each the published one of its epoch')
        self.assertRegex(damaged.stdout, r'Cycle 0003\.spd2.*\n.*\n +\d+ beams, each within a millimetre of the '
                         r'published beam\'s position, and every other stored field')
        self.assertNotIn('CHECK OK', damaged.stdout)
        # More values of the Spd2 files, each in a file of its own: a beam's uncertainty, its raw
        # footprint, and a fix.
        damaged = self.damaged_survey('damaged-spd2', 5, ['spd2-tpu', 'spd2-raw', 'spd2-fix', 'res-definition',
                                                          'res-index-name'])
        self.assertEqual(damaged.returncode, 1, damaged.stdout[-3000:])
        for said in (r'Line 0001\.spd2: ping \d+ \(published ping \d+, head \d\): beam \d+ of 16: (horizontal|vertical) '
                     r'uncertainty',
                     r'Line 0002\.spd2: ping \d+ \(published ping \d+, head \d\): beam \d+ of 16: (beam angle|tilt '
                     r'angle|footprint roll|travel time|raw position)',
                     r'Cycle 0001\.spd2: fix \d+ is at',
                     r'Line 0001\.res: its set-up definitions \(\d+ bytes\) differ from the published set-up\'s \(\d+ '
                     r'bytes\) from byte \d+ of the file on',
                     r'Line 0002\.res: the adjustment index names adjustment 1 \'Vessel Navigatioo\', published \'Vessel '
                     r'Navigation\''):
            self.assertRegex(damaged.stdout, r'CHECK FAILED: ' + said)
        self.assertRegex(damaged.stdout, r'Cycle 0003\.spd2.*\n.*\n +\d+ beams, each within a millimetre')
        self.assertNotIn('CHECK OK: every result and Spd2 file', damaged.stdout)
        # The record structure of a finished Spd2 file: a record overlapping the next one, a broken
        # link, a chain cut short, and a record whose reader throws; each refused with the reason.
        whole = os.path.join(self.folder, 'control', RESULTS, 'Line 0001.spd2')
        cases = [
            ('length', r'NOT WHOLE: no record begins at byte \d+ \(where the record at byte \d+ of stream \d+ ends\)'),
            ('previous', r'NOT WHOLE: the record at byte \d+ of stream \d+ \(2010, \d+, 0\) links back to byte \d+, '
                         r'its chain comes from byte \d+'),
            ('next', r'NOT WHOLE: the chain of stream \d+ \(2010, \d+, 0\) ends after \d+ of its \d+ records'),
            ('line', r'the file does not read: .*Tried to serialize outside block'),
            ('header', r'NOT WHOLE: its file header\'s byte 97 is 32, where the writer leaves zeros'),
            ('unused-entry', r'NOT WHOLE: its stream index entry 201 \(unused\) holds 1 at its byte 17'),
            ('ping-index', r'NOT WHOLE: its ping index\'s record 3 places it at byte (\d+), its record is at byte '
                           r'(?!\1)\d+'),
            ('ping-region', r'NOT WHOLE: its ping index\'s record 3 gives a region \(length [0-9.]+ m, width [0-9.]+ m\) '
                            r'that its beams do not fill'),
            ('orphan', r'NOT WHOLE: 1 of its raw footprint, uncertainty or launch-angle packets belong to no ping'),
            (None, r'\d+ pings, \d+ node samples, \d+ fixes; whole$'),
        ]
        for kind, said in cases:
            with self.subTest(spd2=kind):
                path = os.path.join(self.folder, 'copy-%s.spd2' % kind)
                shutil.copy(whole, path)
                if kind:
                    edit(path, spd2_structure(kind))
                c = subprocess.run([SIMULATOR, '--check-spd2', path], capture_output=True, text=True, timeout=60)
                self.assertEqual((c.returncode, c.stderr), (1 if kind else 0, ''), c.stdout)
                self.assertRegex(c.stdout.strip(), '^' + re.escape(path) + ': .*' + said)

    def test_a_damaged_event_database_fails_the_run_naming_the_record_and_the_field(self):
        # Ten events; one byte of a record changed after the driver ended, a different record
        # each: every one is named with its field, stored against published. The same survey
        # undamaged passes.
        def events_survey(name, damages):
            steps = ['%s %s --damage %s' % (shlex.quote(sys.executable), shlex.quote(os.path.abspath(__file__)), d)
                     for d in damages]
            return survey(os.path.join(self.folder, name), '--ping-rate', '0', '--events', '3',
                          driver=driver_then(self.folder, steps))
        control = events_survey('events-control', [])
        self.assertEqual(control.returncode, 0, control.stdout[-3000:])
        self.assertIn('10 fired events of 10', control.stdout)
        self.assertIn('CHECK OK: the event database holds every fired event (every record of this run field by field',
                      control.stdout)
        damaged = events_survey('events-damaged', sorted(EVDB_DAMAGES))
        self.assertEqual(damaged.returncode, 1, damaged.stdout[-3000:])
        self.assertRegex(damaged.stdout, r'driver finished in [0-9.]+ s, exit status 0')
        record = r'CHECK FAILED: Events\.evdb: %s \(record at byte \d+\): '
        for said in (record % 'fired event 12' + r'heading \(true north\) stored 93\.86\d+, PROJ 89\.86\d+',
                     record % 'fired event 24' + r'heading \(true north\) stored 11787\d{3}\.\d+, PROJ 179\.86\d+',
                     record % 'fired event 6' + r"property 1 value stored 'Event 6 of run [0-9-]+', published "
                                                r"'Event 6 of run [0-9-]+'",
                     record % 'fired event 15' + r'aux number stored 65551, published 15',
                     record % 'fired event 18' + r'eventing id stored 6, published 7',
                     record % 'fired event 21' + r'record type stored 1357, published 333',
                     record % 'the class record' + r'class 1 value 1 stored 3, published 1',
                     record % 'the template record' + r"template 1 id text 1 stored 'Btoy', published 'Buoy'",
                     record % 'the directory' + r'unused slot byte 720 stored 1, expected 0'):
            self.assertRegex(damaged.stdout, said)
        # The other four events are whole and not reported.
        self.assertEqual(len(re.findall(r'CHECK FAILED: Events\.evdb: ', damaged.stdout)), 9, damaged.stdout[-3000:])
        self.assertNotIn('CHECK OK: the event database', damaged.stdout)

    def test_damaged_point_files_fail_the_run_naming_the_file_and_what_differs(self):
        # Per point format: a file cut at a line or record end, one value changed, two cycles'
        # files swapped; the cycle left whole passes its comparison.
        ok = {1: 'each the published beam\'s position, beam number and system', 3: 'each the published beam\'s position',
              11: 'each the published beam\'s position, head and system', 6: 'each the published beam\'s every field '
              '(position, time, angle', 10: 'each the published accepted beam\'s position', 2: 'each the published accepted beam\'s '
              'position', 12: 'each the published ping\'s every field'}
        cases = [
            (1, ['pts-cut', 'pts-value', 'pts-swap'],
             [r'Line 0001\.pts .* CHECK FAILED: ping numbers 1 to \d+ \(\d+ pings\), published 1 to \d+',
              r'Line 0002\.pts .* CHECK FAILED: point \d+ is \([^)]*\) beam \d+; published ping \d+ beam \d+ \(head \d\) at',
              r'Cycle 0001\.pts .* CHECK FAILED: ping numbers 33 to 38 \(12 pings\), published 27 to 32 \(12 pings\)',
              r'Cycle 0002\.pts .* CHECK FAILED: ping numbers 27 to 32 \(12 pings\), published 33 to 38 \(12 pings\)']),
            (3, ['pts-cut', 'pts-value', 'pts-swap'],
             [r'Line 0001\.pts .* CHECK FAILED: \d+ points, published \d+ accepted beams',
              r'Line 0002\.pts .* CHECK FAILED: point \d+ is \([^)]*\)[^;]*; published ping \d+ beam \d+ \(head \d\) at',
              r'Cycle 0001\.pts .* CHECK FAILED: ', r'Cycle 0002\.pts .* CHECK FAILED: ']),
            (11, ['pts-cut', 'pts-value', 'pts-swap'],
             [r'Line 0001\.pts .* CHECK FAILED: \d+ points, published \d+ accepted beams',
              r'Line 0002\.pts .* CHECK FAILED: point \d+ is \([^)]*\)[^;]*; published ping \d+ beam \d+ \(head \d\) at',
              r'Cycle 0001\.pts .* CHECK FAILED: ', r'Cycle 0002\.pts .* CHECK FAILED: ']),
            (6, ['fau-cut', 'fau-value', 'fau-swap', 'res-cut'],
             [r'Line 0001\.fau .* CHECK FAILED: \d+ points, published \d+ beams',
              r'  Line 0001\.res +FAILED: block 15 runs past the end of the file',
              r'Line 0002\.fau .* CHECK FAILED: point 6 is \([^)]*\); published ping \d+ beam \d+ \(head \d\) at',
              r'Cycle 0001\.fau .* CHECK FAILED: ', r'Cycle 0002\.fau .* CHECK FAILED: ']),
            (10, ['wsv-cut', 'wsv-value', 'wsv-swap'],
             [r'Line 0001\.wsv .* CHECK FAILED: not a whole WSV file',
              r'Line 0002\.wsv .* CHECK FAILED: point 6 is \([^)]*\); published ping \d+ beam \d+ \(head \d\) at',
              r'Cycle 0001\.wsv .* CHECK FAILED: ', r'Cycle 0002\.wsv .* CHECK FAILED: ']),
            (2, ['pro-swap'],
             [r'Cycle 0001\.pro .* CHECK FAILED: ', r'Cycle 0002\.pro .* CHECK FAILED: ']),
            # A flipped byte in a field beside the position: FAU records' time and beam angle, SPD
            # footprints' tilt angle and travel time. Each line gives the stored value and the one
            # the published value makes (in brackets): they differ by exactly the flipped bits.
            (6, ['fau-time', 'fau-angle'],
             [(r'Line 0001\.fau .* CHECK FAILED: record 9 \(ping \d+ beam \d+, head \d\): time (\d+), published '
               r'[0-9.]+ s since 1970 \((\d+)\)$', 0x01),
              (r'Line 0002\.fau .* CHECK FAILED: record 10 \(ping \d+ beam \d+, head \d\): beam angle (-?\d+), '
               r'published -?[0-9.]+ degrees \((-?\d+)\)$', 0x0100)]),
            (12, ['spd-swap', 'spd-tilt', 'spd-travel-time'],
             [r'Cycle 0001\.spd .* CHECK FAILED: stored ping 1: ping number \d+ with \d+ beams, published ping \d+',
              r'Cycle 0002\.spd .* CHECK FAILED: stored ping 1: ping number \d+ with \d+ beams, published ping \d+',
              (r'Line 0001\.spd .* CHECK FAILED: stored ping 3: ping \d+ \(head \d\) beam 5: tilt angle (-?\d+), '
               r'published -?[0-9.]+ degrees \((-?\d+)\)$', 0x6A00),
              (r'Line 0002\.spd .* CHECK FAILED: stored ping 4: ping \d+ \(head \d\) beam 9: travel time (\d+), '
               r'published [0-9.]+ s \((\d+)\)$', 0x01)]),
        ]
        cases += [
            (10, ['wsv-low-bit'],
             [r'Line 0002\.wsv .* CHECK FAILED: point 3 is \([^)]*\); published ping \d+ beam \d+ \(head \d\) at']),
            (3, ['pts-system'], [r'Line 0001\.pts .* CHECK FAILED: point 10 names system 4001, the pings\' system is 4000']),
        ]
        for fmt, damages, said in cases:
            with self.subTest(format=fmt, damages=damages):
                r = self.damaged_survey('points-%d-%s' % (fmt, damages[0]), fmt, damages)
                self.assertEqual(r.returncode, 1, r.stdout[-3000:])
                for line in said:
                    line, flipped = line if isinstance(line, tuple) else (line, None)
                    self.assertRegex(r.stdout, re.compile(line, re.MULTILINE))
                    if flipped is not None:
                        stored, want = (int(v) for v in re.search(line, r.stdout, re.MULTILINE).groups())
                        self.assertEqual((stored ^ want) & 0xFFFFFFFF, flipped, line)
                self.assertRegex(r.stdout, r'Cycle 0003\.\w+ +\d+ bytes.*, %s' % re.escape(ok[fmt]))
                self.assertNotIn('CHECK OK', r.stdout)

    def test_damage_in_what_the_verdicts_name_fails_the_run_with_the_reason(self):
        # Each damage beside the cycle left whole (and the survey undamaged) that passes.
        def run(fmt, damages, *args):
            steps = ['%s %s --damage %s' % (shlex.quote(sys.executable), shlex.quote(os.path.abspath(__file__)),
                                            shlex.quote(d)) for d in damages]
            r = self.damaged_survey_with(os.path.join(self.folder, '%d-%s' % (fmt, damages[0] if damages else 'whole')),
                                         fmt, list(args), steps)
            self.assertRegex(r.stdout, r'driver finished in [0-9.]+ s, exit status 0')
            self.assertEqual(r.returncode, 1 if damages else 0, r.stdout[-3000:])
            return r.stdout
        # Format 9: a hemisphere letter other than N or S, E or W; its header line by line (the
        # system's name or id changed, the line deleted).
        out = run(9, ['pts-N-L', 'pts-N-O', 'pts-N-^', 'pts-E-e', 'pts-system-name', 'pts-system-id',
                      'pts-system-deleted'], '--cycles', '6')
        for name, letters in (('Line 0001', 'L, .* E'), ('Line 0002', 'O, .* E'), ('Cycle 0001', r'\^, .* E'),
                              ('Cycle 0002', 'N, .* e')):
            self.assertRegex(out, r"  %s\.pts .* CHECK FAILED: line \d+, after the header, is no point line: "
                                  r"'[^']* %s, [^']*'" % (name, letters))
        for name, said in (('Cycle 0004', "'SYSTEM ID 4000 Multiceam'"), ('Cycle 0005', "'SYSTEM ID 4001 Multibeam'"),
                           ('Cycle 0006', "'[^']* N, [^']*'")):
            self.assertRegex(out, r"  %s\.pts .* CHECK FAILED: header line 1 is %s, the writer's 'SYSTEM ID 4000 "
                                  r"Multibeam'\n" % (name, said))
        self.assertRegex(out, r'  Cycle 0003\.pts .*its header as written \(1 line\), \d+ points, within [0-9.]+" '
                              r'of PROJ, each naming the pings\' system\n')
        # Two heads' SPD files: the second head's node data, a node data's position offset, a
        # footprint's stored valid bit.
        out = run(12, ['spd-second-node-x', 'spd-second-node-mode', 'spd-node-offset', 'spd-footprint-valid'])
        for said in (r'Line 0001\.spd .* CHECK FAILED: stored ping 6: ping \d+ \(head \d\) node data: raw position '
                     r'\(5\d{5}\.\d+, ',
                     r'Line 0002\.spd .* CHECK FAILED: stored ping 4: ping \d+ \(head \d\) node data: position mode 132 '
                     r'\(0x84\), must be 4',
                     r'Cycle 0001\.spd .* CHECK FAILED: stored ping 3: ping \d+ \(head \d\) node data: position offset '
                     r'x 1 \(0x1\), must be 0',
                     r'Cycle 0002\.spd .* CHECK FAILED: stored ping 5: ping \d+ \(head \d\) beam \d+: flags \d+ '
                     r'\(0x10000000\), must be \d+ \(0x10040000\)',
                     r'Cycle 0003\.spd .*, each the published ping\'s every field'):
            self.assertRegex(out, said)
        # The surface configuration's file list: a wrong folder, a path elsewhere, another vessel, a
        # count that disagrees with the entries; each in a survey of its own.
        for damage, said in (('xml-folder', r"file 2 is 'Project/Resultz/Line 0002\.spd2' of vessel 'Survey Vessel', "
                                            r"recorded 'Project/Results/Line 0002\.spd2'"),
                             ('xml-elsewhere', r"file 3 is '/tmp/Cycle 0001\.spd2' of vessel"),
                             ('xml-vessel', r"file 1 is 'Project/Results/Line 0001\.spd2' of vessel 'Other Vessel', "
                                            r"recorded 'Project/Results/Line 0001\.spd2' of vessel 'Survey Vessel'"),
                             ('xml-count', r"its file list's count is '4', it lists 5 files")):
            with self.subTest(damage=damage):
                out = run(14, [damage])
                self.assertRegex(out, r'      CHECK FAILED: Survey\.xml: ' + said)
                self.assertNotIn('CHECK OK: the grid', out)
                self.assertIn('CHECK OK: every result and Spd2 file', out)
        out = run(14, [])
        self.assertIn("surface configuration well-formed XML with the grid's origin and its list of the recorded Spd2 "
                      "files: the count, each file's path and vessel)", out)
        self.assertEqual(out.count("system record: 'Multibeam', id 4000, type 3 (multibeam), its uncertainty record "
                                   "and values as published"), 5, out)
        # What the project's readers read elsewhere, derive again or pass over: a file under a kept
        # file's name that the folder did not hold before the recording began; the file list inside
        # another element; the system record's uncertainty values; the stored active bits, which
        # --check-spd2 refuses as well.
        out = run(14, ['kept-stray', 'xml-wrapped', 'spd2-uncertainty-1000', 'spd2-uncertainty-digit',
                       'spd2-beam-active', 'spd2-ping-active', 'spd2-node-active'], '--cycles', '4')
        active = r"its active bit is clear, which the reader sets \(no rejection bit is set\)"
        for said in (r'CHECK FAILED: Results/stray \(earlier 2020-01-01 00-00-00\)\.txt: this run made no such file, and '
                     r'the folder held no such file before the recording began',
                     r"CHECK FAILED: Survey\.xml: its root holds 0 file lists",
                     r"CHECK FAILED: Line 0001\.spd2: its system record's uncertainty entry 1 is 26\.17\d+, the "
                     r"published set-up gives 0\.0261\d+ with its own deviations",
                     r"CHECK FAILED: Line 0002\.spd2: its system record's uncertainty entry 1 is 0\.0261\d+, the "
                     r"published set-up gives 0\.0261\d+ with",
                     r'Cycle 0001\.spd2 +FAILED: not whole: ping 3 \(record at byte \d+\) stores for beam 2 the status '
                     r'word [0-9a-f]{8}: ' + active,
                     r'Cycle 0002\.spd2 +FAILED: not whole: ping 3 \(record at byte \d+\) stores the status word '
                     r'10080000: ' + active,
                     r'Cycle 0004\.spd2 +FAILED: not whole: node sample 3 \(record at byte \d+\) stores the status '
                     r'word 00080000: ' + active):
            self.assertRegex(out, said)
        self.assertNotIn('kept from an earlier run', out)
        self.assertRegex(file_report(out, os.path.join(RESULTS, 'Cycle 0003.spd2')), r'^(?![\s\S]*FAILED)')
        self.assertNotIn('CHECK OK', out)
        for name, status, said in (('Cycle 0001', 1, 'NOT WHOLE: ping 3 '), ('Cycle 0002', 1, 'NOT WHOLE: ping 3 '),
                                   ('Cycle 0004', 1, 'NOT WHOLE: node sample 3 '), ('Cycle 0003', 0, 'whole')):
            path = os.path.join(self.folder, '14-kept-stray', RESULTS, name + '.spd2')
            c = subprocess.run([SIMULATOR, '--check-spd2', path], capture_output=True, text=True, timeout=60)
            self.assertEqual(c.returncode, status, c.stdout)
            self.assertIn(said, c.stdout)
        # Files the run did not make, whatever their extension; four flips inside the stored
        # coordinate system. Format 5 lists no file in the surface configuration, and says so.
        out = run(5, ['added-files', 'wkt-meridian', 'wkt-datum', 'wkt-axis', 'wkt-bracket'])
        for name in ('Results/Extra.spd2', 'Results/Line 0003.res', 'Results/stray.txt', 'Surfaces/stray.txt'):
            self.assertIn('CHECK FAILED: %s: this run made no such file' % name, out)
        for name in ('Line 0001', 'Line 0002', 'Cycle 0001', 'Cycle 0002'):
            self.assertRegex(file_report(out, os.path.join(RESULTS, name + '.spd2')),
                             r'CHECK FAILED: %s\.spd2: its coordinate system \((\d+) bytes of WKT\) differs from the '
                             r"set-up's \(\1 bytes\) from byte \d+ on" % name)
        self.assertRegex(file_report(out, os.path.join(RESULTS, 'Cycle 0003.spd2')),
                         r"coordinate system: PROJCS\[.*: the set-up's WKT, byte for byte but its time stamp \d{8}T\d{6}")
        self.assertIn('surface configuration lists 0 Spd2 file(s), as recorded', out)
        self.assertNotIn('CHECK OK: every result', out)
        self.assertNotIn('CHECK OK: the grid', out)

    def flipped_surveys(self, formats):
        """Per row of FLIP_TABLE in `formats` (a format, or a format and a label) and seed, a survey
        whose files get the row's flips after the driver ended: each flip (or added file) must fail
        the run with its file's report saying so, and each kind's "Cycle 0003", left whole, must
        pass; the misses are listed together, with their fields."""
        misses, tried = [], collections.Counter()
        for seed in range(FLIP_SEED, FLIP_SEED + FLIP_RUNS):
            for row in formats:
                args, kinds = FLIP_TABLE[row]
                fmt = row[0] if isinstance(row, tuple) else row
                name = 'flips-%s-%d' % ('-'.join(map(str, row)) if isinstance(row, tuple) else row, seed)
                log = os.path.join(self.folder, name + '.json')
                steps = ['%s %s %s %d-%d %s %s' % (shlex.quote(sys.executable), shlex.quote(FLIP_FIELDS), shlex.quote(kind),
                                                   seed, fmt, shlex.quote(log), ' '.join(shlex.quote(f) for f in files))
                         for kind, files in kinds]
                out = os.path.join(self.folder, name)
                r = self.damaged_survey_with(out, fmt, args, steps)
                self.assertRegex(r.stdout, r'driver finished in [0-9.]+ s, exit status 0')
                self.assertEqual(r.returncode, 1, r.stdout[-3000:])
                with open(log) as f:
                    flips = [json.loads(line) for line in f]
                self.assertEqual(len(flips), sum(len(files) for _, files in kinds))
                for flip in flips:
                    tried[flip['kind']] += 1
                    # An added file is named on a line of its own.
                    report = ('\n'.join(v for v in r.stdout.splitlines() if os.path.basename(flip['file']) in v)
                              if flip['kind'] == 'kept' else file_report(r.stdout, flip['file']))
                    if 'FAILED' not in report and 'BROKEN' not in report:
                        misses.append('%s seed %d: %s byte %d bit 0x%02x (%s) passed:\n%s' % (
                            name, seed, flip['file'], flip['offset'], flip['mask'], flip['field'], report))
                # The controls: each kind's "Cycle 0003", and the grid and the event database where
                # the run has them unflipped.
                flipped = [f for _, files in kinds for f in files]
                controls = [os.path.join(RESULTS, 'Cycle 0003' + os.path.splitext(f)[1]) for f in flipped
                            if f.startswith(RESULTS)]
                if fmt in (5, 7, 14) and GRID not in flipped and SURFACE_CONFIGURATION not in flipped:
                    controls.append(GRID)
                if '--events' in args and EVENTS not in flipped:
                    controls.append(EVENTS)
                for whole in controls:
                    self.assertRegex(file_report(r.stdout, whole), r'^(?![\s\S]*FAILED)[\s\S]*\S', (fmt, seed, whole))
                shutil.rmtree(out)
        if misses:
            self.fail('%d of %d flips passed:\n%s' % (len(misses), sum(tried.values()), '\n\n'.join(misses)))
        return tried

    def damaged_survey_with(self, out, fmt, args, steps):
        """The survey of damaged_survey with further options; its report read with the bytes that
        are no UTF-8 (a flipped byte of a name the report quotes) escaped."""
        command = [SIMULATOR, '--driver', driver_then(self.folder, steps), '--output', out, '--quiet', '--epochs',
                   '12', '--rate', '0', '--dtm-format', str(fmt), '--ping-rate', '20', '--ping-beams', '16',
                   '--cycles', '3', '--cycle-epochs', '3'] + args
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors='backslashreplace', timeout=240)

    def test_single_bit_flips_in_compared_fields_fail_the_run_spd2_grid_and_events(self):
        # The result files, the Spd2 files of the three Spd2 formats, the grid, its surface
        # configuration and the event database.
        self.flipped_surveys([5, 7, 14, (14, 'stored')])

    def test_single_bit_flips_in_compared_fields_fail_the_run_text_point_files(self):
        self.flipped_surveys([1, 3, 9, 11])

    def test_single_bit_flips_in_compared_fields_fail_the_run_binary_point_files(self):
        self.flipped_surveys([2, 6, 10, 12, 13])


def load_tests(loader, tests, pattern):
    return part_of(loader, tests, HostSimulator)


if __name__ == '__main__':
    if sys.argv[1] == '--damage':
        DAMAGES[sys.argv[2]]()
        sys.exit(0)
    SIMULATOR, DRIVER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
