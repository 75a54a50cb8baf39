/*
 * Translates between the numeric codes of a height-model catalogue entry, the keywords stored for
 * them and the texts shown to users, and sorts the codes into classes. Calculation methods and
 * file types live in two tables, which the parsers walk by keyword and the getters by code; the
 * smaller code sets are handled by plain branches. Unrecognised input raises no error: a parser or
 * getter ends in a default value, so a caller can't tell a default from a match.
 */
#include "geodesy/heights/height_keywords.h"

#include "geodesy/heights/geodetic_paths.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace {

// The comparison runs on C strings, so it ends at the first NUL, and b must not be null.
bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string Upper(std::string text)
{
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII letters.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The project-extension rule: "pro" stands for the project geoid extension's first three letters.
std::string ApplyProjectExtension(const std::string& text)
{
    if (SameText(text, "pro")) {
        // The callers look up this result, not the word pro itself: with an extension that begins
        // with sgf, pro would parse as method 32 and file type 42. An extension shorter than three
        // letters is returned whole.
        return GetProjectGeoidFileExt().substr(0, 3);
    }
    return text;
}

// A row serves both directions: the keyword is matched on reading and returned on writing. Rows
// may share a keyword, as 31 and 41 do, so only the code identifies a row.
struct FileOptionRow {
    int32_t code;
    const char* keyword;
    const char* text;
};

// Shared by method 0, file type 28 and the fallback for file types that have no row.
constexpr const char* kManualText = "manual geoid height value";

// Codes 2 to 35 in code order, as the file-type lookup walks them; 28 has no text of its own.
constexpr FileOptionRow kFileOptions[] = {
    {1, "geodll", "(internal or external) DLL based on geographicals"},
    {2, "griddll", "(internal or external) DLL based on grid coordinates"},
    {3, "linedll", "(internal or external) DLL based on grid coordinates"},
    {10, "lldlld", "min lat, max lat, del lat, min lon, max lon, del lon"},
    {11, "lllldd", "min lat, max lat, min lon, max lon, del lat, del lon"},
    {12, "ife", "binary (Institut fuer Erdmessung, Hannover, Germany)"},
    {13, "ngs", "binary (National Geodetic Survey, Silver Spring, MD, USA)"},
    {14, "llh", "ASCII lat lon height per line without min max information"},
    {15, "ausgeoid", "ASCII height lat lon (AUSGeoid format, Geoscience Australia)"},
    {16, "nga", "binary (National Geospatial-Intelligence Agency (GEOINT), USA)"},
    {17, "nrcan", "binary (Natural Resources Canada, Ottawa, Ontario, Canada)"},
    {18, "ign", "ASCII height precision with min max information (IGN, France)"},
    {19, "dsbb", "binary Surfer grid file (Golden Software, Golden, CO, USA)"},
    {20, "eednnd", "min east, max east, del east, min north, max north, del north"},
    {21, "eenndd", "min east, max east, min north, max north, del east, del north"},
    {22, "enh", "ASCII east north height per line without min max information"},
    {23, "OSTN02", "ASCII east north height (OSTNO2 format, Ordnance Survey UK)"},
    {24, "OSGM02", "ASCII east north height (OSGMO2 format, Ordnance Survey UK)"},
    {25, "xxdyyd", "min x, max x, del x, min y, max y, del y (local grid)"},
    {26, "xxyydd", "min x, max x, min y, max y, del x, del y (local grid)"},
    {27, "nvt2", "binary (Natural Resources Canada, Ottawa, Ontario, Canada)"},
    {28, "gtx", kManualText},
    {30, "line", "survey line coordinates from ASCII east north height"},
    {31, "pro", "survey line coordinates from TerraModel project file"},
    {32, "vexlo", "survey line coordinates from serialized archive file"},
    {33, "simrad", "survey line coordinates (Kongsberg Simrad, Germany)"},
    {34, "sz", "survey line coordinates (SZ Dateien, Germany)"},
    {35, "csv", "survey line coordinates (BMVIT, Austria, Profil2000)"},
    {40, "tin", "TIN triangle mesh from ASCII east north height"},
    {41, "pro", "TIN triangle mesh from TerraModel project file"},
    {42, "sgfvom", "TIN triangle mesh from VEXLO Nivra graphics file"},
};

// Null means that the code has no row, as for 0 or 29; the callers turn that into the manual
// keyword or text.
const FileOptionRow* FindFileOption(int32_t code)
{
    for (const FileOptionRow& row : kFileOptions) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

// Method codes are numbered separately from file types: 10 is bilinear here but lldlld among the
// file types.
struct MethodRow {
    int32_t code;
    const char* keyword;
    const char* text;
};

// The manual row must stay first, because FindMethod falls back on index 0.
constexpr MethodRow kMethods[] = {
    {0, "manual", kManualText},
    {1, "dll", "(internal or external) DLL"},
    {10, "bilinear", "linear interpolation in grid"},
    {11, "spline", "spline interpolation in grid"},
    {12, "potent", "potential coefficient model"},
    {13, "clenqt", "potential coefficient function"},
    {30, "line", "linear interpolation lines"},
    {31, "pro", "TerraModel project support"},
    {32, "tin", "triangulated irregular network"},
};

// Gives a reference because there is a row for every input: an unknown code such as 20 yields the
// manual row, whose keyword parses back as 0.
const MethodRow& FindMethod(int32_t code)
{
    for (const MethodRow& row : kMethods) {
        if (row.code == code) {
            return row;
        }
    }
    return kMethods[0];
}

} // namespace

// Anything but the three known words, empty text included, becomes 3, which the predicates below
// class as both invalid and inactive.
int32_t ParseGeoidStatus(const std::string& text)
{
    if (SameText(text, "fixed")) {
        return 0;
    }
    if (SameText(text, "enabled")) {
        return 1;
    }
    if (SameText(text, "disabled")) {
        return 2;
    }
    return 3;
}

int32_t ParseCalcOption(const std::string& given)
{
    if (given.empty()) {
        return 0;
    }
    const std::string text = ApplyProjectExtension(given);
    for (const MethodRow& row : kMethods) {
        // The manual row is skipped because its word reaches the final return and gives 0 anyway.
        if (row.code != 0 && SameText(text, row.keyword)) {
            return row.code;
        }
    }
    // These file keywords have no method row of their own, so they are mapped to the TIN method by
    // hand.
    if (SameText(text, "sgf") || SameText(text, "sgfvom")) {
        return 32;
    }
    return 0;
}

int32_t ParseFileOption(const std::string& given)
{
    if (given.empty()) {
        return 0;
    }
    const std::string text = ApplyProjectExtension(given);
    // The table spells type 1 as geodll; dll, the keyword of method 1, is accepted here as well.
    if (SameText(text, "dll") || SameText(text, "geodll")) {
        return 1;
    }
    for (const FileOptionRow& row : kFileOptions) {
        // The range leaves out the TIN rows, so pro, which rows 31 and 41 share, is matched at 31.
        // Widening it would not change that, since the first match wins.
        if (row.code >= 2 && row.code <= 35 && SameText(text, row.keyword)) {
            return row.code;
        }
    }
    if (SameText(text, "tin")) {
        return 40;
    }
    // The short form sgf is accepted on reading only; type 42 is written back as sgfvom.
    if (SameText(text, "sgf") || SameText(text, "sgfvom")) {
        return 42;
    }
    // Type 0 has no table row, yet IsGeographicFileOption accepts it, so an unknown keyword is
    // classed as geographic.
    return 0;
}

int32_t ParseFileUnit(const std::string& text)
{
    if (SameText(text, "seconds")) {
        return 1;
    }
    if (SameText(text, "meters")) {
        return 2;
    }
    if (SameText(text, "units")) {
        return 3;
    }
    // Degrees have no test of their own: the word shares 0 with unknown and empty text.
    return 0;
}

int32_t ParseFileType(const std::string& text) { return SameText(text, "binary") ? kGeoidBinaryMode : kGeoidTextMode; }

int32_t ParseFileDatum(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    // The bare word ITRF has to be tested before the prefix below, which would match it too: ITRF
    // gives -2, whereas ITRF2008 gives -3.
    if (SameText(text, "WGS84") || SameText(text, "ITRF")) {
        return -2;
    }
    // Searching backwards from position 0 can match only at the start of the string, which makes
    // this a prefix test.
    if (Upper(text).rfind("ITRF", 0) == 0) {
        return -3;
    }
    if (SameText(text, "GRS80") || SameText(text, "NAD83") || SameText(text, "ETRS89")) {
        return -3;
    }
    return 0;
}

std::string GetStatusKeyword(int32_t code)
{
    switch (code) {
    case 0:
        return "fixed";
    case 1:
        return "enabled";
    case 2:
        return "disabled";
    default:
        return "invalid";
    }
}

std::string GetCalcOptionKeyword(int32_t code) { return FindMethod(code).keyword; }

// The fallback word manual is no file-type keyword, so ParseFileOption turns it into 0 again.
std::string GetFileOptionKeyword(int32_t code)
{
    const FileOptionRow* row = FindFileOption(code);
    return row ? row->keyword : "manual";
}

std::string GetFileUnitKeyword(int32_t code)
{
    switch (code) {
    case 1:
        return "seconds";
    case 2:
        return "meters";
    case 3:
        return "units";
    default:
        return "degrees";
    }
}

std::string GetFileTypeKeyword(int32_t code) { return code == kGeoidBinaryMode ? "binary" : "text"; }

// Parsing folds several names into one code, so an entry read as NAD83 or ETRS89 is written back
// as GRS80.
std::string GetFileDatumKeyword(int32_t code)
{
    if (code == -3) {
        return "GRS80";
    }
    if (code == -2) {
        return "WGS84";
    }
    return "";
}

std::string GetStatusText(int32_t code)
{
    switch (code) {
    case 0:
        return "Fixed";
    case 1:
        return "Enabled";
    case 2:
        return "Disabled";
    default:
        return "Invalid";
    }
}

std::string GetCalcOptionText(int32_t code) { return FindMethod(code).text; }

std::string GetFileOptionText(int32_t code)
{
    const FileOptionRow* row = FindFileOption(code);
    return row ? row->text : kManualText;
}

std::string GetFileUnitText(int32_t code)
{
    switch (code) {
    case 1:
        return "latitude longitude in seconds";
    case 2:
        return "eastings northings in meters";
    case 3:
        return "eastings northings in units";
    default:
        return "latitude longitude in degrees";
    }
}

std::string GetFileTypeText(int32_t code) { return code == kGeoidBinaryMode ? "Binary Data" : "ASCII Text"; }

std::string GetFileDatumText(int32_t code)
{
    if (code == -3) {
        return "GRS80 Datum";
    }
    if (code == -2) {
        return "WGS84 Datum";
    }
    return "Survey Datum";
}

bool IsFixedStatus(int32_t status) { return status == 0; }
bool IsActiveStatus(int32_t status) { return status == 0 || status == 1; }
bool IsValidStatus(int32_t status) { return status >= 0 && status <= 2; }
// Status 3 counts as inactive as well as invalid. A value outside 0 to 3 is in none of the status
// classes, so negating one predicate does not give another.
bool IsInactiveStatus(int32_t status) { return status == 2 || status == 3; }
bool IsInvalidStatus(int32_t status) { return status == 3; }
bool IsDllMethod(int32_t method) { return method == 1; }
bool IsLinearMethod(int32_t method) { return method == 0 || method == 10 || method == 30; }
bool IsDllOrSplineMethod(int32_t method) { return method == 1 || method == 11; }
bool IsLineMethod(int32_t method) { return method == 30 || method == 31; }
bool IsTinMethod(int32_t method) { return method == 32; }
bool IsProjectOrTinMethod(int32_t method) { return method == 31 || method == 32; }
// The DLL types 1, 2 and 3 each belong to a coordinate family as well, so IsDllFileOption overlaps
// this class and the next two.
bool IsGeographicFileOption(int32_t t) { return t == 0 || t == 1 || (t >= 10 && t <= 19) || t == 27 || t == 28; }
bool IsGridFileOption(int32_t t) { return t == 2 || (t >= 20 && t <= 26); }
bool IsLineFileOption(int32_t t) { return t == 3 || (t >= 30 && t <= 35); }
bool IsTinFileOption(int32_t t) { return t >= 40 && t <= 42; }
bool IsDllFileOption(int32_t t) { return t >= 1 && t <= 3; }
// The exact complement of IsGridUnit, so an unknown unit is treated as degrees.
bool IsGeographicUnit(int32_t unit) { return unit != 2 && unit != 3; }
bool IsGridUnit(int32_t unit) { return unit == 2 || unit == 3; }
// Without strict, -2 and -3 are interchangeable and this gives the same answer as IsGrs80Datum;
// strict tells them apart.
bool IsWgs84Datum(int32_t datum, bool strict) { return datum == -2 || (!strict && datum == -3); }
bool IsGrs80Datum(int32_t datum, bool strict) { return datum == -3 || (!strict && datum == -2); }

namespace {
std::string ExtensionOf(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t separator = path.find_last_of("\\/");
    // A dot before the last separator belongs to a folder name: in data.v2/model the dot is at 4
    // and the separator at 7, so there is no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return "";
    }
    return path.substr(dot + 1);
}
} // namespace

bool IsProjectModelFileName(const std::string& path) { return !path.empty() && SameText(ExtensionOf(path), "pro"); }

// A project file passes this test as well as IsProjectModelFileName, so a true result alone does
// not tell the two kinds apart.
bool IsTinModelFileName(const std::string& path)
{
    const std::string e = ExtensionOf(path);
    return !path.empty() && (SameText(e, "sgfvom") || SameText(e, "sgf") || SameText(e, "pro"));
}
