#!/usr/bin/python3
"""Independent formulas of the datum methods that no public program implements.

Usage: datum_methods_oracle.py METHOD PARAMETERS... < rows

Every input row is "longitude latitude height" (degrees, degrees, metres); one output row is
printed per input row.

averaged_abridged_molodensky A_SOURCE RF_SOURCE A_TARGET RF_TARGET DX DY DZ
    Output: longitude latitude height of the transformed point.
    Formula: EPSG Guidance Note 7-2, abridged Molodensky transformation (method 9605), written
    as published in arc-seconds:
        dphi'' = (-dX sin(phi) cos(lam) - dY sin(phi) sin(lam) + dZ cos(phi)
                  + (a df + f da) 2 sin(phi) cos(phi)) / (rho sin 1'')
        dlam'' = (-dX sin(lam) + dY cos(lam)) / (nu cos(phi) sin 1'')
        dh     = dX cos(phi) cos(lam) + dY cos(phi) sin(lam) + dZ sin(phi)
                 + (a df + f da) sin^2(phi) - da
    with rho, nu, a and f of the source ellipsoid, da and df target minus source. The averaged
    form evaluates the same shifts a second time at (phi + dphi, lam + dlam) with rho, nu, a and
    f of the target ellipsoid and takes the mean of the two shifts.

polynomial FORM DEGREE LON0 LAT0 H0 M K AREA COEFFICIENTS...
    FORM is "general" (EPSG methods 9645 to 9648 and the reversible 9649 to 9651) or "tensor"
    (the OSi/OSNI form); AREA is "none" or "west,south,east,north" in degrees; then the first
    and the second list of coefficients.
    Output: forward longitude latitude height, reverse longitude latitude height, and two flags
    (1 when the forward result, respectively the reverse result, lies outside the area).
    Formula: EPSG Guidance Note 7-2, general polynomial transformation, for geographic systems
    in the EPSG axis order (the first ordinate is the latitude):
        U = m (phi_S - phi_0),  V = m (lam_S - lam_0)
        k dphi = A0 + Au1v0 U + Au0v1 V + Au2v0 U^2 + Au1v1 U V + Au0v2 V^2 + Au3v0 U^3 + ...
        k dlam = B0 + Bu1v0 U + Bu0v1 V + ...
        phi_T = phi_S + dphi,  lam_T = lam_S + dlam
    the coefficients listed by total degree and, within one degree, by falling power of U (the
    EPSG parameter order). The tensor form sums A[i (N + 1) + j] U^i V^j over i, j = 0 ... N.
    A scale of 0 means no scaling. With an area, the polynomial is evaluated at the point
    clamped into it while the shifts are added to the point itself; the height loses H0.
    The reverse is the point whose forward result is the input, solved by Newton's method with
    a numerical Jacobian to 1e-13 degrees.
"""
import math
import sys

ARC_SECOND = math.pi / 648000.0


def ellipsoid(a, rf):
    f = 1.0 / rf if rf != 0.0 else 0.0
    return a, f, f * (2.0 - f)


def radii(e, phi):
    a, _, e2 = e
    w = 1.0 - e2 * math.sin(phi) ** 2
    return a * (1.0 - e2) / w ** 1.5, a / math.sqrt(w)


def abridged_shifts(e, da, df, t, lam, phi):
    """Shifts in arc-seconds (latitude, longitude) and metres (height)."""
    a, f, _ = e
    rho, nu = radii(e, phi)
    dx, dy, dz = t
    sp, cp, sl, cl = math.sin(phi), math.cos(phi), math.sin(lam), math.cos(lam)
    s1 = math.sin(ARC_SECOND)
    dphi = (-dx * sp * cl - dy * sp * sl + dz * cp + (a * df + f * da) * 2.0 * sp * cp) / (rho * s1)
    dlam = (-dx * sl + dy * cl) / (nu * cp * s1)
    dh = dx * cp * cl + dy * cp * sl + dz * sp + (a * df + f * da) * sp * sp - da
    return dphi, dlam, dh


def averaged_abridged_molodensky(args, rows):
    a_s, rf_s, a_t, rf_t, dx, dy, dz = map(float, args)
    source, target = ellipsoid(a_s, rf_s), ellipsoid(a_t, rf_t)
    da, df = target[0] - source[0], target[1] - source[1]
    t = (dx, dy, dz)
    for lon, lat, h in rows:
        lam, phi = math.radians(lon), math.radians(lat)
        p1, l1, h1 = abridged_shifts(source, da, df, t, lam, phi)
        p2, l2, h2 = abridged_shifts(target, da, df, t, lam + l1 * ARC_SECOND, phi + p1 * ARC_SECOND)
        dphi, dlam, dh = (p1 + p2) / 2.0, (l1 + l2) / 2.0, (h1 + h2) / 2.0
        yield (math.degrees(lam + dlam * ARC_SECOND), math.degrees(phi + dphi * ARC_SECOND), h + dh)


def general_terms(degree):
    """(power of U, power of V) in the EPSG parameter order A0, Au1v0, Au0v1, Au2v0, ..."""
    return [(i, t - i) for t in range(degree + 1) for i in range(t, -1, -1)]


def polynomial(args, rows):
    form, degree = args[0], int(args[1])
    lon0, lat0, h0, m, k = map(float, args[2:7])
    area = None if args[7] == 'none' else [float(v) for v in args[7].split(',')]
    coefficients = [float(v) for v in args[8:]]
    n = len(coefficients) // 2
    a, b = coefficients[:n], coefficients[n:]
    if form == 'general':
        terms = general_terms(degree)
    else:
        terms = [(i, j) for i in range(degree + 1) for j in range(degree + 1)]
    assert len(terms) == n, 'coefficient count does not fit the degree'

    def forward(lon, lat, h):
        elon, elat = lon, lat
        if area:
            west, south, east, north = area
            elon, elat = min(max(lon, west), east), min(max(lat, south), north)
        u, v = elat - lat0, elon - lon0
        if m != 0.0:
            u, v = u * m, v * m
        dphi = sum(c * u ** i * v ** j for c, (i, j) in zip(a, terms))
        dlam = sum(c * u ** i * v ** j for c, (i, j) in zip(b, terms))
        if k != 0.0:
            dphi, dlam = dphi / k, dlam / k
        return lon + dlam, lat + dphi, h - h0

    def reverse(lon, lat, h):
        x, y = lon, lat
        for _ in range(60):
            fx, fy, _ = forward(x, y, 0.0)
            rx, ry = fx - lon, fy - lat
            step = 1e-6
            j = [[0.0, 0.0], [0.0, 0.0]]
            for c, (ox, oy) in enumerate(((step, 0.0), (0.0, step))):
                px, py, _ = forward(x + ox, y + oy, 0.0)
                mx, my, _ = forward(x - ox, y - oy, 0.0)
                j[0][c] = (px - mx) / (2.0 * step)
                j[1][c] = (py - my) / (2.0 * step)
            det = j[0][0] * j[1][1] - j[0][1] * j[1][0]
            dx = (j[1][1] * rx - j[0][1] * ry) / det
            dy = (-j[1][0] * rx + j[0][0] * ry) / det
            x, y = x - dx, y - dy
            if abs(dx) < 1e-13 and abs(dy) < 1e-13:
                break
        return x, y, h + h0

    def outside(lon, lat):
        if not area:
            return 0
        west, south, east, north = area
        return int(lon < west or lon > east or lat < south or lat > north)

    for lon, lat, h in rows:
        f = forward(lon, lat, h)
        r = reverse(lon, lat, h)
        yield f + r + (outside(f[0], f[1]), outside(r[0], r[1]))


def main():
    method, args = sys.argv[1], sys.argv[2:]
    rows = [tuple(float(v) for v in line.split()) for line in sys.stdin if line.strip()]
    handler = {'averaged_abridged_molodensky': averaged_abridged_molodensky, 'polynomial': polynomial}[method]
    for out in handler(args, rows):
        print(' '.join(repr(float(v)) for v in out))


main()
