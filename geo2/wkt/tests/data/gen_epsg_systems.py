# Writes epsg_systems.txt, the fixture of the reader's oracle test: EPSG systems of every kind
# from PROJ, each with its WKT 1 text (bound to WGS 84 where PROJ knows a Helmert transformation),
# its PROJ string, and points in its area converted by cs2cs:
#   PT lon lat x y   from WGS 84 (longitude, latitude in degrees) into the system;
#   PL lon lat x y   from the system's own geographic system into the system (no datum change).
# Usage: python3 gen_epsg_systems.py [systems per projection method] > epsg_systems.txt
# Needs PROJ's proj.db, projinfo and cs2cs (package proj-bin).
import sqlite3, subprocess, sys

db = sqlite3.connect('/usr/share/proj/proj.db')
methods = [9807, 9808, 9801, 9826, 9802, 9803, 1051, 9822, 9818, 9804, 9805, 1044, 1024, 9809, 9806,
           9820, 9810, 9829, 9830, 9811, 1028, 1029, 9812, 9815]
per_method = int(sys.argv[1]) if len(sys.argv) > 1 else 4
codes = []
for m in methods:
    rows = db.execute(
        "SELECT p.code FROM projected_crs p JOIN conversion c ON p.conversion_auth_name = c.auth_name "
        "AND p.conversion_code = c.code WHERE p.auth_name = 'EPSG' AND p.deprecated = 0 "
        "AND c.method_auth_name = 'EPSG' AND c.method_code = ? ORDER BY p.code", (m,)).fetchall()
    # Spread over the list so that different datums and units come in.
    step = max(1, len(rows) // per_method)
    codes += [('proj', r[0]) for r in rows[::step][:per_method]]
for g in [4326, 4258, 4230, 4277, 4267, 4269, 4283, 4313, 4289, 4314, 4612, 4668, 4674, 4807, 4801, 4131, 4204,
          4148, 4617, 4019]:
    codes.append(('geog', g))
for horizontal in ('projected_crs', 'geodetic_crs'):
    rows = db.execute("SELECT c.code FROM compound_crs c JOIN %s h ON c.horiz_crs_auth_name = h.auth_name "
                      "AND c.horiz_crs_code = h.code WHERE c.auth_name = 'EPSG' AND c.deprecated = 0 "
                      "ORDER BY c.code" % horizontal).fetchall()
    count = 8 if horizontal == 'projected_crs' else 3
    codes += [('compd', r[0]) for r in rows[::max(1, len(rows) // count)][:count]]
codes.append(('compd', 7405))
codes.append(('geoc', 4978))
codes.append(('vert', 5714))

def extent(code):
    r = db.execute("SELECT e.south_lat, e.north_lat, e.west_lon, e.east_lon FROM usage u JOIN extent e "
                   "ON u.extent_auth_name = e.auth_name AND u.extent_code = e.code "
                   "WHERE u.object_auth_name = 'EPSG' AND u.object_code = ? AND u.object_table_name IN "
                   "('projected_crs', 'geodetic_crs', 'compound_crs', 'vertical_crs') LIMIT 1", (code,)).fetchone()
    return r

def run(args, data=None):
    p = subprocess.run(args, input=data, capture_output=True, text=True)
    return p.stdout.strip() if p.returncode == 0 else ''

for kind, code in codes:
    wkt = run(['projinfo', '-q', '-o', 'WKT1_GDAL', '--single-line', '--boundcrs-to-wgs84', 'EPSG:%d' % code])
    if not wkt:
        continue
    print('CODE %d %s' % (code, kind))
    print('WKT ' + wkt)
    if kind in ('geoc', 'vert'):
        continue
    proj = run(['projinfo', '-q', '-o', 'PROJ', '--boundcrs-to-wgs84', 'EPSG:%d' % code])
    terms = [t for t in proj.split() if not t.startswith(('+geoidgrids', '+geoid_crs', '+vunits', '+type'))]
    print('PROJ ' + ' '.join(terms))
    e = extent(code)
    if not e:
        continue
    bound = any(t.startswith('+towgs84') or t == '+datum=WGS84' for t in terms)
    source = ['+proj=longlat', '+datum=WGS84', '+no_defs']
    if not bound:
        if kind != 'proj':
            continue
        base = db.execute("SELECT geodetic_crs_code FROM projected_crs WHERE auth_name = 'EPSG' AND code = ?",
                          (code,)).fetchone()
        source = [t for t in run(['projinfo', '-q', '-o', 'PROJ', 'EPSG:%d' % base[0]]).split()
                  if not t.startswith(('+type', '+towgs84', '+nadgrids'))]
        if not source or any(t.startswith(('+towgs84', '+nadgrids', '+datum')) for t in terms):
            continue
    south, north, west, east = e
    if east < west:
        east += 360.0
    points = []
    for f in (0.3, 0.5, 0.7):
        lon = west + f * (east - west)
        if lon > 180.0:
            lon -= 360.0
        points.append((lon, max(-88.0, min(88.0, south + f * (north - south)))))
    data = ''.join('%.10f %.10f 0\n' % p for p in points)
    out = run(['cs2cs', '-f', '%.10f'] + source + ['+to'] + terms, data)
    for p, line in zip(points, out.splitlines()):
        v = line.split()
        if len(v) >= 2 and '*' not in line and 'inf' not in line:
            print('%s %.10f %.10f %s %s' % ('PT' if bound else 'PL', p[0], p[1], v[0], v[1]))
