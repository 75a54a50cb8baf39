#!/usr/bin/env python3
"""Writes database set-up files from their documented layout, independently of the C++ code:
a uint32 block count, then blocks (int32 id, uint32 length, data); block 33 holds the header
records as entries (uint32 size, uint8 version, int32 RecId, data, int32 link). The geodetic
records are laid out field by field (little-endian).

Usage: write_setup_files.py <folder>; prints nothing, writes one file per case."""
import os
import struct
import sys


def angle(degrees, latitude):
    letter = ('N' if degrees >= 0 else 'S') if latitude else ('E' if degrees >= 0 else 'W')
    value = abs(degrees)
    whole = int(value)
    minutes = int((value - whole) * 60)
    seconds = (value - whole - minutes / 60.0) * 3600.0
    return struct.pack('<iif1s3x', whole, minutes, seconds, letter.encode())


def text(value, width):
    raw = value.encode()[:width - 1]
    return raw + b'\0' * (width - len(raw))


def survey_unit(name, factor):
    return text(name, 36) + b'\0' * 4 + struct.pack('<d', factor)


def datum(number, name, ellipsoid, a, inverse_f, unit=1.0):
    return (struct.pack('<i', number) + text(name, 19) + text(ellipsoid, 20) + b'\0' +
            struct.pack('<hh', 8901, 8900) + struct.pack('<ddd', a, unit, inverse_f))


def projection(kind, name, unit=1.0):
    return struct.pack('<i4xd', kind, unit) + text(name, 60) + struct.pack('<hh', 0, 0)


def utm_parameters(zone, central_meridian):
    return (struct.pack('<i', zone) + angle(0.0, True) + angle(central_meridian, False) + b'\0' * 4 +
            struct.pack('<ddd', 0.0, 500000.0, 0.9996))


def entry(rec_id, data, version=0, link=-1):
    return struct.pack('<IBi', len(data), version, rec_id) + data + struct.pack('<i', link)


def block(block_id, data):
    return struct.pack('<iI', block_id, len(data)) + data


def setup_file(blocks):
    return struct.pack('<I', len(blocks)) + b''.join(blocks)


def stored_wkt_entries(wkt, blob_id=7):
    payload = struct.pack('<i', len(wkt)) + wkt.encode()
    content = b'application/vnd.vexlo.wkt1'
    blob = struct.pack('<I', len(content)) + content + struct.pack('<i', len(payload)) + payload
    chunks = [blob[i:i + 2048] for i in range(0, len(blob), 2048)]
    out = entry(272, struct.pack('<i', blob_id))
    out += entry(269, struct.pack('<iii', blob_id, len(chunks), len(blob)))
    # Chunks stored last first: the reader assembles them by index.
    for index in reversed(range(len(chunks))):
        data = chunks[index]
        out += entry(270, struct.pack('<iii', blob_id, index, len(data)) + data + b'\0' * (2048 - len(data)))
    return out


def main(folder):
    utm31 = (entry(153, survey_unit('meter', 1.0)) +
             entry(13, datum(1, 'WGS 84', 'WGS 84', 6378137.0, 298.257223563)) +
             entry(0, b'\xff' * 12) +
             entry(16, projection(1, 'Universal Transverse Mercator (North Hemisphere)')) +
             entry(17, utm_parameters(31, 3.0)))
    other_block = block(5, b'\x01\x02\x03')
    files = {
        'utm31.sdb': setup_file([other_block, block(33, utm31)]),
        'empty.sdb': b'',
        'empty_header_list.sdb': setup_file([block(33, b'')]),
        'no_datum.sdb': setup_file([block(33, entry(153, survey_unit('meter', 1.0)))]),
        # The last entry claims more data than the block holds.
        'cut_entry.sdb': setup_file([block(33, utm31 + struct.pack('<IBi', 0xFFFFFFF0, 0, 13) + b'abc')]),
        # A header list longer than the file.
        'long_block.sdb': struct.pack('<I', 1) + struct.pack('<iI', 33, 1 << 30) + utm31,
        # A block count far beyond the blocks present.
        'many_blocks.sdb': struct.pack('<I', 0xFFFFFFFF) + other_block,
        'stored_wkt.sdb': setup_file([block(33, utm31 + stored_wkt_entries(
            'PROJCS["Stored",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
            'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],'
            'PARAMETER["central_meridian",3],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],'
            'UNIT["metre",1]]' + ' ' * 3000))]),
        # A site grid of its own, which no EPSG system matches.
        'site_grid.sdb': setup_file([block(33, utm31 + stored_wkt_entries(
            'PROJCS["Harbour site grid",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
            'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],'
            'PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",4.1],PARAMETER["scale_factor",1],'
            'PARAMETER["false_easting",100000],PARAMETER["false_northing",-5000000],UNIT["metre",1]]'))]),
        'stored_text_without_bracket.sdb': setup_file([block(33, utm31 + stored_wkt_entries('no coordinate system'))]),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
