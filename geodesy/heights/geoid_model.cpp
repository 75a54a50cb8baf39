/*
 * Answers geoid heights at a position from a fixed offset, a run-time library, a grid, a line
 * corridor or a TIN. The method number (0, 1, 10/11, 30/31, 32) picks the source, and GetHeight
 * passes the query on to it. Create resets the object and resolves id, method, file and scaling.
 * Open and OpenData complete their arguments through Bind, then either open the source for queries
 * or read the raw data into it. Except for method 0, a source must be open before GetHeight can
 * give a value.
 */
#include "geodesy/heights/geoid_model.h"

#include "geodesy/heights/geodetic_paths.h"
#include "geodesy/heights/geoid_line.h"
#include "foundation/logging/slog.h"
#include "geodesy/heights/height_keywords.h"
#include "setup/records/record_helpers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// A fraction of the grid step, not a distance: with a step of 0.5 a coordinate may lie just under
// 0.005 outside the limits.
constexpr double kLimitTolerance = 0.01;

// How many numbers the text starts with (strtod one after another).
int NumbersInText(const std::string& text)
{
    // Stops where the number reader of the record parsers stops, so a heading such as "KP list"
    // counts 0 and ReadLineFile can skip it before the vertex pair is shifted.
    const char* p = text.c_str();
    int n = 0;
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || std::isinf(v)) {
            return n;
        }
        ++n;
        p = end;
    }
}

} // namespace


CGeoidModel::CGeoidModel() = default;

CGeoidModel::CGeoidModel(int id, int kind, int method, const char* file, double factor, double offset, bool open)
{
    // The result of Create is lost here; callers learn through IsLoaded or IsOpen whether the
    // model came up.
    Create(id, kind, method, file, factor, offset, open);
}

CGeoidModel::~CGeoidModel() { DeleteSources(); }

void CGeoidModel::Report(const std::string& text) const
{
    if (m_bReport != 0) {
        LogGeoidError(text);
    }
}

void CGeoidModel::Reset()
{
    // Reporting goes off as well, so the Open inside Create runs without messages and a caller
    // that wants them has to set the flag again afterwards. The line settings are not touched;
    // only ResetAll puts them back to their defaults.
    m_bReport = 0;
    m_nKind = -1;
    m_nId = -1;
    m_nMethod = -1;
    m_sFileName.clear();
    // Callers delete the sources first; any left are released here rather than leaked.
    m_pDll.reset();
    m_pGrid.reset();
    m_pLine.reset();
    m_pTin.reset();
    m_dFactor = 1.0;
    m_dOffset = 0.0;
    m_dHeight = 0.0;
    m_Info = CGeoidInfo();
}

void CGeoidModel::ResetAll()
{
    m_nLineBufferSize = 1024;
    m_bLinkEnabled = 1;
    m_nLinkAngle = 160;
    m_nLinkDistance = 1010;
    m_nLineExtension = 10;
    m_nLineOffset = 1;
    Reset();
}

void CGeoidModel::DeleteSources()
{
    // Each source is closed before it is released. The id, method and file name stay, so IsLoaded
    // turns false for the source methods but not for method 0.
    if (m_pDll && m_pDll->IsOpen()) {
        m_pDll->Close();
    }
    m_pDll.reset();
    if (m_pGrid && m_pGrid->IsOpen()) {
        m_pGrid->Close();
    }
    m_pGrid.reset();
    if (m_pLine && m_pLine->IsOpen()) {
        m_pLine->Close();
    }
    m_pLine.reset();
    if (m_pTin && m_pTin->IsOpen()) {
        m_pTin->Close();
    }
    m_pTin.reset();
}

void CGeoidModel::Clear()
{
    DeleteSources();
    Reset();
}

bool CGeoidModel::SetFileName(int selector, const char* name)
{
    // Methods 31 and 32 take a given name whatever the selector, and a null name with selector 0
    // clears the held one. The other methods take a name only with a non-zero selector: for method
    // 10, selector 0 with a name leaves the held name in place.
    if (m_nMethod == 31 || m_nMethod == 32) {
        if (name != nullptr) {
            m_sFileName = name;
        } else if (selector == 0) {
            m_sFileName.clear();
        }
    } else if (name != nullptr && selector != 0) {
        m_sFileName = name;
    }
    // An empty name falls back to the model's own files, the data file for selector 2 and the
    // geoid file otherwise.
    if (m_sFileName.empty()) {
        m_sFileName = selector == 2 ? m_Info.m_sGeoidData : m_Info.m_sGeoidFile;
    }
    return !m_sFileName.empty();
}

bool CGeoidModel::Create(int id, int kind, int method, const char* file, double factor, double offset, bool open)
{
    DeleteSources();
    Reset();
    if (id < 0) {
        return false;
    }
    // The id range overrides the kind passed in: 500 becomes kind 0 and 1200 becomes kind 1. Only
    // from 1999 on does the caller's kind matter, and there kinds 0 and 1 have the id reduced to
    // its part for that kind.
    if (id < 999) {
        kind = 0;
    } else if (id <= 1998) {
        kind = 1;
    } else if (kind == 0) {
        id = GetGeoidModelIdPart(id);
    } else if (kind == 1) {
        id = GetLevelModelIdPart(id);
    } else if (kind == -1) {
        return false;
    }
    // No id part was found; the object stays as Reset left it.
    if (id == -1) {
        return false;
    }
    m_nId = id;
    m_nKind = kind;
    m_Info = CGeoidInfo(id);
    if (method != -1) {
        m_nMethod = method;
    }
    // Reset left the method at -1, so it is still -1 here exactly when the caller gave none.
    if (m_nMethod == -1) {
        m_nMethod = m_Info.m_nCalcOption;
    }
    // Only methods 31 and 32 use the caller's file name at this point; for the others the file
    // belongs to the model id and the argument is ignored.
    if (m_nMethod == 31 || m_nMethod == 32) {
        m_sFileName = file ? file : "";
    } else {
        m_sFileName = m_Info.m_sGeoidFile;
    }
    // A factor of 0 means "not given" and makes the offset argument void too; to pass an offset,
    // pass a factor such as 1.0 with it.
    if (factor == 0.0) {
        m_dFactor = m_Info.m_dFactor;
        m_dOffset = m_Info.m_dOffset;
    } else {
        m_dFactor = factor;
        m_dOffset = offset;
    }
    // The -1, null and 0 arguments make Bind use the values just stored. If nothing is opened
    // there is no source object yet, so the result below can be true only for method 0.
    if (open) {
        Open(-1, -1, nullptr, 0.0, 0.0, -1);
    }
    return IsLoaded();
}

bool CGeoidModel::Bind(int& id, int& method, const char* file, double& factor, double& offset, bool data)
{
    // Completes the arguments in place, so that the caller's switch runs on the resolved method.
    // The value -1 stands for the held id or method, and 0 for the held factor or offset: with an
    // offset of 0.25 held, a call with offset 0 goes on with 0.25.
    if (id == -1) {
        id = m_nId;
    }
    if (method == -1) {
        method = m_nMethod;
    }
    if (factor == 0.0) {
        factor = m_dFactor;
    }
    if (offset == 0.0 || factor == 0.0) {
        offset = m_dOffset;
    }
    m_Info = CGeoidInfo(id);
    // With method 31 or 32 held, a missing name is not replaced by the model's own file; an empty
    // name then ends the call with false.
    if (m_nMethod == 31 || m_nMethod == 32) {
        if (file != nullptr) {
            m_sFileName = file;
        }
    } else {
        if (file != nullptr) {
            m_sFileName = file;
        }
        if (m_sFileName.empty()) {
            m_sFileName = data ? m_Info.m_sGeoidData : m_Info.m_sGeoidFile;
        }
    }
    if (m_sFileName.empty()) {
        return false;
    }
    m_dFactor = factor;
    m_dOffset = offset;
    return true;
}

bool CGeoidModel::OpenData(int id, int method, const char* file, double factor, double offset, CGeoidProgress* owner)
{
    // Bind has already replaced the info, file name, factor and offset when the read begins. Only
    // the id and method wait for success, so after a failed read they still name the model held
    // before.
    if (!Bind(id, method, file, factor, offset, true)) {
        return false;
    }
    bool ok = false;
    switch (method) {
    case 0:
        ok = true;
        break;
    case 1:
        ok = ReadDllData(owner);
        break;
    case 10:
    case 11:
        ok = ReadGridFile(owner);
        break;
    case 30:
    case 31:
        ok = ReadLineFile(owner);
        break;
    // The TIN reader returns a number rather than a flag; 0 is its failure.
    case 32:
        ok = ReadTinFile(owner) != 0;
        break;
    default:
        return false;
    }
    if (ok) {
        m_nId = id;
        m_nMethod = method;
    }
    return ok;
}

bool CGeoidModel::Open(int id, int method, const char* file, double factor, double offset, int file_type)
{
    // The last Bind argument is the difference from OpenData: an empty name falls back to the
    // geoid file here and to the data file there. As there, id and method are taken over only on
    // success.
    if (!Bind(id, method, file, factor, offset, false)) {
        return false;
    }
    bool ok = false;
    switch (method) {
    case 0:
        ok = true;
        break;
    case 1:
        ok = OpenDll(file_type);
        break;
    case 10:
    case 11:
        ok = OpenGridFile(file_type);
        break;
    case 30:
    case 31:
        ok = OpenLineFile(file_type);
        break;
    case 32:
        ok = OpenTinFile(file_type);
        break;
    default:
        return false;
    }
    if (ok) {
        m_nId = id;
        m_nMethod = method;
    }
    return ok;
}

void CGeoidModel::Close(bool reset)
{
    // Without `reset` the source object survives its closing, so IsLoaded stays true while IsOpen
    // turns false, and a later Open with the same file name can use the object again.
    switch (m_nMethod) {
    case 1:
        CloseDll();
        break;
    case 10:
    case 11:
        CloseGrid();
        break;
    case 30:
    case 31:
        CloseLine();
        break;
    case 32:
        CloseTin();
        break;
    default:
        break;
    }
    if (reset) {
        DeleteSources();
        Reset();
    }
}

void CGeoidModel::CloseDll()
{
    if (m_pDll && m_pDll->IsOpen()) {
        m_pDll->Close();
    }
}
void CGeoidModel::CloseGrid()
{
    if (m_pGrid && m_pGrid->IsOpen()) {
        m_pGrid->Close();
    }
}
void CGeoidModel::CloseLine()
{
    if (m_pLine && m_pLine->IsOpen()) {
        m_pLine->Close();
    }
}
void CGeoidModel::CloseTin()
{
    if (m_pTin && m_pTin->IsOpen()) {
        m_pTin->Close();
    }
}

bool CGeoidModel::IsLoaded() const
{
    // Loaded means that the source object of the method exists, which says nothing about whether
    // it is open.
    if (m_nId < 0 || m_nMethod < 0) {
        return false;
    }
    switch (m_nMethod) {
    case 0:
        return true;
    case 1:
        return m_pDll != nullptr;
    case 10:
    case 11:
        return m_pGrid != nullptr;
    case 30:
    case 31:
        return m_pLine != nullptr;
    case 32:
        return m_pTin != nullptr;
    default:
        return false;
    }
}

bool CGeoidModel::IsOpen() const
{
    if (!IsLoaded()) {
        return false;
    }
    switch (m_nMethod) {
    case 0:
        return true;
    case 1:
        return m_pDll->IsOpen();
    case 10:
    case 11:
        return m_pGrid->IsOpen();
    case 30:
    case 31:
        return m_pLine->IsOpen();
    default:
        // Only method 32 can get here, since IsLoaded refuses unknown methods; it has also made
        // sure that the source pointer used in each case is not null.
        return m_pTin->IsOpen();
    }
}

bool CGeoidModel::UsesGridCoordinates() const
{
    const int32_t t = m_Info.m_nFileOption;
    // The geographic test goes first and decides alone, so an option that also passes one of the
    // tests below still counts as geographic.
    if (IsGeographicFileOption(t)) {
        return false;
    }
    return IsGridFileOption(t) || IsLineFileOption(t) || IsTinFileOption(t);
}

bool CGeoidModel::IsWgs84OrGrs80() const
{
    // Datum code -3 satisfies both this test and IsGrs80, -2 only this one. The id test keeps a
    // reset model from matching.
    return m_nId >= 0 && (m_Info.m_nFileDatum == -2 || m_Info.m_nFileDatum == -3);
}

bool CGeoidModel::IsGrs80() const { return m_nId >= 0 && m_Info.m_nFileDatum == -3; }

std::string CGeoidModel::GetSourceFileName() const
{
    const CGeoidData* source = nullptr;
    switch (m_nMethod) {
    case 1:
        source = m_pDll.get();
        break;
    case 10:
    case 11:
        source = m_pGrid.get();
        break;
    case 30:
    case 31:
        if (m_pLine) {
            // The line source is not a CGeoidData, so it cannot go through the common pointer and
            // answers from here.
            return GetPathFileName(m_pLine->m_sFileName, false);
        }
        break;
    case 32:
        source = m_pTin.get();
        break;
    default:
        break;
    }
    return source ? GetPathFileName(source->m_sFileName, false) : m_sFileName;
}

std::string CGeoidModel::ShortenPath(const std::string& path)
{
    // Keeps the start and the file name: "C:\data\geoid\nl.bin" becomes "C:\...\nl.bin". With a
    // single backslash only the file name remains, "data\nl.bin" giving "nl.bin", and a path
    // without one is returned unchanged.
    const size_t first = path.find('\\');
    if (first == std::string::npos) {
        return path;
    }
    const size_t last = path.rfind('\\');
    if (first == last) {
        return path.substr(last + 1);
    }
    return path.substr(0, first + 1) + "..." + path.substr(last);
}

void CGeoidModel::SetLineSettings(int link_enabled, int link_angle, int link_distance, int extension, int offset)
{
    m_bLinkEnabled = link_enabled;
    // Values below the floors are raised, not refused: an angle of 90 is stored as 100 and an
    // extension of -5 as 0. A source that is already linked does not change; the new values count
    // at the next LinkDtm call.
    m_nLinkAngle = std::max(link_angle, 100);
    m_nLinkDistance = std::max(link_distance, 100);
    m_nLineExtension = std::max(extension, 0);
    m_nLineOffset = std::max(offset, 0);
}

void CGeoidModel::GetLineSettings(int& link_enabled, int& link_angle, int& link_distance, int& extension,
                                  int& offset) const
{
    link_enabled = m_bLinkEnabled;
    link_angle = std::max(m_nLinkAngle, 100);
    link_distance = std::max(m_nLinkDistance, 100);
    extension = std::max(m_nLineExtension, 0);
    offset = std::max(m_nLineOffset, 0);
}

int CGeoidModel::SetGridValues(const double* limits, const float* values, int count1, int count2, int type)
{
    if (!IsLoaded() || !m_pGrid || limits == nullptr) {
        return 0;
    }
    CGeoidGrid& grid = *m_pGrid;
    if (type >= 0) {
        grid.m_nFileType = type;
    }
    // The order matters: the limits go in first, the node counts are updated from there, and the
    // values are reset before new ones are copied in.
    grid.SetLimits(limits);
    grid.UpdateNodeCounts();
    grid.ResetValues(true, 0.0, 0.0);
    // Values whose counts differ from those of the grid are left out, since copying them would put
    // numbers on the wrong nodes or read past the array. The node count is returned either way.
    if (values != nullptr && count1 == grid.m_nCount1 && count2 == grid.m_nCount2 && grid.HasValues()) {
        std::copy(values, values + static_cast<size_t>(count1) * count2, grid.Values().begin());
    }
    return grid.m_nCount;
}

double CGeoidModel::GetHeightAt(const double* c, int count)
{
    // Coordinates beyond `count` read as 0, so `c` may be null when the count is 0.
    const double c1 = count > 0 ? c[0] : 0.0;
    const double c2 = count > 1 ? c[1] : 0.0;
    const double c3 = count > 2 ? c[2] : 0.0;
    return GetHeight(c1, c2, c3);
}

double CGeoidModel::GetHeight(double c1, double c2, double c3)
{
    // A model without id or method gives no value and leaves m_dHeight alone. Otherwise the result
    // is remembered there, kGeoidNoValue included, and an unknown method returns what was
    // remembered last.
    if (m_nId < 0 || m_nMethod < 0) {
        return kGeoidNoValue;
    }
    double h;
    switch (m_nMethod) {
    case 0:
        h = GetManualHeight(c1, c2, c3);
        break;
    case 1:
        h = GetDllHeight(c1, c2, c3);
        break;
    case 10:
    case 11:
        h = GetGridHeight(c1, c2, c3);
        break;
    case 30:
    case 31:
        h = GetLineHeight(c1, c2, c3);
        break;
    case 32:
        h = GetTinHeight(c1, c2, c3);
        break;
    default:
        return m_dHeight;
    }
    m_dHeight = h;
    return h;
}

// The position plays no part: an offset of 43.2 with c3 = 10 gives 33.2 everywhere.
double CGeoidModel::GetManualHeight(double, double, double c3) const { return 0.0 + m_dOffset - c3; }

bool CGeoidModel::LimitTest(double& c, double minimum, double maximum, double step)
{
    // May move the coordinate: with limits [50, 54] and a step of 0.1 the tolerance is 0.001, so
    // 54.0005 becomes 54 and passes, while 54.002 is refused. With a step of 0 nothing outside the
    // limits passes.
    const double tolerance = kLimitTolerance * step;
    if (c < minimum) {
        if (minimum - c < tolerance) {
            c = minimum;
            return true;
        }
    } else if (c > maximum) {
        if (c - maximum < tolerance) {
            c = maximum;
            return true;
        }
    } else if (c == c) {
        // NaN is neither below nor above the limits, and the comparison with itself keeps it from
        // passing as a coordinate inside them.
        return true;
    }
    // Report tests the flag too; testing it here saves formatting the text for each refused
    // position of a silent run.
    if (m_bReport != 0) {
        Report(FormatGeoidText("Coordinate %lf out of limits [%lf, %lf]", c, minimum, maximum));
    }
    return false;
}

double CGeoidModel::GetDllHeight(double c1, double c2, double c3)
{
    if (!m_pDll || !m_pDll->IsOpen()) {
        Report("Unable to calculate geoid height (DLL)");
        return kGeoidNoValue;
    }
    // The limits come from the model's info, not from the library object, and a coordinate just
    // outside reaches the library already moved onto the limit.
    if (!LimitTest(c1, m_Info.m_dMin1, m_Info.m_dMax1, m_Info.m_dStep1) ||
        !LimitTest(c2, m_Info.m_dMin2, m_Info.m_dMax2, m_Info.m_dStep2)) {
        return kGeoidNoValue;
    }
    return m_pDll->GetHeight(c1, c2, c3);
}

double CGeoidModel::GetGridHeight(double c1, double c2, double c3)
{
    if (!m_pGrid || !m_pGrid->IsOpen()) {
        Report("Unable to interpolate geoid height");
        return kGeoidNoValue;
    }
    CGeoidGrid& g = *m_pGrid;
    if (!LimitTest(c1, g.m_dMin1, g.m_dMax1, g.m_dStep1)) {
        return kGeoidNoValue;
    }
    // A global grid wraps: every longitude lies in one of its cells, the last one closing on the
    // first column. Other grids keep their limits.
    if (g.WrapsLongitude() && std::isfinite(c2)) {
        c2 = g.WrapLongitude(c2);
    } else {
        // The limits test has to see the normalised longitude. An infinite or NaN longitude on a
        // global grid also comes this way, so that it meets a limits test instead of the wrapping.
        c2 = g.NormaliseLongitude(c2);
        if (!LimitTest(c2, g.m_dMin2, g.m_dMax2, g.m_dStep2)) {
            return kGeoidNoValue;
        }
    }
    // Methods 10 and 11 share one grid source and differ only in this choice.
    return m_nMethod == 11 ? g.InterpolateSpline(c1, c2, c3) : g.InterpolateBilinear(c1, c2, c3);
}

double CGeoidModel::GetLineHeight(double c1, double c2, double c3)
{
    if (!m_pLine || !m_pLine->IsOpen()) {
        Report("Unable to interpolate geoid height");
        return kGeoidNoValue;
    }
    if (m_pLine->m_nPointLayer < 0) {
        return kGeoidNoValue;
    }
    double z = 0.0;
    if (!m_pLine->Elevation(c1, c2, z)) {
        return kGeoidNoValue;
    }
    // The factor and offset are the copies that opening put into the line source. A factor of 0
    // means unscaled: z = 4350 with factor 0.01, offset 0.5 and c3 = 0 gives 44.0, with factor 0
    // it gives 4350.5.
    return (m_pLine->m_dFactor != 0.0 ? z * m_pLine->m_dFactor : z) + m_pLine->m_dOffset - c3;
}

double CGeoidModel::GetTinHeight(double c1, double c2, double c3)
{
    if (!m_pTin || !m_pTin->IsOpen()) {
        Report("Unable to interpolate geoid height");
        return kGeoidNoValue;
    }
    const double h = m_pTin->GetHeight(c1, c2, c3);
    if (h == kGeoidNoValue && m_bReport != 0) {
        Report(FormatGeoidText("Position (%lf,%lf) not on DTM", c1, c2));
    }
    return h;
}

int CGeoidModel::StepProgress(CGeoidProgress* owner, int pos, int max, int min)
{
    // A negative `max` leaves the range as it is, which lets callers set it once and then send
    // positions only. The range end is at least 1, so an empty job still has a length, and a
    // missing owner makes the call do nothing.
    if (owner == nullptr) {
        return 0;
    }
    if (max >= 0) {
        owner->SetRange(min, max < 2 ? 1 : max);
    }
    if (pos < 0) {
        return pos;
    }
    owner->SetPosition(pos);
    return 0;
}

int CGeoidModel::NotSupported(CGeoidProgress* owner)
{
    if (owner == nullptr) {
        return 0;
    }
    owner->SetRange(0, 100);
    owner->SetPosition(0);
    return 0;
}

// --- run-time libraries ---------------------------------------------------------------------

bool CGeoidModel::ReadDllData(CGeoidProgress* owner)
{
    // Reading the data needs the limits function's name as well as the calculation function's;
    // OpenDll gets by with the latter.
    if (m_sFileName.empty() || m_Info.m_sCalcFunction.empty() || m_Info.m_sMinMaxFunction.empty()) {
        return false;
    }
    if (m_pDll && m_pDll->m_sFileName != m_sFileName) {
        m_pDll.reset();
    }
    if (!m_pDll) {
        m_pDll = std::make_unique<CGeoidDLL>(m_sFileName.c_str(), m_Info.m_sCalcFunction.c_str());
        if (!m_pDll->OpenRead()) {
            Report("Unable to open DLL: " + ShortenPath(m_sFileName));
            m_pDll.reset();
            return false;
        }
    }
    CGeoidDLL& dll = *m_pDll;
    if (m_dFactor != 0.0) {
        dll.m_dFactor = m_dFactor;
    }
    dll.m_dOffset = m_dOffset;
    if (m_Info.m_nDataOption >= 0) {
        dll.m_nFileType = m_Info.m_nDataOption;
    }
    if (HeightLimitsFunction limits = dll.Library().LimitsFunction(m_Info.m_sMinMaxFunction)) {
        double v[6] = {};
        limits(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        // One limit goes in per round, and each round starts from what the last rounding left. The
        // node counts wait until all six are in place.
        for (int i = 0; i < 6; ++i) {
            double l[6];
            dll.GetLimits(l);
            l[i] = v[i];
            dll.PutLimits(l);
            dll.RoundLimits();
        }
        dll.UpdateNodeCounts();
    }
    StepProgress(owner, 100, 100, 0);
    return true;
}

bool CGeoidModel::OpenDll(int file_type)
{
    if (m_sFileName.empty() || m_Info.m_sCalcFunction.empty()) {
        return false;
    }
    if (m_pDll && m_pDll->m_sFileName != m_sFileName) {
        m_pDll.reset();
    }
    if (!m_pDll) {
        m_pDll = std::make_unique<CGeoidDLL>(m_sFileName.c_str(), m_Info.m_sCalcFunction.c_str());
    }
    // An open library is kept as it is. After a failure the object is dropped, so that IsLoaded
    // does not report a model that cannot answer.
    if (!m_pDll->IsOpen() && !m_pDll->OpenShared()) {
        Report("Unable to open DLL: " + ShortenPath(m_sFileName));
        m_pDll.reset();
        return false;
    }
    if (m_dFactor != 0.0) {
        m_pDll->m_dFactor = m_dFactor;
    }
    m_pDll->m_dOffset = m_dOffset;
    // A file type of -1 stands for the one in the model's info; if that is negative too, the
    // source keeps its own.
    const int type = file_type == -1 ? m_Info.m_nFileOption : file_type;
    if (type >= 0) {
        m_pDll->m_nFileType = type;
    }
    return true;
}

// --- line and TIN models --------------------------------------------------------------------

bool CGeoidModel::ReadLineFile(CGeoidProgress* owner)
{
    if (m_sFileName.empty()) {
        return false;
    }
    if (m_pLine && m_pLine->m_sFileName != m_sFileName) {
        m_pLine.reset();
    }
    if (!m_pLine) {
        m_pLine = std::make_unique<CGeoidLine>(m_sFileName);
    }
    CGeoidLine& line = *m_pLine;
    // Text line files are read whole; the projects by the line source itself.
    std::string text;
    {
        // This block limits the life of the file object, so it is gone before the project loader
        // or the profile import below gets the same file name. Project files pass through here
        // too, which makes a missing file fail early for every type.
        CGeoidFile file(m_sFileName.c_str());
        if (!file.OpenRead()) {
            Report("Unable to open file: " + ShortenPath(m_sFileName));
            m_pLine.reset();
            return false;
        }
        const int64_t size = file.FileSize();
        text.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
        if (!text.empty() && !file.ReadAt(0, text.data(), text.size())) {
            Report("Unable to read from file: " + ShortenPath(m_sFileName));
            m_pLine.reset();
            return false;
        }
    }
    m_nLineBufferSize = std::max(m_nLineBufferSize, 80);
    if (m_dFactor != 0.0) {
        line.m_dFactor = m_dFactor;
    }
    line.m_dOffset = m_dOffset;
    int32_t type = m_Info.m_nDataOption;
    // Data option 30 leaves the choice to the extension: "a.pro" gives 31 and "a.sz" 34. An
    // unknown extension gives -1, which matches no case below and ends with no points and a false
    // result.
    if (type == 30) {
        type = LineFileType(m_sFileName);
    }
    if (type >= 0) {
        line.m_nFileType = type;
    }
    const int64_t size = static_cast<int64_t>(text.size());
    // Progress runs in bytes for files over 100 bytes and in lines for smaller ones, where the
    // range is 0 to 100: a file of 60 bytes in three lines steps 1, 2, 3 and jumps to 100 at the
    // end.
    const bool by_bytes = size > 100;
    StepProgress(owner, 0, static_cast<int>(std::max<int64_t>(std::min<int64_t>(size, INT32_MAX), 100)), 0);
    int32_t count = 0;
    int32_t sets = 0;
    int64_t position = 0;
    sLinePointPair pair;
    sLineRecordText record_text;
    int32_t record = -1;
    int32_t remembered_code = -1;
    auto each_line = [&](auto&& handle) {
        size_t start = 0;
        // A last line without a line feed is still handled, and a line feed at the very end adds
        // no empty line after it. Empty lines in between are passed on, so each handler has to
        // cope with them.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string current = text.substr(start, end - start);
            if (!current.empty() && current.back() == '\r') {
                current.pop_back();
            }
            handle(current);
            position += by_bytes ? static_cast<int64_t>(end - start + 1) : 1;
            StepProgress(owner, static_cast<int>(std::min<int64_t>(position, INT32_MAX)), -1, 0);
            start = end + 1;
        }
    };
    auto kp_name = [](double kp) { return FormatGeoidText("KP %.3lf", kp); };
    switch (type) {
    case 30:
        if (!line.CreateConvertProject() || !line.CreateLines(1)) {
            break;
        }
        each_line([&](const std::string& l) {
            if (NumbersInText(l) < 1) {
                return;
            }
            ParseTextPoint(l.c_str(), &record_text, &pair);
            ++count;
            // A project line needs two vertices to exist. The first text line therefore only goes
            // to the survey line, the second creates the project line from the pair, and later
            // ones are appended to the record that creation returned.
            if (pair.count == 2) {
                if (line.NewProjectLine(kp_name(pair.previous_kp), pair, record)) {
                    ++sets;
                }
            } else if (pair.count > 2) {
                line.AddProjectPoint(record, pair, 0);
            }
            line.AddLinePoint(0, pair, 0);
        });
        break;
    case 31:
        line.LoadProject(m_sFileName, m_bReport != 0);
        line.LinkDtm(m_bLinkEnabled, m_nLinkAngle, m_nLinkDistance, false);
        break;
    case 33:
        if (!line.CreateConvertProject() || !line.CreateLines(3)) {
            break;
        }
        each_line([&](const std::string& l) {
            if (NumbersInText(l) < 1) {
                return;
            }
            ParseSimradPoint(l.c_str(), &record_text, &pair);
            ++count;
            const int32_t code = static_cast<int32_t>(pair.current_value);
            // The first code read marks the start of each cross set. With codes 2, 3, 4, 2, 3, 4
            // the fourth line sets the count back to 1, the fifth then creates a new project line,
            // and the result is two sets of three vertices.
            if (code == remembered_code) {
                pair.count = 1;
            } else if (pair.count == 1) {
                remembered_code = code;
            } else if (pair.count == 2) {
                if (line.NewProjectLine(kp_name(pair.previous_kp), pair, record)) {
                    ++sets;
                }
            } else {
                line.AddProjectPoint(record, pair, 0);
            }
            line.AddLinePoint(code - 2, pair, 0);
        });
        break;
    case 34:
        if (!line.CreateConvertProject() || !line.CreateLines(3)) {
            break;
        }
        each_line([&](const std::string& l) {
            if (!ParseSzRecord(l.c_str(), &record_text, &pair)) {
                return;
            }
            count += 2;
            if (line.NewProjectLine(kp_name(pair.previous_kp), pair, record)) {
                ++sets;
            }
            line.AddLinePoint(0, pair, 1);
            line.AddLinePoint(2, pair, 0);
        });
        break;
    case 35: {
        if (!line.CreateConvertProject() || !line.CreateLines(3)) {
            break;
        }
        auto import = line.Project()->NewProfileImport(m_sFileName);
        if (!import) {
            break;
        }
        each_line([&](const std::string& l) { import->ParseLine(l); });
        // The count has to be fetched before the import is destroyed below.
        count = import->CrossLines();
        // The import writes the model into the project when it ends; its layers are new.
        import.reset();
        line.FindLayers();
        break;
    }
    case 32:
        // Serialised archives are not read; no points are counted.
        line.LoadArchive(m_sFileName, m_bReport != 0);
        break;
    default:
        break;
    }
    StepProgress(owner, static_cast<int>(std::max<int64_t>(std::min<int64_t>(size, INT32_MAX), 100)), -1, 0);
    // The profile import has put its lines straight into the project and none were added through
    // AddLinePoint, so there is nothing here to arrange.
    if (type != 35) {
        line.ArrangeLines();
    }
    bool ok = count > 0;
    if (m_bReport != 0 && owner != nullptr) {
        std::string report;
        if (type >= 30 && type <= 34) {
            report = FormatGeoidText("Number of points : %6d \n\n", count) +
                     FormatGeoidText("Number of sets   : %6d \n", sets) +
                     FormatGeoidText("Number of lines  : %6d \n\n", line.GetLineCount());
        } else if (type == 35) {
            report = FormatGeoidText("Number of cross lines decode: %d \n", count);
        } else {
            report = FormatGeoidText("Number of values : %6d \n", count);
        }
        // Declining the summary turns the read into a failure, and OpenData then keeps the former
        // id and method.
        if (SLog::message_boxes_enabled() && !owner->Confirm(report)) {
            ok = false;
        }
    }
    return ok;
}

bool CGeoidModel::OpenLineFile(int file_type)
{
    if (m_sFileName.empty()) {
        return false;
    }
    if (m_pLine && m_pLine->m_sFileName != m_sFileName) {
        m_pLine.reset();
    }
    if (!m_pLine) {
        m_pLine = std::make_unique<CGeoidLine>(m_sFileName);
    }
    if (!m_pLine->IsOpen()) {
        if (!m_pLine->OpenShared()) {
            Report("Unable to open file: " + ShortenPath(m_sFileName));
            m_pLine.reset();
            return false;
        }
    }
    // A factor of 0 leaves the source's own factor in force, whereas the offset is always copied.
    if (m_dFactor != 0.0) {
        m_pLine->m_dFactor = m_dFactor;
    }
    m_pLine->m_dOffset = m_dOffset;
    const int type = file_type == -1 ? m_Info.m_nFileOption : file_type;
    if (type >= 0) {
        m_pLine->m_nFileType = type;
    }
    // Linking is repeated on every call, even for a source that was already open, so changed line
    // settings take effect here.
    m_pLine->LinkDtm(m_bLinkEnabled, m_nLinkAngle, m_nLinkDistance, false);
    return true;
}

int CGeoidModel::WriteLineFile(int, int, CGeoidProgress* owner)
{
    if (m_sFileName.empty() || !m_pLine) {
        return 0;
    }
    CGeoidLine& line = *m_pLine;
    if (!line.Project() && !line.CreateConvertProject()) {
        Report("Unable to open file: " + ShortenPath(m_sFileName));
        m_pLine.reset();
        return 0;
    }
    // For type 35 the import has already written lines, outline and DTM into the project; writing
    // them again from the survey lines would be wrong, so it is only saved.
    if (line.m_nFileType == 35) {
        line.SaveProject(m_sFileName, m_bReport != 0);
    } else {
        StepProgress(owner, 0, 4, 0);
        line.CountLayerObjects(-1);
        line.WriteLines();
        StepProgress(owner, 1, -1, 0);
        // The outline has to be on its layer before LinkDtm runs, because the DTM of that layer
        // answers the heights, and saving comes last so that the file holds all of it.
        line.WriteOutline(m_nLineExtension, m_nLineOffset);
        StepProgress(owner, 2, -1, 0);
        line.LinkDtm(m_bLinkEnabled, m_nLinkAngle, m_nLinkDistance, false);
        StepProgress(owner, 3, -1, 0);
        line.SaveProject(m_sFileName, m_bReport != 0);
        StepProgress(owner, 4, -1, 0);
    }
    line.Close();
    // The model is no longer loaded after writing; Open has to be called before the next height
    // query.
    m_pLine.reset();
    std::error_code error;
    // The error code form does not throw: a file that cannot be measured gives 0, and sizes beyond
    // the int range are capped at INT32_MAX.
    const auto size = std::filesystem::file_size(m_sFileName, error);
    return error ? 0 : static_cast<int>(std::min<uintmax_t>(size, INT32_MAX));
}

bool CGeoidModel::OpenTinFile(int file_type)
{
    if (m_sFileName.empty()) {
        return false;
    }
    if (m_pTin && m_pTin->m_sFileName != m_sFileName) {
        m_pTin.reset();
    }
    if (!m_pTin) {
        m_pTin = std::make_unique<CGeoidTIN>(m_sFileName.c_str());
    }
    // Types below 40, including the -1 that Create passes, leave the type the source already has.
    if (file_type >= 40) {
        m_pTin->m_nFileType = file_type;
    }
    // Load receives the report flag itself, so no message is added here when it fails.
    if (!m_pTin->IsOpen() && !m_pTin->Load(m_sFileName, m_pTin->m_nFileType, m_bReport != 0)) {
        m_pTin.reset();
        return false;
    }
    if (m_dFactor != 0.0) {
        m_pTin->m_dFactor = m_dFactor;
    }
    m_pTin->m_dOffset = m_dOffset;
    return true;
}
