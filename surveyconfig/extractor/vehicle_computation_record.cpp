/*
 * Decodes one computation record from an archive and gives the number of bytes it takes. Items
 * that are not kept are still read, because the archive only moves forward by reading and the next
 * record starts right behind. The size function and the reader describe the same layout twice, so
 * a change to one needs the same change in the other.
 */
#include "surveyconfig/extractor/vehicle_computation_record.h"

#include <cstring>
#include <vector>

namespace Vexlo::SurveyConfig {

namespace {

// The count must not be negative, as the cast would turn it into a huge size.
void skip(IArchive& archive, int32_t count)
{
    std::vector<uint8_t> dropped(static_cast<size_t>(count));
    archive.read_bytes(dropped.data(), count);
}

void skip_int32(IArchive& archive, int n)
{
    int32_t dropped = 0;
    for (int i = 0; i < n; ++i) {
        archive.read_int32(dropped);
    }
}

void read_codes(IArchive& archive, int32_t (&codes)[10])
{
    uint8_t raw[40];
    archive.read_bytes(raw, 40);
    std::memcpy(codes, raw, sizeof raw); // little-endian int32, as stored
}

} // namespace

// The common part is 256 bytes. Versions 3 and 4 both come to 256 + 1076 + 1 + 39 = 1372, so the
// size cannot tell them apart; version 5 takes 332.
uint32_t VehicleComputationRecordSize(int32_t version)
{
    // id, codes, the version's tide part, the common settings, the byte setting, setting B and
    // five int32, the version's tail.
    constexpr uint32_t common = 4 + 120 + (16 + 16 + 20 + 40 + 12 + 4) + (4 + 20);
    switch (version) {
    case 3: return common + (16 + 16 + 1044) + 1 + (3 + 36);
    case 4: return common + (16 + 16 + 1044) + 1 + (4 + 4 + 4 + 3 + 24);
    case 5: return common + 40 + 4 + 32;
    default: return 0;
    }
}

VehicleComputationRecord ReadVehicleComputationRecord(IArchive& archive, int32_t version)
{
    VehicleComputationRecord r;
    // Returns before anything is read, so the archive stays where it was.
    if (version < 3 || version > 5) {
        return r;
    }
    archive.read_int32(r.vehicle_id);
    read_codes(archive, r.codes_a);
    read_codes(archive, r.codes_b);
    read_codes(archive, r.codes_c);
    if (version == 5) {
        uint8_t raw[40];
        archive.read_bytes(raw, 40);
        std::memcpy(&r.tide_strategy_id, raw, 4);
    } else {
        float dropped_float = 0.0f;
        archive.read_int32(r.tide_strategy_id);
        skip_int32(archive, 1);
        archive.read_float(dropped_float);
        skip_int32(archive, 1);
        skip(archive, 16);
        skip(archive, 1044);
    }
    double first_value = 0.0;
    skip_int32(archive, 4);
    // The first float64 is read only to reach the second.
    archive.read_double(first_value).read_double(r.value);
    skip_int32(archive, 5);
    skip(archive, 40);
    skip_int32(archive, 2);
    archive.read_int32(r.int_setting).read_float(r.float_setting_a);
    if (version == 5) {
        int32_t word = 0;
        archive.read_int32(word);
        // Only the low byte counts: 0x107 gives 7.
        r.byte_setting = static_cast<uint8_t>(word & 0xFF);
    } else {
        archive.read_uint8(r.byte_setting);
    }
    archive.read_float(r.float_setting_b);
    skip_int32(archive, 5);
    switch (version) {
    case 3: skip(archive, 3); skip(archive, 36); break;
    case 4: {
        float dropped = 0.0f;
        archive.read_float(dropped);
        skip_int32(archive, 2);
        skip(archive, 3);
        skip(archive, 24);
        break;
    }
    default: skip(archive, 32); break;
    }
    return r;
}

} // namespace Vexlo::SurveyConfig
