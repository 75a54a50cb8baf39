#!/usr/bin/env python3
"""Independent reader and writer of the event database file, written from its layout.

  event_db.py dump <path>            prints the header, the directory and every record chain
  event_db.py write <path> <json>    writes a new database holding the fired events of the JSON
                                     list (objects with the fields printed by dump)

All integers are little-endian. A file that is not an event database ends with exit code 2.

A record is whole only when its payload reads as its type is read (a fired event of type 333, a
template collection of type 111, a class collection of type 222, in the classic archive forms,
with no byte left over, a fired event's texts without a NUL): a chain whose record does not read is broken there, and a record on
the walk through the file that does not read is named.
"""
import json
import struct
import sys

SIGNATURE = b"NIVRa Event Database"
MAGIC = 0x01326789
HEADER = 254
DIR_SLOTS = 254
DIR_LEN = 4 + 72 * DIR_SLOTS
FIRST_RECORD = HEADER + 72 + DIR_LEN
REC = struct.Struct("<iiiiqqII i4xd 16x")
ENTRY = struct.Struct("<iiqq i4xd i4xd 16x")
assert REC.size == 72 and ENTRY.size == 72


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        s = struct.Struct("<" + fmt)
        if self.pos + s.size > len(self.data):
            raise ValueError("short payload")
        v = s.unpack_from(self.data, self.pos)
        self.pos += s.size
        return v if len(v) > 1 else v[0]

    def cstring(self, whole=False):
        # The classic archive's text: a length of 1, 2, 4 or 8 bytes (0xFF, 0xFFFF, 0xFFFFFFFF
        # escape to the next width), 0xFF 0xFFFE before the length of a text in UTF-16 units.
        # With `whole`, a text holding a NUL does not read (its writer ends a text at its first
        # NUL: one inside it was zeroed on the disk).
        wide = False
        n = self.take("B")
        if n == 0xFF:
            n = self.take("H")
            if n == 0xFFFE:
                wide = True
                n = self.take("B")
                if n == 0xFF:
                    n = self.take("H")
            if n == 0xFFFF:
                n = self.take("I")
                if n == 0xFFFFFFFF:
                    n = self.take("Q")
        size = n * 2 if wide else n
        if self.pos + size > len(self.data):
            raise ValueError("short string")
        s = self.data[self.pos:self.pos + size]
        self.pos += size
        text = s.decode("utf-16-le", "replace") if wide else s.decode("latin-1")
        if whole and "\0" in text:
            raise ValueError("text holds a NUL")
        return text.split("\0")[0]

    def byte_array(self):
        # A classic byte array: a count of 2 bytes (0xFFFF: 4 more), then the bytes.
        n = self.take("H")
        if n == 0xFFFF:
            n = self.take("I")
        if self.pos + n > len(self.data):
            raise ValueError("short byte array")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def schema(self, expected, what):
        if self.take("i") not in expected:
            raise ValueError("schema of " + what)


def cstring_bytes(text):
    b = text.encode("latin-1")
    n = len(b)
    if n < 255:
        head = struct.pack("<B", n)
    elif n < 0xFFFE:
        head = struct.pack("<BH", 0xFF, n)
    else:
        head = struct.pack("<BHI", 0xFF, 0xFFFF, n)
    return head + b


def read_generic(r):
    if r.take("B") != 1:
        raise ValueError("generic event data version")
    e = {}
    e["id"], e["fireDefinitionId"], e["eventNodeId"] = r.take("iii")
    tv, e["day"], e["seconds"] = r.take("iid")
    if tv != 1:
        raise ValueError("time version")
    e["positionKind"] = r.take("B")
    e["x"], e["y"], e["z"], e["eventHeading"] = r.take("dddd")
    e["auxByte"] = r.take("B")
    e["auxNumber"] = r.take("i")
    n = r.take("I")
    props = []
    for _ in range(n):
        if r.take("B") != 1:
            raise ValueError("property version")
        flag, vtype, key = r.take("BBi")
        props.append([key, vtype, flag, r.cstring(whole=True)])
    e["properties"] = props
    return e


def read_fired(payload):
    r = Reader(payload)
    if r.take("i") != 2:
        raise ValueError("fired event version")
    e = {}
    e["nodeStatus"], e["nodeId"] = r.take("ii")
    names = ["easting", "northing", "height", "heading", "spare1", "spare2", "quality", "latitude", "longitude"]
    for name, v in zip(names, r.take("9d")):
        e[name] = v
    e.update(read_generic(r))
    if r.pos != len(payload):
        raise ValueError("bytes after the fired event")
    return e


def read_symbol(r):
    r.schema((1,), "symbol")
    return {"kind": r.take("i"), "name": r.cstring(), "data": len(r.byte_array())}


def read_classes(payload):
    r = Reader(payload)
    r.schema((1,), "class collection")
    value, count = r.take("ii")
    classes = []
    for _ in range(count):
        r.schema((1,), "class")
        v1, v2 = r.take("ii")
        classes.append([v1, v2, r.cstring(), r.cstring(), read_symbol(r)])
    if r.pos != len(payload):
        raise ValueError("bytes after the class collection")
    return {"value": value, "classes": classes}


def read_template(r):
    schema = r.take("i")
    if schema not in (1, 2):
        raise ValueError("schema of template")
    r.schema((1,), "template id")
    t = {"id": list(r.take("ii")) + [r.cstring(), r.cstring(), r.cstring()]}
    properties = []
    if schema == 2:
        r.schema((1,), "template properties")
        for _ in range(r.take("i")):
            r.schema((1,), "template property")
            pid = r.take("i")
            name = r.cstring()
            flags = r.take("BB")
            numbers = r.take("dd")
            properties.append([pid, name, list(flags), list(numbers), [r.cstring() for _ in range(r.take("i"))]])
    r.schema((1,), "template type")
    t["type"] = r.take("i")
    r.schema((1,), "template links")
    t["links"] = [r.take("i") for _ in range(r.take("i"))]
    t["values"] = list(r.take("ii"))
    t["flag"] = r.take("B") if schema == 2 else 0
    t["symbol"] = read_symbol(r)
    r.schema((1,), "draw options")
    t["draw"] = list(r.take("iiidii"))
    t["drawSymbol"] = read_symbol(r)
    t["properties"] = properties
    return t


def read_templates(payload):
    r = Reader(payload)
    r.schema((1,), "template collection")
    value, count = r.take("ii")
    templates = [read_template(r) for _ in range(count)]
    if r.pos != len(payload):
        raise ValueError("bytes after the template collection")
    return {"value": value, "templates": templates}


READERS = {333: read_fired, 111: read_templates, 222: read_classes}


def payload_reads(rtype, payload):
    """The payload's object, or raises ValueError when the payload does not read whole."""
    if rtype not in READERS:
        raise ValueError("no record type of the event database")
    try:
        return READERS[rtype](payload)
    except struct.error as error:
        raise ValueError(str(error))


def fired_bytes(e):
    out = struct.pack("<iii", 2, e.get("nodeStatus", 0), e.get("nodeId", 0))
    out += struct.pack("<9d", *[float(e.get(k, 0.0)) for k in
                                ["easting", "northing", "height", "heading", "spare1", "spare2", "quality", "latitude",
                                 "longitude"]])
    out += struct.pack("<Biii", 1, e["id"], e["fireDefinitionId"], e.get("eventNodeId", 0))
    out += struct.pack("<iid", 1, e["day"], e["seconds"])
    out += struct.pack("<B4d", e.get("positionKind", 0), e.get("x", 0.0), e.get("y", 0.0), e.get("z", 0.0),
                       e.get("eventHeading", 0.0))
    out += struct.pack("<BiI", e.get("auxByte", 0), e.get("auxNumber", 0), len(e.get("properties", [])))
    for key, vtype, flag, value in e.get("properties", []):
        out += struct.pack("<BBBi", 1, flag, vtype, key) + cstring_bytes(value)
    return out


def dump(path):
    data = open(path, "rb").read()
    if len(data) < FIRST_RECORD or data[:20] != SIGNATURE or struct.unpack_from("<ii", data, 20) != (MAGIC, 1):
        print("not an event database")
        sys.exit(2)
    if struct.unpack_from("<q", data, 28)[0] != HEADER or any(data[36:HEADER]):
        print("bad file header")
        sys.exit(2)
    d = REC.unpack_from(data, HEADER)
    print("directory key=%d/%d type=%d version=%d next=%d previous=%d length=%d free=%d" % d[:8])
    count = struct.unpack_from("<I", data, HEADER + 72)[0]
    print("keys %d" % count)
    keys = []
    for i in range(count):
        k1, k2, first, last, ed, es, ld, ls = ENTRY.unpack_from(data, HEADER + 76 + 72 * i)
        keys.append((k1, k2, first, last))
        print("key %d %d first=%d last=%d earliest=%d/%.6f latest=%d/%.6f" % (k1, k2, first, last, ed, es, ld, ls))
    unused = data[HEADER + 76 + 72 * count:FIRST_RECORD]
    print("unused slots zero %s" % (not any(unused)))
    for k1, k2, first, last in keys:
        at, previous, n = first, -1, 0
        while at != -1:
            if at < FIRST_RECORD or at + 72 > len(data):
                print("broken chain at %d past the end of the file" % at)
                break
            h = REC.unpack_from(data, at)
            rk1, rk2, rtype, version, nxt, prev, length, free, day, sec = h
            if (rk1, rk2) != (k1, k2) or prev != previous:
                print("broken chain at %d" % at)
                break
            payload = data[at + 72:at + 72 + length]
            try:
                value = payload_reads(rtype, payload) if len(payload) == length else None
                if value is None:
                    raise ValueError("payload past the end of the file")
            except ValueError as error:
                # A record whose payload does not read is not whole: the chain is broken there.
                print("broken chain at %d payload does not read: %s" % (at, str(error).replace(" ", "_")))
                break
            line = "record %d %d type=%d version=%d at=%d length=%d free=%d time=%d/%.6f" % (
                rk1, rk2, rtype, version, at, length, free, day, sec)
            if rtype == 333:
                line += " fired=" + json.dumps(value, sort_keys=True)
            print(line)
            n += 1
            previous, at = at, nxt
        if previous != last:
            print("last mismatch %d %d" % (previous, last))
        print("chain %d %d records=%d" % (k1, k2, n))
    # Records lie end to end (header, payload, free bytes) up to the end of the file. Each is a
    # record of the database's three types or a hole (a header all zero but its free bytes); a
    # header all zero holds no length to walk on by.
    at = FIRST_RECORD
    while at < len(data):
        end = at + 72
        if end <= len(data):
            h = REC.unpack_from(data, at)
            end += h[6] + h[7]
            if not any(data[at:at + 72]):
                print("record of length 0 at %d" % at)
                break
            hole = not any(data[at:at + 36]) and not any(data[at + 40:at + 72])
            if not hole and h[2] not in (111, 222, 333):
                print("stray record at %d type=%d" % (at, h[2]))
            elif not hole and end <= len(data):
                try:
                    payload_reads(h[2], data[at + 72:at + 72 + h[6]])
                except ValueError as error:
                    print("record at %d does not read: %s" % (at, str(error).replace(" ", "_")))
        if end > len(data):
            print("record at %d runs past the end of the file (%d bytes)" % (at, len(data)))
            break
        at = end


def write(path, events):
    records = bytearray()
    keys = {}
    for e in events:
        key = (e["id"], e["fireDefinitionId"])
        at = FIRST_RECORD + len(records)
        payload = fired_bytes(e)
        previous = -1
        if key in keys:
            previous = keys[key]["last"]
            rel = previous - FIRST_RECORD
            struct.pack_into("<q", records, rel + 16, at)
            keys[key]["last"] = at
        else:
            keys[key] = {"first": at, "last": at, "times": []}
        keys[key]["times"].append((e["day"], e["seconds"]))
        records += REC.pack(key[0], key[1], 333, 2, -1, previous, len(payload), 0, e["day"], e["seconds"]) + payload
    header = bytearray(HEADER)
    header[:20] = SIGNATURE
    struct.pack_into("<iiq", header, 20, MAGIC, 1, HEADER)
    directory = REC.pack(2, 0, 2, 1, -1, -1, DIR_LEN, 0, 60000, 0.0) + struct.pack("<I", len(keys))
    for key in sorted(keys, key=lambda k: (k[0] & 0xFFFFFFFF, k[1] & 0xFFFFFFFF)):
        v = keys[key]
        t = sorted(v["times"], key=lambda x: x[0] * 86400.0 + x[1])
        directory += ENTRY.pack(key[0], key[1], v["first"], v["last"], t[0][0], t[0][1], t[-1][0], t[-1][1])
    directory += bytes(72 * (DIR_SLOTS - len(keys)))
    with open(path, "wb") as f:
        f.write(bytes(header) + directory + bytes(records))


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        write(sys.argv[2], json.loads(open(sys.argv[3]).read()))
