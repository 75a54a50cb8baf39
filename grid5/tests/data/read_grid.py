#!/usr/bin/python3
"""Reads a grid file (argument 1) by the format's written layout and prints a JSON summary:
the header line, every tag (id, version, length, extended flag), the settings area, the
georeference text, the data area's headers, each chain's blocks (position, kind, length, next,
previous), the directory entries, and for each partition its header and the bytes of cell
(i, j) given as further arguments "i,j".

Chains 0 to 2 are followed through their blocks' next links. Partition data blocks (chain 3) are
not: a partition's first save writes its header with both links 0, so they are found, in
directory order, through the directory entries only."""
import json
import struct
import sys

data = open(sys.argv[1], 'rb').read()
out = {}
end = data.index(b'\n')
out['header_line'] = data[:end].decode('latin-1')
pos = end + 1
while not data[pos:pos + 2] == b'%%':
    pos = data.index(b'\n', pos) + 1
pos = data.index(b'\n', pos) + 1
tags = []
base = None
while pos + 32 <= len(data):
    tid, l32, word, ext, flag, order, ver, l64 = struct.unpack_from('<iihBBBhq', data, pos)
    length = l32 if l32 >= 0 else l64
    tags.append({'id': tid, 'length32': l32, 'length64': l64, 'extended': ext, 'flag': flag, 'order': order,
                 'version': ver, 'word': word, 'label': data[pos + 23:pos + 32].hex()})
    body = data[pos + 32:pos + 32 + length]
    if tid == 1500:
        base = pos + 32
        area = body
    elif tid == 1501:
        s, n = struct.unpack_from('<ii', body, 0)
        out['settings_area'] = s
        out['settings_length'] = n
        out['settings'] = body[8:8 + n].decode()
        out['settings_padding_zero'] = all(b == 0 for b in body[8 + n:8 + s])
    elif tid == 15000:
        ranges = struct.unpack_from('<6d', body, 0)
        again = struct.unpack_from('<6d', body, 80)
        n = struct.unpack_from('<i', body, 154)[0]
        out['georef'] = {'ranges': ranges, 'again_equal': ranges == again, 'text': body[158:158 + n].decode(),
                         'size_ok': len(body) == 158 + n}
    pos += 32 + length
    if tid == 999999999:
        break
out['tags'] = tags
head = struct.unpack_from('<iii', area, 0)
chains = [struct.unpack_from('<iiqq', area, 12 + 24 * k) for k in range(4)]
ext = struct.unpack_from('<iddddiiiiBB', area, 108)
out['grid_header'] = list(head)
out['chains'] = [list(c) for c in chains]
out['extent'] = list(ext)
blocks = {}
for kind, count, first, last in chains:
    if kind == 3:
        continue
    lst = []
    at = first
    for _ in range(count):
        k, length, nxt, prev = struct.unpack_from('<iiqq', area, at)
        lst.append([at, k, length, nxt, prev])
        at = nxt
    blocks[kind] = lst
out['blocks'] = blocks
entries = []
for at, *_ in blocks.get(2, []):
    for e in range(1000):
        entry = struct.unpack_from('<iiiiBdiiq', area, at + 24 + 41 * e)
        if entry[8] == 0:
            break
        entries.append(list(entry))
out['entries'] = entries
blocks[3] = [[entry[8], *struct.unpack_from('<iiqq', area, entry[8])] for entry in entries]
cells = []
for entry in entries:
    at, rs = entry[8], entry[7]
    header = list(struct.unpack_from('<iiqqi', area, at))
    picks = {}
    for arg in sys.argv[2:]:
        i, j = map(int, arg.split(','))
        picks[arg] = area[at + 28 + (j * 128 + i) * rs:at + 28 + (j * 128 + i + 1) * rs].hex()
    cells.append({'header': header, 'cells': picks, 'block_end': at + 28 + 16384 * rs})
out['partitions'] = cells
out['data_length'] = len(area)
print(json.dumps(out))
