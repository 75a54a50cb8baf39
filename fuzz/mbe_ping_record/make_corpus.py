#!/usr/bin/python3
"""Writes the seed corpus of the mbe_ping_record fuzz target with the independent record codec of
the recording tests: single records (first byte 0) and buffer mappings (first byte 1).

Usage: make_corpus.py CORPUS_FOLDER
"""
import os
import random
import struct
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
codec_path = os.path.join(here, "..", "..", "recording", "tests", "data", "mbe_records.py")
codec = types.ModuleType("mbe_records")
sys.argv = [sys.argv[0], "none"] + sys.argv[1:]
sys.stdin = open(os.devnull)
with open(codec_path) as f:
    exec(compile(f.read(), codec_path, "exec"), codec.__dict__)  # its main() reads an empty stdin
folder = sys.argv[2]


def record(kind, count, seed):
    rng = random.Random(seed)
    return codec.encode(kind, codec.random_fields(rng, kind, count), codec.random_items(rng, kind, count))


def mapping(directory, ring_record_size, records):
    """A directory block of the entries and one ring block of 70 slots."""
    dir_body = b"".join(struct.pack("<5i", *e) for e in directory).ljust(20 * 4, b"\0")
    ring_body = b"".join(r.ljust(ring_record_size, b"\0")[:ring_record_size] for r in records)
    ring_body = ring_body.ljust(70 * ring_record_size, b"\0")
    header = struct.pack("<iiiId", 2, 1, 61388, 0, 3600.0)
    d0 = struct.pack("<iiiiiIdiiiiiI", 1, len(dir_body), 1, 0, 0, 0, -1.0, len(directory), 0, 20, 0, 0, 0)
    d1 = struct.pack("<iiiiiIdiiiiiI", 10, len(ring_body), 1, 0, 0, 0, -1.0, 70, 0, ring_record_size, 0,
                     len(dir_body), 0)
    return header + d0 + d1 + dir_body + ring_body


def write(name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("common_3_beams", b"\0" + record(0, 3, 1))
write("common_no_beams", b"\0" + record(0, 0, 2))
write("snippet_5_samples", b"\0" + record(1, 5, 3))
lying = bytearray(record(0, 1, 4))
struct.pack_into("<I", lying, 25, 1000)
write("common_count_past_record", b"\0" + bytes(lying))
snippets = [record(1, 1, 10 + k) for k in range(70)]
write("ring_of_snippets", b"\1" + mapping([(2, 100, 89, 70, 1)], 89, snippets))
write("ring_wrapped_two_sources", b"\1" + mapping([(2, 100, 89, 75, 6), (2, 101, 0, 3, 4)], 89, snippets))
write("ring_bad_entries", b"\1" + mapping([(7, 100, 89, 1, 2), (2, 101, 89, 1, 0), (2, 102, -1, 1, 71)], 89,
                                          snippets))
