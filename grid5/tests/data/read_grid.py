#!/usr/bin/python3
"""Reads a grid file (argument 1) by the format's written layout and prints a JSON summary:
the header line, every tag (id, version, length, extended flag), the settings area, the
georeference text, the data area's headers, each chain's blocks (position, kind, length, next,
previous), the directory entries, and for each partition its header and the bytes of cell
(i, j) given as further arguments "i,j".

Chains 0 to 2 are followed through their blocks' next links. Partition data blocks (chain 3) are
not: a partition's first save writes its header with both links 0, so they are found, in
directory order, through the directory entries only.

With the further argument "--levels", also checks levels 1-7 against the cells under them by the
layout's rule alone ("levels"): a coarser cell holds data (Flags bit 0) exactly when one of the
2 x 2 cells under it does, and then their summed Count, their least Minimum, their greatest
Maximum and their newest Time (each of those its layer's cell configuration has, the columns'
offsets taken from the configuration block). It gives the first disagreeing cells, how many
disagree, and the level-1 cells that hold data or more soundings than the level-0 cells under
them ("ahead_cells", and "ahead_soundings": the Counts beyond theirs).

With the further argument "--soundings=PATH" (a JSON file), also checks level 0 of the layers it
names against the soundings binned into them ("soundings"): each sounding [x, y, value, phase] falls
in the level-0 cell the extent header's origin, cell size and partition size put it in; phase 0
soundings were on the disk before the writing began, phase 1 soundings were binned by the writer
whose writes the file may have lost (in the order listed), phase 2 soundings were binned after
(by the next writer). "synced", the file as the disk held it at the last sync, tells which phase 1
soundings of a cell the disk held for sure: the fewest, in order, whose cell there agrees with
them. A cell agrees with its soundings when it holds data exactly when some are counted in it, and
then their number (Count), their least and greatest values as floats (Minimum, Maximum) and their
mean (SigmaX over Count, to a part in 10^9), each that its configuration has. Every cell that holds
data or soundings must agree with the phase 0 soundings, then the phase 1 soundings the disk held
for sure and any more of them in order, then the phase 2 soundings. It gives how many cells were
checked and those that disagree, as "layer,column,row,i,j", with what they hold. "emptied" lists
level-0 cells [layer, column, row, i, j] that a writer emptied: they count as holding nothing
in the levels' check."""
import json
import math
import struct
import sys


def first_tag(data):
    """The position of the first tag of a tagged file, behind its text header."""
    pos = data.index(b'\n') + 1
    while not data[pos:pos + 2] == b'%%':
        pos = data.index(b'\n', pos) + 1
    return data.index(b'\n', pos) + 1


def data_area(path):
    """The data area (the content of tag 1500) of the grid file at `path`."""
    data = open(path, 'rb').read()
    pos = first_tag(data)
    while pos + 32 <= len(data):
        tid, l32, _, _, _, _, _, l64 = struct.unpack_from('<iihBBBhq', data, pos)
        length = l32 if l32 >= 0 else l64
        if tid == 1500:
            return data[pos + 32:pos + 32 + length]
        pos += 32 + length
    raise ValueError('no data area in ' + path)


data = open(sys.argv[1], 'rb').read()
out = {}
end = data.index(b'\n')
out['header_line'] = data[:end].decode('latin-1')
pos = first_tag(data)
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


def chain_blocks(area):
    """Chains 0 to 2 followed through their blocks: kind -> [position, kind, length, next, previous]."""
    blocks = {}
    for kind, count, first, last in (struct.unpack_from('<iiqq', area, 12 + 24 * k) for k in range(4)):
        if kind == 3:
            continue
        lst = []
        at = first
        for _ in range(count):
            k, length, nxt, prev = struct.unpack_from('<iiqq', area, at)
            lst.append([at, k, length, nxt, prev])
            at = nxt
        blocks[kind] = lst
    return blocks


def directory(area, blocks):
    """The directory entries, in order, up to each block's first empty one."""
    entries = []
    for at, *_ in blocks.get(2, []):
        for e in range(1000):
            entry = struct.unpack_from('<iiiiBdiiq', area, at + 24 + 41 * e)
            if entry[8] == 0:
                break
            entries.append(list(entry))
    return entries


head = struct.unpack_from('<iii', area, 0)
chains = [struct.unpack_from('<iiqq', area, 12 + 24 * k) for k in range(4)]
ext = struct.unpack_from('<iddddiiiiBB', area, 108)
out['grid_header'] = list(head)
out['chains'] = [list(c) for c in chains]
out['extent'] = list(ext)
blocks = chain_blocks(area)
out['blocks'] = blocks
entries = directory(area, blocks)
out['entries'] = entries
blocks[3] = [[entry[8], *struct.unpack_from('<iiqq', area, entry[8])] for entry in entries]
cells = []
for entry in entries:
    at, rs = entry[8], entry[7]
    header = list(struct.unpack_from('<iiqqi', area, at))
    picks = {}
    for arg in sys.argv[2:]:
        if arg.startswith('--'):
            continue
        i, j = map(int, arg.split(','))
        picks[arg] = area[at + 28 + (j * 128 + i) * rs:at + 28 + (j * 128 + i + 1) * rs].hex()
    cells.append({'header': header, 'cells': picks, 'block_end': at + 28 + 16384 * rs})
out['partitions'] = cells
out['data_length'] = len(area)

SIZE = {1: 1, 2: 1, 3: 1, 4: 2, 5: 2, 6: 4, 7: 4, 10: 4, 8: 8, 9: 8, 11: 8}
TYPE = {5: '<H', 7: '<I', 10: '<f', 11: '<d'}


def configurations(area=area, blocks=blocks):
    """kind -> {column key: (offset, struct format)} from the configuration blocks (chain 0)."""
    found = {}
    for at, *_ in blocks.get(0, []):
        kind = struct.unpack_from('<i', area, at + 24)[0]
        columns = struct.unpack_from('<i', area, at + 64)[0]
        offset, by_key = 0, {}
        for c in range(columns):
            key, = struct.unpack_from('<i', area, at + 68 + 40 * c)
            ctype, = struct.unpack_from('<i', area, at + 68 + 40 * c + 36)
            by_key[key] = (offset, TYPE.get(ctype))
            offset += SIZE[ctype]
        found[kind] = by_key
    return found


FLAGS, SUM, COUNT, LOW, HIGH, TIME = 0, 1, 3, 4, 5, 10


def partitions(entries):
    """(layer, discriminator, kind, level, column, row) -> block position and record size; the
    first entry of a partition listed twice."""
    parts = {}
    for entry in entries:
        discriminator, column, row, layer, level, _, kind, rs, at = entry
        parts.setdefault((layer, discriminator, kind, level, column, row), (at, rs))
    return parts


def valid_cells(area, columns, parts, key, fields):
    """The cells of partition `key` that hold data (Flags bit 0): cell index -> the values of
    `fields`, each None where the configuration has no such column."""
    if key not in parts:
        return {}
    at, rs = parts[key]
    by_key = columns.get(key[2], {})
    cells = at + 28
    flags_at = by_key[FLAGS][0]
    low_bytes = area[cells + flags_at:cells + 16384 * rs:rs]
    found = {}
    for k, b in enumerate(low_bytes):
        if b & 1:
            base = cells + k * rs
            found[k] = tuple(struct.unpack_from(by_key[c][1], area, base + by_key[c][0])[0] if c in by_key else None
                             for c in fields)
    return found


def levels(emptied):
    """The check of levels 1-7 described above, over every layer of the grid."""
    columns = configurations()
    parts = partitions(entries)
    read = {}

    def records(key):
        """The partition's valid cells: cell index -> (count, minimum, maximum, time)."""
        if key not in read:
            read[key] = valid_cells(area, columns, parts, key, (COUNT, LOW, HIGH, TIME))
            layer, _, _, level, column, row = key
            if level == 0:
                for k in [k for k in read[key] if (layer, column, row, k % 128, k // 128) in emptied]:
                    del read[key][k]
        return read[key]

    def aggregate(under):
        count = None if under[0][0] is None else sum(u[0] for u in under)
        low = None if under[0][1] is None else min(u[1] for u in under)
        high = None if under[0][2] is None else max(u[2] for u in under)
        time = None if under[0][3] is None else max(u[3] for u in under)
        return count, low, high, time

    found, disagreeing = [], 0
    ahead_cells, ahead_soundings = 0, 0
    for level in range(1, 8):
        f, half = 1 << level, 1 << (level - 1)
        parents = set()
        for layer, discriminator, kind, lv, column, row in parts:
            if lv in (level, level - 1):
                parents.add((layer, discriminator, kind, column // f * f, row // f * f))
        for layer, discriminator, kind, column, row in sorted(parents):
            coarse = records((layer, discriminator, kind, level, column, row))
            under = {}
            for q in range(4):
                child = records((layer, discriminator, kind, level - 1, column + (q % 2) * half,
                                 row + (q // 2) * half))
                for k, r in child.items():
                    i, j = k % 128, k // 128
                    target = ((q // 2) * 64 + j // 2) * 128 + (q % 2) * 64 + i // 2
                    under.setdefault(target, []).append(r)
            for k in sorted(set(coarse) | set(under)):
                over = coarse.get(k)
                expected = aggregate(under[k]) if k in under else None
                if over != expected:
                    disagreeing += 1
                    if len(found) < 3:
                        found.append('level %d partition %d,%d of layer %d cell %d,%d: %s over %s' %
                                     (level, column, row, layer, k % 128, k // 128, over, expected))
                if level == 1 and over is not None:
                    if expected is None:
                        ahead_cells += 1
                        ahead_soundings += over[0] or 0
                    elif over[0] is not None and over[0] > expected[0]:
                        ahead_cells += 1
                        ahead_soundings += over[0] - expected[0]
    return {'disagreeing': found, 'count': disagreeing, 'ahead_cells': ahead_cells,
            'ahead_soundings': ahead_soundings}


def as_float(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def agrees(record, values):
    """Whether a level-0 cell's record (count, minimum, maximum, sum; None: no data) is what the
    soundings `values` give."""
    if not values:
        return record is None
    if record is None:
        return False
    count, low, high, total = record
    if count is not None and count != len(values):
        return False
    if low is not None and low != as_float(min(values)):
        return False
    if high is not None and high != as_float(max(values)):
        return False
    if total is not None:
        mean = total / (count if count is not None and count >= 2 else 1)
        if not math.isclose(mean, math.fsum(values) / len(values), rel_tol=1e-9, abs_tol=1e-12):
            return False
    return True


def soundings_check(spec):
    """The check of level 0 against the soundings binned into it, described above."""
    origin_x, origin_y, cell_size, partition_size = ext[1], ext[2], ext[3], ext[4]
    layer_kinds = {struct.unpack_from('<i', area, at + 24)[0]: struct.unpack_from('<i', area, at + 92)[0]
                   for at, *_ in blocks.get(1, [])}

    def level0(grid_area, grid_blocks, layer):
        """(column, row, i, j) -> (count, minimum, maximum, sum) of every level-0 cell of `layer`
        that holds data."""
        columns = configurations(grid_area, grid_blocks)
        parts = partitions(directory(grid_area, grid_blocks))
        held = {}
        for key in parts:
            if key[0] == layer and key[1] == 0 and key[2] == layer_kinds[layer] and key[3] == 0:
                for k, r in valid_cells(grid_area, columns, parts, key, (COUNT, LOW, HIGH, SUM)).items():
                    held[(key[4], key[5], k % 128, k // 128)] = r
        return held

    synced_area = data_area(spec['synced']) if spec.get('synced') else None
    checked, cells, found = 0, [], []
    for layer_text, soundings in sorted(spec['layers'].items()):
        layer = int(layer_text)
        listed = {}
        for x, y, value, phase in soundings:
            column = math.floor((x - origin_x) / partition_size)
            row = math.floor((y - origin_y) / partition_size)
            place = (32768 + column, 32768 + row, math.floor((x - origin_x - column * partition_size) / cell_size),
                     math.floor((y - origin_y - row * partition_size) / cell_size))
            listed.setdefault(place, []).append((value, phase))
        held = level0(area, blocks, layer)
        synced = level0(synced_area, chain_blocks(synced_area), layer) if synced_area is not None else {}
        for place in sorted(set(listed) | set(held)):
            checked += 1
            by_phase = [[v for v, p in listed.get(place, []) if p == phase] for phase in range(3)]
            before, during, after = by_phase
            first = 0
            if synced_area is not None:
                first = next((n for n in range(len(during) + 1) if agrees(synced.get(place), before + during[:n])),
                             None)
            if first is not None and any(agrees(held.get(place), before + during[:n] + after)
                                         for n in range(first, len(during) + 1)):
                continue
            name = '%d,%d,%d,%d,%d' % ((layer,) + place)
            cells.append(name)
            if len(found) < 5:
                found.append('%s holds %s%s; soundings %s, then %s of %s, then %s' %
                             (name, held.get(place), '' if first is not None else
                              ' (on the disk at the last sync: %s)' % (synced.get(place),),
                              before, first, during, after))
    return {'checked': checked, 'count': len(cells), 'cells': cells, 'disagreeing': found}


spec = {}
for arg in sys.argv[2:]:
    if arg.startswith('--soundings='):
        spec = json.load(open(arg[len('--soundings='):]))
if '--levels' in sys.argv[2:]:
    out['levels'] = levels({tuple(e) for e in spec.get('emptied', [])})
if spec.get('layers'):
    out['soundings'] = soundings_check(spec)
print(json.dumps(out))
