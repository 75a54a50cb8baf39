// Geodetic records from outside (a set-up's header records): the input is a sequence of records,
// each an int32 RecId, a uint16 length and that many bytes. They are assembled into a datum
// side in every check mode, and a point is projected forward and back through what was built.
#include "geodesy/geodetic_setup.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz_geodetic_setup {

class Services : public CGeodeticSetupServices {
public:
    bool LookUpShift(int32_t id, int32_t& entry_id, int32_t& type) const override
    {
        if (id <= 0 || id > 200) {
            return false;
        }
        entry_id = id;
        type = id % 10;
        return true;
    }
    uint32_t MissingFileFlags(int32_t id) const override { return id > 0 ? 0x10u : 0u; }
    uint32_t CheckHeightModelBlock(const sHeightModelBlock& block, bool) const override
    {
        return block.geoid_id > 0 ? 4u : 0u;
    }
    void ReversePair(sDatumShiftRecord& shift, sDatumShiftRecord*, sRotationCentreRecord*,
                     sDatumEpochRecord*) const override
    {
        std::swap(shift.from, shift.to);
    }
};

} // namespace fuzz_geodetic_setup

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) {
        return 0;
    }
    GeodeticRecordMap records;
    size_t at = 0;
    while (at + 6 <= size) {
        int32_t rec_id = 0;
        uint16_t length = 0;
        std::memcpy(&rec_id, data + at, 4);
        std::memcpy(&length, data + at + 4, 2);
        at += 6;
        if (length > size - at) {
            break;
        }
        records[rec_id].emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    const fuzz_geodetic_setup::Services services;
    for (int mode : {0, 1, 2}) {
        GeodeticRecordMap copy = records;
        CGeodeticSide side;
        const GeodeticSetupResult result = AssembleGeodeticSetup(copy, mode, mode == 2, mode - 1, services, side);
        if (result.usable && side.projection) {
            sGeoPoint geo(side.ellipsoid.get());
            geo.latitude = 0.5;
            geo.longitude = 0.1;
            sGridPoint grid(side.ellipsoid.get());
            side.projection->Forward(geo, grid);
            grid.projection = side.projection.get();
            side.projection->Inverse(grid, geo);
            double out[6] = {};
            side.projection->ComputeLine(0xFF, grid, grid, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        }
    }
    ClearDefaultEllipsoid();
    ClearDefaultProjection();
    return 0;
}
