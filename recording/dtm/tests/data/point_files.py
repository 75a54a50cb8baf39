#!/usr/bin/env python3
"""Independent reader of the DTM point files, written from their layouts.

  point_files.py fau FILE    every 24-byte big-endian record as one line:
                             y x z seconds angle motion roll quality intensity pitch hundredths
                             (y, x, z, seconds, angle signed; the byte fields as stored, 0-255)
  point_files.py wsv FILE    the 476-byte header ("MBES-Binary-File") as name=value lines,
                             then one line per 28-byte point: x y z (the trailing int32 must be 0)
  point_files.py text FILE   every line of a text point file split at blanks and commas

Exit status 1 with a reason on stderr when the file breaks its layout.
"""
import struct
import sys

FAU = struct.Struct(">iiiih6B")
WSV_HEADER = 476
WSV_POINT = struct.Struct("<dddi")


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def text_field(data, offset, size):
    raw = data[offset:offset + size]
    if b"\0" not in raw:
        fail("text at %d is not terminated within %d bytes" % (offset, size))
    return raw.split(b"\0", 1)[0].decode("latin-1")


def read_fau(data):
    if len(data) % FAU.size:
        fail("length %d is not a whole number of 24-byte records" % len(data))
    for at in range(0, len(data), FAU.size):
        print(" ".join(str(v) for v in FAU.unpack_from(data, at)))


def read_wsv(data):
    if len(data) < WSV_HEADER:
        fail("shorter than the 476-byte header")
    if text_field(data, 0, 20) != "MBES-Binary-File":
        fail("no signature")
    if (len(data) - WSV_HEADER) % WSV_POINT.size:
        fail("the points are not whole 28-byte records")
    count = struct.unpack_from("<i", data, 360)[0]
    if count != (len(data) - WSV_HEADER) // WSV_POINT.size:
        fail("record count %d, file holds %d" % (count, (len(data) - WSV_HEADER) // WSV_POINT.size))
    fields = [
        ("value20", struct.unpack_from("<i", data, 20)[0]),
        ("value24", struct.unpack_from("<i", data, 24)[0]),
        ("object", text_field(data, 28, 40)),
        ("project", text_field(data, 68, 80)),
        ("text148", text_field(data, 148, 40)),
        ("start", " ".join(str(v) for v in struct.unpack_from("<6i", data, 188))),
        ("user", text_field(data, 212, 20)),
        ("text232", text_field(data, 232, 80)),
        ("chainage", "%r %r" % struct.unpack_from("<2d", data, 312)),
        ("easting", "%r %r" % (struct.unpack_from("<d", data, 328)[0], struct.unpack_from("<d", data, 344)[0])),
        ("northing", "%r %r" % (struct.unpack_from("<d", data, 336)[0], struct.unpack_from("<d", data, 352)[0])),
        ("count", count),
        ("position_status", struct.unpack_from("<i", data, 364)[0]),
        ("height_status", struct.unpack_from("<i", data, 368)[0]),
        ("frequency", "%r" % struct.unpack_from("<d", data, 372)[0]),
        ("positioning", struct.unpack_from("<i", data, 380)[0]),
        ("reduction", struct.unpack_from("<i", data, 384)[0]),
        ("value388", struct.unpack_from("<i", data, 388)[0]),
        ("value392", struct.unpack_from("<i", data, 392)[0]),
        ("xml", text_field(data, 396, 80)),
    ]
    for name, value in fields:
        print("%s=%s" % (name, value))
    for at in range(WSV_HEADER, len(data), WSV_POINT.size):
        x, y, z, zero = WSV_POINT.unpack_from(data, at)
        if zero != 0:
            fail("point at %d: trailing value %d is not 0" % (at, zero))
        print("%r %r %r" % (x, y, z))


def read_text(data):
    if data and not data.endswith(b"\r\n"):
        fail("the last line does not end with CR LF")
    for line in data.split(b"\r\n")[:-1]:
        if b"\n" in line or b"\r" in line:
            fail("a line end that is not CR LF")
        print(" ".join(p for p in line.decode("latin-1").replace(",", " ").split(" ") if p))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("fau", "wsv", "text"):
        fail(__doc__)
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    {"fau": read_fau, "wsv": read_wsv, "text": read_text}[sys.argv[1]](data)


if __name__ == "__main__":
    main()
