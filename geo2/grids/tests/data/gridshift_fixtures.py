#!/usr/bin/python3
"""Writes the fixtures of the grid shift tests into a folder.

kernels.txt   A 9 x 7 grid of two value bands and, for points spread over its interior, the
              bilinear and the cubic value of each band as GDAL's warper computes them (one output
              pixel centred on the point, at the grid's own resolution, so that the kernels are not
              widened). GDAL is the oracle; nothing here computes a kernel.
                  columns rows x0 y0 dx dy
                  rows * columns lines "first second", row by row from the south
                  point count, then per point "x y bilinear1 bilinear2 cubic1 cubic2"
linear.gtx    GTX (big-endian) of h = 2 + 0.5 * lon - 0.25 * lat on 11 x 9 nodes, lon 4..9 and lat
              50..54 degrees, step 0.5; bilinear and cubic interpolation reproduce it exactly.
masked.gtx    The same grid with the mask value -88.8888 at node (column 5, row 4).
huge.gtx      The same grid with 2000000 (beyond the largest valid model value) at node (5, 4).
dynamic.gtx   GTX of h = 1 + 0.001 * column + 0.002 * row on 600 x 600 nodes (1.44 MB), lon
              0..59.9 and lat 0..59.9, step 0.1: dynamic once the size limit is 1 MB.
shift_e.eednnd, shift_n.eednnd
              A projected shift grid pair (east-north format: six float32 header values in metres,
              rows from the north) over E 0..700000 and N 0..1200000, step 50000: the easting
              shift is 100 + 0.0001 E and the northing shift -50 + 0.0002 N. A shift subtracts its
              offsets times the definition's factors, so with factors of -1 (as OSTN's) the shifted
              position is the affine map x' = 100 + 1.0001 x, y' = -50 + 1.0002 y.
oscillate.gsb NTv2, one sub-grid over lon 0..10 E and lat 0..10 N, step 1 degree, whose eastward
              shift is (lon - 5) degrees and whose northward shift is 0: the inverse iteration for
              a target east of 5 degrees swings between two values for ever.

Usage: gridshift_fixtures.py OUTPUT_FOLDER
"""
import os
import struct
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def kernels():
    rng = np.random.default_rng(20240611)
    cols, rows = 9, 7
    x0, y0, dx, dy = 2.0, 40.0, 0.5, 0.25
    bands = [rng.uniform(-5.0, 5.0, (rows, cols)).round(4), rng.uniform(-1.0, 1.0, (rows, cols)).round(4)]
    src = gdal.GetDriverByName('MEM').Create('', cols, rows, 2, gdal.GDT_Float64)
    src.SetGeoTransform([x0 - dx / 2, dx, 0, y0 + (rows - 0.5) * dy, 0, -dy])
    for b, g in enumerate(bands, start=1):
        src.GetRasterBand(b).WriteArray(g[::-1])
    # Interior points (the cubic needs the 4 x 4 nodes around the cell), cell edges and nodes. GDAL
    # counts rows from the north: a point on the row next to the southern border has a full
    # neighbourhood here but not for GDAL, which then changes its method; such points are left out.
    points = [(x0 + dx * fx, y0 + dy * fy) for fx, fy in
              [(1.0, 1.0), (1.5, 2.0), (1.0, 1.5), (3.25, 2.75), (5.999, 3.001), (4.5, 4.5), (1.01, 3.99)]]
    points += [(x0 + dx * rng.uniform(1.0, cols - 2.0), y0 + dy * rng.uniform(1.0, rows - 2.0)) for _ in range(25)]
    lines = []
    for x, y in points:
        values = {}
        for alg in ('bilinear', 'cubic'):
            d = gdal.Warp('', src, format='MEM', outputBounds=[x - dx / 2, y - dy / 2, x + dx / 2, y + dy / 2],
                          width=1, height=1, resampleAlg=alg)
            values[alg] = [d.GetRasterBand(b).ReadAsArray()[0, 0] for b in (1, 2)]
        lines.append('%r %r %r %r %r %r' % (x, y, *values['bilinear'], *values['cubic']))
    with open(path('kernels.txt'), 'w') as f:
        f.write('%d %d %r %r %r %r\n' % (cols, rows, x0, y0, dx, dy))
        for r in range(rows):
            for c in range(cols):
                f.write('%r %r\n' % (bands[0][r, c], bands[1][r, c]))
        f.write('%d\n' % len(lines))
        f.write('\n'.join(lines) + '\n')


def gtx(name, lat0, lon0, step, rows, cols, fn):
    """Big-endian GTX: lat0, lon0, dlat, dlon (float64), rows, columns (int32), float32 from the south."""
    head = struct.pack('>4d2i', lat0, lon0, step, step, rows, cols)
    body = bytearray()
    for r in range(rows):
        body += struct.pack('>%df' % cols, *[fn(c, r) for c in range(cols)])
    with open(path(name), 'wb') as f:
        f.write(head + bytes(body))


def linear(c, r):
    return 2.0 + 0.5 * (4.0 + 0.5 * c) - 0.25 * (50.0 + 0.5 * r)


def ntv2_oscillating():
    """NTv2 overview and one sub-grid, little-endian; shifts in arc-seconds, longitudes west-positive."""
    def rec(label, fmt, value):
        return label.ljust(8).encode() + (struct.pack('<i4x', value) if fmt == 'i' else
                                          struct.pack('<d', value) if fmt == 'd' else value.ljust(8).encode())
    overview = b''.join([rec('NUM_OREC', 'i', 11), rec('NUM_SREC', 'i', 11), rec('NUM_FILE', 'i', 1),
                         rec('GS_TYPE', 's', 'SECONDS'), rec('VERSION', 's', 'NTv2.0'), rec('SYSTEM_F', 's', 'GRS80'),
                         rec('SYSTEM_T', 's', 'GRS80'), rec('MAJOR_F', 'd', 6378137.0),
                         rec('MINOR_F', 'd', 6356752.314), rec('MAJOR_T', 'd', 6378137.0),
                         rec('MINOR_T', 'd', 6356752.314)])
    cols = rows = 11
    sub = b''.join([rec('SUB_NAME', 's', 'SWING'), rec('PARENT', 's', 'NONE'), rec('CREATED', 's', ''),
                    rec('UPDATED', 's', ''), rec('S_LAT', 'd', 0.0), rec('N_LAT', 'd', 36000.0),
                    rec('E_LONG', 'd', -36000.0), rec('W_LONG', 'd', 0.0), rec('LAT_INC', 'd', 3600.0),
                    rec('LONG_INC', 'd', 3600.0), rec('GS_COUNT', 'i', cols * rows)])
    body = bytearray()
    for r in range(rows):
        for c in reversed(range(cols)):  # each row from the east
            east_shift_seconds = (c - 5.0) * 3600.0
            body += struct.pack('<4f', 0.0, -east_shift_seconds, 0.0, 0.0)
    end = rec('END', 's', '')
    assert len(overview) == 176 and len(sub) == 176
    with open(path('oscillate.gsb'), 'wb') as f:
        f.write(overview + sub + bytes(body) + end)


def east_north_pair():
    cols, rows, step = 15, 25, 50000.0
    for name, fn in (('shift_e.eednnd', lambda e, n: 100.0 + 1e-4 * e), ('shift_n.eednnd', lambda e, n: -50.0 + 2e-4 * n)):
        head = struct.pack('<6f', 0.0, (cols - 1) * step, step, 0.0, (rows - 1) * step, step)
        body = b''.join(struct.pack('<%df' % cols, *[fn(c * step, r * step) for c in range(cols)])
                        for r in reversed(range(rows)))
        with open(path(name), 'wb') as f:
            f.write(head + body)


kernels()
east_north_pair()
gtx('linear.gtx', 50.0, 4.0, 0.5, 9, 11, linear)
gtx('masked.gtx', 50.0, 4.0, 0.5, 9, 11, lambda c, r: -88.8888 if (c, r) == (5, 4) else linear(c, r))
gtx('huge.gtx', 50.0, 4.0, 0.5, 9, 11, lambda c, r: 2000000.0 if (c, r) == (5, 4) else linear(c, r))
gtx('dynamic.gtx', 0.0, 0.0, 0.1, 600, 600, lambda c, r: 1.0 + 0.001 * c + 0.002 * r)
ntv2_oscillating()
# GDAL reads the files it knows back as written.
for name, want in (('linear.gtx', linear(3, 2)), ('dynamic.gtx', 1.0 + 0.003 + 0.004)):
    ds = gdal.Open(path(name))
    got = ds.GetRasterBand(1).ReadAsArray()[::-1][2, 3]
    if abs(got - np.float32(want)) > 0:
        sys.exit('GDAL reads %s differently from what was written' % name)
ds = gdal.Open(path('oscillate.gsb'))
if abs(ds.GetRasterBand(2).ReadAsArray()[::-1][3, 2] - (-(2 - 5.0) * 3600.0)) > 0:
    sys.exit('GDAL reads oscillate.gsb differently from what was written')
