#!/usr/bin/python3
"""The bits of the fields that the host simulator's verdicts say they compare, per kind of file the
main job writes, for the single-bit flip table of host_simulator_test.py.

Each walker reads one kind of file by its layout, written here with Python's struct from the
formats' descriptions (not by the simulator's code), and gives the bits of the fields the verdict
names: (byte offset, bit mask, field). A field compared to a stated precision gives only the bits
whose flip moves the value by more than twice that precision (a flip below it cannot be told from
the writer's rounding).

Usage (the flip step of a driver wrapper, in the output folder):
  flip_fields.py KIND SEED LOG FILE...   flips one bit of a named field in each FILE (the files
                                         take fields spread over the kind's from one drawn with
                                         the seed, the bit drawn too) and appends a JSON line per
                                         flip to LOG; KIND:REGEX flips only fields whose name
                                         REGEX finds; the kind "kept" adds beside each FILE a copy
                                         under a name the driver gives a kept file, named in LOG
"""
import json
import math
import os
import random
import re
import shutil
import struct
import sys


def every_bit(at, size, field):
    return [(at + k, 1 << b, field) for k in range(size) for b in range(8)]


def value_bits(data, at, fmt, tolerance, field, decode=None):
    """The bits of the value (struct format fmt, or `decode` of the bytes) at `at` whose flip
    moves it by more than twice `tolerance`; a flip to NaN or an infinity counts."""
    size = struct.calcsize('<' + fmt) if decode is None else 3
    read = decode or (lambda b: struct.unpack('<' + fmt, b)[0])
    old = read(bytes(data[at:at + size]))
    out = []
    for k in range(size):
        for b in range(8):
            flipped = bytearray(data[at:at + size])
            flipped[k] ^= 1 << b
            new = read(bytes(flipped))
            if not math.isfinite(new) or not math.isfinite(old) or abs(new - old) > 2 * tolerance:
                out.append((at + k, 1 << b, field))
    return out


def float24(b):
    """A 24-bit float: sign bit 23, exponent bits 18-22, mantissa bits 0-17."""
    code = b[0] | b[1] << 8 | b[2] << 16
    e, m = (code >> 18) & 31, code & 0x3FFFF
    a = m * 2.0 ** -33 if e == 0 else math.inf if e == 31 and m == 0 else (1.0 + m / 2.0 ** 18) * 2.0 ** (e - 16)
    return -a if code & 0x800000 else a


# -- result files: every byte of every block's payload (definitions, index entries, version,
# storage records), all compared byte for byte or as chain ends.
def res_bits(data):
    out, at = [], 4
    for _ in range(struct.unpack_from('<I', data, 0)[0]):
        block_id, length = struct.unpack_from('<iI', data, at)
        out += every_bit(at + 8, length, 'block %d' % block_id)
        at += 8 + length
    return out


# -- Spd2 files (container version 3): the 256-byte file header; the stream index (a 14-byte record
# header, int32 version and count, 256 entries of 56 bytes: stream id, three key words, first,
# last, count, version, 24 reserved bytes), of whose entries the id, the chain (first, last,
# count) and the reserved bytes are compared, and the unused entries whole; then records of a
# 14-byte header (uint16 stream id, uint32 length, next, previous) and a payload, walked below by
# the first key word of their stream. Positions are compared to the millimetre, times to the
# microsecond.
MM = 0.001
SPD2_TIME = 1e-6


def spd2_bits(data):
    out = every_bit(0, 256, 'file header')
    count = struct.unpack_from('<i', data, 256 + 14 + 4)[0]
    keys = {}
    out += every_bit(256, 14 + 8, 'stream index header')
    for e in range(256):
        entry = 256 + 14 + 8 + 56 * e
        if e < count:
            keys[struct.unpack_from('<I', data, entry)[0]] = struct.unpack_from('<I', data, entry + 4)[0]
            out += every_bit(entry, 4, 'stream index entry id') + every_bit(entry + 16, 12, 'stream index entry chain')
            out += every_bit(entry + 32, 24, 'stream index entry reserved')
        else:
            out += every_bit(entry, 56, 'unused stream index entry')
    at = 256 + 14 + 8 + 56 * 256
    while at + 14 <= len(data):
        stream, length = struct.unpack_from('<HI', data, at)
        out += every_bit(at, 14, 'record header')
        walker = SPD2_PAYLOADS.get(keys.get(stream))
        if walker:
            out += walker(data, at + 14, length)
        at += 14 + length
    return out


# A fix (layout 2): uint8 version, int32 number, double time, three doubles of position.
def spd2_fix(data, at, length):
    return (every_bit(at, 5, 'fix number') + value_bits(data, at + 5, 'd', SPD2_TIME, 'fix time') +
            every_bit(at + 13, 24, 'fix position'))


# A status word (uint32 at `at`): its active bit (0x40000), which the project's reader derives
# again, as a field of its own, and its other bits.
def status_word(at, field):
    return ([(at + k, 1 << b, field) for k in range(4) for b in range(8) if (k, b) != (2, 2)] +
            [(at + 2, 0x04, field.replace('status word', 'active bit'))])


# A reference-node sample (layout 5, the stream's version; no version byte): double time, uint16
# object id, int16 adjustment id, int32 node id, three doubles reduced and three validated, int16
# tide, floats heading, pitch, roll, heave and depth, uint32 status word, uint32 node status,
# int32 position mode, uint8 update, five int32 attributes.
def spd2_node(data, at, length):
    out = value_bits(data, at, 'd', SPD2_TIME, 'node time') + every_bit(at + 8, 8, 'node ids')
    out += every_bit(at + 16, 48, 'node positions') + every_bit(at + 64, 2, 'node tide')
    out += value_bits(data, at + 66, 'f', 1e-5, 'node heading')
    out += every_bit(at + 70, 16, 'node roll, pitch, heave, depth') + status_word(at + 86, 'node status word')
    out += every_bit(at + 90, 8, 'node status, position mode') + every_bit(at + 98, 1, 'node update')
    return out + every_bit(at + 99, 20, 'node attributes')


# Three 24-bit float offsets from the ping's position.
def spd2_offsets(data, at, field):
    return [bit for k in range(3) for bit in value_bits(data, at + 3 * k, '', MM, field, float24)]


# Raw footprints (layout 3): uint8 version, double time, uint32 ping id, int32 n, n offsets, then
# in columns n int16 beam angles, tilt angles and rolls and n uint32 travel times.
def spd2_raw(data, at, length):
    n = struct.unpack_from('<i', data, at + 13)[0]
    out = every_bit(at, 1, 'raw version') + value_bits(data, at + 1, 'd', SPD2_TIME, 'raw time')
    out += every_bit(at + 9, 8, 'raw ping id, count')
    for j in range(n):
        out += spd2_offsets(data, at + 17 + 9 * j, 'raw position')
    return out + every_bit(at + 17 + 9 * n, 10 * n, 'raw angles, travel time')


# Uncertainties (layout 1): uint8 version, uint32 ping id, double time, int32 n, two uint16
# scales, n horizontal and n vertical uint16 steps.
def spd2_tpu(data, at, length):
    return (every_bit(at, 5, 'tpu version, ping id') + value_bits(data, at + 5, 'd', SPD2_TIME, 'tpu time') +
            every_bit(at + 13, length - 13, 'uncertainties'))


# Launch angles (layout 2): uint8 version, double time, int32 ping id, int16 n, n int16 across and
# n uint16 along.
def spd2_angles(data, at, length):
    return (every_bit(at, 1, 'angles version') + value_bits(data, at + 1, 'd', SPD2_TIME, 'angles time') +
            every_bit(at + 9, length - 9, 'launch angles'))


# A validated ping (layout 9): uint8 version, double time, three doubles reduced and three
# validated, three int32 applied shift, int16 tide, uint32 flags, ping id and number, uint16 two
# sound velocities, two floats, int32 m and m 10-byte transducer offsets, float ping value, the
# 16-byte TPU input; the beams in columns (int32 n, n int16 ids, n 24-bit offset triples, n pairs
# of uint32 status words), a bool quality flag with n uint8 qualities when set, a bool intensity
# flag with, when set, float minimum and scale and n uint16 steps (an intensity is step / scale +
# minimum, compared to half a step and 1e-5 of the range's size).
def spd2_ping(data, at, length):
    out = every_bit(at, 1, 'ping version') + value_bits(data, at + 1, 'd', SPD2_TIME, 'ping time')
    for k in range(6):
        out += value_bits(data, at + 9 + 8 * k, 'd', MM, 'ping position')
    out += every_bit(at + 57, 12, 'ping shift') + every_bit(at + 69, 2, 'ping tide')
    out += status_word(at + 71, 'ping status word') + every_bit(at + 75, 24, 'ping ids, sound velocities, values')
    m = struct.unpack_from('<i', data, at + 95)[0]
    pos = at + 99
    out += every_bit(pos, 10 * m + 4 + 16, 'transducer offsets, ping value, TPU input')
    pos += 10 * m + 4 + 16
    n = struct.unpack_from('<i', data, pos)[0]
    out += every_bit(pos, 4 + 2 * n, 'beam count, ids')
    pos += 4 + 2 * n
    for j in range(n):
        out += spd2_offsets(data, pos + 9 * j, 'beam position')
    pos += 9 * n
    for j in range(n):
        out += status_word(pos + 8 * j, 'beam status word') + every_bit(pos + 8 * j + 4, 4, 'beam extended status word')
    pos += 8 * n
    quality = data[pos]
    out += every_bit(pos, 1 + (n if quality else 0), 'beam qualities')
    pos += 1 + (n if quality else 0)
    out += every_bit(pos, 1, 'intensity flag')
    if data[pos]:
        low, scale = struct.unpack_from('<ff', data, pos + 1)
        steps = struct.unpack_from('<%dH' % n, data, pos + 9)
        high = low + 65535.0 / scale if scale else low
        tolerance = 0.5 / scale + 1e-5 * max(1.0, abs(low), abs(high)) if scale else 1e-5 * max(1.0, abs(low))

        def intensities(b):
            lo, sc = struct.unpack_from('<ff', b, 0)
            inverse = 1.0 / sc if sc else 0.0
            return [s * inverse + lo for s in steps]

        old = intensities(data[pos + 1:pos + 9])
        for k in range(8):
            for b in range(8):
                changed = bytearray(data[pos + 1:pos + 9])
                changed[k] ^= 1 << b
                new = intensities(changed)
                if any(not math.isfinite(v) or abs(v - w) > 2 * tolerance for v, w in zip(new, old)):
                    out.append((pos + 1 + k, 1 << b, 'intensity range'))
        for j in range(n):
            for bit in range(16):
                if (1 << bit) / scale > 2 * tolerance:
                    out.append((pos + 9 + 2 * j + bit // 8, 1 << (bit % 8), 'intensity'))
    return out


# The ping index (layout 1): int32 version, uint32 n, six columns of n doubles (the region's
# origin x and y, length, width, direction x and y), n uint32 systems, n uint32 ping numbers, n
# double times, n uint32 file offsets. A direction moved by 1e-5 moves a beam 100 m off by a
# millimetre.
def spd2_ping_index(data, at, length):
    n = struct.unpack_from('<I', data, at + 4)[0]
    out = every_bit(at, 8, 'ping index version, count')
    for c, tolerance in enumerate((MM, MM, MM, MM, 1e-5, 1e-5)):
        for j in range(n):
            out += value_bits(data, at + 8 + 8 * (c * n + j), 'd', tolerance, 'ping index region')
    base = at + 8 + 48 * n
    out += every_bit(base, 8 * n, 'ping index system, number')
    for j in range(n):
        out += value_bits(data, base + 8 * n + 8 * j, 'd', SPD2_TIME, 'ping index time')
    return out + every_bit(base + 16 * n, 4 * n, 'ping index offset')


def spd2_metadata(data, at, length):
    """The coordinate system's WKT (a length-prefixed text beginning "PROJCS[") but its
    metadata's time stamp, and the multibeam's system record (layout 6: int32 version, its name
    with a one-byte length, int32 system id and type, 17 doubles of uncertainty, uint16 count and
    count doubles), every field stored exactly."""
    payload = bytes(data[at:at + length])
    out = []
    wkt = payload.find(b'PROJCS[')
    if wkt >= 3 and payload[wkt - 3] == 0xFF:
        size = struct.unpack_from('<H', payload, wkt - 2)[0]
        text = payload[wkt:wkt + size]
        stamp = text.find(b'PARAMETER["timestamp","')
        for k in range(size):
            if not (stamp >= 0 and stamp + 23 <= k < stamp + 23 + 15):
                out += every_bit(at + wkt + k, 1, 'coordinate system')
    name = payload.find(b'\x09Multibeam')
    if name >= 0:
        system = at + name
        count = struct.unpack_from('<H', data, system + 10 + 8 + 136)[0]
        out += every_bit(system - 4, 4, 'system record version') + every_bit(system, 10, 'system record name')
        out += every_bit(system + 10, 8, 'system record id, type')
        out += every_bit(system + 18, 136, 'system record uncertainty')
        out += every_bit(system + 154, 2 + 8 * count, 'system record value count, values')
    return out


SPD2_PAYLOADS = {2000: spd2_fix, 2005: spd2_node, 2010: spd2_ping, 2011: spd2_raw, 2012: spd2_tpu,
                 2013: spd2_angles, 1036: spd2_ping_index, 1000: spd2_metadata}


# -- first-generation SPD files (formats 12, 13): the pings, their footprints, their own node data
# and the fixes' numbers and times; the header, coverage and transducer records are not compared.
# Sections of an int32 tag and a body, closed by the tag 0: 1 the header; 4 fixes (int32 count,
# each uint8 version 2, int32 number, double time, three doubles); 64 coverage; 32 nodes (int32
# version, int32 count, each uint8 version, int32 object and node ids, int32 count of 75-byte
# node-data records: uint8 version 3, double time, int32 triples raw, validated and offset, int16
# tide, floats heading, pitch, roll and heave, uint32 flags, int32 status and position mode); 16
# transducers (int32 count, each uint8 version 5, three int32 ids, six doubles, int32 extra value,
# int32 count of pings: uint8 version 5, double time, three int32 triples, int16 tide, uint32
# flags, int32 number, two int16 and two float values, int32 delta count with the deltas as a
# generic count and 10-byte records, the source information tree, the 16-byte motion block, int32
# count of 30-byte footprints: uint8 version 4, int16 beam, two int16 triples, uint32 flags, uint8
# quality, int16 beam angle, tilt angle and roll, int32 travel time).
class Walk:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += struct.calcsize('<' + fmt)
        return v if len(v) > 1 else v[0]

    def text(self):
        n = self.take('B')
        if n == 0xFF:
            n = self.take('H')
            if n == 0xFFFF:
                n = self.take('I')
        self.pos += n

    def count(self):
        n = self.take('H')
        return self.take('I') if n == 0xFFFF else n


def spd_bits(data):
    w, out = Walk(data), []
    while True:
        tag = w.take('i')
        if tag == 0:
            return out
        if tag == 1:  # header: configuration, geodetic, survey line, history, systems, KP range
            w.take('iB')
            w.text(), w.text(), w.take('i')
            for _ in range(w.take('i')):
                w.take('B'), w.text(), w.take('ii')
                for _ in range(w.take('i')):
                    w.take('Bii'), w.text(), w.take('6d')
            w.take('i'), w.text(), w.text(), w.take('3d'), w.text(), w.take('i')
            for _ in range(w.count()):
                w.take('d')
            w.take('i'), w.text(), w.text(), w.take('iiIiid')
            w.take('i')
            for _ in range(w.take('i')):
                w.take('ii'), w.text(), w.text(), w.take('iidiid')
            for _ in range(w.take('i')):
                w.take('i'), w.text(), w.take('ii17d')
                for _ in range(w.count()):
                    w.take('d')
            w.take('2d')
        elif tag == 4:
            for _ in range(w.take('i')):
                out += every_bit(w.pos + 1, 4, 'fix number') + value_bits(data, w.pos + 5, 'd', 0.0005, 'fix time')
                w.take('Bidddd')
        elif tag == 64:
            w.take('i')
            for _ in range(w.take('i')):
                w.take('iii')
                for _ in range(w.count()):
                    w.take('3d')
        elif tag == 32:
            w.take('i')
            for _ in range(w.take('i')):
                out += every_bit(w.pos + 1, 8, 'node ids')
                w.take('Bii')
                for _ in range(w.take('i')):
                    for name, at, size in (('node time', 1, 8), ('node raw position', 9, 12),
                                           ('node validated position', 21, 12), ('node position offset', 33, 12),
                                           ('node tide', 45, 2), ('node attitude, heave', 47, 16),
                                           ('node flags', 63, 4), ('node status', 67, 4), ('node position mode', 71, 4)):
                        out += every_bit(w.pos + at, size, name)
                    w.take('Bd9ihffffIii')
        elif tag == 16:
            for _ in range(w.take('i')):
                w.take('B'), w.take('iii6dii')
                pings = struct.unpack_from('<i', data, w.pos - 4)[0]
                for _ in range(pings):
                    start = w.pos
                    p = w.take('Bd9ihIihhffi')
                    if p[-1] > 0:
                        for _ in range(w.count()):
                            w.take('hhhhH')
                    w.take('B')
                    for _ in range(w.take('i')):
                        for _ in range(w.take('ii')[1]):
                            for _ in range(w.take('ii')[1]):
                                for _ in range(w.take('ii')[1]):
                                    for _ in range(w.take('Ii')[1]):
                                        w.take('HB')
                    w.take('iHHhhHH')
                    for name, at, size in (('ping time', 1, 8), ('ping positions', 9, 24), ('ping shift, tide', 33, 14),
                                           ('ping flags', 47, 4), ('ping number', 51, 4), ('ping values', 55, 12)):
                        out += every_bit(start + at, size, name)
                    out += every_bit(start + 67, w.pos - start - 67 - 16, 'transducer deltas, source information')
                    out += every_bit(w.pos - 16, 16, 'ping motion')
                    footprints = w.take('i')
                    out += every_bit(w.pos - 4, 4, 'footprint count')
                    for _ in range(footprints):
                        for name, at, size in (('footprint beam', 1, 2), ('footprint offsets', 3, 12),
                                               ('footprint flags', 15, 4), ('footprint quality', 19, 1),
                                               ('footprint angles', 20, 6), ('footprint travel time', 26, 4)):
                            out += every_bit(w.pos + at, size, name)
                        w.pos += 30
        else:
            raise ValueError('SPD section tag %d' % tag)


# -- FAU files: every field of every 24-byte record.
def fau_bits(data):
    return every_bit(0, len(data), 'record')


# -- WSV files: the signature, the record count and every record (x, y, z, a zero word).
def wsv_bits(data):
    return every_bit(0, 17, 'signature') + every_bit(360, 4, 'record count') + every_bit(476, len(data) - 476, 'record')


# -- CAD projects: the body after the 64-byte header, which holds the points and which its
# CRC-32 (header byte 52) covers, and the CRC.
def pro_bits(data):
    body = struct.unpack_from('<I', data, 48)[0]
    return every_bit(48, 8, 'body size, CRC') + every_bit(64, body, 'body')


# -- text point files: the characters of the lines the verdict compares (the header a file starts
# with, each of its lines with its CR LF a field of its own; point lines, and format 1's ID lines),
# each column a field of its own and the separators between them (with the line's CR LF) another;
# format 11's intensity column is not compared. The header: "LINE" (with SOL and EOL for formats
# 1 and 3), then the "SYSTEM ID" lines.
HEADER_LINE = re.compile(rb'(LINE .*|SOL E: .*|EOL E: .*|SYSTEM ID .*)')
TEXT_COLUMNS = {1: ['x', 'y', 'z', 'system', 'beam'], 3: ['x', 'y', 'z', 'system', 'beam'],
                11: ['x', 'y', 'z', None, 'head', 'system']}
GEOGRAPHIC_LINE = re.compile(rb'( *\d+;\d\d;\d\d\.\d{3}) ([NS]),( *\d+;\d\d;\d\d\.\d{3}) ([EW]), ([-0-9.]+), +(\d+), +(\d+)')
GEOGRAPHIC_COLUMNS = ['latitude', 'latitude hemisphere', 'longitude', 'longitude hemisphere', 'depth', 'system', 'beam']


def text_bits(fmt):
    def bits(data):
        out, at, header = [], 0, fmt != 11
        for number, line in enumerate(bytes(data).split(b'\r\n')[:-1]):
            end = at + len(line) + 2
            spans = []
            header = header and HEADER_LINE.fullmatch(line) is not None
            if header:
                out += every_bit(at, len(line) + 2, 'header line %d' % (number + 1))
            elif fmt == 9:
                point = GEOGRAPHIC_LINE.fullmatch(line)
                if point:
                    spans = [(point.span(k + 1), name) for k, name in enumerate(GEOGRAPHIC_COLUMNS)]
            elif line.startswith(b'ID ') and fmt == 1:
                spans = [((3, len(line)), 'ping number')]
            elif re.fullmatch(rb'[-0-9. ]+', line):
                spans = [(m.span(), name) for m, name in zip(re.finditer(rb'\S+', line), TEXT_COLUMNS[fmt])]
            if spans:
                inside = set()
                for (begin, stop), name in spans:
                    if name is not None:
                        out += every_bit(at + begin, stop - begin, name)
                    inside.update(range(begin, stop))
                for k in range(len(line) + 2):
                    if k not in inside:
                        out += every_bit(at + k, 1, 'separators')
            at = end
        return out
    return bits


# -- the grid: each level-0 cell, binned or not (its valid bit), and of a binned cell its count,
# sum (to the mean's 1e-6), minimum, maximum and quality (a record of cell kind 4: uint16 flags,
# double sum, uint32 count, double sum of squares, float minimum, float maximum, ...).
def grid_level0_partitions(data):
    """The level-0 partitions of a grid file, each as (place of its first cell record, record
    size): the data area is the body of the tag 1500 after the text header (ended by a "%%"
    line); the partition directory (chain 2) lists each partition's level, record size and place
    in the area, its 16384 records 28 bytes after that place."""
    pos = data.index(b'\n') + 1
    while data[pos:pos + 2] != b'%%':
        pos = data.index(b'\n', pos) + 1
    pos = data.index(b'\n', pos) + 1
    while True:
        tag, l32, _, _, _, _, _, l64 = struct.unpack_from('<iihBBBhq', data, pos)
        if tag == 1500:
            area = pos + 32
            break
        pos += 32 + (l32 if l32 >= 0 else l64)
    partitions = []
    for kind, count, first, _ in (struct.unpack_from('<iiqq', data, area + 12 + 24 * k) for k in range(4)):
        at = first
        for _ in range(count if kind == 2 else 0):
            for e in range(1000):
                entry = struct.unpack_from('<iiiiBdiiq', data, area + at + 24 + 41 * e)
                if entry[8] == 0:
                    break
                if entry[4] == 0:
                    partitions.append((area + entry[8] + 28, entry[7]))
            at = struct.unpack_from('<iiqq', data, area + at)[2]
    return partitions


def grid_bits(data):
    out = []
    for cells, size in grid_level0_partitions(data):
        for c in range(16384):
            cell = cells + c * size
            out.append((cell, 0x01, 'cell valid bit'))
            if data[cell] & 1:
                n = struct.unpack_from('<I', data, cell + 10)[0]
                out += value_bits(data, cell + 2, 'd', 1e-6 * n, 'cell sum')
                out += every_bit(cell + 10, 4, 'cell count') + every_bit(cell + 22, 8, 'cell minimum, maximum')
                out += every_bit(cell + 42, 1, 'cell quality')
    return out


# -- the surface configuration: the grid's origin and the file list (count, each file's path and
# vessel), as the XML text holds them.
def xml_bits(data):
    text, out = bytes(data), []
    for field, pattern in (('origin x', rb'<originx>([^<]*)<'), ('origin y', rb'<originy>([^<]*)<'),
                           ('file count', rb'<files>\s*<count>([^<]*)<'), ('vessel', rb'<file vessel="([^"]*)">'),
                           ('file path', rb'<file vessel="[^"]*">([^<]*)<')):
        for m in re.finditer(pattern, text):
            out += every_bit(m.start(1), m.end(1) - m.start(1), field)
    return out


# -- the event database: the file header, the directory, and every record of the run (its 72-byte
# header and its payload; a fired event's heading, latitude and longitude to PROJ's 1e-7 degrees).
def evdb_bits(data):
    first = 254 + 72 + 4 + 72 * 254
    out = every_bit(0, first, 'file header, directory')
    at = first
    while at + 72 <= len(data):
        rtype = struct.unpack_from('<i', data, at + 8)[0]
        length, free = struct.unpack_from('<II', data, at + 32)
        out += every_bit(at, 72, 'record header')
        payload = at + 72
        if rtype == 333:
            out += every_bit(payload, 36, 'event version, node, position')
            out += value_bits(data, payload + 36, 'd', 1e-7, 'event heading')
            out += every_bit(payload + 44, 24, 'event spares, quality')
            out += value_bits(data, payload + 68, 'd', 1e-7, 'event latitude')
            out += value_bits(data, payload + 76, 'd', 1e-7, 'event longitude')
            out += every_bit(payload + 84, length - 84, 'event data')
        else:
            out += every_bit(payload, length, 'record')
        at = payload + length + free
    return out


FLIP_WALKERS = {'res': res_bits, 'spd2': spd2_bits, 'spd': spd_bits, 'fau': fau_bits, 'wsv': wsv_bits,
                'pro': pro_bits, 'pts1': text_bits(1), 'pts3': text_bits(3), 'pts9': text_bits(9),
                'pts11': text_bits(11), 'grid': grid_bits, 'xml': xml_bits, 'evdb': evdb_bits}


def add_kept_name(rng, path):
    """A copy of the file at `path` beside it under a name the driver gives a file of an earlier
    run that it keeps: "<stem> (earlier|interrupted <date> <time>[ <n>])<extension>", drawn."""
    folder, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    when = '%04d-%02d-%02d %02d-%02d-%02d' % (rng.randrange(2000, 2030), rng.randrange(1, 13), rng.randrange(1, 29),
                                               rng.randrange(24), rng.randrange(60), rng.randrange(60))
    number = rng.choice(['', ' %d' % rng.randrange(2, 10)])
    added = os.path.join(folder, '%s (%s %s%s)%s' % (stem, rng.choice(['earlier', 'interrupted']), when, number,
                                                      extension))
    shutil.copyfile(path, added)
    return added


def flip_files(kind, seed, paths):
    """Flips one bit of a field the verdict names in each file of `paths`: the files take fields
    spread evenly over the kind's fields (sorted by name) from one drawn with the seed, so that a
    few files reach fields far apart; the bit within the field is drawn too. KIND:REGEX takes only
    the fields whose name REGEX finds. The kind "kept" flips nothing: it adds beside each file a
    copy under a name the driver gives a kept file (add_kept_name). Returns a (file, offset, mask,
    field) per file."""
    rng = random.Random(seed)
    if kind == 'kept':
        return [(add_kept_name(rng, path), 0, 0, 'added under a kept name') for path in paths]
    kind, _, pattern = kind.partition(':')
    first = rng.randrange(1 << 30)
    done = []
    for k, path in enumerate(paths):
        with open(path, 'rb') as f:
            data = bytearray(f.read())
        by_field = {}
        for bit in FLIP_WALKERS[kind](data):
            if re.search(pattern, bit[2]):
                by_field.setdefault(bit[2], []).append(bit)
        names = sorted(by_field)
        field = names[(first + k * max(1, len(names) // len(paths))) % len(names)]
        offset, mask, _ = rng.choice(by_field[field])
        data[offset] ^= mask
        with open(path, 'wb') as f:
            f.write(data)
        done.append((path, offset, mask, field))
    return done


if __name__ == '__main__':
    kind, seed, log = sys.argv[1:4]
    with open(log, 'a') as out:
        for path, offset, mask, field in flip_files(kind, seed, sys.argv[4:]):
            out.write(json.dumps({'kind': kind, 'file': path, 'offset': offset, 'mask': mask, 'field': field}) + '\n')
