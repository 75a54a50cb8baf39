#!/usr/bin/python3
"""Writes the block files that the block-file report and query tests read, with Python's struct
as an independent writer of every layout, and the dump that the report must print for them.

Usage: make_report_files.py OUTPUT_FOLDER

Container: int32 block count, then blocks of {int32 id, uint32 length, data}; little-endian.
Chains inside a block: every record starts with its int32 next offset (from the block's data
start), -1 ends the chain. A time pair is int32 day, 4 zero bytes, float64 seconds of day; a
SYSTEMTIME is eight uint16 (year, month, day of week, day, hour, minute, second, milliseconds).

report.res        a result database with every block the queries read:
  header list (33): version 7.00 build 35; survey unit "US survey foot"; Fix (215) linked to
                    offset 72 of block 7; Heartbeat (149) linked to offset 0; Meta Data (233)
                    from day 60000 3600 s to day 60001 7200 s (90000 s)
  block 7:          heartbeats at 0, 24, 48 (day 60000, 100.5 s, 200.5 s, 300.5 s); fixes 101,
                    102, 103 at 72, 128, 184 (day 60000, 1000.25 s, 1001.25 s, 1002.25 s)
  blocks 9 and 13:  fix events 1 (no date), 2 (10:00:01.250), 3 (10:00:03.500) of 2024-05-06
  blocks 12, 16, 16 node events in the second block 16: no date, 11:00:00.000, 11:00:02.500
  block 26:         70001
  block 35:         history: slot 1 (version 1), slot 2 (set marker 0), slot 3 (version 2)
  block 43:         one system definition, id 5, "GNSS 1"
  a retired block (0) among them and an uncounted block 99 after them
report.dump.txt   the lines the block directory dump gives for report.res
backward.res      a Fix (215) chain 201 -> 202 -> 203 whose last next offset points back
history8.set      an older history block 8 and an observation block 40, with 7 bytes of
                  junk after the counted blocks
"""
import os
import struct
import sys


def block(block_id, data):
    return struct.pack('<iI', block_id, len(data)) + data


def put(buf, fmt, offset, *values):
    struct.pack_into('<' + fmt, buf, offset, *values)


def systemtime(year, month, day, hour, minute, second, ms, weekday=0):
    return struct.pack('<8H', year, month, weekday, day, hour, minute, second, ms)


def pair(day, seconds):
    return struct.pack('<iId', day, 0, seconds)


def hdr_entry(rec_id, data, link):
    return struct.pack('<IBi', len(data), 0, rec_id) + data + struct.pack('<i', link)


NAMES = {0: 'Unused block type', 7: 'Observation Events', 9: 'Fix Definition', 12: 'Node Definitions',
         13: 'Fix Events', 16: 'Node Events', 26: 'Version Information', 33: 'Header Definitions',
         35: 'History Information', 43: 'System Definitions', 99: 'Unknown block type'}


def header_list():
    version = struct.pack('<ii', 700, 35)
    unit = bytearray(48)
    unit[0:14] = b'US survey foot'
    put(unit, 'd', 40, 0.304800609601219)
    meta = bytearray(1280)
    meta[16:32] = pair(60000, 3600.0)
    meta[56:72] = pair(60001, 7200.0)
    return (hdr_entry(151, version, -1) + hdr_entry(153, bytes(unit), -1) + hdr_entry(215, bytes(4), 72) +
            hdr_entry(149, bytes(4), 0) + hdr_entry(233, bytes(meta), -1))


def observation_events():
    data = bytearray(240)
    for i, (at, nxt) in enumerate([(0, 24), (24, 48), (48, -1)]):
        put(data, 'i', at, nxt)
        data[at + 8:at + 24] = pair(60000, 100.5 + 100 * i)
    for i, (at, nxt) in enumerate([(72, 128), (128, 184), (184, -1)]):
        put(data, 'ii', at, nxt, 101 + i)
        data[at + 32:at + 48] = pair(60000, 1000.25 + i)
    return bytes(data)


def fix_events():
    data = bytearray(72)
    times = [bytes(16), systemtime(2024, 5, 6, 10, 0, 1, 250, 1), systemtime(2024, 5, 6, 10, 0, 3, 500, 1)]
    for i, nxt in enumerate([24, 48, -1]):
        put(data, 'i', 24 * i, nxt)
        data[24 * i + 4:24 * i + 20] = times[i]
        put(data, 'i', 24 * i + 20, i + 1)
    return bytes(data)


def node_events():
    data = bytearray(3 * 152)
    times = [bytes(16), systemtime(2024, 5, 6, 11, 0, 0, 0, 1), systemtime(2024, 5, 6, 11, 0, 2, 500, 1)]
    for i, nxt in enumerate([152, 304, -1]):
        put(data, 'i', 152 * i, nxt)
        data[152 * i + 4:152 * i + 20] = times[i]
    return bytes(data)


HISTORY = [  # slot, set marker, first time, second time, user, comment
    (1, 1, (2024, 5, 6, 8, 30, 15, 125), (2024, 5, 6, 9, 45, 0, 5), 'surveyor', 'created'),
    (2, 0, (2024, 5, 6, 10, 0, 0, 0), (2024, 5, 6, 10, 0, 0, 0), 'nobody', 'not shown'),
    (3, 2, (2024, 5, 7, 23, 59, 59, 999), (2024, 5, 8, 0, 0, 0, 1), 'editor', 'edited offsets'),
]


def history():
    entries = [bytearray(564) for _ in range(20)]
    put(entries[0], 'i', 8, len(HISTORY))
    for slot, marker, first, second, user, comment in HISTORY:
        e = entries[slot]
        put(e, 'iii', 0, marker, slot, 7)
        e[12:28] = systemtime(*first)
        e[28:44] = systemtime(*second)
        e[44:44 + len(user)] = user.encode()
        e[304:304 + len(comment)] = comment.encode()
    return b''.join(bytes(e) for e in entries)


def system_definition():
    r = bytearray(776)
    put(r, 'IB', 0, 776, 2)
    put(r, 'i', 28, 12)
    put(r, 'i', 64, 5)
    r[80:86] = b'GNSS 1'
    return bytes(r)


def report(folder):
    blocks = [
        (33, header_list()),
        (0, b'retired...'),
        (7, observation_events()),
        (9, struct.pack('<iii', 0, 48, -1)),
        (13, fix_events()),
        (12, struct.pack('<iiiii', 0, 0, 0, 0, 0)),
        (16, bytes(152)),
        (16, node_events()),
        (26, struct.pack('<i', 70001)),
        (35, history()),
        (43, system_definition()),
    ]
    counted = len(blocks)
    blocks.append((99, b'tail'))
    out = bytearray(struct.pack('<i', counted))
    lines = ['---------- VEXLO File contains %d blocks ----------' % counted]
    for block_id, data in blocks:
        out += block(block_id, data)
        data_start = len(out) - len(data)
        lines.append(" Block Id %d '%s' Offset %d Size %d" % (block_id, NAMES[block_id], data_start, len(data)))
    lines.append('---------- History list -------------------------')

    def tod(t):
        return '%02d:%02d:%02d.%03d' % t[3:7]

    for slot, marker, first, second, user, comment in HISTORY:
        if marker == 0:
            continue
        lines.append(' Entry %d: version %d, action %d, start time %s' % (slot + 1, marker, slot, tod(first)))
        lines.append('       end time %s, user %s, comment %s' % (tod(second), user, comment))
    lines.append('---------- VEXLO File end -------------------------')
    with open(os.path.join(folder, 'report.res'), 'wb') as f:
        f.write(out)
    with open(os.path.join(folder, 'report.dump.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


def backward(folder):
    events = bytearray(168)
    for i, (at, nxt) in enumerate([(0, 56), (56, 112), (112, 56)]):
        put(events, 'ii', at, nxt, 201 + i)
        events[at + 32:at + 48] = pair(60000, 50.0 + i)
    blocks = [block(33, hdr_entry(215, bytes(4), 0)), block(7, bytes(events))]
    with open(os.path.join(folder, 'backward.res'), 'wb') as f:
        f.write(struct.pack('<i', len(blocks)) + b''.join(blocks))


def history8(folder):
    old = bytearray(2 * 104)
    for i, slot in enumerate([1, 4]):
        put(old, 'i', 104 * i, slot)
        old[104 * i + 4:104 * i + 20] = systemtime(2001, 2, 3, 4, 5, 6, 7)
        put(old, 'i', 104 * i + 20, 10 + slot)
        old[104 * i + 24:104 * i + 30] = b'old %d!' % slot
    observation = bytearray(240)
    put(observation, 'iii', 0, 9, 9, 5)
    observation[12:17] = b'Gyro1'
    put(observation, 'i', 84, 11)
    blocks = [block(8, bytes(old)), block(40, bytes(observation))]
    with open(os.path.join(folder, 'history8.set'), 'wb') as f:
        f.write(struct.pack('<i', len(blocks)) + b''.join(blocks) + b'garbage')


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    report(folder)
    backward(folder)
    history8(folder)


if __name__ == '__main__':
    main()
