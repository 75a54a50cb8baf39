#!/usr/bin/env python3
"""An independent reader (and a small writer) of the stream-file layout, for the tests.

  genbin2_layout.py describe FILE...  -> JSON: header, index record, records in file order,
                                         stream chains and metadata (a list for several files)
  genbin2_layout.py write-v2 FILE     -> writes a container-version-2 file (see write_v2)
  genbin2_layout.py write-v1 FILE     -> writes a legacy version-1 file (see write_v1)
  genbin2_layout.py patch FILE OLD NEW -> replaces the only occurrence of OLD by NEW (same length)

Payloads written by the tests carry a 4-byte seed followed by bytes (seed * 31 + i) & 0xFF;
"pattern_ok" tells whether a payload follows that rule.
"""
import json
import struct
import sys


def pattern(seed, length):
    head = struct.pack('<I', seed)[:length]
    return head + bytes(((seed * 31 + i) & 0xFF) for i in range(len(head), length))


def pattern_ok(payload):
    if len(payload) < 4:
        return None
    seed = struct.unpack_from('<I', payload, 0)[0]
    return seed if payload == pattern(seed, len(payload)) else None


def read_header(data):
    marker, fmt_version = struct.unpack_from('<ii', data, 0)
    name = data[8:28].split(b'\0', 1)[0].decode('latin-1')
    container, index_offset = struct.unpack_from('<ii', data, 28)
    return {'marker': marker, 'format_version': fmt_version, 'name': name,
            'container': container, 'index_offset': index_offset,
            'format_header_hex': data[36:256].rstrip(b'\0').hex()}


def header_size(container):
    return {3: 14, 2: 20}[container]


def read_record_header(data, pos, container):
    if container == 3:
        sid, length, nxt, prev = struct.unpack_from('<HIII', data, pos)
        return {'pos': pos, 'id': sid, 'length': length, 'next': nxt, 'prev': prev}
    sid, length, type_code, version = struct.unpack_from('<HIHB', data, pos)
    pad = data[pos + 9:pos + 12]
    nxt, prev = struct.unpack_from('<II', data, pos + 12)
    return {'pos': pos, 'id': sid, 'length': length, 'next': nxt, 'prev': prev,
            'type': type_code, 'version': version, 'pad_zero': pad == b'\0\0\0'}


def describe(path):
    data = open(path, 'rb').read()
    out = {'size': len(data), 'header': read_header(data)}
    container = out['header']['container']
    hs = header_size(container)
    # Records end to end from the data start; a record that runs past the end is "cut".
    records = []
    pos = 256
    out['cut'] = None
    while pos < len(data):
        if pos + hs > len(data):
            out['cut'] = pos
            break
        rec = read_record_header(data, pos, container)
        end = pos + hs + rec['length']
        if end > len(data):
            out['cut'] = pos
            break
        payload = data[pos + hs:end]
        rec['seed'] = pattern_ok(payload)
        rec['zero_payload'] = payload.count(0) == len(payload)
        records.append(rec)
        pos = end
    out['records'] = records
    by_pos = {r['pos']: r for r in records}
    # The index record.
    index = None
    first = by_pos.get(256)
    if first is not None and first['id'] == 0:
        payload = data[256 + hs:256 + hs + first['length']]
        version, count = struct.unpack_from('<ii', payload, 0)
        entries = []
        for i in range(256):
            fields = struct.unpack_from('<8I16sq', payload, 8 + 56 * i)
            if i < count:
                entries.append({'id': fields[0], 'key': list(fields[1:4]), 'first': fields[4],
                                'last': fields[5], 'count': fields[6], 'version': fields[7],
                                'reserved_zero': fields[8] == b'\0' * 16 and fields[9] == 0})
            elif any(fields[:8]) or fields[8] != b'\0' * 16 or fields[9]:
                entries.append({'padding_not_zero': i})
        index = {'version': version, 'count': count, 'length': first['length'], 'entries': entries}
    out['index'] = index
    # Chains by links, and the metadata record.
    # Strict reading: a listed stream leads from its first record, by the links, to its last
    # one, through exactly its count of records; a listed metadata stream has its record.
    chains = {}
    meta = None
    problems = []
    for entry in (index or {}).get('entries', []):
        if 'id' not in entry:
            continue
        chain = []
        link = entry['first']
        prev = 0
        while link and len(chain) <= len(records):
            rec = by_pos.get(link)
            if rec is None or rec['id'] != entry['id']:
                chain.append({'broken_at': link})
                break
            chain.append({'pos': link, 'seed': rec['seed'], 'length': rec['length'],
                          'prev_ok': rec['prev'] == prev})
            prev = link
            link = rec['next']
        chains[str(entry['id'])] = chain
        name = 'stream %d %s' % (entry['id'], entry['key'])
        whole = [c for c in chain if 'pos' in c]
        if entry['first'] == 0 or entry['count'] == 0:
            problems.append(name + ': listed without records')
        elif len(whole) != len(chain) or entry['first'] not in by_pos:
            problems.append(name + ': a link leads to no record')
        elif len(whole) != entry['count'] or whole[-1]['pos'] != entry['last']:
            problems.append(name + ': count or last record does not match the links')
        if entry['key'] == [1, 0, 0] and entry['first'] in by_pos:
            rec = by_pos[entry['first']]
            payload = data[rec['pos'] + hs:rec['pos'] + hs + rec['length']]
            version, count = struct.unpack_from('<iH', payload, 0)
            at = 6
            items = []
            for _ in range(count):
                key = list(struct.unpack_from('<3I', payload, at))
                n = struct.unpack_from('<I', payload, at + 12)[0]
                text = payload[at + 16:at + 16 + n].decode('utf-8')
                at += 16 + n
                try:
                    value = json.loads(text)
                    items.append({'key': key, 'text': text, 'value': value})
                except ValueError:
                    items.append({'key': key, 'text': text, 'invalid': True})
            meta = {'version': version, 'count': count, 'items': items,
                    'trailing': len(payload) - at}
    out['chains'] = chains
    out['meta'] = meta
    out['problems'] = problems
    # Strict reading of every whole record: a link leads to the start of a whole record (or is
    # 0), and a record's stream id is not larger than the number of streams listed.
    listed = index['count'] if index else 0
    dangling = []
    over_count = []
    for rec in records:
        if rec['id'] == 0:
            continue  # the index record and blanks: their links are never followed
        for name in ('next', 'prev'):
            if rec[name] and rec[name] not in by_pos:
                dangling.append('record %d: %s link %d leads to no whole record (file size %d)'
                                % (rec['pos'], name, rec[name], len(data)))
        if rec['id'] > listed:
            over_count.append('record %d: stream id %d is larger than the number of streams (%d) in the index'
                              % (rec['pos'], rec['id'], listed))
    out['dangling'] = dangling
    out['over_count'] = over_count
    return out


def write_v2(path):
    """Two streams: (20, 1, 2) with records of seeds 1, 2, 3 (40, 0, 60 bytes... lengths
    40, 8, 60) and (21, 0, 0) with one record of seed 9 (12 bytes), record versions 5 and 7,
    format "PYFMT" version 4, a metadata record {"unit": "m"} for (20, 1, 2)."""
    hs = 20
    data = bytearray(256)
    struct.pack_into('<ii', data, 0, 1, 4)
    data[8:13] = b'PYFMT'
    struct.pack_into('<ii', data, 28, 2, 256)
    data[36:40] = b'\x01\x02\x03\x04'
    index_pos = 256
    data += bytes(hs + 14344)
    recs = []

    def add(sid, seed, length, version):
        pos = len(data)
        data.extend(bytes(hs))
        data.extend(pattern(seed, length))
        recs.append((pos, sid, length, version))
        return pos

    a = [add(1, 1, 40, 5)]
    b = [add(2, 9, 12, 7)]
    a.append(add(1, 2, 8, 5))
    a.append(add(1, 3, 60, 5))
    meta_text = b'{"unit":"m"}'
    meta_payload = struct.pack('<iH', 0, 1) + struct.pack('<3I', 20, 1, 2) + struct.pack('<I', len(meta_text)) + meta_text
    m = len(data)
    data.extend(bytes(hs))
    data.extend(meta_payload)
    recs.append((m, 3, len(meta_payload), 0))
    chains = {1: a, 2: b, 3: [m]}
    for pos, sid, length, version in recs:
        chain = chains[sid]
        i = chain.index(pos)
        nxt = chain[i + 1] if i + 1 < len(chain) else 0
        prev = chain[i - 1] if i > 0 else 0
        type_code = {1: 77, 2: 78, 3: 2}[sid]
        struct.pack_into('<HIHB3xII', data, pos, sid, length, type_code, version, nxt, prev)
    index = struct.pack('<ii', 1, 3)
    keys = {1: (20, 1, 2, 5), 2: (21, 0, 0, 7), 3: (1, 0, 0, 0)}
    for sid in (1, 2, 3):
        k1, k2, k3, ver = keys[sid]
        chain = chains[sid]
        index += struct.pack('<8I16sq', sid, k1, k2, k3, chain[0], chain[-1], len(chain), ver, b'', 0)
    index += bytes(14344 - len(index))
    struct.pack_into('<HIHB3xII', data, index_pos, 0, 14344, 1, 2, 0, 0)
    data[index_pos + hs:index_pos + hs + 14344] = index
    open(path, 'wb').write(bytes(data))
    print(json.dumps({'a': a, 'b': b, 'meta': m}))


def write_v1(path):
    """Legacy: directory at 254 with two slots (A=5,B=6 and an empty slot, then A=7,B=0 in
    slot 3); stream (9999999, 5, 6) holds records seed 11 (16 bytes) and seed 12 (24 bytes)."""
    data = bytearray(254)
    data[0:4] = b'OLDF'
    struct.pack_into('<iiq', data, 20, 3, 1, 254)
    directory = struct.pack('<i', 3)
    slots = [(5, 6), (0, 0), (7, 0)]
    dir_len = 4 + 72 * len(slots)
    records_start = 254 + 72 + dir_len
    r1 = records_start
    r2 = r1 + 72 + 16
    r3 = r2 + 72 + 24
    firsts = {0: (r1, r2), 2: (r3, r3)}
    for i, (a, b) in enumerate(slots):
        first, last = firsts.get(i, (0, 0))
        directory += struct.pack('<iiqq', a, b, first, last) + bytes(48)
    head = struct.pack('<iiiiqqiii', 9999999 & 0, 0, 0, 0, -1, -1, dir_len, 0, 0) + bytes(28)
    # The directory record is keyed like a data record; its key parts are not looked up.
    data += head + directory

    def rec(a, b, version, nxt, prev, seed, length):
        return struct.pack('<iiiiqqiii', a, b, 3, version, nxt, prev, length, 0, 0) + bytes(28) + pattern(seed, length)

    data += rec(5, 6, 2, r2, -1, 11, 16)
    data += rec(5, 6, 2, -1, r1, 12, 24)
    data += rec(7, 0, 4, 0, 0, 13, 8)
    open(path, 'wb').write(bytes(data))
    print(json.dumps({'r1': r1, 'r2': r2, 'r3': r3}))


def patch(path, old, new):
    data = open(path, 'rb').read()
    old, new = old.encode(), new.encode()
    assert len(old) == len(new) and data.count(old) == 1
    open(path, 'wb').write(data.replace(old, new))


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'describe' and len(sys.argv) == 3:
        print(json.dumps(describe(sys.argv[2])))
    elif command == 'describe':
        print(json.dumps([describe(name) for name in sys.argv[2:]]))
    elif command == 'write-v2':
        write_v2(sys.argv[2])
    elif command == 'write-v1':
        write_v1(sys.argv[2])
    elif command == 'patch':
        patch(sys.argv[2], sys.argv[3], sys.argv[4])
