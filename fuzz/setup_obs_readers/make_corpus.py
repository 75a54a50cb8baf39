#!/usr/bin/env python3
"""Writes the seed corpus of the setup_obs_readers fuzz target into corpus/ beside this script.
Each seed is the data mapping of a shared buffer: a 24-byte header (int32 block count, int32
change counter, time), one 56-byte descriptor per block (id, size, change counter, unused,
time, record count, ring head = next slot to write, record size, flags bit 0 ring, offset
into the data area, records written), then the data area."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
# A generic event of observation 1 in the data-record form (header and payload).
EVENT = open(os.path.join(HERE, '..', 'setup_buffer_objects', 'corpus', 'data_record.bin'), 'rb').read()
EVENT = EVENT[:8] + struct.pack('<i', 1) + EVENT[12:]


def systemtime(year, month, day, second):
    return struct.pack('<8H', year, month, 0, day, 0, second // 60, second % 60, 0)


def nav(key, second):
    r = systemtime(2024, 5, 6, second) + struct.pack('<i4xdf', key, second * 1.5, 0.1)
    return r.ljust(56, b'\0')


def fix(k):
    return (struct.pack('<ddd', 1000.0 + k, 2000.0 + k / 2, -k / 8) + systemtime(2024, 5, 6, k) +
            struct.pack('<i', k)).ljust(48, b'\0')


def buffer(blocks):
    """blocks: (id, record size, capacity, ring, records, ring head, written[, stated count])."""
    header = struct.pack('<ii16x', len(blocks), 1)
    descriptors = b''
    data = b''
    for block_id, record_size, capacity, ring, records, head, written, *count in blocks:
        body = b''.join(r.ljust(record_size, b'\0')[:record_size] for r in records)
        body = body.ljust(record_size * capacity, b'\0')
        descriptors += struct.pack('<4i16x5iI', block_id, len(body), 1, 0, count[0] if count else len(records), head,
                                   record_size,
                                   1 if ring else 0, len(data), written)
        data += body
    return header + descriptors + data


def seeds():
    yield 'fix_ring_and_observations', buffer([
        (1, 48, 4, True, [fix(5), fix(6), fix(3), fix(4)], 2, 6),
        (87, 128, 4, True, [EVENT, EVENT], 2, 2),
        (87, 128, 2, False, [nav(9, 1), EVENT], 0, 0),
        (11, 56, 3, False, [nav(3, 4), nav(2, 5), nav(2, 6)], 0, 0),
        (40, 64, 2, True, [nav(3, 7)], 1, 1),
    ])
    # An event whose header states more payload than its slot, and a plain block whose record
    # count is far beyond its room.
    long_event = EVENT[:32] + struct.pack('<i', 100000) + EVENT[36:]
    yield 'wrong_sizes', buffer([
        (87, 128, 2, True, [long_event], 1, 1),
        (11, 56, 2, False, [nav(1, 1), nav(2, 2)], 0, 0, 0x7fffffff),
    ])
    # Slots too small for a navigation sample or an event header.
    yield 'small_slots', buffer([
        (11, 20, 4, False, [nav(2, 1)], 0, 0),
        (87, 16, 4, True, [EVENT], 1, 1),
    ])


def main():
    out = os.path.join(HERE, 'corpus')
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + '.bin'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
