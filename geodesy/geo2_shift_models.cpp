/*
 * Turns geo2 grid-shift models into entries of the classic shift catalogue and moves ellipsoid
 * corrections from shift records onto datums. A look-up by code starts the geo2 library if needed,
 * fetches the model from its resources and maps its method, files and ellipsoids to the legacy
 * numbers. The flag g_started_here is shared by the start, release and refresh functions, so that
 * a library started elsewhere is neither shut down nor reloaded from here.
 */
#include "geodesy/geo2_shift_models.h"

#include "geo2/grids/id128.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/setup_records/shift_codes.h"
#include "geo2/wkt/shift_model_list.h"
#include "geodesy/core/geodetic_records.h"
#include "geodesy/grid_files.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace {

// Whether this part started the geo2 library (and holds one reference to it).
std::atomic<bool> g_started_here{false};

constexpr int32_t kGrs80Spheroid = 24;
constexpr int32_t kWgs84Spheroid = 23;
constexpr double kEllipsoidTolerance = 1e-4;

// Gives 0 for an ellipsoid without a usable axis and -1 when the catalogue search finds nothing,
// so the two cases stay apart. GRS80 is tested before WGS84 because the two differ so little that
// the order decides a match with both.
int32_t SpheroidOf(const Vexlo::geo2::datum_ellipsoid& e, int32_t type, const CSpheroidCatalogue* spheroids)
{
    // Written as a negation so that a NaN axis is caught as well as zero and negative ones.
    if (!(e.semi_major_axis > 0.0)) {
        return 0;
    }
    if (type == 3 || e.is_grs80(3, kEllipsoidTolerance)) {
        return kGrs80Spheroid;
    }
    if (e.is_wgs84(3, kEllipsoidTolerance)) {
        return kWgs84Spheroid;
    }
    return FindLegacySpheroidId(e, spheroids);
}

} // namespace

int32_t FindLegacySpheroidId(const Vexlo::geo2::datum_ellipsoid& ellipsoid, const CSpheroidCatalogue* catalogue)
{
    if (catalogue == nullptr) {
        return -1;
    }
    const int32_t by_name = catalogue->FindByName(ellipsoid.name);
    if (by_name >= 0) {
        return by_name;
    }
    // A sphere has no finite inverse flattening, so it is searched for with 0.
    const double rf = ellipsoid.flattening == 0.0 ? 0.0 : ellipsoid.inverse_flattening();
    return catalogue->FindByAxes(ellipsoid.semi_major_axis, rf);
}

CShiftInfo ShiftInfoFromGeo2Model(int32_t code, const Vexlo::geo2::wkt::shift_model_info& model,
                                  const CSpheroidCatalogue* spheroids)
{
    // Built-in ids take their predefined entry and nothing is read from the model.
    if (IsMeridianShiftId(code) || IsPredefinedShiftId(code)) {
        return MakePredefinedShiftInfo(code);
    }
    CShiftInfo e;
    e.id = code;
    e.type = Vexlo::geo2::db::shift_type_from_method(model.method_code, model.shift_file, true);
    e.kind = model.shift_file.empty() ? 1 : 2;
    e.parameter_count = GetShiftParameterCount(e.type);
    e.source_spheroid = SpheroidOf(model.source_ellipsoid, e.type, spheroids);
    // Type 3 corrects a single ellipsoid, so it has no target. For the others -1 is passed as the
    // type, which leaves the choice to the ellipsoid's own axes and name.
    e.target_spheroid = e.type == 3 ? 0 : SpheroidOf(model.target_ellipsoid, -1, spheroids);
    e.projection_kind = 0;
    if (!model.shift_file.empty()) {
        // NADCON pairs live in the "NadCon" folders, every other grid in the "Shift" folders.
        std::string extension = std::filesystem::path(model.shift_file).extension().string();
        for (char& c : extension) {
            // The cast to unsigned char is needed because tolower is undefined for negative char
            // values.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        e.name = GetProjectFilePath(model.shift_file, extension == ".las" || extension == ".los" ? "NadCon" : "Shift");
    }
    if (!model.name.empty()) {
        e.description = model.name;
    } else if (!model.shift_file.empty()) {
        e.description = std::filesystem::path(model.shift_file).stem().string();
    }
    if (model.has_accuracy) {
        e.accuracy = model.accuracy;
    }
    return e;
}

bool EnsureGeo2Initialised(int mode)
{
    // A negative level means the library is not running. The flag is set only when the start is
    // made here, which is what later entitles ReleaseGeo2 to shut it down.
    if (!g_started_here.load() && Vexlo::geo2::geo2_level() < 0) {
        Vexlo::geo2::geo2_initialize(mode);
        g_started_here = true;
    }
    return Vexlo::geo2::geo2_level() >= 0;
}

void ReleaseGeo2()
{
    // The exchange clears the flag as it reads it, so a second call does nothing.
    if (g_started_here.exchange(false) && Vexlo::geo2::geo2_level() >= 0) {
        Vexlo::geo2::geo2_shutdown();
    }
}

void RefreshGeo2Resources()
{
    if (g_started_here.load()) {
        Vexlo::geo2::geo2_refresh_project_folders();
        Vexlo::geo2::geo2_reload_model_lists();
    } else if (Vexlo::geo2::geo2_level() < 0) {
        EnsureGeo2Initialised(2);
    }
}

bool HasGeo2GeoidModels()
{
    return Vexlo::geo2::geo2_level() >= 0 && !Vexlo::geo2::geo2_get_resources().get_geoid_model_list().empty();
}

bool HasGeo2ShiftModels()
{
    return Vexlo::geo2::geo2_level() >= 0 && !Vexlo::geo2::geo2_get_resources().get_shift_model_list().empty();
}

bool CGeo2ShiftModels::Find(int32_t code, CShiftInfo& entry) const
{
    if (!EnsureGeo2Initialised(2)) {
        return false;
    }
    const auto model =
        Vexlo::geo2::geo2_get_resources().get_shift_model_list().from_id(Vexlo::geo2::id128_from_int(code));
    if (!model) {
        return false;
    }
    entry = ShiftInfoFromGeo2Model(code, *model, spheroids_);
    return true;
}

bool CShiftList::Load()
{
    return EnsureGeo2Initialised(2) && HasGeo2ShiftModels();
}

bool CShiftList::IsAvailable() const
{
    return HasGeo2ShiftModels();
}

namespace {

// The catalogue id of a datum record's ellipsoid: by name, else by its axes in metres.
int32_t DatumSpheroid(const sDatumRecord& datum, const CSpheroidCatalogue& spheroids)
{
    // The record's name field may be filled to its end without a terminator, hence the bounded
    // length. Padding blanks are removed before the search by name.
    std::string name(datum.ellipsoid_name, strnlen(datum.ellipsoid_name, sizeof datum.ellipsoid_name));
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    const int32_t by_name = spheroids.FindByName(name);
    return by_name >= 0 ? by_name : spheroids.FindByAxes(datum.a * datum.unit, datum.inverse_flattening);
}

} // namespace

bool MoveEllipsoidCorrection(sDatumShiftRecord* shift, sDatumRecord* from, sDatumRecord* to, CShiftList& catalogue,
                             const CSpheroidCatalogue* spheroids)
{
    if (shift == nullptr || from == nullptr || spheroids == nullptr ||
        (shift->shift_type != 3 && shift->shift_type != 8900)) {
        return false;
    }
    const CShiftInfo* entry = catalogue.Find(shift->shift_id);
    if (entry == nullptr) {
        return false;
    }
    const int32_t from_spheroid = DatumSpheroid(*from, *spheroids);
    if (from_spheroid < 0) {
        return false;
    }
    // Without a second datum the -1 is not compared below, since the choice of target tests the
    // pointer first.
    const int32_t to_spheroid = to != nullptr ? DatumSpheroid(*to, *spheroids) : -1;
    if (to != nullptr && to_spheroid < 0) {
        return false;
    }
    // When both datums have the entry's ellipsoid, the from-datum gets the correction.
    sDatumRecord* target = entry->source_spheroid == from_spheroid ? from
                           : (to != nullptr && entry->source_spheroid == to_spheroid) ? to
                                                                                      : nullptr;
    if (target == nullptr) {
        return false;
    }
    // Both records are written only from here on, so each false return above leaves them as they
    // were.
    target->shift_id = static_cast<int16_t>(entry->id);
    target->shift_type = static_cast<int16_t>(entry->type);
    shift->shift_id = 0;
    shift->shift_type = 0;
    return true;
}
