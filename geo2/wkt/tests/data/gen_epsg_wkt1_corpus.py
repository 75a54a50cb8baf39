#!/usr/bin/python3
"""Writes epsg_wkt1_corpus.txt.gz: every non-deprecated EPSG projected system that PROJ writes in
WKT 1, in both the GDAL and the ESRI flavour, with one point at the centre of its area of use
converted by PROJ from the system's own geographic system (no datum change):

    CODE <code> <gdal|esri>
    WKT <the text on one line>
    PL <lon> <lat> <x> <y>       the system's own geographic coordinates in degrees (longitude
                                 from its prime meridian), and the projected coordinates in the
                                 system's own unit, east then north

Read by tests/wkt_reader_epsg_corpus_test.cpp. Needs PROJ's library (package libproj-dev or
proj-bin's dependency), used through ctypes:

    /usr/bin/python3 geo2/wkt/tests/data/gen_epsg_wkt1_corpus.py
"""
import ctypes
import ctypes.util
import gzip
import math
import os
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))

lib = ctypes.CDLL(ctypes.util.find_library("proj") or "libproj.so.25")


class PJ_COORD(ctypes.Union):
    _fields_ = [("v", ctypes.c_double * 4)]


vp = ctypes.c_void_p
lib.proj_context_create.restype = vp
lib.proj_create_from_database.restype = vp
lib.proj_create_from_database.argtypes = [vp, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, vp]
lib.proj_as_wkt.restype = ctypes.c_char_p
lib.proj_as_wkt.argtypes = [vp, vp, ctypes.c_int, ctypes.POINTER(ctypes.c_char_p)]
lib.proj_get_area_of_use.restype = ctypes.c_int
lib.proj_get_area_of_use.argtypes = [vp, vp] + [ctypes.POINTER(ctypes.c_double)] * 4 + [ctypes.POINTER(ctypes.c_char_p)]
lib.proj_crs_get_geodetic_crs.restype = vp
lib.proj_crs_get_geodetic_crs.argtypes = [vp, vp]
lib.proj_create_crs_to_crs_from_pj.restype = vp
lib.proj_create_crs_to_crs_from_pj.argtypes = [vp, vp, vp, vp, vp]
lib.proj_normalize_for_visualization.restype = vp
lib.proj_normalize_for_visualization.argtypes = [vp, vp]
lib.proj_trans.restype = PJ_COORD
lib.proj_trans.argtypes = [vp, ctypes.c_int, PJ_COORD]
lib.proj_crs_get_coordinate_system.restype = vp
lib.proj_crs_get_coordinate_system.argtypes = [vp, vp]
lib.proj_cs_get_axis_info.restype = ctypes.c_int
lib.proj_cs_get_axis_info.argtypes = [vp, vp, ctypes.c_int] + [ctypes.POINTER(ctypes.c_char_p)] * 3 + \
    [ctypes.POINTER(ctypes.c_double)] + [ctypes.POINTER(ctypes.c_char_p)] * 3
lib.proj_get_prime_meridian.restype = vp
lib.proj_get_prime_meridian.argtypes = [vp, vp]
lib.proj_prime_meridian_get_parameters.restype = ctypes.c_int
lib.proj_prime_meridian_get_parameters.argtypes = [vp, vp, ctypes.POINTER(ctypes.c_double),
                                                   ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_char_p)]
lib.proj_destroy.argtypes = [vp]
lib.proj_destroy.restype = vp
lib.proj_context_errno.argtypes = [vp]

ctx = lib.proj_context_create()
PJ_CATEGORY_CRS = 3
PJ_WKT1_GDAL, PJ_WKT1_ESRI = 4, 5
options = (ctypes.c_char_p * 2)(b"MULTILINE=NO", None)

db = sqlite3.connect("/usr/share/proj/proj.db")
codes = [r[0] for r in db.execute(
    "SELECT code FROM projected_crs WHERE auth_name = 'EPSG' AND deprecated = 0 ORDER BY CAST(code AS INTEGER)")]

rows = []
skipped = []
counts = {"gdal": 0, "esri": 0}
for code in codes:
    crs = lib.proj_create_from_database(ctx, b"EPSG", str(code).encode(), PJ_CATEGORY_CRS, 0, None)
    if not crs:
        continue
    w, s, e, n = (ctypes.c_double() for _ in range(4))
    if not lib.proj_get_area_of_use(ctx, crs, ctypes.byref(w), ctypes.byref(s), ctypes.byref(e), ctypes.byref(n),
                                    None) or w.value < -1000:
        lib.proj_destroy(crs)
        continue
    west, south, east, north = w.value, s.value, e.value, n.value
    if east < west:
        east += 360.0
    lon = (west + east) / 2.0
    lon = lon - 360.0 if lon > 180.0 else lon
    lat = (south + north) / 2.0
    # WKT 1 texts carry no axes, and PROJ's normalisation leaves a southing-westing order as it
    # is (the Gusterberg and St. Stephen grids, 8044 and 8045): such systems are left out.
    cs = lib.proj_crs_get_coordinate_system(ctx, crs)
    directions = []
    for i in range(2):
        d = ctypes.c_char_p()
        if cs and lib.proj_cs_get_axis_info(ctx, cs, i, None, None, ctypes.byref(d), None, None, None, None):
            directions.append(d.value.decode())
    if cs:
        lib.proj_destroy(cs)
    if directions == ["south", "west"]:
        skipped.append(code)
        lib.proj_destroy(crs)
        continue
    base = lib.proj_crs_get_geodetic_crs(ctx, crs)
    op = lib.proj_create_crs_to_crs_from_pj(ctx, base, crs, None, None) if base else None
    norm = lib.proj_normalize_for_visualization(ctx, op) if op else None
    point = None
    # The base system's own coordinates: the longitude counted from its prime meridian, both in
    # its angular unit (grads for the Paris systems). The corpus keeps them in degrees.
    unit_in_degrees, meridian_degrees = 1.0, 0.0
    if base:
        cs = lib.proj_crs_get_coordinate_system(ctx, base)
        factor = ctypes.c_double(0.0)
        if cs and lib.proj_cs_get_axis_info(ctx, cs, 0, None, None, None, ctypes.byref(factor), None, None, None):
            unit_in_degrees = math.degrees(factor.value)
        if cs:
            lib.proj_destroy(cs)
        pm = lib.proj_get_prime_meridian(ctx, base)
        pm_value, pm_factor = ctypes.c_double(0.0), ctypes.c_double(0.0)
        if pm and lib.proj_prime_meridian_get_parameters(ctx, pm, ctypes.byref(pm_value), ctypes.byref(pm_factor), None):
            meridian_degrees = math.degrees(pm_value.value * pm_factor.value)
        if pm:
            lib.proj_destroy(pm)
    if norm:
        c = PJ_COORD()
        lon = lon - meridian_degrees
        c.v[0], c.v[1] = lon / unit_in_degrees, lat / unit_in_degrees
        c.v[2], c.v[3] = 0.0, math.inf
        r = lib.proj_trans(norm, 1, c)
        if all(math.isfinite(r.v[i]) and abs(r.v[i]) < 1e15 for i in (0, 1)):
            point = (r.v[0], r.v[1])
    for flavour, kind in (("gdal", PJ_WKT1_GDAL), ("esri", PJ_WKT1_ESRI)):
        text = lib.proj_as_wkt(ctx, crs, kind, options)
        if not text or point is None:
            continue
        counts[flavour] += 1
        rows.append("CODE %s %s\nWKT %s\nPL %.12f %.12f %.6f %.6f" % (code, flavour, text.decode(), lon, lat, *point))
    for pj in (norm, op, base, crs):
        if pj:
            lib.proj_destroy(pj)

with gzip.GzipFile(os.path.join(HERE, "epsg_wkt1_corpus.txt.gz"), "wb", mtime=0) as out:
    out.write(("# generated by gen_epsg_wkt1_corpus.py from PROJ's proj.db: %d GDAL, %d ESRI texts\n"
               % (counts["gdal"], counts["esri"]) + "\n".join(rows) + "\n").encode())
print(counts, "left out (southing, westing):", skipped)
