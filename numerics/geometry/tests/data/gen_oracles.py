#!/usr/bin/python3
"""Oracle tables for the plane geometry tests, written from independent libraries.

delaunay_scipy.txt: random points in general position and SciPy's (Qhull) Delaunay triangles.
    Line "P n" then n lines "x y" (17 significant digits), then "T m" and m lines of three
    point indices (sorted).
predicate_signs.txt: nearly degenerate orientation and in-circle cases with the exact sign
    from rational arithmetic (fractions.Fraction), one per line:
    "O ax ay bx by cx cy sign" or "I ax ay bx by cx cy dx dy sign", where O is the sign of
    (b - a) x (c - a) and I the in-circle determinant (positive inside for counter-clockwise a, b, c).
Run: /usr/bin/python3 gen_oracles.py (needs numpy and scipy).
"""
import math
import random
from fractions import Fraction as F

import numpy as np
from scipy.spatial import Delaunay

rng = np.random.default_rng(20261214)
pts = rng.uniform(-1000.0, 1000.0, size=(500, 2)) + np.array([4.5e5, 6.1e6])
tri = Delaunay(pts)
with open("delaunay_scipy.txt", "w") as f:
    f.write(f"P {len(pts)}\n")
    for x, y in pts:
        f.write(f"{x!r} {y!r}\n")
    f.write(f"T {len(tri.simplices)}\n")
    for s in tri.simplices:
        a, b, c = sorted(int(i) for i in s)
        f.write(f"{a} {b} {c}\n")


def sign(v):
    return (v > 0) - (v < 0)


def orient(a, b, c):
    return sign((F(b[0]) - F(a[0])) * (F(c[1]) - F(a[1])) - (F(b[1]) - F(a[1])) * (F(c[0]) - F(a[0])))


def incircle(a, b, c, d):
    m = []
    for p in (a, b, c):
        x = F(p[0]) - F(d[0])
        y = F(p[1]) - F(d[1])
        m.append((x, y, x * x + y * y))
    (ax, ay, al), (bx, by, bl), (cx, cy, cl) = m
    return sign(al * (bx * cy - cx * by) + bl * (cx * ay - ax * cy) + cl * (ax * by - bx * ay))


r = random.Random(7)
with open("predicate_signs.txt", "w") as f:
    for _ in range(300):
        ox, oy = r.uniform(-1e6, 1e6), r.uniform(-1e6, 1e6)
        a = (ox + r.random(), oy + r.random())
        b = (ox + 50 * r.random(), oy + 50 * r.random())
        t = r.uniform(-3, 3)
        c = (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))
        c = (math.nextafter(c[0], r.choice((-math.inf, math.inf))) if r.random() < 0.5 else c[0], c[1])
        f.write("O %r %r %r %r %r %r %d\n" % (a + b + c + (orient(a, b, c),)))
    for _ in range(300):
        cx, cy = r.uniform(-1e5, 1e5), r.uniform(-1e5, 1e5)
        rad = r.uniform(0.1, 10)
        ang = sorted(r.uniform(0, 2 * math.pi) for _ in range(4))
        p = [(cx + rad * math.cos(w), cy + rad * math.sin(w)) for w in ang]
        a, b, c, d = p[0], p[1], p[2], p[3]
        f.write("I %r %r %r %r %r %r %r %r %d\n" % (a + b + c + d + (incircle(a, b, c, d),)))
