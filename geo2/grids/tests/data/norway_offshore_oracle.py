#!/usr/bin/python3
"""Independent formulas of the Norwegian offshore datum transformations.

Usage: norway_offshore_oracle.py FORM VARIANT DIRECTION < rows
    FORM 1991 or 2001, VARIANT the method number, DIRECTION forward or reverse.
    Every input row is a geocentric point X Y Z (metres); one output row X Y Z per input row.

The methods, as the transformation definitions describe them:
- Geographic coordinates on the International 1924 ellipsoid (a = 6378388 m, 1/f = 297).
- Helmert sets H1 ... H4 map a geocentric point p to t + (1 + s) R p, with R the product
  R3(c) R2(b) R1(a) of the exact rotations about z, y and x by the negated rotations a = -r1,
  b = -r2, c = -r3 of the set (the coordinate frame sign convention of EPSG Guidance Note 7-2,
  method 9607, without its small-angle approximation). The inverse of a set is
  R^T (p - t) / (1 + s).
- The North Sea polynomial (ED50 to ED87, EPSG Guidance Note 7-2 general polynomial of degree 4
  in the reversible form) with U = longitude in degrees and V = latitude in degrees - 55 gives
  the shifts in degrees: add() adds them, sub() subtracts them (evaluated at the given point).
- 1991 forward: the polynomial up to 62 deg N (or always with variant 1), H1 from 65 deg N,
  between them a linear interpolation in longitude, latitude and height between the
  polynomial at 62 deg N and H1 at 65 deg N; then H4. The reverse applies H4's inverse first and
  mirrors the rest.
- 2001 forward: H2 north of 62 deg N; else H3 with variant 3, otherwise the polynomial then
  H4. The reverse chooses its zone by the latitude of H4's inverse of the point.
"""
import math
import sys

A = 6378388.0
F = 1.0 / 297.0
E2 = F * (2.0 - F)

HELMERT = {
    1: ((-1.51, -0.84, -3.5), (-1.893e-06, -6.87e-07, -2.764e-06), 6.09e-07),
    2: ((-116.641, -56.931, -110.559), (4.3294e-06, 4.4651e-06, -4.4457e-06), -3.52e-06),
    3: ((-90.365, -101.13, -123.384), (1.6144e-06, 3.733e-07, 4.3342e-06), 1.994e-06),
    4: ((-82.981, -99.719, -110.709), (-5.076e-07, 1.503e-07, 3.898e-07), -3.143e-07),
}

# (power of U, power of V, longitude coefficient, latitude coefficient)
POLYNOMIAL = [
    (0, 0, 1.48944e-05, -5.56098e-06),
    (0, 1, 2.68191e-06, -1.55391e-06),
    (0, 2, 2.944e-07, -5.09693e-07),
    (0, 3, -3.68241e-07, 1.36682e-07),
    (0, 4, 2.84312e-08, -2.32217e-09),
    (1, 0, 2.4529e-06, -4.0262e-07),
    (1, 1, 1.5226e-06, -8.19775e-07),
    (1, 2, -8.51732e-07, 1.86198e-07),
    (1, 3, 6.84853e-08, -7.69931e-09),
    (2, 0, 9.10592e-07, -2.47592e-07),
    (2, 1, -5.66713e-07, 1.2335e-07),
    (2, 2, 5.00828e-08, -7.86953e-09),
    (3, 0, -1.85188e-07, 5.68797e-08),
    (3, 1, 4.15937e-08, -6.12216e-09),
    (4, 0, 7.62236e-09, -4.01382e-09),
]

LAT62, LAT65 = math.radians(62.0), math.radians(65.0)


def geoc(g):
    lam, phi, h = g
    n = A / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
    return ((n + h) * math.cos(phi) * math.cos(lam), (n + h) * math.cos(phi) * math.sin(lam),
            (n * (1.0 - E2) + h) * math.sin(phi))


def geo(p):
    x, y, z = p
    r = math.hypot(x, y)
    phi = math.atan2(z, r * (1.0 - E2))
    for _ in range(100):
        n = A / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
        nxt = math.atan2(z + E2 * n * math.sin(phi), r)
        if nxt == phi:
            break
        phi = nxt
    n = A / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
    if abs(phi) < math.radians(45.0):
        h = r / math.cos(phi) - n
    else:
        h = z / math.sin(phi) - n * (1.0 - E2)
    return math.atan2(y, x), phi, h


def rotation(k):
    _, (r1, r2, r3), _ = HELMERT[k]
    a, b, c = -r1, -r2, -r3
    rx = ((1, 0, 0), (0, math.cos(a), math.sin(a)), (0, -math.sin(a), math.cos(a)))
    ry = ((math.cos(b), 0, -math.sin(b)), (0, 1, 0), (math.sin(b), 0, math.cos(b)))
    rz = ((math.cos(c), math.sin(c), 0), (-math.sin(c), math.cos(c), 0), (0, 0, 1))
    return mul(rz, mul(ry, rx))


def mul(m, n):
    return tuple(tuple(sum(m[i][k] * n[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def helmert(k, p):
    t, _, s = HELMERT[k]
    r = rotation(k)
    return tuple(t[i] + (1.0 + s) * sum(r[i][j] * p[j] for j in range(3)) for i in range(3))


def helmert_inverse(k, p):
    t, _, s = HELMERT[k]
    r = rotation(k)
    d = [p[i] - t[i] for i in range(3)]
    return tuple(sum(r[j][i] * d[j] for j in range(3)) / (1.0 + s) for i in range(3))


def shift(g, sign):
    lam, phi, h = g
    u, v = math.degrees(lam), math.degrees(phi) - 55.0
    dlam = sum(cl * u ** i * v ** j for i, j, cl, _ in POLYNOMIAL)
    dphi = sum(cp * u ** i * v ** j for i, j, _, cp in POLYNOMIAL)
    return math.radians(u + sign * dlam), math.radians(math.degrees(phi) + sign * dphi), h


def between(q, r, w):
    return tuple(q[i] + w * (r[i] - q[i]) for i in range(3))


def forward_1991(variant, p):
    lam, phi, h = geo(p)
    if variant == 1 or phi <= LAT62:
        c = geoc(shift((lam, phi, h), 1.0))
    elif phi >= LAT65:
        c = helmert(1, p)
    else:
        q = shift((lam, LAT62, h), 1.0)
        r = geo(helmert(1, geoc((lam, LAT65, h))))
        c = geoc(between(q, r, (phi - LAT62) / (LAT65 - LAT62)))
    return helmert(4, c)


def reverse_1991(variant, p):
    c = helmert_inverse(4, p)
    lam, phi, h = geo(c)
    if variant == 1 or phi <= LAT62:
        return geoc(shift((lam, phi, h), -1.0))
    if phi >= LAT65:
        return helmert_inverse(1, c)
    q = shift((lam, LAT62, h), -1.0)
    r = geo(helmert_inverse(1, geoc((lam, LAT65, h))))
    return geoc(between(q, r, (phi - LAT62) / (LAT65 - LAT62)))


def forward_2001(variant, p):
    lam, phi, h = geo(p)
    if phi > LAT62:
        return helmert(2, p)
    if variant == 3:
        return helmert(3, p)
    return helmert(4, geoc(shift((lam, phi, h), 1.0)))


def reverse_2001(variant, p):
    lam, phi, h = geo(helmert_inverse(4, p))
    if phi > LAT62:
        return helmert_inverse(2, p)
    if variant == 3:
        return helmert_inverse(3, p)
    return geoc(shift((lam, phi, h), -1.0))


def main():
    form, variant, direction = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    method = {('1991', 'forward'): forward_1991, ('1991', 'reverse'): reverse_1991,
              ('2001', 'forward'): forward_2001, ('2001', 'reverse'): reverse_2001}[(form, direction)]
    for line in sys.stdin:
        if line.strip():
            p = tuple(float(v) for v in line.split())
            print(' '.join(repr(v) for v in method(variant, p)))


main()
