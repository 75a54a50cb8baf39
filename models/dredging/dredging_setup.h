// The dredging setup as the host defines it, and its packed transport: the byte buffer of
// block index 8 of the host's settings buffer, also kept as two values of the settings store
// ("Dredging Setup Size", a DWORD, and "Dredging Setup", the bytes).
//
// Packed form: little-endian, no gaps (8-byte reals at offsets that are multiples of 4 only).
// A text field is 260 bytes: up to 259 characters, a zero byte, zero padding. Four versions
// exist; only version 4 is written.
//
// Version 4, 1700 bytes:
//   OFFSET SIZE  CONTENT
//        0    4  int32 version (4)
//        4    4  Design.Int1               8  260  Design.Text1
//      268    4  Design.Int2             272  260  Design.Text2
//      532   24  Design.Real1 .. Real3   556    4  Design.Int3
//      560   48  Production: Int1, Int2, Int3, Real1, Int4, Int5, Real2, Int6, Real3
//      608   80  Production.RealList (10 doubles)
//      688  304  hoist provider block 1    992  304  hoist provider block 2
//     1296  304  Dumping.Material: Int1, Name (text field), Real1 .. Real5
//     1600   52  Dumping: Int1, Real1, Real2, Int2, Int3, Int5, Int4, Real3, Real4
//     1652   40  Dumping.IntList (10 int32)
//     1692    8  Various.Real1
// Provider block (304): Number, Text1 (text field), Int1, Real1, RealList (2 doubles), Int2,
// Int3, Int4.
// Version 3, 1380 bytes: 0..687 as version 4; one short provider block (288: Number, Text1,
//   Int1, Real1, RealList entry 2, Int2) at 688; material at 976; dumping at 1280; IntList at
//   1332; Various at 1372.
// Version 2, 1120 bytes: as version 3 without Design.Text2: design 4..299, production 300,
//   RealList 348, short provider 428, material 716, dumping 1020, IntList 1072, Various 1112.
// Version 1, 748 bytes: design 4..299; then Production.Int1 (300), a real that becomes the
//   material's Real4 (304), Int2 (312), Real1 (316), Int3 (324), a real that becomes the
//   material's Real5 (328), a flag (336: Int4 is 2 when it is 0, else 0), Int5 (340), Real2
//   (344), a real that becomes Dumping.Real2 (352), Int6 (360), Real3 (364), RealList (372),
//   the short provider block (452), Various (740).
#pragma once

#include "models/dredging/dredging_records.h"

#include <cstddef>
#include <cstdint>

class ISettingsProvider;

namespace Vexlo::Dredging {

class CDredgingSetup {
public:
    static constexpr size_t packed_size = 1700;

    virtual ~CDredgingSetup() = default;
    // Every record to its defaults.
    void Reset();
    bool operator==(const CDredgingSetup& other) const;

    // The length ToBuffer writes: always 1700.
    static int32_t GetBufferSize() { return static_cast<int32_t>(packed_size); }
    // Writes version 4 into a buffer of at least 1700 bytes; 1.
    int32_t ToBuffer(void* buffer) const;
    // Resets, then reads a packed setup of version 1 to 4; 1 when the version is known and
    // length holds its whole layout, else 0 with every record at its defaults.
    int32_t FromBuffer(const void* buffer, size_t length);

    // Writes "Dredging Setup Size" (1700) and "Dredging Setup" (the packed bytes); failures
    // of either write are ignored.
    void Save(ISettingsProvider& settings) const;
    // Reads the two values and unpacks them; 1 on success, 0 when either is missing,
    // unreadable, or the stored size lies outside 4 .. 1700 (no layout is larger), with the
    // setup left as it was.
    int32_t Load(ISettingsProvider& settings);

    CDredgingDesign Design;
    CDredgingProductionSettings Production;
    CDredgingEMHoistSettings Hoist;
    CDredgingDumping Dumping;
    CDredgingVariousSettings Various;
};

} // namespace Vexlo::Dredging
