/*
 * Describes height models by id and walks through lists of them. A CGeoidInfo starts from defaults
 * and takes its names and codes from built-in entries, the geodesy library's resources or a
 * catalogue file; Load then adds limits and steps from the head of the data file, and the node
 * counts follow from those. CGeoidList gathers such entries into a geoid list and a level list,
 * filters them once in its constructor, and hands out ids through GetFirstId and then GetNextId. A
 * process-wide source number picks resources (1) or catalogue file (0), so it and the file path
 * must be set before anything is looked up.
 */
#include "geodesy/heights/geoid_info.h"

#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/settings.h"
#include "foundation/base/unicode.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geodesy/geo2_shift_models.h"
#include "geodesy/heights/geodetic_paths.h"
#include "geodesy/heights/geoid_catalogue_file.h"
#include "geodesy/heights/geoid_data.h"
#include "geodesy/heights/grid_headers.h"
#include "geodesy/heights/height_keywords.h"
#include "foundation/logging/slog.h"
#include "foundation/settings/project_settings.h"
#include "numerics/numeric_helpers.h"
#include "setup/records/record_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

// With a value other than 0 or 1 neither catalogue is consulted: Load then knows only the built-in
// ids and a new CGeoidList stays empty.
std::atomic<int32_t> g_catalogue_source{1};
// Guards the path string only. The source number is a separate atomic, so changing both is not one
// step for a concurrent reader.
std::mutex g_catalogue_file_lock;
std::string g_catalogue_file;

// A read-only descriptor closed on scope exit.
class HeaderFile {
public:
    // A failed open leaves -1 in fd_, so callers test ok() before they rely on what read()
    // returns. O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    explicit HeaderFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HeaderFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused for another file.
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Bytes read at the offset (fewer at the end of the file).
    size_t read(void* data, size_t size, off_t offset) const
    {
        // pread takes its own offset and leaves the file position alone, which lets this method be
        // const. An error (-1) is reported as 0 bytes, the same as the end of the file.
        const ssize_t n = ::pread(fd_, data, size, offset);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

private:
    int fd_;
};

std::string InfoLower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would give where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Tells only whether the path exists and can be queried; a directory passes too, and an empty path
// does not.
bool FileStatus(const std::string& path)
{
    struct stat info{};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace

int32_t GetGeoidCatalogueSource() { return g_catalogue_source.load(); }
void SetGeoidCatalogueSource(int32_t source) { g_catalogue_source.store(source); }

void SetGeoidCatalogueFile(const std::string& path)
{
    const std::lock_guard<std::mutex> guard(g_catalogue_file_lock);
    g_catalogue_file = path;
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later
// SetGeoidCatalogueFile.
std::string GetGeoidCatalogueFile()
{
    const std::lock_guard<std::mutex> guard(g_catalogue_file_lock);
    return g_catalogue_file;
}

// --- CGeoidInfo -----------------------------------------------------------------------------

CGeoidInfo::CGeoidInfo() { SetDefaults(); }

// Can reach the catalogue and open the model's file, so building an object by id is far from free.
CGeoidInfo::CGeoidInfo(int32_t id) { Load(id); }

// Takes over the catalogue data without reading the file header. Unlike after Load, the limits
// stay at the whole-globe defaults, the steps at 0 and the counts at -999.
CGeoidInfo::CGeoidInfo(const Vexlo::geo2::wkt::geoid_model_info& info)
{
    SetDefaults();
    SetFromModelParameters(info.to_grid_model_parameters());
}

CGeoidInfo::CGeoidInfo(const CGeoidInfo& other) { CopyFrom(other); }

CGeoidInfo& CGeoidInfo::operator=(const CGeoidInfo& other)
{
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

// Fields are listed by hand, so a new member has to be added here and in SetDefaults. Otherwise
// copies, including the built-in entries assigned in Load, would silently lose its value.
void CGeoidInfo::CopyFrom(const CGeoidInfo& o)
{
    m_nStatus = o.m_nStatus;
    m_nId = o.m_nId;
    m_nCalcOption = o.m_nCalcOption;
    m_nDataOption = o.m_nDataOption;
    m_nDataField = o.m_nDataField;
    m_nDataUnit = o.m_nDataUnit;
    m_nDataType = o.m_nDataType;
    m_nDataDatum = o.m_nDataDatum;
    m_nFileOption = o.m_nFileOption;
    m_nFileUnit = o.m_nFileUnit;
    m_nFileType = o.m_nFileType;
    m_nFileDatum = o.m_nFileDatum;
    m_sGeoidName = o.m_sGeoidName;
    m_sDatumName = o.m_sDatumName;
    m_sShortName = o.m_sShortName;
    m_sGeoidData = o.m_sGeoidData;
    m_sGeoidFile = o.m_sGeoidFile;
    m_sCalcFunction = o.m_sCalcFunction;
    m_sMinMaxFunction = o.m_sMinMaxFunction;
    m_sDownload = o.m_sDownload;
    m_sProperty = o.m_sProperty;
    m_sReference = o.m_sReference;
    m_dMask = o.m_dMask;
    m_dFactor = o.m_dFactor;
    m_dOffset = o.m_dOffset;
    m_dStDev = o.m_dStDev;
    m_dMin1 = o.m_dMin1;
    m_dMax1 = o.m_dMax1;
    m_dStep1 = o.m_dStep1;
    m_dMin2 = o.m_dMin2;
    m_dMax2 = o.m_dMax2;
    m_dStep2 = o.m_dStep2;
    m_bSwapAxes = o.m_bSwapAxes;
    m_nStorageOrder = o.m_nStorageOrder;
    m_nValueKind = o.m_nValueKind;
    m_nByteOrder = o.m_nByteOrder;
    // The counts are derived from limits and steps, so they are worked out again instead of being
    // copied.
    UpdateCounts();
}

// Gives the state that the other setters build on and that a failed Load falls back to. The steps
// of 0 mark a grid whose spacing is not known yet, which makes UpdateCounts report -999.
void CGeoidInfo::SetDefaults()
{
    m_nStatus = 0;
    m_nId = 0;
    m_nCalcOption = 0;
    m_nDataOption = 0;
    m_nDataField = -1;
    m_nDataUnit = -1;
    m_nDataType = -1;
    m_nDataDatum = 0;
    m_nFileOption = 0;
    m_nFileUnit = -1;
    m_nFileType = -1;
    m_nFileDatum = 0;
    m_sGeoidName = "Datum Ellipsoid";
    m_sDatumName = "Undefined or Horizontal Datum";
    m_sShortName = "Horizontal Datum";
    m_sGeoidData.clear();
    m_sGeoidFile.clear();
    m_sCalcFunction.clear();
    m_sMinMaxFunction.clear();
    m_sDownload.clear();
    m_sProperty.clear();
    m_sReference.clear();
    m_dMask = -999.0;
    m_dFactor = 1.0;
    m_dOffset = 0.0;
    m_dStDev = 0.0;
    m_dMin1 = -90.0;
    m_dMax1 = 90.0;
    m_dStep1 = 0.0;
    m_dMin2 = -180.0;
    m_dMax2 = 180.0;
    m_dStep2 = 0.0;
    m_bSwapAxes = 0;
    m_nStorageOrder = 0;
    m_nValueKind = 0;
    m_nByteOrder = 0;
    UpdateCounts();
}

// Derives the node counts from limits and steps, and has to be called again whenever those change.
// The three counts are set together or all stay -999, so a caller need not handle a half-valid
// result.
void CGeoidInfo::UpdateCounts()
{
    m_nCount1 = m_nCount2 = m_nCount = -999;
    // Written as a negated comparison so that a NaN step is refused along with zero and negative
    // ones; the range test below catches NaN in the same way.
    if (!(m_dStep1 > 0.0) || !(m_dStep2 > 0.0)) {
        return;
    }
    const double n1 = (m_dMax1 - m_dMin1) / m_dStep1;
    const double n2 = (m_dMax2 - m_dMin2) / m_dStep2;
    // Counts that no grid can have (a header's huge or negative extent) stay -999.
    if (!(std::fabs(n1) < 2e9) || !(std::fabs(n2) < 2e9)) {
        return;
    }
    // Nodes lie on both limits, hence one more node than steps: -90 to 90 at 0.25 is 720 steps and
    // 721 nodes, -180 to 180 is 1440 steps and 1441 nodes, 1038961 in all. Rounding absorbs the
    // small error of a step such as 1/60.
    const int64_t c1 = int64_t(RoundToInt(n1)) + 1;
    const int64_t c2 = int64_t(RoundToInt(n2)) + 1;
    // Each count is at most about 2e9, so the product stays near 4e18 and fits in 64 bits. It must
    // also fit in 32 bits before the casts below: 50000 by 50000 nodes gives 2.5e9 and is refused.
    if (c1 * c2 > INT32_MAX || c1 * c2 < INT32_MIN || c1 > INT32_MAX || c2 > INT32_MAX) {
        return;
    }
    m_nCount1 = static_cast<int32_t>(c1);
    m_nCount2 = static_cast<int32_t>(c2);
    m_nCount = static_cast<int32_t>(c1 * c2);
}

// These ids are answered from code and bypass the catalogue. The set has to match the switch in
// GetBuiltInGeoidInfo: an id added here without its own case there would get the names of 1900.
bool IsBuiltInModelId(int32_t id) { return id == 0 || id == 1 || id == 900 || id == 1000 || id == 1900; }

// Overwrites only what differs from the defaults. An id that is not built in yields the plain
// defaults, with id 0, rather than an error.
CGeoidInfo GetBuiltInGeoidInfo(int32_t id)
{
    CGeoidInfo info;
    info.SetDefaults();
    if (!IsBuiltInModelId(id)) {
        return info;
    }
    info.m_nId = id;
    // Settings shared by 900 and 1900. Calculation option 32 is also what makes ResolveFileName
    // search through the project settings for these two.
    auto lines = [&info]() {
        info.m_nCalcOption = 32;
        info.m_nFileOption = 42;
        info.m_nFileUnit = 2;
        info.m_nFileType = 0x8000;
        info.m_nFileDatum = 0;
        info.m_dStDev = 0.05;
    };
    switch (id) {
    case 0:
        info.m_dStDev = 0.0;
        break;
    case 1:
        info.m_sDatumName = "Manual Height Offset";
        info.m_sShortName = "Manual Offset";
        info.m_dStDev = 0.1;
        break;
    case 900:
        info.m_sGeoidName = "Local Geoid Height Model - SGF Vertical Offset Model";
        info.m_sDatumName = "Geoid Height - SGF Vertical Offset Model";
        info.m_sShortName = "SGF Vertical Offset Model";
        lines();
        break;
    case 1000:
        info.m_sGeoidName = "Vertical Datum";
        info.m_sDatumName = "No Height Level Correction Applied";
        info.m_sShortName = "No Level Correction";
        info.m_dStDev = 0.0;
        break;
    // Only 1900 gets here, since other ids were turned away before the switch.
    default:
        info.m_sGeoidName = "Local Height Level Model - SGF Vertical Offset Model";
        info.m_sDatumName = "Height Level - SGF Vertical Offset Model";
        info.m_sShortName = "SGF Vertical Offset Model";
        lines();
        break;
    }
    return info;
}

// Replaces the whole object with the model of this id. A negative or unknown id, or a failed
// lookup, leaves the defaults with m_nId 0, so a caller can detect a miss by comparing m_nId with
// the id it asked for.
void CGeoidInfo::Load(int32_t id)
{
    SetDefaults();
    if (id < 0) {
        return;
    }
    m_nId = id;
    if (IsBuiltInModelId(id)) {
        *this = GetBuiltInGeoidInfo(id);
        return;
    }
    // Set only after the entry has been filled in completely. If the library throws halfway, it is
    // still false and the partly written fields are reset at the end.
    bool found = false;
    const int32_t source = GetGeoidCatalogueSource();
    if (source == 1) {
        try {
            EnsureGeo2Initialised();
            Vexlo::geo2::id128 key{};
            key.low = static_cast<uint64_t>(static_cast<int64_t>(id));
            const auto model = Vexlo::geo2::geo2_get_resources().get_geoid_model_list().from_id(key);
            if (model) {
                SetFromModelParameters(model->to_grid_model_parameters());
                found = true;
            }
        } catch (const std::exception& e) {
            SLog::log(1, SLog::Error, "%s", e.what());
        }
    } else if (source == 0) {
        found = ReadCatalogueFileEntry(GetGeoidCatalogueFile(), id, *this);
    }
    if (found) {
        // The header must come before the counts, which need its limits and steps. Its result is
        // ignored on purpose of keeping the entry: a model whose file is absent still has its
        // names and codes, and IsUsable judges the file later.
        ReadFileHeader();
        UpdateCounts();
    } else {
        SetDefaults();
    }
}

// Translates the library's numbering into this class's own codes and overwrites only some fields,
// so SetDefaults has to run first. Values without a case fall to the default branches: option 10
// for calculation and file, unit 0. A built-in code replaces the whole object instead.
void CGeoidInfo::SetFromModelParameters(const Vexlo::geo2::grid_model_parameters& p)
{
    using pid = Vexlo::geo2::grid_model_parameter_id_t;
    const int32_t code = p.code();
    if (IsBuiltInModelId(code)) {
        *this = GetBuiltInGeoidInfo(code);
        return;
    }
    m_nStatus = 1;
    m_nId = code;
    switch (p.interpolation_method()) {
    case 1:
        m_nCalcOption = 11;
        break;
    case 2:
        m_nCalcOption = 32;
        break;
    default:
        m_nCalcOption = 10;
        break;
    }
    switch (p.file_format()) {
    case 1:
        m_nFileOption = 11;
        break;
    case 2:
        m_nFileOption = 12;
        break;
    case 3:
        m_nFileOption = 13;
        break;
    case 4:
        m_nFileOption = 16;
        break;
    case 5:
        m_nFileOption = 17;
        break;
    case 7:
        m_nFileOption = 19;
        break;
    case 9:
        m_nFileOption = 28;
        break;
    case 10:
        m_nFileOption = 20;
        break;
    case 11:
        m_nFileOption = 21;
        break;
    case 20:
        m_nFileOption = 42;
        break;
    default:
        m_nFileOption = 10;
        break;
    }
    switch (p.unit_code()) {
    case 2:
        m_nFileUnit = 1;
        break;
    case 3:
        m_nFileUnit = 2;
        break;
    case 4:
        m_nFileUnit = 3;
        break;
    default:
        m_nFileUnit = 0;
        break;
    }
    m_nFileType = 0x8000;
    // WGS 84 and GRS 80 have the same semi-major axis and nearly the same flattening, so the order
    // of the tests matters: if both matched within the tolerance, WGS 84 would win.
    if (p.ellipsoid().is_wgs84(4, 0.0001)) {
        m_nFileDatum = -2;
    } else if (p.ellipsoid().is_grs80(4, 0.0001)) {
        m_nFileDatum = -3;
    } else {
        m_nFileDatum = 0;
    }
    if (!p.name.empty()) {
        m_sGeoidName = m_sDatumName = p.name;
    }
    const std::string file = p.file_name();
    if (!file.empty()) {
        // The file name takes precedence over the model name as short name, with the area added in
        // brackets when there is one.
        m_sShortName = GetPathFileName(file, true);
        if (!p.area.name.empty()) {
            m_sShortName += " (" + p.area.name + ")";
        }
        // The geodesy library's resource search folders (PROJ's data folder among them), whatever
        // the case of the file's name.
        std::string found;
        try {
            found = utf16_to_utf8(Vexlo::geo2::settings::find_existing_model_file(
                utf8_to_utf16(file), Vexlo::geo2::settings::any_model_kind));
        } catch (const std::exception&) {
            found.clear(); // a name that is no valid UTF-8 names no file
        }
        // A file that was not found keeps its catalogue name, so IsUsable and ResolveFileName
        // still have something to look for.
        m_sGeoidFile = found.empty() ? file : found;
    } else if (!p.name.empty()) {
        m_sShortName = p.name;
    }
    // Absent parameters leave the defaults in place: a mask of -999 and a standard deviation of 0.
    if (p.has_parameter(pid::data_mask)) {
        m_dMask = p.data_mask();
    }
    if (p.has_parameter(pid::accuracy)) {
        m_dStDev = p.accuracy();
    }
}

// Decodes the start of the data file by m_nFileOption and fills in limits, steps, layout codes
// and, for some formats, factor and mask. It does not update the counts; Load does that
// afterwards. A false result does not mean the object is untouched, since some formats store
// fields before their last check.
bool CGeoidInfo::ReadFileHeader()
{
    const int32_t code = m_nFileOption;
    // Without a file format there is nothing to read, which counts as success.
    if (code == 0) {
        return true;
    }
    const bool known = (code >= 1 && code <= 3) || code == 10 || code == 11 || code == 12 || code == 13 || code == 16 ||
                       code == 17 || code == 19 || code == 20 || code == 25 || code == 21 || code == 26 || code == 28;
    // Option 42, used by the 900 and 1900 entries, is not in this set, so such files are refused
    // before being opened.
    if (!known) {
        return false;
    }
    if (m_sGeoidFile.empty()) {
        return false;
    }
    // For options 1 to 3 the data file is a loadable library, and its own function reports the
    // limits. They keep their earlier values if that function is not exported.
    if (code >= 1 && code <= 3) {
        if (m_sMinMaxFunction.empty()) {
            return false;
        }
        CHeightLibrary library;
        if (!library.Load(m_sGeoidFile)) {
            return false;
        }
        if (HeightLimitsFunction limits = library.LimitsFunction(m_sMinMaxFunction)) {
            limits(&m_dMin1, &m_dMax1, &m_dStep1, &m_dMin2, &m_dMax2, &m_dStep2);
        }
        // Must follow the call above, because the function pointer is valid only while the library
        // is loaded.
        library.Free();
        m_bSwapAxes = 0;
        m_nStorageOrder = -1;
        m_nValueKind = -1;
        return true;
    }
    const HeaderFile file(m_sGeoidFile);
    if (!file.ok()) {
        return false;
    }
    // Zero-filled, so fields beyond the end of a short file decode as 0 rather than as stray
    // memory. Option 12 needs the most room of the layouts decoded here: six groups of 12 bytes,
    // 72 in all.
    unsigned char h[80] = {};
    const size_t got = file.read(h, sizeof h, 0);
    constexpr double kSecond = 0.0002777777777777778;
    auto set_layout = [this](int32_t swap, int32_t order, int32_t kind) {
        m_bSwapAxes = swap;
        m_nStorageOrder = order;
        m_nValueKind = kind;
    };
    switch (code) {
    case 10:
    case 11:
    case 20:
    case 25:
    case 21:
    case 26: {
        if (got >= 24) {
            double v[6];
            for (int i = 0; i < 6; ++i) {
                v[i] = geoid_headers::Value<float>(h + 4 * i);
                // Options 10 and 11 store arc seconds, so -324000 becomes -90 degrees; the other
                // options in this group are taken as they are.
                if (code == 10 || code == 11) {
                    v[i] *= kSecond;
                }
            }
            // Two field orders share the same six floats. The plain one is min1, max1, step1,
            // min2, max2, step2; the reordered one holds both pairs of limits first and then the
            // two steps.
            const bool reordered = code == 11 || code == 21 || code == 26;
            m_dMin1 = v[0];
            m_dMax1 = v[1];
            m_dStep1 = reordered ? v[4] : v[2];
            m_dMin2 = reordered ? v[2] : v[3];
            m_dMax2 = reordered ? v[3] : v[4];
            m_dStep2 = v[5];
        }
        set_layout(code >= 20 ? 1 : 0, 0, 0);
        return true;
    }
    case 12: {
        double v[6];
        for (int i = 0; i < 6; ++i) {
            const int32_t d = geoid_headers::Value<int32_t>(h + 12 * i);
            const int32_t m = geoid_headers::Value<int32_t>(h + 12 * i + 4);
            const int32_t s = geoid_headers::Value<int32_t>(h + 12 * i + 8);
            // Each value is degrees, minutes and ten-thousandths of a second. The magnitude is
            // summed first and the sign of the degrees applied to the whole, so -33, 30, 0 gives
            // -33.5 and not -32.5.
            const double value = std::fabs(double(d)) + std::fabs(double(m)) / 60.0 + std::fabs(double(s)) / 3600.0 / 10000.0;
            v[i] = d < 0 ? -value : value;
        }
        m_dMin1 = v[0];
        m_dMax1 = v[1];
        m_dMin2 = v[2];
        m_dMax2 = v[3];
        m_dStep1 = v[4];
        m_dStep2 = v[5];
        set_layout(0, 0, 2);
        return true;
    }
    case 13: {
        if (got < 44) {
            return false;
        }
        const int32_t rows = geoid_headers::Value<int32_t>(h + 32);
        const int32_t cols = geoid_headers::Value<int32_t>(h + 36);
        // The marker doubles as a byte order test: a 1 stored the other way round reads as
        // 16777216. The mismatch is noted in m_nByteOrder and the remaining fields are not
        // decoded.
        if (geoid_headers::Value<int32_t>(h + 40) != 1) {
            m_nByteOrder = -1;
            return false;
        }
        // Counts of no grid (0 or below) are refused before any limit is derived from them.
        if (!geoid_headers::CountsFit(rows, cols, GeoidGridNodeLimit())) {
            return false;
        }
        m_dMin1 = geoid_headers::Value<double>(h);
        m_dMin2 = geoid_headers::Value<double>(h + 8);
        m_dStep1 = geoid_headers::Value<double>(h + 16);
        m_dStep2 = geoid_headers::Value<double>(h + 24);
        // The header holds the origin and the step but no upper limit. With 181 rows from -90 at
        // step 1 the last row lies at 180 * 1 - 90 = 90.
        m_dMax1 = (rows - 1) * m_dStep1 + m_dMin1;
        m_dMax2 = (cols - 1) * m_dStep2 + m_dMin2;
        set_layout(0, 1, 0);
        return true;
    }
    case 16: {
        const int32_t r = geoid_headers::Value<int32_t>(h);
        // The first integer is a record length in bytes, and a quarter of it is the number of
        // 4-byte values in a row. Only 34560 (8640 values) and 86400 (21600 values) are accepted;
        // anything else is noted as a byte order mismatch.
        const int32_t n = r / 4;
        if (n != 8640 && n != 21600) {
            m_nByteOrder = -1;
            return false;
        }
        m_dMin1 = -90.0;
        m_dMax1 = 90.0;
        m_dMin2 = 0.0;
        m_dMax2 = 360.0;
        // One row spans 360 degrees, so 8640 values give 2.5 arc minutes and 21600 give 1. The
        // same step serves both axes.
        m_dStep1 = m_dStep2 = 360.0 / n;
        set_layout(0, 0, 0);
        return true;
    }
    case 17: {
        m_dMin1 = geoid_headers::Value<int32_t>(h) * kSecond;
        m_dMax1 = geoid_headers::Value<int32_t>(h + 4) * kSecond;
        m_dMin2 = geoid_headers::Value<int32_t>(h + 8) * kSecond;
        m_dMax2 = geoid_headers::Value<int32_t>(h + 12) * kSecond;
        m_dStep1 = geoid_headers::Value<uint16_t>(h + 16) * kSecond;
        m_dStep2 = geoid_headers::Value<uint16_t>(h + 18) * kSecond;
        if (geoid_headers::Value<uint16_t>(h + 32) != 4) {
            return false;
        }
        const double s = geoid_headers::Value<double>(h + 24);
        // The header stores a divisor while m_dFactor multiplies, hence the inverse; a 0 is taken
        // as no scaling.
        m_dFactor = s == 0.0 ? 1.0 : 1.0 / s;
        // The mask is kept in scaled units and so needs the factor first: a divisor of 1000 gives
        // a factor of 0.001 and a mask of 9.999.
        m_dMask = m_dFactor * 9999.0;
        set_layout(0, 0, 2);
        return true;
    }
    case 19: {
        const int16_t nx = geoid_headers::Value<int16_t>(h + 4);
        const int16_t ny = geoid_headers::Value<int16_t>(h + 6);
        const double xlo = geoid_headers::Value<double>(h + 8), xhi = geoid_headers::Value<double>(h + 16);
        const double ylo = geoid_headers::Value<double>(h + 24), yhi = geoid_headers::Value<double>(h + 32);
        m_dMin2 = xlo;
        m_dMax2 = xhi;
        // A single column or row has no spacing, and dividing by nx - 1 would divide by zero. Such
        // grids are refused below, as is a file too short to hold the counts, which then read as
        // 0.
        if (nx > 1) {
            m_dStep2 = (xhi - xlo) / (nx - 1);
        }
        m_dMin1 = ylo;
        m_dMax1 = yhi;
        if (ny > 1) {
            m_dStep1 = (yhi - ylo) / (ny - 1);
        }
        if (nx < 2 || ny < 2) {
            return false;
        }
        set_layout(0, 1, 0);
        return true;
    }
    case 28: {
        if (got < 40) {
            return false;
        }
        const geoid_headers::sGtxHeader g = geoid_headers::ReadGtxHeader(h);
        // Unlike options 13 and 16, a different byte order is only recorded here and decoding goes
        // on, because ReadGtxHeader delivers the order together with the fields.
        if (g.big_endian) {
            m_nByteOrder = -1;
        }
        // A count of 0 would make (count - 1) the largest unsigned number and the grid 4.3e9 steps long.
        if (!geoid_headers::CountsFit(g.rows, g.cols, GeoidGridNodeLimit())) {
            return false;
        }
        const double lat0 = g.lat0, lon0 = g.lon0, dlat = g.dlat, dlon = g.dlon;
        const uint32_t rows = g.rows, cols = g.cols;
        m_dMin1 = lat0;
        m_dMin2 = lon0;
        m_dStep1 = dlat;
        m_dStep2 = dlon;
        m_dMax1 = double(rows - 1u) * dlat + lat0;
        m_dMax2 = double(cols - 1u) * dlon + lon0;
        const std::string lower = InfoLower(m_sGeoidFile);
        // Grids with these words anywhere in their path, folders included, get their values scaled
        // by 0.001 and their sign reversed. The comparison with -0.001 keeps a second read of the
        // header from applying the change again: 1 becomes -0.001 and then stays.
        if ((lower.find("vertcon") != std::string::npos || lower.find("vcn") != std::string::npos) &&
            m_dFactor != -0.001) {
            m_dFactor *= -0.001;
        }
        m_dMask = -88.8888;
        set_layout(0, 1, 0);
        return true;
    }
    default:
        return false;
    }
}

// Accepts ids from 0 to 1998 except 999. It is not const because a missing file changes the status
// to 3, and nothing here sets it back if the file turns up later.
bool CGeoidInfo::IsUsable()
{
    if (m_nId < 0 || m_nId == 999 || m_nId >= 1999) {
        return false;
    }
    // The cheap existence test runs first. Only if it fails is the name tried as a library, which
    // the loader may find under a name that is no path to an existing file.
    if (!m_sGeoidFile.empty() && !FileStatus(m_sGeoidFile) && !CHeightLibrary().Load(m_sGeoidFile)) {
        m_nStatus = 3;
        return false;
    }
    return IsActiveStatus(m_nStatus);
}

// Turns path into the full name of an existing file and returns whether one was found. What
// happens to path on failure depends on the calculation option.
bool CGeoidInfo::ResolveFileName(std::string& path, const CProjectSettings* settings) const
{
    if (path.empty()) {
        return false;
    }
    // Options 31 and 32 search for the caller's own path through the project settings and leave it
    // unchanged if nothing is found.
    if (m_nCalcOption == 31 || m_nCalcOption == 32) {
        std::string resolved;
        if (settings == nullptr) {
            // The current project's settings, for this search only (no watcher).
            const CProjectSettings current(false, 0);
            resolved = ResolveProjectGeoidFile(path, &current);
        } else {
            resolved = ResolveProjectGeoidFile(path, settings);
        }
        if (resolved.empty()) {
            return false;
        }
        path = resolved;
        return true;
    }
    // For the other options the caller's path only has to be non-empty: the model's own file is
    // looked up, and path is overwritten even on failure, then with the unresolved m_sGeoidFile.
    const std::string resolved = ResolveGeoidFile(m_sGeoidFile, "");
    if (resolved.empty()) {
        path = m_sGeoidFile;
        return false;
    }
    path = resolved;
    return true;
}

// Runs a complete Load for one string, so a caller needing several fields should keep a CGeoidInfo
// instead. An unknown id gives the default name, not an empty one.
std::string GetHeightModelDatumName(int32_t id) { return CGeoidInfo(id).m_sDatumName; }
std::string GetHeightModelShortName(int32_t id) { return CGeoidInfo(id).m_sShortName; }

// --- CGeoidList -----------------------------------------------------------------------------

CGeoidList::CGeoidList(int32_t list_mode, int32_t first_id, int32_t keep_id, bool usable_only)
    : m_nListMode(list_mode), m_nFirstId(first_id), m_nKeepId(keep_id), m_bUsableOnly(usable_only)
{
    const int32_t source = GetGeoidCatalogueSource();
    if (source == 1) {
        // Comes before the list is read so that the entries reflect the refreshed resources.
        RefreshGeo2Resources();
        LoadFromResources();
    } else if (source == 0) {
        LoadFromFile();
    }
    Filter();
    // Set after Filter, which changes the sizes. Both positions start at the end, so GetNextId
    // returns -1 until GetFirstId has been called.
    geoid_position_ = m_GeoidModels.size();
    level_position_ = m_LevelModels.size();
}

// Order matters: 0 and 1 open the geoid list and 1000 the level list, because GetFirstId skips
// them by position. The models of the library follow, and 900 and 1900 close the lists.
bool CGeoidList::LoadFromResources()
{
    m_GeoidModels.push_back(GetBuiltInGeoidInfo(0));
    m_GeoidModels.push_back(GetBuiltInGeoidInfo(1));
    m_LevelModels.push_back(GetBuiltInGeoidInfo(1000));
    bool ok = true;
    try {
        const auto& list = Vexlo::geo2::geo2_get_resources().get_geoid_model_list();
        for (const auto& model : list.find_all([](const Vexlo::geo2::wkt::geoid_model_info&) { return true; })) {
            // Library ids are 128 bits wide while this class uses 32, so wider ones are skipped
            // instead of being cut down to a wrong id. 900 and 1900 are skipped because their
            // built-in entries are added below and would otherwise appear twice.
            const int64_t id = static_cast<int64_t>(model->id.low);
            if (model->id.high != 0 || id == 900 || id == 1900 || id != static_cast<int32_t>(id)) {
                continue;
            }
            if (IsGeoidModelId(static_cast<int32_t>(id))) {
                m_GeoidModels.emplace_back(*model);
            } else if (IsLevelModelId(static_cast<int32_t>(id))) {
                m_LevelModels.emplace_back(*model);
            }
        }
    } catch (const std::exception& e) {
        SLog::log(1, SLog::Error, "%s", e.what());
        ok = false;
    }
    // After an exception the entries gathered so far remain, but the two closing built-in entries
    // are left out.
    if (ok) {
        m_GeoidModels.push_back(GetBuiltInGeoidInfo(900));
        m_LevelModels.push_back(GetBuiltInGeoidInfo(1900));
    }
    return ok;
}

bool CGeoidList::LoadFromFile()
{
    std::vector<CGeoidInfo> entries;
    if (!ReadCatalogueFile(GetGeoidCatalogueFile(), entries, m_bUsableOnly)) {
        return false;
    }
    // The split at 999 has to agree with the one in IsUsable, which picks the list to search by
    // the same test.
    for (CGeoidInfo& entry : entries) {
        (entry.m_nId < 999 ? m_GeoidModels : m_LevelModels).push_back(entry);
    }
    return true;
}

void CGeoidList::Filter()
{
    if (m_bUsableOnly) {
        for (auto* list : {&m_GeoidModels, &m_LevelModels}) {
            std::vector<CGeoidInfo> kept;
            for (CGeoidInfo& entry : *list) {
                // Fixed entries are kept without calling IsUsable, so their files are not checked
                // and their status is not changed.
                if (IsFixedStatus(entry.m_nStatus) || entry.IsUsable()) {
                    kept.push_back(entry);
                }
            }
            list->swap(kept);
        }
    }
    // A keep id of 0 or more narrows the geoid list to that model and the fixed entries; the level
    // list is not affected. Since the usability filter ran first, an unusable model is not brought
    // back by asking to keep it.
    if (m_nKeepId >= 0) {
        std::vector<CGeoidInfo> kept;
        for (CGeoidInfo& entry : m_GeoidModels) {
            if (IsFixedStatus(entry.m_nStatus) || entry.m_nId == m_nKeepId) {
                kept.push_back(entry);
            }
        }
        m_GeoidModels.swap(kept);
    }
}

// Restarts the walk and returns the first id, or -1 if there is none. Both positions are first put
// at the end, so an unknown mode leaves nothing for GetNextId.
int32_t CGeoidList::GetFirstId()
{
    geoid_position_ = m_GeoidModels.size();
    level_position_ = m_LevelModels.size();
    auto first_geoid = [this]() {
        geoid_position_ = 0;
        // The start id is used only to skip leading entries by position. With ids 0, 1, 5 and 900
        // in the list, a first id of 1 starts at 1, and any larger one starts at 5, even 900.
        if (m_nFirstId > 0 && geoid_position_ < m_GeoidModels.size()) {
            ++geoid_position_;
        }
        if (m_nFirstId > 1 && geoid_position_ < m_GeoidModels.size()) {
            ++geoid_position_;
        }
        return geoid_position_ < m_GeoidModels.size() ? m_GeoidModels[geoid_position_].m_nId : -1;
    };
    switch (m_nListMode) {
    case 0:
        return first_geoid();
    case 1:
        level_position_ = 0;
        if (m_nFirstId > 1000 && level_position_ < m_LevelModels.size()) {
            ++level_position_;
        }
        return level_position_ < m_LevelModels.size() ? m_LevelModels[level_position_].m_nId : -1;
    case 2:
        level_position_ = 0;
        return first_geoid();
    default:
        return -1;
    }
}

// Uses up the geoid list before touching the level list. It does not test the mode: GetFirstId
// parks the position of an unwanted list at its end, which makes that part fall through.
int32_t CGeoidList::GetNextId()
{
    if (geoid_position_ < m_GeoidModels.size()) {
        ++geoid_position_;
        if (geoid_position_ < m_GeoidModels.size()) {
            return m_GeoidModels[geoid_position_].m_nId;
        }
    }
    if (level_position_ < m_LevelModels.size()) {
        ++level_position_;
        if (level_position_ < m_LevelModels.size()) {
            return m_LevelModels[level_position_].m_nId;
        }
    }
    return -1;
}

// Checks only entries that survived the filter, so an id removed from the list is reported as not
// usable. The check works on the stored entry and may set its status to 3.
bool CGeoidList::IsUsable(int32_t id)
{
    if (id >= 1999) {
        return false;
    }
    auto& list = id < 999 ? m_GeoidModels : m_LevelModels;
    for (CGeoidInfo& entry : list) {
        if (entry.m_nId == id) {
            return entry.IsUsable();
        }
    }
    return false;
}
