#!/usr/bin/python3
"""Writes images of the shared record of "GRID_UPDATE_RECTANGLE" with Python's struct and
calendar as an independent encoder.

Usage: grid_update_records.py OUTPUT_FOLDER

Record (2408 bytes): int32 count n, int32 newest slot, n float64 keys (seconds since
1970-01-01 UTC), n rectangles of four float32 (left, top, right, bottom).
  three.bin        publications at 2024-01-02 00:00:10, :20 and :30 UTC of the rectangles
                   (1.1, 4.4, 2.2, 3.3), (10.1, 40.4, 20.2, 30.3), (-5.5, 0.25, -1.5, -0.75)
  bogus_count.bin  count 150, newest 2: more entries than the ring has
  bogus_newest.bin count 3, newest 7
"""
import calendar
import os
import struct
import sys

RECORD = 100 * 24 + 8


def record(count, newest, keys, rects):
    r = bytearray(RECORD)
    struct.pack_into('<ii', r, 0, count, newest)
    for i, k in enumerate(keys):
        struct.pack_into('<d', r, 8 + 8 * i, k)
    base = 8 + 8 * len(keys)
    for i, rect in enumerate(rects):
        struct.pack_into('<ffff', r, base + 16 * i, *rect)
    return bytes(r)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    day = calendar.timegm((2024, 1, 2, 0, 0, 0))
    rects = [(1.1, 4.4, 2.2, 3.3), (10.1, 40.4, 20.2, 30.3), (-5.5, 0.25, -1.5, -0.75)]
    images = {
        'three': record(3, 2, [day + 10, day + 20, day + 30], rects),
        'bogus_count': record(150, 2, [day + 10, day + 20, day + 30], rects),
        'bogus_newest': record(3, 7, [day + 10, day + 20, day + 30], rects),
    }
    for name, data in images.items():
        with open(os.path.join(out, name + '.bin'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
