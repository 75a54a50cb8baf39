#include "geodesy/geo2_shift_models.h"

#include "geo2/grids/id128.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/setup_records/shift_codes.h"
#include "geo2/wkt/shift_model_list.h"
#include "geodesy/grid_files.h"

#include <atomic>
#include <cctype>
#include <filesystem>

namespace {

// Whether this part started the geo2 library (and holds one reference to it).
std::atomic<bool> g_started_here{false};

constexpr int32_t kGrs80Spheroid = 24;
constexpr int32_t kWgs84Spheroid = 23;
constexpr double kEllipsoidTolerance = 1e-4;

int32_t SpheroidOf(const Vexlo::geo2::datum_ellipsoid& e, int32_t type, const CSpheroidCatalogue* spheroids)
{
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
    const double rf = ellipsoid.flattening == 0.0 ? 0.0 : ellipsoid.inverse_flattening();
    return catalogue->FindByAxes(ellipsoid.semi_major_axis, rf);
}

CShiftInfo ShiftInfoFromGeo2Model(int32_t code, const Vexlo::geo2::wkt::shift_model_info& model,
                                  const CSpheroidCatalogue* spheroids)
{
    if (IsMeridianShiftId(code) || IsPredefinedShiftId(code)) {
        return MakePredefinedShiftInfo(code);
    }
    CShiftInfo e;
    e.id = code;
    e.type = Vexlo::geo2::db::shift_type_from_method(model.method_code, model.shift_file, true);
    e.kind = model.shift_file.empty() ? 1 : 2;
    e.parameter_count = GetShiftParameterCount(e.type);
    e.source_spheroid = SpheroidOf(model.source_ellipsoid, e.type, spheroids);
    e.target_spheroid = e.type == 3 ? 0 : SpheroidOf(model.target_ellipsoid, -1, spheroids);
    e.projection_kind = 0;
    if (!model.shift_file.empty()) {
        // NADCON pairs live in the "NadCon" folders, every other grid in the "Shift" folders.
        std::string extension = std::filesystem::path(model.shift_file).extension().string();
        for (char& c : extension) {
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
    if (!g_started_here.load() && Vexlo::geo2::geo2_level() < 0) {
        Vexlo::geo2::geo2_initialize(mode);
        g_started_here = true;
    }
    return Vexlo::geo2::geo2_level() >= 0;
}

void ReleaseGeo2()
{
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
