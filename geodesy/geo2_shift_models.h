// The datum-shift catalogue's join to the geo2 resources: the library started and released on
// the classic geodesy's behalf, catalogue entries made from the resources' grid-shift models, and
// the legacy spheroid ids of geo2 ellipsoids.
#pragma once

#include "geodesy/shifts/shift_catalogue.h"

#include <string>

namespace Vexlo::geo2 {
class datum_ellipsoid;
namespace wkt {
class shift_model_info;
}
} // namespace Vexlo::geo2

// The legacy ellipsoid catalogue of the geoid code (its spheroid list implements it).
class CSpheroidCatalogue {
public:
    virtual ~CSpheroidCatalogue() = default;
    // The id of the entry of that name (trimmed, any case); -1 when none.
    virtual int32_t FindByName(const std::string& name) const = 0;
    // The id of the entry with those axes (metres, 1/f) within the catalogue's tolerances; -1.
    virtual int32_t FindByAxes(double a, double inverse_flattening) const = 0;
};

// The ellipsoid's id in the legacy catalogue: by name, else by axes; -1 when not found or
// without a catalogue.
int32_t FindLegacySpheroidId(const Vexlo::geo2::datum_ellipsoid& ellipsoid, const CSpheroidCatalogue* catalogue);
// A catalogue entry from a geo2 grid-shift model whose code is `code`.
CShiftInfo ShiftInfoFromGeo2Model(int32_t code, const Vexlo::geo2::wkt::shift_model_info& model,
                                  const CSpheroidCatalogue* spheroids);

// Starts the geo2 library (level `mode`) unless it is started or this part started it before;
// whether it is started afterwards.
bool EnsureGeo2Initialised(int mode = 2);
// Shuts the library down when this part started it and it is still started.
void ReleaseGeo2();
// When this part started the library: its model lists reload; otherwise it is started (level 2)
// when it is not.
void RefreshGeo2Resources();
bool HasGeo2GeoidModels();
bool HasGeo2ShiftModels();

// The shift models of the geo2 resources as the catalogue's source of ids beyond its built-in
// ones (the library is started on the first look-up).
class CGeo2ShiftModels final : public CShiftModelSource {
public:
    explicit CGeo2ShiftModels(const CSpheroidCatalogue* spheroids = nullptr) : spheroids_(spheroids) {}
    bool Find(int32_t code, CShiftInfo& entry) const override;

private:
    const CSpheroidCatalogue* spheroids_;
};

struct sDatumShiftRecord;
struct sDatumRecord;

// Moves a HARN grid or prime meridian (shift type 3 or 8900) from a shift record onto the datum
// whose ellipsoid it belongs to (the catalogue entry's spheroid, the from-datum tested first): the
// datum takes the entry's id and type as its correction, the shift record's id and type become 0.
// Nothing without all three records, the catalogue entry or the spheroid catalogue. `to` may be
// null for the one-datum form. Whether anything moved.
bool MoveEllipsoidCorrection(sDatumShiftRecord* shift, sDatumRecord* from, sDatumRecord* to, CShiftList& catalogue,
                             const CSpheroidCatalogue* spheroids);
