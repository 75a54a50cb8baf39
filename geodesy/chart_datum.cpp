/*
 * Moves heights between a datum's ellipsoid and a chart datum described by optional geoid and
 * level models and a height offset. A set-up call fills state_ from a height-model block or from
 * ids, ResolveHeightModels settles which datum each model belongs to, and LoadModels loads the
 * models and notes failures in status_. ReduceHeight then takes a point to the horizontal datum,
 * looks each model up on its own datum and sums the separation T, which it adds to or subtracts
 * from the height. To replace loaded models, ReleaseModels must run before the new set-up, because
 * a model already present is not loaded again.
 */
#include "geodesy/chart_datum.h"

#include "foundation/settings/project_settings.h"

#include "foundation/units/units_library.h"
#include "setup/records/record_helpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

namespace {

// Both directions are needed: angles are kept in radians inside a reduction, while height models
// are queried in degrees.
constexpr double kChartToDegrees = 57.29577951308232;
constexpr double kChartToRadians = 0.017453292519943295;

// Atomic, so that objects built at the same time on different threads still draw different
// numbers; the first one drawn is 1.
std::atomic<uint32_t> chart_serial{0};

// The length is bounded by size, so a name that fills its field without a terminating zero is not
// read past the field.
std::string FileText(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// The text after the last dot is compared without regard to case: "a/b.PRO" matches, "x.pro/model"
// gives "pro/model" and does not.
bool IsProjectFile(const std::string& file)
{
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) {
        // The cast to unsigned char matters because tolower is undefined for negative values,
        // which a plain char above 127 can have.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == "pro";
}

void RemoveCopy(std::string& copy)
{
    if (!copy.empty()) {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters because the
        // destructor comes through here. The name is cleared even when the delete fails, so a
        // repeated call does nothing.
        std::filesystem::remove(copy, ec);
        copy.clear();
    }
}

} // namespace

CChartDatum::CChartDatum(const CHeightModelSource* models, const CDatumTrafoServices* services)
    : CDatumTrafo(services), models_(models), serial_(++chart_serial)
{
    ResetState();
}

CChartDatum::~CChartDatum() { ReleaseModels(); }

// Leaves geoid_ and level_ as they are, which is why the set-up calls run ReleaseModels first. The
// defaults, geoid id 0 and level id 1000, both lie outside the loading ranges, so LoadModels on a
// fresh state loads nothing and returns code 0.
void CChartDatum::ResetState()
{
    state_ = sChartDatumState();
    state_.unit_factor = MetersToUnits(1.0);
    status_ = kNotLoaded;
    separation_ = geoid_value_ = level_value_ = 0.0;
}

// The ids and file names in state_ stay, so a later LoadModels can load the same models again. The
// models are destroyed before their copies are deleted, in case a model still holds its file open.
void CChartDatum::ReleaseModels()
{
    status_ = kNotLoaded;
    geoid_.reset();
    level_.reset();
    // Only this object's own copies: their names carry the object's serial number.
    RemoveCopy(geoid_copy_);
    RemoveCopy(level_copy_);
    ReleaseProjectSettings();
}

// settings_ is a bare pointer here: the caller keeps ownership and must keep the object alive
// while this one uses it.
bool CChartDatum::SetProjectSettings(const CProjectSettings* settings)
{
    owned_settings_.reset();
    settings_ = settings;
    return settings_ != nullptr;
}

bool CChartDatum::CreateProjectSettings(const CProjectSettings& source)
{
    // The copy is made before the owned settings go: the source may be them.
    auto copy = std::make_unique<CProjectSettings>(source, false, 0);
    owned_settings_ = std::move(copy);
    settings_ = owned_settings_.get();
    return true;
}

// Settings lent by the caller are left in place, so the answer is true for them and false once
// owned ones have been dropped.
bool CChartDatum::ReleaseProjectSettings()
{
    if (owned_settings_) {
        owned_settings_.reset();
        settings_ = nullptr;
    }
    return settings_ != nullptr;
}

bool CChartDatum::EnsureProjectSettings()
{
    if (settings_ == nullptr) {
        owned_settings_ = std::make_unique<CProjectSettings>(false, 0);
        settings_ = owned_settings_.get();
    }
    return true;
}

int32_t CChartDatum::ModelFileDatum(int32_t id) const { return models_ != nullptr ? models_->FileDatum(id) : 0; }

std::string CChartDatum::ModelCatalogueFile(int32_t id) const
{
    return models_ != nullptr ? models_->CatalogueFile(id) : std::string();
}

bool CChartDatum::ModelFileResolves(int32_t id, std::string& file, const CProjectSettings* settings) const
{
    return models_ != nullptr && models_->ResolveFile(id, file, settings);
}

bool CChartDatum::ModelFileChecks(int32_t id, std::string& file, const CProjectSettings* settings) const
{
    return models_ != nullptr && models_->CheckFile(id, file, settings) == 0;
}

// Without a block the state is kept as it stands, or as the reset left it, and its models are
// loaded.
int32_t CChartDatum::Reinitialise(const sGeodeticSetup* block, bool second_block, bool reset)
{
    if (reset) {
        ReleaseModels();
        ResetState();
    }
    if (block != nullptr) {
        SetupFromHeightBlock(block->height_models[second_block ? 1 : 0]);
    }
    return LoadModels();
}

int32_t CChartDatum::SetupFromBlock(const sHeightModelBlock* block, bool reset)
{
    if (reset) {
        ReleaseModels();
        ResetState();
    }
    if (block != nullptr) {
        SetupFromHeightBlock(*block);
    }
    return LoadModels();
}

int32_t CChartDatum::SetupFromIds(int32_t geoid_id, int32_t level_id, double offset, double unit_factor,
                                  int32_t selector, bool reset)
{
    if (reset) {
        ReleaseModels();
        ResetState();
    }
    // The ids must be in place before the catalogue look-ups and ResolveHeightModels below, since
    // both read them from state_.
    state_.geoid_id = GetGeoidModelIdPart(geoid_id);
    state_.level_id = GetGeoidModelIdPart(level_id);
    state_.code = state_.geoid_id;
    // These are still raw selectors. ResolveHeightModels reads the horizontal one in that form and
    // replaces the other two; GetSide turns all three into sides afterwards.
    state_.geoid_datum = state_.level_datum = state_.horizontal_datum = selector;
    state_.height_offset = offset;
    state_.unit_factor = unit_factor;
    state_.geoid_file = models_ ? models_->CatalogueFile(state_.geoid_id) : std::string();
    state_.level_file = models_ ? models_->CatalogueFile(state_.level_id) : std::string();
    state_.code = ResolveHeightModels();
    state_.horizontal_datum = GetSide(state_.horizontal_datum);
    state_.geoid_datum = GetSide(state_.geoid_datum);
    state_.level_datum = GetSide(state_.level_datum);
    return LoadModels();
}

int32_t CChartDatum::SetupFromHeightBlock(const sHeightModelBlock& source)
{
    sHeightModelBlock b;
    CopyHeightModelBlock(&b, &source, false);
    state_.horizontal_datum = b.datum_selector;
    state_.geoid_id = b.geoid_id;
    state_.geoid_datum = b.geoid_selector;
    state_.height_offset = b.height_offset;
    state_.level_id = b.level_id;
    state_.level_datum = b.level_selector;
    state_.unit_factor = MetersToUnits(1.0);
    state_.code = MakeHeightModelId(b.geoid_id, b.level_id);
    // A name given in the block wins; the catalogue fills in an empty one. Either way at most 260
    // characters are kept, and the same holds for the level file.
    state_.geoid_file = FileText(b.geoid_file, 260);
    if (state_.geoid_file.empty() && models_ != nullptr) {
        state_.geoid_file = models_->CatalogueFile(state_.geoid_id).substr(0, 260);
    }
    state_.level_file = FileText(b.level_file, 260);
    if (state_.level_file.empty() && models_ != nullptr) {
        state_.level_file = models_->CatalogueFile(state_.level_id).substr(0, 260);
    }
    // Has to run before the GetSide calls: for a geoid id below 1 it adds the raw selector to the
    // id, and a side index would give a different sum.
    state_.code = ResolveHeightModels();
    state_.horizontal_datum = GetSide(state_.horizontal_datum);
    state_.geoid_datum = GetSide(state_.geoid_datum);
    state_.level_datum = GetSide(state_.level_datum);
    return state_.code;
}

// Each branch sets both model datums, so the geoid and level selectors stored by the caller do not
// survive this call. The return value becomes the state's code.
int32_t CChartDatum::ResolveHeightModels()
{
    const int32_t g = state_.geoid_id;
    const int32_t s = state_.horizontal_datum;
    auto file_datum = [&](int32_t id) { return models_ ? models_->FileDatum(id) : 0; };
    if (g < 1) {
        // |S + g| in 64 bits: both come from outside blocks and may sit anywhere in int32. A
        // magnitude beyond int32 is no datum of either side, so GetSide maps it like any other.
        const int64_t sum = int64_t{s} + int64_t{g};
        const int64_t magnitude = sum < 0 ? -sum : sum;
        // With selector 0 and id -3 the sum is -3 and both datums become 3. With selector
        // -2147483648 and id 0 the magnitude is 2147483648, one more than int32 holds, and is cut
        // to 2147483647.
        state_.geoid_datum = state_.level_datum =
            static_cast<int32_t>(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
        // Level id 1000 keeps LoadLevelModel from loading anything, so an id below 1 stands for a
        // datum without models or offset.
        state_.level_id = 1000;
        state_.height_offset = 0.0;
        return g;
    }
    if (g == 1) {
        state_.geoid_datum = s;
        // Level ids up to 1000 load no model, so there is no file to ask for a datum and the
        // horizontal one is used.
        state_.level_datum = state_.level_id > 1000 ? file_datum(state_.level_id) : s;
        return MakeHeightModelId(1, state_.level_id);
    }
    state_.geoid_datum = file_datum(g);
    state_.level_datum = file_datum(state_.level_id);
    return MakeHeightModelId(g, state_.level_id);
}

// The block's selectors go through GetSide first because the state holds sides. Offsets must be
// exactly equal. After a failed load the state's id has fallen back to 0 or 1000, so the block
// that asked for that model no longer matches.
bool CChartDatum::BlockMatches(const sHeightModelBlock* source) const
{
    if (source == nullptr) {
        return false;
    }
    sHeightModelBlock b;
    CopyHeightModelBlock(&b, source, false);
    return GetSide(b.datum_selector) == state_.horizontal_datum && GetSide(b.geoid_selector) == state_.geoid_datum &&
           GetSide(b.level_selector) == state_.level_datum && b.geoid_id == state_.geoid_id &&
           b.level_id == state_.level_id && b.height_offset == state_.height_offset &&
           FileText(b.geoid_file, 261) == state_.geoid_file && FileText(b.level_file, 261) == state_.level_file;
}

// Rewrites file to the path the model should be loaded from. False means the model cannot be
// loaded; the callers then drop its id and any copy.
bool CChartDatum::PrepareModelFile(std::string& file, int32_t id, bool geoid)
{
    if (file.empty()) {
        return true; // the model needs no file
    }
    EnsureProjectSettings();
    if (models_ == nullptr || !models_->ResolveFile(id, file, settings_)) {
        return false;
    }
    if (!IsProjectFile(file)) {
        return true;
    }
    // A project file is loaded from a private copy whose name carries the thread and this
    // object's serial number, so that no other object's release deletes it.
    const std::string folder = models_->TempFolder(settings_);
    if (folder.empty()) {
        return false;
    }
    const std::string name = std::filesystem::path(file).filename().string();
    // Two groups of eight hex digits with an underscore after each: serial number 26 gives
    // "0000001A_". That is 18 characters, 9 for each group, plus the terminating zero, so 40 bytes
    // suffice; the thread hash is masked to 32 bits to keep to eight digits.
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%08X_%08X_",
                  static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFFFFFFu),
                  serial_);
    const std::string copy = folder + "/" + prefix + name;
    std::error_code ec;
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        return false; // a failed copy: the model is unavailable, not loaded from a missing file
    }
    (geoid ? geoid_copy_ : level_copy_) = copy;
    file = copy;
    return true;
}

int32_t CChartDatum::LoadGeoidModel()
{
    if (geoid_ || state_.geoid_id < 1 || state_.geoid_id > 999) {
        return state_.geoid_id;
    }
    // Id 900 uses the file named in the set-up. Other ids ask the catalogue, and the set-up's name
    // serves when the catalogue has none.
    std::string file = state_.geoid_id == 900 || models_ == nullptr ? state_.geoid_file
                                                                     : models_->CatalogueFile(state_.geoid_id);
    if (file.empty()) {
        file = state_.geoid_file;
    }
    const bool prepared = PrepareModelFile(file, state_.geoid_id, true);
    if (prepared && models_ != nullptr) {
        // The height offset goes into the geoid model here, while the level model is loaded with
        // 0.0. ReduceHeight adds no offset itself, so it is counted once.
        geoid_ = models_->Load(state_.geoid_id, false, file, state_.unit_factor, state_.height_offset);
    }
    if (!geoid_) {
        state_.geoid_id = 0;
        RemoveCopy(geoid_copy_);
        return -999;
    }
    state_.geoid_grid_query = geoid_->IsFileBased();
    return state_.geoid_id;
}

int32_t CChartDatum::LoadLevelModel()
{
    if (level_ || state_.level_id <= 1000) {
        return state_.level_id;
    }
    std::string file = state_.level_id == 1900 || models_ == nullptr ? state_.level_file
                                                                     : models_->CatalogueFile(state_.level_id);
    if (file.empty()) {
        file = state_.level_file;
    }
    const bool prepared = PrepareModelFile(file, state_.level_id, false);
    if (prepared && models_ != nullptr) {
        level_ = models_->Load(state_.level_id, true, file, state_.unit_factor, 0.0);
    }
    if (!level_) {
        state_.level_id = 1000;
        RemoveCopy(level_copy_);
        return -999;
    }
    state_.level_grid_query = level_->IsFileBased();
    return state_.level_id;
}

int32_t CChartDatum::LoadModels()
{
    // Bits for an unavailable model are not cleared here. They last until ReleaseModels or
    // ResetState, so a repeated call keeps returning -999 even though the failed id has fallen
    // back.
    status_ &= ~kNotLoaded;
    if (state_.geoid_id == -999 || LoadGeoidModel() == -999) {
        status_ |= kGeoidUnavailable;
    }
    if (state_.level_id == -999 || LoadLevelModel() == -999) {
        status_ |= kLevelUnavailable;
    }
    // The second test catches geoid ids above 999: LoadGeoidModel passes 1200 through unchanged
    // without loading, which sets no bit but leaves no model.
    if (status_ != 0 || (state_.geoid_id > 0 && !geoid_)) {
        return -999;
    }
    return state_.code;
}

double CChartDatum::ConvertWithin(double* p, int32_t from_form, int32_t to_form, int32_t from_side, int32_t to_side)
{
    // The final 1 states that angles are in radians, which holds for each conversion inside a
    // reduction.
    const double d = Convert(p, from_form, to_form, from_side, to_side, 1);
    if (d == kRefused) {
        status_ |= kConversionFailed;
    }
    return d;
}

double CChartDatum::ReduceHeight(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                                 int32_t to_selector, int32_t radians, int32_t mode)
{
    if (point == nullptr || !IsSetUp() || (state_.geoid_id > 0 && !geoid_)) {
        return kNoValue;
    }
    // Clears what the previous point left behind; the bits about loading are kept.
    status_ &= ~(kConversionFailed | kGeoidNoValue | kLevelNoValue);
    // The steps below work on the caller's array, so each failure after this puts the original
    // values back.
    const double saved[3] = {point[0], point[1], point[2]};
    auto fail = [&]() {
        point[0] = saved[0];
        point[1] = saved[1];
        point[2] = saved[2];
        return kNoValue;
    };
    const int32_t s = state_.horizontal_datum;
    const int32_t g = state_.geoid_datum;
    const int32_t l = state_.level_datum;
    const int32_t f = GetSide(from_selector);
    const int32_t d = GetSide(to_selector);
    double t = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    if (from_form != 0) {
        // Same side on both ends: this changes the form of the coordinates, not their datum.
        if (ConvertWithin(point, from_form, 0, f, f) == kRefused) {
            return fail();
        }
    } else if (radians == 0) {
        point[0] *= kChartToRadians;
        point[1] *= kChartToRadians;
    }
    if (f != s) {
        // d1 is the height change of this datum step. Mode 1 takes it out again further down,
        // because a height above chart datum does not depend on the ellipsoid.
        d1 = ConvertWithin(point, 0, 0, f, s);
        if (d1 == kRefused) {
            return fail();
        }
    }
    const int32_t geoid_form = state_.geoid_grid_query ? 1 : 0;
    // The look-up works on a copy, so point stays on the horizontal datum for the level model and
    // the later steps.
    double q[3] = {point[0], point[1], point[2]};
    if (g != s || state_.geoid_grid_query) {
        d2 = ConvertWithin(q, 0, geoid_form, s, g);
        if (d2 == kRefused) {
            return fail();
        }
    }
    geoid_value_ = 0.0;
    if (geoid_) {
        if (geoid_form == 0) {
            q[0] *= kChartToDegrees;
            q[1] *= kChartToDegrees;
        }
        const double v = geoid_->GetHeight(q[0], q[1], 0.0);
        if (v == kNoValue) {
            status_ |= kGeoidNoValue;
            return fail(); // no geoid value here: reported, not taken as 0 m
        }
        geoid_value_ = v;
        t += v;
    }
    level_value_ = 0.0;
    if (level_) {
        double r[3] = {point[0], point[1], point[2]};
        const int32_t level_form = state_.level_grid_query ? 1 : 0;
        // Skips the conversion when the level model shares the horizontal datum and is queried by
        // angles.
        if (!(l == s && level_form == 0)) {
            if (ConvertWithin(r, 0, level_form, s, l) == kRefused) {
                return fail();
            }
        }
        if (level_form == 0) {
            r[0] *= kChartToDegrees;
            r[1] *= kChartToDegrees;
        }
        const double v = level_->GetHeight(r[0], r[1], 0.0);
        if (v == kNoValue) {
            status_ |= kLevelNoValue;
            return fail();
        }
        level_value_ = v;
        t += v;
    }
    // A datum step of more than 1.0 is worked out once more at a better height. In modes 0 and 1
    // the input is a chart height: 10.0 with t 45.3, d1 0 and d2 2.0 gives 53.3. In mode 2 the
    // height is ellipsoidal already and is used as it is.
    if (std::fabs(d2) > 1.0) {
        double again[3] = {point[0], point[1], point[2]};
        if (mode == 0 || mode == 1) {
            again[2] = point[2] + t - d1 - d2;
        }
        d2 = ConvertWithin(again, 0, geoid_form, s, g);
        if (d2 == kRefused) {
            return fail();
        }
    }
    // Carries the model heights from the geoid's datum to the horizontal one: 45.0 from the geoid,
    // 0.3 from the level model and d2 0.2 give 45.1.
    t -= d2;
    // With d1 0, a chart height of 10.0 and t 45.1 becomes 55.1. This comes before the step to the
    // target datum, which needs an ellipsoidal height.
    if (mode == 1) {
        point[2] = point[2] - d1 + t;
    }
    if (s != d) {
        const double c = ConvertWithin(point, 0, 0, s, d);
        if (c == kRefused) {
            return fail();
        }
        // From here on t refers to the target datum's ellipsoid.
        t += c;
    }
    // Must follow the datum step, so that height and t refer to the same ellipsoid: 55.1 less 45.1
    // gives 10.0.
    if (mode == 2) {
        point[2] -= t;
    }
    if (to_form != 0) {
        if (ConvertWithin(point, 0, to_form, d, d) == kRefused) {
            return fail();
        }
    } else if (radians == 0) {
        point[0] *= kChartToDegrees;
        point[1] *= kChartToDegrees;
    }
    // Written on success alone, so a failed reduction keeps the previous separation.
    separation_ = t;
    return t;
}

double CChartDatum::ReduceHeightXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                                    int32_t from_selector, int32_t to_selector, int32_t radians, int32_t mode)
{
    if (x == nullptr || y == nullptr) {
        return kNoValue;
    }
    double p[3] = {*x, *y, z ? *z : 0.0};
    const double t = ReduceHeight(p, from_form, to_form, from_selector, to_selector, radians, mode);
    // In mode 0 the caller's values stay untouched, whereas ReduceHeight itself converts the
    // position in its array in that mode too.
    if (t != kNoValue && (mode == 1 || mode == 2)) {
        *x = p[0];
        *y = p[1];
        if (z != nullptr) {
            *z = p[2];
        }
    }
    return t;
}

double CChartDatum::Chart(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                          int32_t to_selector, int32_t radians, int32_t mode)
{
    if (point == nullptr || !IsSetUp()) {
        return kNoValue;
    }
    double copy[3] = {point[0], point[1], point[2]};
    const double t = ReduceHeight(copy, from_form, to_form, from_selector, to_selector, radians, mode);
    if (t == kNoValue) {
        // A refusal at ReduceHeight's entry test, such as a geoid id without its model, sets none
        // of these bits. In that case the plain datum conversion below is applied to the caller's
        // point.
        if ((status_ & (kConversionFailed | kGeoidNoValue | kLevelNoValue)) != 0) {
            return kNoValue; // the reduction failed at this point: nothing converted
        }
        return Convert(point, from_form, to_form, from_selector, to_selector, radians);
    }
    point[0] = copy[0];
    point[1] = copy[1];
    point[2] = copy[2];
    return t;
}

double CChartDatum::ConvertFromChartDatum(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                                          int32_t to_selector, int32_t radians)
{
    return Chart(point, from_form, to_form, from_selector, to_selector, radians, 1);
}

double CChartDatum::ConvertToChartDatum(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                                        int32_t to_selector, int32_t radians)
{
    return Chart(point, from_form, to_form, from_selector, to_selector, radians, 2);
}
