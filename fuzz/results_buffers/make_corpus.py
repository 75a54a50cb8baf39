#!/usr/bin/python3
"""Writes the seed corpus of the results_buffers fuzz target: data mappings of a shared buffer
(24-byte header, 56-byte block descriptors, data) as the host would lay them out.

Usage: make_corpus.py CORPUS_FOLDER
"""
import os
import struct
import sys


def systemtime(seconds):
    s = int(seconds)
    ms = int(round((seconds - s) * 1000))
    return struct.pack('<8H', 2024, 1, 2, 2, s // 3600, (s // 60) % 60, s % 60, ms)


def mapping(blocks):
    """blocks: (id, record size, [records], ring) -> the data mapping's bytes."""
    header = struct.pack('<iiiId', len(blocks), 1, 60311, 0, 3600.0)
    descriptors = b''
    data = b''
    for block_id, record_size, records, ring in blocks:
        body = b''.join(r.ljust(record_size, b'\0')[:record_size] for r in records)
        size = max(len(body), record_size)
        body = body.ljust(size, b'\0')
        descriptors += struct.pack('<iiiiiIdiiiiiI', block_id, size, 1, 0, 60311, 0, 3600.0, len(records),
                                   len(records) - 1 if ring else 0, record_size, 1 if ring else 0, len(data),
                                   len(records) if ring else 0)
        data += body
    return header + descriptors + data


def nav(seconds, key, value):
    return systemtime(seconds) + struct.pack('<i4xdf4xdd', key, value, 0.1, 0.0, 0.0)


def vru(seconds, key):
    return (systemtime(seconds) + struct.pack('<i4xdfi', key, 1.5, 0.1, key + 1) +
            struct.pack('<dfi', -0.5, 0.1, key + 2) + struct.pack('<dfi', 0.25, 0.1, 7) + bytes(48))


def adj_def(ident, priority):
    r = bytearray(176)
    r[0:4] = b'Fuzz'
    struct.pack_into('<iiiI', r, 52, ident, -1, 0, 0)
    struct.pack_into('<i', r, 168, priority)
    return bytes(r)


def adj_entry(obs_id, usage):
    r = bytearray(80)
    struct.pack_into('<iIff', r, 0, usage, 7, 1.0, 5.0)
    struct.pack_into('<Ifi', r, 24, 0x20, 0.5, obs_id)
    struct.pack_into('<i', r, 76, -1)
    return bytes(r)


def ie(ident, seconds):
    return systemtime(seconds) + bytes(16) + struct.pack('<i4x', ident)


def node_result(node, status):
    r = bytearray(496)
    struct.pack_into('<iHHii', r, 0, 496, 258, 0, node, status)
    struct.pack_into('<dd', r, 344, 1.0, 1.0)
    struct.pack_into('<d', r, 376, 45.0)
    return bytes(r)


def grid(count, newest):
    r = bytearray(2408)
    struct.pack_into('<ii', r, 0, count, newest)
    for i in range(min(count, 100)):
        struct.pack_into('<d', r, 8 + 8 * i, 1704153600.0 + i)
    base = 8 + 8 * min(count, 100)
    for i in range(min(count, 100)):
        struct.pack_into('<4f', r, base + 16 * i, i, i + 1, i + 2, i)
    return bytes(r)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        'empty': b'',
        'settings_pairs': mapping([
            (16, 176, [adj_def(1, 0)], False), (18, 80, [adj_entry(1, 0), adj_entry(2, 1), adj_entry(99, 0)], False),
            (16, 176, [adj_def(2, 1)], False), (18, 80, [adj_entry(3, 0)], False)]),
        'node_results': mapping([
            (1, 40, [ie(1, 10.0)], False), (2, 496, [node_result(1, 0), node_result(2, 0x200000)], False),
            (1, 40, [ie(2, 10.0)], False), (2, 496, [node_result(1, 1)], False)]),
        'observation_rings': mapping([
            (86, 56, [nav(s, 7, s) for s in (5.0, 6.0, 7.0, 1.0, 2.0)], True),
            (49, 120, [vru(s, 7) for s in (1.0, 2.0)], True),
            (11, 56, [nav(3.0, 7, 3.0)], False),
            (40, 120, [vru(4.0, 7)], False),
            (35, 256, [systemtime(2.0) + bytes(16) + struct.pack('<i', 7) + bytes(220)], False),
            (48, 80, [b'\0\0' + systemtime(2.0) + struct.pack('<ixxxx', 7).rjust(22, b'\0') + bytes(40)], False)]),
        'grid_record': mapping([(0, 2408, [grid(3, 2)], False)]),
        'grid_bogus_count': mapping([(0, 2408, [grid(150, 2)], False)]),
        'short_records': mapping([(86, 20, [b'\x01' * 20] * 3, True), (16, 40, [b'\x02' * 40], False),
                                  (18, 8, [b'\x03' * 8] * 4, False)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
