// An independent writer of session images in Python, from the image's documented layout, and
// the helpers the session tests share.
#pragma once

#include "testing/oracle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace session_image {

// Python functions building a session image; `image(**options)` returns the bytes.
// Options: schema, mask, lines (list of (name, description, type, id, flags, sections)),
// sections as (sx, sy, ex, ey, skp, ekp), selection (list of (index, db, record)), main_lines
// (count), terrains (count), line_count_override.
inline const char* kWriter = R"PY(
import struct
def i32(v): return struct.pack('<i', v)
def u16(v): return struct.pack('<H', v)
def f64(v): return struct.pack('<d', v)
def cstr(s):
    b = s.encode('latin-1')
    if len(b) < 0xFF: return bytes([len(b)]) + b
    if len(b) < 0xFFFE: return b'\xff' + u16(len(b)) + b
    return b'\xff\xff\xff' + struct.pack('<I', len(b)) + b
def count(n):
    return u16(n) if n < 0xFFFF else u16(0xFFFF) + struct.pack('<I', n)
def section(sx, sy, ex, ey, skp, ekp):
    return i32(4) + b''.join(f64(v) for v in (sx, sy, 0.0, ex, ey, 0.0, 0.0, skp, ekp)) + i32(0) + i32(0)
def line(name, desc, typ, lid, flags, sections):
    out = i32(6) + cstr(name) + cstr(desc) + i32(typ) + i32(lid) + struct.pack('<I', 14) + i32(flags)
    out += i32(len(sections)) + b''.join(section(*s) for s in sections)
    return out + f64(10.0)
def empty_line():
    return line('', '', 1, 0, 13, [])
def systemtime(y, mo, dow, d, h, mi, s, ms):
    return b''.join(u16(v) for v in (y, mo, dow, d, h, mi, s, ms))
def backup():
    return i32(3) + i32(1) + i32(1) + i32(0) + cstr('') + i32(5) + cstr('/backup/db') + cstr('') + cstr('/backup/res') + cstr('') + cstr('')
def auto_survey():
    out = i32(4) + b''.join(i32(v) for v in (2, 1, 1, 0, 1, 0, 250, 0, 0, 0, 0))
    out += systemtime(2024, 3, 2, 5, 14, 7, 9, 250) + systemtime(2024, 3, 2, 5, 16, 0, 0, 0)
    out += b''.join(i32(v) for v in (1, 30, 1, 7)) + b''.join(i32(v) for v in (2, 1000, 2000, 45, 0))
    out += backup() + i32(0) + i32(1) + i32(1)
    out += i32(2) + i32(3) + i32(4) + i32(9) + f64(1.5) + i32(77) + cstr('area.pro') + cstr('Area A')
    return out
def fix_def():
    return i32(1) + i32(4) + i32(200) + i32(5) + i32(2) + f64(25.0) + f64(100.0) + f64(7.5) + i32(9)
def closure():
    return i32(1) + i32(110) + i32(260) + i32(6)
def replay():
    # from 2024-03-05 14:07:09.250 (a Tuesday) in the replay order: day, dow, hour, ms, minute, month, second, year
    return i32(1) + i32(2) + i32(1) + i32(1) + i32(0) + i32(0) + b''.join(u16(v) for v in (5, 2, 14, 250, 7, 3, 9, 2024)) + b'\0' * 16 + i32(3)
def priority(index, db, record):
    return i32(index) + db.encode('latin-1').ljust(256, b'\0')[:256] + i32(record)
def main_line(typ, db, record, title, use_offset, offset):
    out = i32(typ) + db.encode().ljust(256, b'\0') + i32(record) + title.encode().ljust(16, b'\0')
    return out + i32(use_offset) + struct.pack('<f', offset) + i32(0) * 3 + b'\0' * 4 + f64(0.0)
def terrain(i):
    return i32(1) + i32(2) + cstr('/terrain/t%d.grd' % i) + cstr('terrain %d' % i) + i32(i) + i32(3) + f64(-12.5)
def turning_track():
    out = u16(1) + u16(6) + u16(3) + i32(11) + i32(12) + f64(75.0) + f64(20.0) + f64(30.0)
    return out + i32(10) + i32(45) + i32(60) + i32(2) + f64(-5.0) + f64(15.0) + cstr('turn_#L')
def image(schema=8, mask=0xFFFF, lines=None, selection=None, main_lines=10, main_refs=None, terrains=10,
          line_count_override=None, working=None):
    lines = lines or []
    selection = selection or []
    main_refs = main_refs or {}
    out = i32(schema) + i32(mask)
    if mask & 2:
        out += i32(32 | 64) + i32(17) + cstr('#V-#S') + auto_survey()
    if mask & 4:
        out += fix_def() + closure()
    if mask & 1:
        out += i32(len(lines) if line_count_override is None else line_count_override)
        out += b''.join(line(*l) for l in lines)
        out += i32(len(selection)) + b''.join(priority(*p) for p in selection)
        out += i32(2) + cstr('/lines/a.pro') + struct.pack('<q', 1700000000) + cstr('/lines/b.pro') + struct.pack('<q', 1700000100)
        out += count(1) + cstr('/lines/old.pro')
        out += i32(main_lines)
        for k in range(main_lines):
            out += main_line(*main_refs[k]) if k in main_refs else main_line(0, '', 0, '', 0, 0.0)
        out += i32(80)
        out += i32(10) + empty_line() * 10
        out += i32(terrains) + b''.join(terrain(k) for k in range(terrains))
        if schema > 7:
            out += turning_track() + (line(*working) if working else empty_line())
    if mask & 8:
        out += replay()
    if schema > 5:
        out += i32(2)
    if schema >= 7:
        out += i32(41) + i32(0) * 3
    return out
)PY";

// The bytes of image(<arguments>) written by the Python writer.
inline std::vector<uint8_t> PythonImage(const std::string& arguments)
{
    // The arguments are spliced as text between the parentheses of image(), so they have to be
    // valid Python keyword arguments: "schema=5" becomes print(image(schema=5).hex()), and an
    // empty string gives the defaults, schema 8 with mask 0xFFFF. A keyword given twice is a
    // Python syntax error, so a caller that starts with kTwoLines, which already holds lines=, may
    // add ", selection=..." but not a second lines=. The separating comma is the caller's too, as
    // kTwoLines ends without one. The image is printed as hex digits because its raw bytes would
    // not survive a text output.
    return oracle::python_bytes(std::string(kWriter) + "\nprint(image(" + arguments + ").hex())\n");
}

// Two lines of database /lines/a.pro: a single line (record 5) and a route (record 7).
inline const char* kTwoLines =
    "lines=[('/lines/a.pro', 'North run', 1, 5, 13, [(1000.0, 2000.0, 1000.0, 2100.0, 0.0, 100.0)]),"
    "('/lines/a.pro', 'Dogleg', 2, 7, 13, [(0.0, 0.0, 0.0, 100.0, 0.0, 100.0), (0.0, 100.0, 100.0, 100.0, 100.0, 200.0)])]";

} // namespace session_image
