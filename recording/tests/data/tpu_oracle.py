# Independent TPU of one beam: the calculator's steps and the "DTM Error Analysis" model
# (beam geometry from a vector), written from their equations. One case per input line:
#   17 variances, flag15, obs_valid, obs_sd, obs_last, survey_bytes, survey_sd, survey_first,
#   ping_sv, fixed, sd1, sd2, sd3, sxx, sxy, syy, hvar, excluded, a0, a1, a2, x, y, z
# Prints "h v failed" per case.
import math
import sys

RAD = 0.017453292519943295
PI = math.pi


def acos(x):
    return math.acos(x) if -1.0 <= x <= 1.0 else math.nan


def sqrt(x):
    return math.sqrt(x) if x >= 0 else math.nan


def wrap(a):
    if a < -PI:
        return a + 2 * PI
    if a > PI:
        return a - 2 * PI
    return a


def series(c):
    s = 1.0 - c
    return s + s**2 + s**3 + s**4 + s**5


def beam_tpu(E, G, x, y, z):
    hv = G[2] ** 2
    vv = G[3] ** 2
    if G[1] < 100:
        G[1] *= 100
    if G[1] == 0 or abs(G[5]) >= PI / 2:
        return hv, vv
    r2 = x * x + y * y + z * z
    r = math.sqrt(r2)
    cos_total, cos_tilt, cos_beam, tan_beam, vessel = 1.0, 1.0, 1.0, 0.0, 0.0
    if r >= 0.1:
        cos_total = z * z / r2
        cos_tilt = math.cos(G[5]) ** 2
        if cos_tilt < 0.0002:
            a = wrap(math.atan2(x, y) - G[6])
            if G[5] < 0:
                a = wrap(a - PI)
            cos_beam = math.cos(a) ** 2
        else:
            # A beam nearer the vertical than the tilt: no beam angle gives its total angle; the
            # tilted plane's own direction (cosine 1) is taken.
            cos_beam = min(max(cos_total / cos_tilt, 0.0), 1.0)
            a = acos(sqrt(cos_beam))
            if z > 0:
                a = PI - a
            if wrap(math.atan2(x, y) - G[6]) < 0:
                a = -a
            a = wrap(a)
        tan_beam = series(cos_beam)
        vessel = wrap(a + G[4])
    if G[1] <= 0 or G[2] <= 0 or G[3] <= 0 or r < 0.1:
        return hv, vv
    beta = t = k = 0.0
    if E[2] < PI:
        beta = abs(vessel) - E[2]
        if beta > 0:
            t = math.tan(beta) ** 2
            k = tan_beam + t - 2 * sqrt(tan_beam * t)
    c2 = G[1] ** 2
    rv = E[7] if E[7] > 0 else c2 * E[3] * 3.125e-8 + E[4] * 0.125
    if E[8] > 0:
        av = E[8]
    else:
        av = E[1] ** 2 * 0.00694444
        if r2 > 0 and tan_beam > 0:
            m = sqrt(E[4] * 0.0016 * E[1] ** 2 / (r2 * tan_beam))
            av = min(av, m)
    if E[5] > 0:
        q = E[5] / c2
        rv += q * r2
        av += q * tan_beam * 0.25
        if beta > 0:
            av += t * q
    if E[6] > 0:
        q = E[6] / c2
        av += k * q if beta > 0 else q * tan_beam
    hv += rv * (1 - cos_total)
    vv += rv * cos_total
    d = cos_tilt - cos_total
    u = av + E[9] + E[10] + E[11]
    w = E[12] + E[13] + E[14]
    hv = hv + (1 - d) * r2 * u + r2 * cos_total * w + (E[15] + E[16]) * r2 * (1 - cos_total)
    vv = vv + r2 * d * u + (cos_beam - cos_total) * r2 * w
    if E[1] > 0:
        hv += (E[1] / 2) ** 2 * 0.33333333 * r2
        vv += r2 * (1 - math.cos(E[1] / 2)) ** 2 * cos_total
    if E[17] > 0:
        vv += E[17]
    return hv, vv


for line in sys.stdin:
    f = [float(v) for v in line.split()]
    if not f:
        continue
    var = f[:17]
    (flag15, obs_valid, obs_sd, obs_last, survey_bytes, survey_sd, survey_first, ping_sv, fixed,
     sd1, sd2, sd3, sxx, sxy, syy, hvar, excluded, a0, a1, a2, x, y, z) = f[17:]
    if excluded:
        print("0 0 0")
        continue
    if obs_valid and obs_sd > 0:
        var[5] = obs_sd**2
    sd = survey_sd if survey_bytes >= 64 and survey_sd > 0 else 0.05
    if not flag15:
        sd *= 5
    var[4] = sd**2
    for index, s in ((11, sd1), (8, sd2), (14, sd3)):
        if s > 0:
            var[index] = (s * RAD) ** 2
    E = [0.0] + var
    if obs_valid and obs_last != 0:
        sv = obs_last
    elif flag15:
        sv = survey_first
    else:
        sv = ping_sv
    if fixed:
        sv = 1485.0
    semi_major = math.sqrt(((sxx + syy) + math.sqrt((sxx - syy) ** 2 + 4 * sxy**2)) / 2)
    G = [0.0, sv, semi_major, math.sqrt(hvar), a1 * RAD, a0 * RAD, a2 * RAD]
    hv, vv = beam_tpu(E, G, x, y, z)
    if not (hv >= 0 and vv >= 0):
        print("0 0 1")
        continue
    print(repr(math.sqrt(hv) * 2.447746830681256), repr(math.sqrt(vv) * 1.959963984535437), 0)
