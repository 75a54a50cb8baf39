// The geodetic settings of a file, inside its metadata: the coordinate reference system as WKT,
// the coordinate unit's name and factor to metres, and a carried list of doubles. The stored
// form keeps the field order of the first-generation geodetic record, with placeholders where
// that record had fields no longer used.
//
// Layout 2 (texts with the MFC length prefix):
//   int32 2; text WKT; text "" (placeholder); double 0; double 0; double metres per unit;
//   text unit name; int32 0; uint16 count; count doubles
// Layout 1 (read only): the same without metres per unit and unit name.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

class CGeodetic : public ISerializable {
public:
    // Layout 2 whatever version is asked for. More than 65535 values cannot be counted in the
    // uint16: the archive fails with code 7, "SPD GEODETIC".
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Stores the version read; 1 or 2 are read (layout 1 keeps metres per unit and unit
    // name), any other fails with code 7, "SPD GEODETIC". The value list becomes the stored
    // count long.
    void serialize_from(IArchive& archive) override;

    // Empty WKT, 1.0, "Meters", no values; the version is kept.
    void Clear();

    bool operator==(const CGeodetic& other) const;
    bool operator!=(const CGeodetic& other) const { return !(*this == other); }

    int32_t version = 2;
    std::string wkt;
    double metres_per_unit = 1.0;
    std::string unit_name = "Meters";
    std::vector<double> values = std::vector<double>(8, 0.0);
};

} // namespace Vexlo::Spd2
