// Reads a byte block through the byte-vector archive in an order the input chooses.
// Input: one byte n (ops, at most 64), n operation bytes, then the block to read.
#include "serialization/byte_vector_archive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The cap keeps op[i] inside the input and the block's start at or before its end: with size 5
    // and a first byte of 70, 70 % 65 = 5 is cut to 4 and the block is empty.
    const size_t ops = std::min<size_t>(data[0] % 65, size - 1);
    const uint8_t* op = data + 1;
    Vexlo::ByteVector block(data + 1 + ops, data + size);
    Vexlo::ByteVectorArchive archive(block);
    std::string s;
    // Must hold the longest read of case 12: the largest such byte is 246, and 246 / 18 * 20 =
    // 260.
    uint8_t raw[300];
    // One try spans the whole loop, so the first archive exception ends the run and the remaining
    // operations are skipped.
    try {
        for (size_t i = 0; i < ops; ++i) {
            bool b;
            double d;
            float f;
            int64_t i64;
            uint64_t u64;
            int32_t i32;
            uint32_t u32;
            int16_t i16;
            uint16_t u16;
            int8_t i8;
            uint8_t u8;
            // The remainder picks the operation; cases 12 and 16 also use the quotient as a
            // length.
            switch (op[i] % 18) {
            case 0: archive.read_string(s); break;
            case 1: archive.read_bool(b); break;
            case 2: archive.read_double(d); break;
            case 3: archive.read_float(f); break;
            case 4: archive.read_int64(i64); break;
            case 5: archive.read_uint64(u64); break;
            case 6: archive.read_int32(i32); break;
            case 7: archive.read_uint32(u32); break;
            case 8: archive.read_int16(i16); break;
            case 9: archive.read_uint16(u16); break;
            case 10: archive.read_int8(i8); break;
            case 11: archive.read_uint8(u8); break;
            case 12: archive.read_bytes(raw, op[i] / 18 * 20); break;
            case 13: Vexlo::read_mfc_string(archive, s); break;
            case 14: Vexlo::read_mfc_count(archive); break;
            case 15: Vexlo::read_mfc_length(archive); break;
            // Passes negative lengths only, from -1 for byte 16 down to -14 for byte 250.
            case 16: archive.read_bytes(raw, -1 - op[i] / 18); break;
            default: archive.write_uint8(op[i]); break;
            }
        }
    } catch (const Vexlo::IArchiveException& e) {
        // Code 7 is the one accepted failure; another code traps, and exceptions of other types
        // are not caught here.
        if (e.code != 7) {
            __builtin_trap();
        }
    }
    return 0;
}
