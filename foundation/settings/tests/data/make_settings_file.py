#!/usr/bin/env python3
"""Builds a project settings file of a given schema from field values, written from the file
layout alone (struct module), as an independent fixture for the reader and writer tests.

usage: make_settings_file.py OUT SCHEMA [field=value ...]
fields: shared, second, reserved, geodb, user, job (texts); mask, switch, flag, schema9 (ints);
i0..i11 (record integers); s10 (four ints, comma separated); survey, description, t1, t2, t3
(texts of the fixed blocks); rawshared (hex bytes replacing the shared-root text's encoding);
truncate (bytes to cut from the end)."""
import struct
import sys

T1, T2 = 1136073600.0, 1136160000.0
DEFAULTS = [  # [entry][group] = (low, high)
    [(-25, 0), (0, 655), (0, 655), (0, 100), (-128, 0)],
    [(-2, 2), (0, 10), (0, 10), (0, 1), (0, 1)],
    [(0, 1), (0, 100), (0, 100), (0, 100), (-128, 0)],
    [(T1, T2)] * 5,
    [(0, 10)] * 4 + [(-128, 0)],
    [(-5, 5)] * 4 + [(-128, 127)],
    [(0, 5)] * 5,
]


def cstring(text):
    b = text.encode('utf-8')
    n = len(b)
    if n < 255:
        return bytes([n]) + b
    if n < 0xFFFE:
        return b'\xff' + struct.pack('<H', n) + b
    return b'\xff\xff\xff' + struct.pack('<I', n) + b


def block(text, size):
    b = text.encode('utf-8')[:size]
    return b + b'\0' * (size - len(b))


def main():
    out, schema = sys.argv[1], int(sys.argv[2])
    f = {'shared': '', 'second': '', 'reserved': '', 'geodb': '', 'user': '', 'job': '',
         'mask': str(0xF9FFFFFF - (1 << 32)), 'switch': '1', 'flag': '1', 'schema9': '0', 's10': '0,0,0,0',
         'survey': '', 'description': '', 't1': '', 't2': '', 't3': '', 'truncate': '0'}
    ints = [0, 2, 0, 1, 24, 1, 0, 1, 0, 0, 0, 0]
    for arg in sys.argv[3:]:
        key, value = arg.split('=', 1)
        if key.startswith('i') and key[1:].isdigit():
            ints[int(key[1:])] = int(value)
        else:
            f[key] = value
    data = bytes([schema])
    data += bytes.fromhex(f['rawshared']) if 'rawshared' in f else cstring(f['shared'])
    data += cstring(f['second']) + cstring(f['reserved']) + cstring(f['geodb'])
    data += struct.pack('<i', int(f['mask'])) + cstring(f['user']) + struct.pack('<i', int(f['switch']))
    for index in (6, 7, 9, 0, 5, 3, 2, 8, 1, 4, 10, 11):
        data += struct.pack('<i', ints[index])
    data += struct.pack('<i', int(f['flag']))
    data += block(f['t1'], 260) + block(f['t3'], 260) + block(f['t2'], 260)
    for group in range(5):
        for entry in range(7):
            low, high = DEFAULTS[entry][group]
            data += struct.pack('<i4xdd260s4x', 0, low, high, b'')
    data += block(f['survey'], 260) + block(f['description'], 2048)
    if schema >= 9:
        data += struct.pack('<i', int(f['schema9']))
    if schema >= 10:
        data += struct.pack('<4i', *[int(x) for x in f['s10'].split(',')])
    if schema >= 11:
        data += cstring(f['job'])
    cut = int(f['truncate'])
    if cut:
        data = data[:-cut]
    with open(out, 'wb') as fh:
        fh.write(data)


if __name__ == '__main__':
    main()
