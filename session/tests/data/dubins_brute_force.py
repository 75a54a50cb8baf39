#!/usr/bin/env python3
"""Shortest turning-radius paths found by construction and checked by driving them.

Each input line: x0 y0 b0 x1 y1 b1 rho (grid metres, bearings in degrees clockwise from north).
For each of the six words (LSL LSR RSL RSR RLR LRL) every geometric candidate is built from the
circles at both ends (tangent lines between circles, or a middle circle touching both), driven
from the start pose, and kept only when it arrives at the end pose. Output line: the lengths in
metres of the six words ("nan" where no candidate arrives); for the three-arc words the
candidate whose middle arc is longer than a half circle, as the optimal ones have it.
"""
import math
import sys

TWO_PI = 2.0 * math.pi
KINDS = ["LSL", "LSR", "RSL", "RSR", "RLR", "LRL"]


def mod2pi(x):
    return x % TWO_PI


def centre(x, y, th, kind, rho):
    # th: heading counter-clockwise from east; a left circle lies to the left of the heading.
    if kind == "L":
        return x - rho * math.sin(th), y + rho * math.cos(th)
    return x + rho * math.sin(th), y - rho * math.cos(th)


def heading_at(kind, ux, uy):
    # Heading of a point on a circle of this kind whose unit vector from the centre is (ux, uy).
    if kind == "L":
        return math.atan2(ux, -uy)
    return math.atan2(-ux, uy)


def arc(kind, th_from, th_to):
    return mod2pi(th_to - th_from) if kind == "L" else mod2pi(th_from - th_to)


def drive(x, y, th, word, params, rho):
    for kind, u in zip(word, params):
        if kind == "S":
            x += u * rho * math.cos(th)
            y += u * rho * math.sin(th)
        else:
            cx, cy = centre(x, y, th, kind, rho)
            th = th + u if kind == "L" else th - u
            # back from the centre to the circle at the new heading
            if kind == "L":
                x, y = cx + rho * math.sin(th), cy - rho * math.cos(th)
            else:
                x, y = cx - rho * math.sin(th), cy + rho * math.cos(th)
    return x, y, th


def arrives(start, end, word, params, rho):
    x, y, th = drive(*start, word, params, rho)
    scale = max(1.0, rho, math.hypot(end[0] - start[0], end[1] - start[1]))
    dth = abs(math.remainder(th - end[2], TWO_PI))
    return math.hypot(x - end[0], y - end[1]) < 1e-8 * scale and dth < 1e-8


def candidates(start, end, word, rho):
    k0, k1, k2 = word
    c0 = centre(*start, k0, rho)
    c2 = centre(*end, k2, rho)
    vx, vy = c2[0] - c0[0], c2[1] - c0[1]
    dist = math.hypot(vx, vy)
    out = []
    if k1 == "S":
        psis = []
        if k0 == k2:
            if dist > 0:
                psis.append((math.atan2(vy, vx), dist / rho))
        elif dist >= 2 * rho:
            straight = math.sqrt(dist * dist - 4 * rho * rho)
            for sign in (1.0, -1.0):
                psis.append((math.atan2(vy, vx) + sign * math.asin(2 * rho / dist), straight / rho))
        for psi, p in psis:
            out.append((arc(k0, start[2], psi), p, arc(k2, psi, end[2])))
    else:
        if 0 < dist <= 4 * rho:
            h = math.sqrt(max(0.0, 4 * rho * rho - dist * dist / 4))
            mx, my = (c0[0] + c2[0]) / 2, (c0[1] + c2[1]) / 2
            for sign in (1.0, -1.0):
                m = (mx + sign * h * (-vy) / dist, my + sign * h * vx / dist)
                ta = heading_at(k0, (m[0] - c0[0]) / (2 * rho), (m[1] - c0[1]) / (2 * rho))
                tb = heading_at(k1, (c2[0] - m[0]) / (2 * rho), (c2[1] - m[1]) / (2 * rho))
                out.append((arc(k0, start[2], ta), arc(k1, ta, tb), arc(k2, tb, end[2])))
    return [c for c in out if arrives(start, end, word, c, rho)]


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 7:
            continue
        x0, y0, b0, x1, y1, b1, rho = map(float, parts)
        start = (x0, y0, math.radians(90.0 - b0))
        end = (x1, y1, math.radians(90.0 - b1))
        lengths = []
        for word in KINDS:
            found = candidates(start, end, word, rho)
            if word[1] != "S":
                found = [c for c in found if c[1] > math.pi]
            lengths.append(min((sum(c) * rho for c in found), default=float("nan")))
        print(" ".join(repr(v) for v in lengths))


if __name__ == "__main__":
    main()
