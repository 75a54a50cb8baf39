# Independent codec of the host's multibeam ping records ("MBE_Results"), written from the record
# tables with Python's struct, and a host stand-in that writes records into a shared buffer's
# ring from this process.
#
#   publish DIR NAME COUNT BEAMS SEED   writes COUNT records (every fifth a snippet record) into the
#                                       ring of the first directory entry of buffer NAME in the
#                                       object folder DIR, and prints each record's description
#   decode                              reads hex records (one per line) from stdin and prints
#                                       each one's description
# A description is one line of name=value fields: integers in decimal, doubles and floats as the
# hex of their little-endian bytes, byte blocks and texts as hex.
import random
import struct
import sys

COMMON = [  # name, offset, struct format
    ("obs", 1, "i"), ("object", 5, "i"), ("system", 9, "i"), ("systype", 13, "H"), ("datakind", 15, "H"),
    ("pingid", 17, "i"), ("pingnumber", 21, "i"), ("count", 25, "I"), ("day", 33, "i"), ("sec", 41, "d"),
    ("skip", 49, "B"), ("sflag", 50, "B"), ("svalue", 57, "d"), ("nr1", 65, "496s"), ("nr2", 561, "496s"),
    ("svvalid", 1185, "B"), ("tdata", 1186, "B"), ("sv", 1193, "d"), ("av0", 1201, "d"), ("av1", 1209, "d"),
    ("pinglevel", 1217, "d"), ("a0", 1225, "d"), ("a1", 1233, "d"), ("a2", 1241, "d"), ("b0", 1249, "d"),
    ("b1", 1257, "d"), ("b2", 1265, "d"), ("valuea", 1273, "d"), ("flaga", 1281, "i"), ("valueb", 1285, "i"),
    ("h1flag", 1289, "i"), ("h1second", 1297, "d"), ("h1third", 1305, "d"), ("h1first", 1313, "d"),
    ("h1pre0", 1321, "d"), ("h1pre1", 1329, "d"), ("h1pre2", 1337, "d"),
    ("h2flag", 1345, "i"), ("h2second", 1353, "d"), ("h2third", 1361, "d"), ("h2first", 1369, "d"),
    ("h2pre0", 1377, "d"), ("h2pre1", 1385, "d"), ("h2pre2", 1393, "d"),
    ("valuec", 1401, "d"), ("subpings", 1409, "i")] + \
    [("src%d" % i, 1413 + 4 * i, "i") for i in range(15)] + [
    ("valid", 1473, "B"), ("text0", 1474, "76s"), ("text1", 1550, "36s"), ("text2", 1586, "17s"),
    ("pingvalue", 1605, "f"), ("tidestrategy", 1609, "i"),
    # node-data block at 1617
    ("nday", 1617, "i"), ("nsec", 1621, "d"), ("nodeid", 1629, "i"), ("nodestatus", 1633, "i"),
    ("posmode", 1637, "i")] + \
    [("pos%d" % i, 1641 + 8 * i, "d") for i in range(3)] + \
    [("motion%d" % i, 1665 + 8 * i, "d") for i in range(9)] + [
    ("heave", 1737, "d"), ("tide", 1745, "d"), ("tidevalid", 1753, "B"), ("headingref", 1754, "d"),
    ("ah0", 1762, "d"), ("ah1", 1770, "d")] + \
    [("sd%d" % i, 1778 + 4 * i, "f") for i in range(4)] + \
    [("six%d" % i, 1794 + 8 * i, "d") for i in range(6)] + [
    ("last0", 1842, "d"), ("last1", 1850, "d"), ("valued", 1858, "d")]
BEAMS_AT = 1866
BEAM_SIZE = 160

SNIPPET = [
    ("obs", 1, "i"), ("system", 5, "i"), ("day", 9, "i"), ("sec", 17, "d"), ("sflag", 25, "B"),
    ("svalue", 33, "d"), ("count", 41, "H"), ("pingvalue", 45, "f"), ("tidestrategy", 49, "i")]
SAMPLES_AT = 57
SAMPLE_SIZE = 32


def show(fmt, value):
    if fmt in ("d", "f"):
        return struct.pack("<" + fmt, value).hex()
    if fmt.endswith("s"):
        if fmt in ("76s", "36s", "17s"):
            value = value.split(b"\0", 1)[0]
        return value.hex()
    return str(value)


def describe(kind, fields, items):
    table = COMMON if kind == 0 else SNIPPET
    parts = ["type=%d" % kind] + ["%s=%s" % (n, show(f, fields[n])) for n, _, f in table]
    parts += ["item%d=%s" % (i, b.hex()) for i, b in enumerate(items)]
    return " ".join(parts)


def encode(kind, fields, items):
    table = COMMON if kind == 0 else SNIPPET
    size = (BEAMS_AT + BEAM_SIZE * len(items)) if kind == 0 else (SAMPLES_AT + SAMPLE_SIZE * len(items))
    out = bytearray(size)
    out[0] = kind
    for n, off, f in table:
        struct.pack_into("<" + f, out, off, fields[n])
    at = BEAMS_AT if kind == 0 else SAMPLES_AT
    for b in items:
        out[at:at + len(b)] = b
        at += len(b)
    return bytes(out)


def decode(record):
    kind = record[0]
    table = COMMON if kind == 0 else SNIPPET
    fields = {n: struct.unpack_from("<" + f, record, off)[0] for n, off, f in table}
    at, size = (BEAMS_AT, BEAM_SIZE) if kind == 0 else (SAMPLES_AT, SAMPLE_SIZE)
    items = [record[at + i * size:at + (i + 1) * size] for i in range(fields["count"])]
    return kind, fields, items


def random_fields(rng, kind, count):
    table = COMMON if kind == 0 else SNIPPET
    fields = {}
    for n, _, f in table:
        if f == "d":
            fields[n] = rng.uniform(-1e4, 1e4)
        elif f == "f":
            fields[n] = struct.unpack("<f", struct.pack("<f", rng.uniform(-100, 100)))[0]
        elif f in ("B",):
            fields[n] = rng.randrange(0, 2)
        elif f == "H":
            fields[n] = rng.randrange(0, 65536)
        elif f in ("i", "I"):
            fields[n] = rng.randrange(-2**31, 2**31) if f == "i" else rng.randrange(0, 2**32)
        elif f == "496s":
            fields[n] = bytes(rng.randrange(256) for _ in range(496))
        else:  # texts: printable, shorter than the field
            room = int(f[:-1]) - 1
            fields[n] = bytes(rng.randrange(65, 91) for _ in range(rng.randrange(0, room + 1)))
    fields["count"] = count
    fields["day"] = 61388 + rng.randrange(0, 3)
    fields["sec"] = rng.uniform(0, 86400)
    if kind == 0:
        fields["nday"] = fields["day"]
        fields["nsec"] = fields["sec"]
        fields["datakind"] = rng.choice([0, 1, 97, 99])
    return fields


def random_items(rng, kind, count):
    size = BEAM_SIZE if kind == 0 else SAMPLE_SIZE
    return [bytes(rng.randrange(256) for _ in range(size)) for _ in range(count)]


def publish(folder, name, count, beams, seed):
    rng = random.Random(seed)
    size, generation = struct.unpack("<ii", open("%s/f.%s_MNGT" % (folder, name), "rb").read(8))
    with open("%s/f.%s_%d" % (folder, name, generation), "r+b") as f:
        data = bytearray(f.read())
        blocks = struct.unpack_from("<i", data, 0)[0]
        area = 24 + 56 * blocks
        desc = [struct.unpack_from("<4i2id5iI", data, 24 + 56 * b) for b in range(blocks)]
        # descriptor fields: id, size, change counter, unused, day, pad, seconds, record count,
        # ring head, record size, flags, offset, written
        directory = area + desc[0][11]
        block, key, length, counter, position = struct.unpack_from("<5i", data, directory)
        ring = desc[block - 1]
        for k in range(count):
            kind = 1 if k % 5 == 4 else 0
            fields = random_fields(rng, kind, beams)
            items = random_items(rng, kind, beams)
            record = encode(kind, fields, items)
            assert len(record) <= length <= ring[9]
            at = area + ring[11] + (position - 1) * ring[9]
            data[at:at + ring[9]] = record + bytes(ring[9] - len(record))
            position = position % 70 + 1
            print(describe(kind, fields, items))
        struct.pack_into("<5i", data, directory, block, key, length, counter + count, position)
        f.seek(0)
        f.write(data)


def main():
    if sys.argv[1] == "publish":
        publish(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
    else:
        for line in sys.stdin:
            line = line.strip()
            if line:
                print(describe(*decode(bytes.fromhex(line))))


main()
