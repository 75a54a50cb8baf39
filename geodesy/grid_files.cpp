/*
 * Finds the grid files behind a datum-shift id and opens them as corrections. An id leads to a
 * catalogue entry, whose type gives one or two file names, either fixed or derived from the
 * entry's name, and these are then searched for in the suite folders. The same path serves the
 * check that reports missing files and the CCatalogueGridFiles methods that build grid objects. A
 * search that finds nothing returns the name it was given, so a returned path does not prove that
 * the file exists.
 */
#include "geodesy/grid_files.h"

#include "foundation/files/path_helpers.h"
#include "foundation/logging/slog.h"
#include "foundation/system/suite_folders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {

std::string Lower(std::string s)
{
    // Goes through unsigned char because tolower is undefined for negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return Lower(text).find(Lower(part)) != std::string::npos;
}

// The file name without its folder, and without its extension when asked.
std::string FileNameOf(const std::string& path, bool strip_extension)
{
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    if (strip_extension) {
        const size_t dot = name.rfind('.');
        // A leading dot is not taken as the start of an extension, so ".las" stays whole, while
        // "conus.las" becomes "conus".
        if (dot != std::string::npos && dot > 0) {
            name = name.substr(0, dot);
        }
    }
    return name;
}

std::string WithExtension(const std::string& name, const char* extension)
{
    // The extension counts as present wherever it stands in the name and in any case: "BETA.GSB"
    // is kept and "beta" becomes "beta.gsb".
    return ContainsNoCase(name, extension) ? name : name + extension;
}

const char* SubFolderOf(const std::string& name)
{
    const std::string l = Lower(name);
    // The length is tested first because size() - 4 would wrap round for a shorter name.
    const bool nadcon = l.size() >= 4 && (l.compare(l.size() - 4, 4, ".las") == 0 || l.compare(l.size() - 4, 4, ".los") == 0);
    return nadcon ? "NadCon" : "Shift";
}

bool Exists(const std::string& path)
{
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A projection correction grid: an easting/northing pair.
class PairCorrection final : public CGridCorrection {
public:
    // Takes over the pair, which lives as long as this correction.
    explicit PairCorrection(std::unique_ptr<CShiftGridPair> pair) : pair_(std::move(pair)) {}
    int32_t Kind() const override { return pair_->Kind(); }
    bool Forward(double& easting, double& northing) override { return pair_->Forward(easting, northing); }
    bool Inverse(double& easting, double& northing) override { return pair_->Inverse(easting, northing); }

private:
    std::unique_ptr<CShiftGridPair> pair_;
};


} // namespace

std::string GetProjectFilePath(const std::string& name, const char* sub_folder)
{
    // The order of the ids is the order of preference: the first folder that holds the file wins.
    // Any folder within the name is dropped for the search.
    for (int id : {27, 23, 25, 22}) {
        CString folder;
        // A folder that cannot be had is passed over, and the search goes on with the next.
        if (!GetSuiteFolder(id, sub_folder, folder, false, true)) {
            continue;
        }
        // The file whatever the case of its name ("OSTN15E.BIN" or "ostn15e.bin", say).
        const std::string path = regular_file_any_case(std::string(folder.GetString()) + FileNameOf(name, false));
        if (!path.empty()) {
            return path;
        }
    }
    return name;
}

// Names of the types whose files are fixed, whatever the catalogue entry is called. The result is
// the number of names set; with 0 the array is left untouched.
int GetShiftGridFileNames(int32_t type, std::string names[2])
{
    switch (type) {
    case 4:
    case 5:
    case 8:
        names[0] = "RDNAPTRANSX2C.grd";
        names[1] = "RDNAPTRANSY2C.grd";
        return 2;
    case 6:
        names[0] = "OSTN02E.BIN";
        names[1] = "OSTN02N.BIN";
        return 2;
    case 16:
        names[0] = "OSTN15E.BIN";
        names[1] = "OSTN15N.BIN";
        return 2;
    default:
        return 0;
    }
}

int MakeShiftGridFileNames(int32_t type, const std::string& catalogue_name, std::string names[2])
{
    switch (type) {
    case 2:
    case 3: {
        // The extension is removed first so that either file of the pair can be the catalogue
        // name: "conus.los" gives "conus.las" and "conus.los", not "conus.los.las".
        const std::string base = FileNameOf(catalogue_name, true);
        names[0] = WithExtension(base, ".las");
        names[1] = WithExtension(base, ".los");
        return 2;
    }
    case 12:
        names[0] = WithExtension(FileNameOf(catalogue_name, false), ".gsb");
        return 1;
    case 13:
    case 15: {
        // The letter is added to the name as it stands, so "grid" gives "gridE.bin" and
        // "gridN.bin". An extension in the catalogue name would stay in the middle.
        const std::string base = FileNameOf(catalogue_name, false);
        names[0] = base + "E.bin";
        names[1] = base + "N.bin";
        return 2;
    }
    default:
        return 0;
    }
}

// Returns the entry's type, or -1 for an id the catalogue does not hold. A valid type with count 0
// means that the shift needs no file, so callers must look at both values.
int32_t FindShiftGridFiles(CShiftList& list, int32_t id, std::string names[2], int& count)
{
    count = 0;
    const CShiftInfo* entry = list.Find(id);
    if (entry == nullptr) {
        return -1;
    }
    const int32_t type = entry->type;
    if (type == 4 || type == 5 || type == 8 || type == 6 || type == 16) {
        count = GetShiftGridFileNames(type, names);
        return type;
    }
    // A prime meridian (8900) is a plain longitude and has no grid.
    if (type == 8900 || entry->name.empty()) {
        return type;
    }
    count = MakeShiftGridFileNames(type, entry->name, names);
    // A type without a naming rule uses the entry's own name as its single file.
    if (count == 0) {
        names[0] = entry->name;
        count = 1;
    }
    return type;
}

// Gives 0 when nothing is missing or the id is below 1, 32 for an unknown id and 512 for a missing
// file. A nonzero `report` fills the message, but only the value 1 logs it.
uint32_t CheckShiftGridFiles(CShiftList& list, int32_t id, std::string& message, int32_t report)
{
    message.clear();
    if (id < 1) {
        return 0;
    }
    std::string names[2];
    int count = 0;
    const int32_t type = FindShiftGridFiles(list, id, names, count);
    uint32_t result = 0;
    char text[2048];
    if (type == -1) {
        if (report) {
            message = std::string(GetGeodeticSetupWarning(43024)) + "\n";
        }
        result = 32;
    } else if (count == 2) {
        // A pair is usable only as a whole, so one missing file counts as much as two.
        const bool found = Exists(GetProjectFilePath(names[0], SubFolderOf(names[0]))) &&
                           Exists(GetProjectFilePath(names[1], SubFolderOf(names[1])));
        if (!found) {
            if (report) {
                // The warning text serves as the format and must take three strings: the type
                // name, then the two file names.
                std::snprintf(text, sizeof text, GetGeodeticSetupWarning(43005), GetShiftTypeName(type),
                              names[0].c_str(), names[1].c_str());
                message = std::string(text) + "\n";
            }
            result = 512;
        }
    } else if (count == 1 && !Exists(GetProjectFilePath(names[0], SubFolderOf(names[0])))) {
        if (report) {
            std::snprintf(text, sizeof text, GetGeodeticSetupWarning(43004), names[0].c_str());
            message = std::string(text) + "\n";
        }
        result = 512;
    }
    // The message is empty when all was found or no report was asked for, so the closing text is
    // not added on its own.
    if (!message.empty()) {
        message += "\n";
        message += GetGeodeticSetupWarning(43000);
        if (report == 1) {
            SLog::log_text(SLog::Warning, message, 1);
        }
    }
    return result;
}

CCatalogueGridFiles::CCatalogueGridFiles(const CShiftModelSource* models) : list_(models), classes_(*this) {}

// An unknown id leaves `entry` untouched. Existence is not tested here: unusable paths show up
// when the grid classes open them and give a negative Kind().
bool CCatalogueGridFiles::Resolve(int32_t shift_id, sShiftFileEntry& entry) const
{
    std::string names[2];
    int count = 0;
    const int32_t type = FindShiftGridFiles(list_, shift_id, names, count);
    if (type == -1) {
        return false;
    }
    entry.type = type;
    entry.first_path = count > 0 ? GetProjectFilePath(names[0], SubFolderOf(names[0])) : std::string();
    entry.second_path = count > 1 ? GetProjectFilePath(names[1], SubFolderOf(names[1])) : std::string();
    return true;
}

std::unique_ptr<CGeographicCorrection> CCatalogueGridFiles::EllipsoidCorrection(int32_t id, double, double,
                                                                                 std::string& problem) const
{
    sShiftFileEntry entry;
    const bool known = Resolve(id, entry);
    // Only type 3 entries correct a datum's ellipsoid. On a null return `problem` says why, and on
    // success it is cleared.
    if (!known || entry.type != 3) {
        problem = MissingGridEntryText("HARN", id, known, entry.type);
        return nullptr;
    }
    auto pair = std::make_unique<CNadconGridPair>(entry.first_path, entry.second_path, 3);
    if (pair->Kind() < 0) {
        // Unusable files: the datum's side is refused rather than left uncorrected.
        problem = UnusableGridFilesText("HARN", entry, id, pair->Error());
        return nullptr;
    }
    problem.clear();
    return pair;
}

bool CCatalogueGridFiles::PrimeMeridian(int32_t id, const char*, double& longitude) const
{
    const CShiftInfo* entry = list_.Find(id);
    if (entry == nullptr || entry->type != 8900) {
        return false;
    }
    // For type 8900 the accuracy field holds the meridian's longitude in degrees, converted here
    // to radians: 2.5 gives about 0.0436.
    longitude = entry->accuracy * 0.017453292519943295;
    return true;
}

// Does not return null: a grid that cannot be used becomes a CUnavailableGridCorrection carrying
// the reason, so the caller gets an object in each case.
std::unique_ptr<CGridCorrection> CCatalogueGridFiles::Open(int16_t id, int16_t type) const
{
    constexpr const char* kGrid = "projection correction";
    sShiftFileEntry entry;
    const bool known = Resolve(id, entry);
    // Only the easting/northing pairs (".bin") correct projected coordinates.
    const bool pair_entry = entry.type == 6 || entry.type == 13 || entry.type == 15 || entry.type == 16;
    if (!known || !pair_entry || entry.second_path.empty()) {
        return std::make_unique<CUnavailableGridCorrection>(MissingGridEntryText(kGrid, id, known, entry.type));
    }
    auto pair = std::make_unique<CShiftGridPair>(entry.first_path, entry.second_path, -999.0, type);
    if (pair->Kind() < 0) {
        return std::make_unique<CUnavailableGridCorrection>(UnusableGridFilesText(kGrid, entry, id, pair->Error()));
    }
    return std::make_unique<PairCorrection>(std::move(pair));
}

bool CClassicSetupServices::LookUpShift(int32_t id, int32_t& entry_id, int32_t& type) const
{
    // Only a result of 1 counts as found.
    return files_.Catalogue().FindIdAndType(id, entry_id, type) == 1;
}

uint32_t CClassicSetupServices::MissingFileFlags(int32_t id) const
{
    std::string message;
    // Report 0 keeps the check silent, so only the flags come back. Their values 32 and 512 lie
    // above the four low bits that AssembleGeodeticSetup clears.
    return CheckShiftGridFiles(files_.Catalogue(), id, message, 0);
}
