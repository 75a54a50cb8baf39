#!/usr/bin/python3
"""Writes the grid-file fixtures of the grid loader tests into a folder, each with a truth file.

Every layout is written here from the published format descriptions with Python's struct, or by
GDAL where GDAL writes the format (Surfer binary grids, GTX, NTv2 with sub-grids and both byte
orders); the NTv1 file comes from ntv1_fixture.py beside this script, which GDAL cannot read
(PROJ's hgridshift is its oracle in the C++ tests). Where GDAL reads a format, each file is read back through GDAL and compared with the
values meant to be in it, so that a layout mistake of this writer fails here and not silently in
the C++ tests.

Truth file <fixture>.truth, text:
    columns rows x_min x_max x_spacing y_min y_max y_spacing   (cell centres, header units)
    values-per-cell
    the values, row by row from the south, each row from the west (pairs: first second)

Usage: write_fixtures.py OUTPUT_FOLDER
"""
import os
import struct
import sys

import numpy as np
from osgeo import gdal

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ntv1_fixture  # noqa: E402

gdal.UseExceptions()
out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def value(c, r):
    # Exact in float32: quarters and eighths of small numbers.
    return 0.25 * c - 0.5 * r + 10.0 + ((3 * c + 5 * r) % 7) * 0.125


def south_up(cols, rows, fn=value):
    """rows x cols array, row 0 the southernmost."""
    return np.array([[fn(c, r) for c in range(cols)] for r in range(rows)], dtype=np.float64)


def write_truth(name, geometry, grids):
    cols, rows = geometry[0], geometry[1]
    with open(path(name + '.truth'), 'w') as f:
        f.write(' '.join(repr(float(g)) if i > 1 else str(g) for i, g in enumerate(geometry)) + '\n')
        f.write('%d\n' % len(grids))
        for r in range(rows):
            for c in range(cols):
                f.write(' '.join(repr(float(np.float32(g[r, c]))) for g in grids) + '\n')


def f32(g):
    """The values as float32 stores them."""
    return g.astype(np.float32).astype(np.float64)


def check_gdal(file_name, expected_south_up, band=1):
    ds = gdal.Open(path(file_name))
    got = ds.GetRasterBand(band).ReadAsArray().astype(np.float64)[::-1]
    if got.shape != expected_south_up.shape or not np.array_equal(got, f32(expected_south_up)):
        sys.exit('GDAL reads %s band %d differently from what was written' % (file_name, band))


def gdal_write(driver, name, grids, x_min, y_min, dx, dy, options=(), metadata=None, data_type=gdal.GDT_Float32):
    rows, cols = grids[0].shape
    ds = gdal.GetDriverByName(driver).Create(path(name), cols, rows, len(grids), data_type, options=list(options))
    ds.SetGeoTransform([x_min - dx / 2, dx, 0, y_min + (rows - 0.5) * dy, 0, -dy])
    for key, value in (metadata or {}).items():
        ds.SetMetadataItem(key, value)
    for b, g in enumerate(grids, start=1):
        ds.GetRasterBand(b).WriteArray(g[::-1].astype(np.float32))
    ds = None
    aux = path(name) + '.aux.xml'
    if os.path.exists(aux):
        os.remove(aux)


# lldlld: six float32 in arc-seconds (lat min, max, step, lon min, max, step), rows north first.
def lat_lon():
    cols, rows, step = 7, 5, 30.0
    lat0, lon0 = 180000.0, -36000.0
    g = south_up(cols, rows)
    g[3, 2] = -999.0
    head = struct.pack('<6f', lat0, lat0 + (rows - 1) * step, step, lon0, lon0 + (cols - 1) * step, step)
    body = b''.join(struct.pack('<%df' % cols, *g[r]) for r in reversed(range(rows)))
    open(path('grid.lldlld'), 'wb').write(head + body)
    write_truth('grid.lldlld', (cols, rows, lon0, lon0 + (cols - 1) * step, step, lat0, lat0 + (rows - 1) * step, step), [g])


# eednnd: six float32 in metres (e min, max, step, n min, max, step), rows north first.
def east_north():
    cols, rows, step = 6, 4, 50.0
    e0, n0 = 500000.0, 6000000.0
    g = south_up(cols, rows, lambda c, r: -value(c, r))
    g[0, 5] = -999.0
    head = struct.pack('<6f', e0, e0 + (cols - 1) * step, step, n0, n0 + (rows - 1) * step, step)
    body = b''.join(struct.pack('<%df' % cols, *g[r]) for r in reversed(range(rows)))
    open(path('grid.eednnd'), 'wb').write(head + body)
    write_truth('grid.eednnd', (cols, rows, e0, e0 + (cols - 1) * step, step, n0, n0 + (rows - 1) * step, step), [g])
    # The same grid stored by columns: columns from the east, each column south first.
    columns = b''.join(struct.pack('<%df' % rows, *[g[r, c] for r in range(rows)]) for c in reversed(range(cols)))
    open(path('grid.eednnd_columns'), 'wb').write(head + columns)
    write_truth('grid.eednnd_columns', (cols, rows, e0, e0 + (cols - 1) * step, step, n0, n0 + (rows - 1) * step, step),
                [g])


# NADCON .las/.los: records of NC + 1 words; the header record, then one record per row from the
# south, each a skipped word and NC float32.
def nadcon():
    cols, rows = 24, 6
    x0, y0, dx, dy = -100.0, 35.0, 0.25, 0.25
    grids = {'las': south_up(cols, rows), 'los': south_up(cols, rows, lambda c, r: value(r, c) - 20.0)}
    for ext, g in grids.items():
        head = bytearray((cols + 1) * 4)
        head[0:56] = b'NADCON FIXTURE'.ljust(56)
        head[56:64] = b'NADGRD  '
        struct.pack_into('<3i5f', head, 64, cols, rows, 1, x0, dx, y0, dy, 0.0)
        body = b''.join(struct.pack('<i%df' % cols, 0, *g[r]) for r in range(rows))
        name = 'grid.' + ext
        open(path(name), 'wb').write(bytes(head) + body)
        check_gdal(name, g)
        write_truth(name, (cols, rows, x0, x0 + (cols - 1) * dx, dx, y0, y0 + (rows - 1) * dy, dy), [g])


# NGS geoid grid: lat0, lon0, dlat, dlon (float64), rows, columns, kind 1 (int32); rows from the
# south.
def ngs():
    cols, rows = 9, 7
    lat0, lon0, d = 40.0, 250.0, 0.125
    g = south_up(cols, rows, lambda c, r: value(c, r) - 30.0)
    head = struct.pack('<4d3i', lat0, lon0, d, d, rows, cols, 1)
    body = b''.join(struct.pack('<%df' % cols, *g[r]) for r in range(rows))
    open(path('grid.ngs'), 'wb').write(head + body)
    check_gdal('grid.ngs', g)
    write_truth('grid.ngs', (cols, rows, lon0, lon0 + (cols - 1) * d, d, lat0, lat0 + (rows - 1) * d, d), [g])


# NRCan BYN, little-endian: limits in arc-seconds (int32), spacings (int16), the factor (float64),
# value size 4; int32 values (value * factor), rows north first. 9999 * factor marks empty cells.
def nrcan():
    south, north, west, east, dlat, dlon, factor = 162000, 163200, -266400, -263400, 300, 600, 1000.0
    cols, rows = (east - west) // dlon + 1, (north - south) // dlat + 1
    g = south_up(cols, rows)
    stored = np.round(g * factor).astype(np.int64)
    stored[2, 1] = 9999 * 1000
    head = bytearray(80)
    struct.pack_into('<4i4h', head, 0, south, north, west, east, dlat, dlon, 0, 1)
    struct.pack_into('<d', head, 24, factor)
    struct.pack_into('<h', head, 32, 4)
    struct.pack_into('<h', head, 44, 1)  # byte order for GDAL: little-endian
    struct.pack_into('<h', head, 48, 1)
    body = b''.join(struct.pack('<%di' % cols, *stored[r]) for r in reversed(range(rows)))
    open(path('grid.byn'), 'wb').write(bytes(head) + body)
    check_gdal('grid.byn', stored.astype(np.float64))
    truth = stored / factor
    truth[2, 1] = 9999 * 1000.0
    # Integers and their thousandths: the truth is written in full, not as float32.
    with open(path('grid.byn.truth'), 'w') as f:
        f.write('%d %d %r %r %r %r %r %r\n1\n' % (cols, rows, float(west), float(east), float(dlon), float(south),
                                                  float(north), float(dlat)))
        for r in range(rows):
            for c in range(cols):
                f.write('%r\n' % float(truth[r, c]))


# GTX: lat0, lon0, dlat, dlon (float64), rows, columns (int32), float32 values from the south.
# GDAL writes big-endian; the little-endian twin is written here.
def gtx():
    cols, rows, d = 5, 4, 0.5
    lat0, lon0 = -10.0, 100.0
    g = south_up(cols, rows)
    g[1, 3] = -88.8888
    gdal_write('GTX', 'big.gtx', [g], lon0, lat0, d, d)
    check_gdal('big.gtx', g)
    head = struct.pack('<4d2i', lat0, lon0, d, d, rows, cols)
    body = b''.join(struct.pack('<%df' % cols, *g[r]) for r in range(rows))
    open(path('little.gtx'), 'wb').write(head + body)
    geometry = (cols, rows, lon0, lon0 + (cols - 1) * d, d, lat0, lat0 + (rows - 1) * d, d)
    write_truth('big.gtx', geometry, [g])
    write_truth('little.gtx', geometry, [g])
    # Millimetres of the opposite sign: a name with VERTCON in it.
    v = g.copy()
    v[0, 0] = 12.5
    open(path('VERTCON_test.gtx'), 'wb').write(head + b''.join(struct.pack('<%df' % cols, *v[r]) for r in range(rows)))


# Two larger GTX grids for the windows: 45 x 41 cells big-endian (GDAL reads that order only),
# and a tall one of 5 x 1000 little-endian.
def window_grids():
    for name, cols, rows, order in (('large.gtx', 45, 41, '>'), ('tall.gtx', 5, 1000, '<')):
        lat0, lon0, d = 50.0, 5.0, 0.125
        g = south_up(cols, rows)
        head = struct.pack(order + '4d2i', lat0, lon0, d, d, rows, cols)
        body = b''.join(struct.pack(order + '%df' % cols, *g[r]) for r in range(rows))
        open(path(name), 'wb').write(head + body)
        if order == '>':
            check_gdal(name, g)
        write_truth(name, (cols, rows, lon0, lon0 + (cols - 1) * d, d, lat0, lat0 + (rows - 1) * d, d), [g])


# Surfer binary grid (DSBB), written by GDAL.
def surfer():
    cols, rows, dx, dy = 6, 5, 0.5, 0.25
    x0, y0 = 3.0, 45.0
    g = south_up(cols, rows)
    gdal_write('GSBG', 'surfer.grd', [g], x0, y0, dx, dy)
    check_gdal('surfer.grd', g)
    write_truth('surfer.grd', (cols, rows, x0, x0 + (cols - 1) * dx, dx, y0, y0 + (rows - 1) * dy, dy), [g])


# NTv2 with three sub-grids: PARENT1, its child CHILD1, and the top-level OTHER; shifts in
# arc-seconds. GDAL lays the bands out as latitude shift, longitude shift (positive west) and
# their accuracies. Written little- and big-endian.
def ntv2():
    grids = [
        ('PARENT1', 'NONE', -80.0, 40.0, 1.0, 11, 7),
        ('CHILD1', 'PARENT1', -78.0, 42.0, 0.25, 9, 5),
        ('OTHER', 'NONE', 10.0, -20.0, 0.5, 4, 3),
    ]
    for name, order in (('multi.gsb', 'LE'), ('multi_be.gsb', 'BE')):
        with open(path(name + '.truth'), 'w') as truth:
            truth.write('%d\n' % len(grids))
            for i, (sub, parent, x0, y0, d, cols, rows) in enumerate(grids):
                lat = south_up(cols, rows, lambda c, r: value(c, r) * (i + 1))
                lon = south_up(cols, rows, lambda c, r: -value(r, c) + i)
                acc = south_up(cols, rows, lambda c, r: 0.125)
                options = ['SUB_NAME=' + sub, 'PARENT=' + parent, 'ENDIANNESS=' + order,
                           'SYSTEM_F=NTF', 'SYSTEM_T=RGF93']
                # GDAL takes the ellipsoid axes as metadata of the first sub-grid.
                metadata = {'MAJOR_F': '6378249.2', 'MINOR_F': '6356515', 'MAJOR_T': '6378137',
                            'MINOR_T': '6356752.314'} if i == 0 else None
                if i > 0:
                    options.append('APPEND_SUBDATASET=YES')
                gdal_write('NTv2', name, [lat, lon, acc, acc], x0, y0, d, d, options, metadata)
                truth.write('%s %s %d %d %r %r %r %r %r %r\n' % (sub, parent, cols, rows, x0, x0 + (cols - 1) * d, d,
                                                                 y0, y0 + (rows - 1) * d, d))
                for r in range(rows):
                    for c in range(cols):
                        truth.write('%r %r\n' % (float(np.float32(lon[r, c])), float(np.float32(lat[r, c]))))
        for i in range(len(grids)):
            ds = gdal.Open('NTv2:%d:%s' % (i, path(name)))
            sub, parent, x0, y0, d, cols, rows = grids[i]
            want = south_up(cols, rows, lambda c, r: value(c, r) * (i + 1))
            got = ds.GetRasterBand(1).ReadAsArray().astype(np.float64)[::-1]
            if not np.array_equal(got, f32(want)):
                sys.exit('GDAL reads sub-grid %d of %s differently' % (i, name))


lat_lon()
east_north()
nadcon()
ngs()
nrcan()
gtx()
window_grids()
surfer()
ntv2()
ntv1_fixture.write(out)
