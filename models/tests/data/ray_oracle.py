#!/usr/bin/env python3
"""Independent ray trace through a piecewise-linear sound-velocity profile.

Input (stdin): the first line holds the profile as "d0 v0 d1 v1 ..." (depth ascending; the
last velocity holds below the last depth); every further line is one beam
"start_depth angle_deg one_way_time". Output: one line "depth horizontal" per beam.

Within a layer of constant gradient g the ray with Snell constant p = sin(angle) / v is a
circular arc of radius 1 / (p g) around the point where the velocity would reach zero: the
horizontal position follows from that circle. The travel time is not taken from a closed
form: it is the numerical integral of dz / (v cos(angle)) over depth (scipy quad), and the
end of the ray is the depth where that integral reaches the given time (brentq).
"""
import math
import sys

from scipy.integrate import quad
from scipy.optimize import brentq


def read():
    lines = sys.stdin.read().split('\n')
    values = [float(t) for t in lines[0].split()]
    depths = values[0::2]
    velocities = values[1::2]
    beams = [tuple(float(t) for t in line.split()) for line in lines[1:] if line.strip()]
    return depths, velocities, beams


def trace(depths, velocities, z0, angle_deg, total_time):
    # Layers from the start depth down; the last one reaches far below the profile.
    bounds = [z0] + [d for d in depths if d > z0] + [1e9]

    def velocity(z):
        if z >= depths[-1]:
            return velocities[-1]
        for i in range(len(depths) - 1):
            if depths[i] <= z <= depths[i + 1]:
                t = (z - depths[i]) / (depths[i + 1] - depths[i])
                return velocities[i] + t * (velocities[i + 1] - velocities[i])
        raise ValueError('depth above the profile')

    theta0 = math.radians(abs(angle_deg))
    p = math.sin(theta0) / velocity(z0)
    x = 0.0
    remaining = total_time
    for za, zb in zip(bounds[:-1], bounds[1:]):
        va = velocity(za)
        vb = velocity(zb) if zb < 1e8 else va
        g = (vb - va) / (zb - za)

        def slowness(z):
            v = velocity(z)
            return 1.0 / (v * math.sqrt(1.0 - (p * v) ** 2))

        def time_to(z):
            return quad(slowness, za, z, epsabs=1e-14, epsrel=1e-13, limit=200)[0]

        def horizontal_to(z):
            # The circle of the arc; a straight segment where the gradient vanishes.
            v = velocity(z)
            if p == 0.0:
                return 0.0
            if abs(g) < 1e-12:
                return (z - za) * p * va / math.sqrt(1.0 - (p * va) ** 2)
            cos_a = math.sqrt(1.0 - (p * va) ** 2)
            cos_z = math.sqrt(1.0 - (p * v) ** 2)
            return (cos_a - cos_z) / (p * g)

        if zb > 1e8:
            # Constant velocity below the profile: straight to the end of the time.
            cos_a = math.sqrt(1.0 - (p * va) ** 2)
            return za + va * cos_a * remaining, x + p * va * va * remaining
        dt = time_to(zb)
        if dt >= remaining:
            z = brentq(lambda z: time_to(z) - remaining, za, zb, xtol=1e-10, rtol=1e-14, maxiter=200)
            x += horizontal_to(z)
            return z, x
        remaining -= dt
        x += horizontal_to(zb)
    raise ValueError('not reached')


def main():
    depths, velocities, beams = read()
    for z0, angle, t in beams:
        z, x = trace(depths, velocities, z0, angle, t)
        if angle < 0:
            x = -x
        print('%.9f %.9f' % (z, x))


main()
