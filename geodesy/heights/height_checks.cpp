/*
 * Checks that the geoid and level models in use are known to the catalogue and that their files
 * can be found, and returns the outcome as HM_CHECK bits, 0 when there is nothing to report. A
 * geoid id counts as in use from 2 and a level id from 1001. The variants taking a combined id or
 * a settings block unpack it and end in CheckHeightModelFiles, which gathers the problems of both
 * models, while CheckHeightModel stops at the first problem of one. Mode 1 logs a warning and mode
 * 0 stays silent. The remaining functions split and build combined ids, with an optional check of
 * each part, and combine the standard deviations of two models.
 */
#include "geodesy/heights/height_checks.h"

#include "foundation/logging/slog.h"
#include "foundation/settings/project_settings.h"
#include "foundation/system/suite_folders.h"
#include "geodesy/heights/geodetic_paths.h"
#include "geodesy/heights/geoid_data.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/height_keywords.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "setup/records/record_helpers.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace {

// Stops at the terminator or at the field size, because a name that fills its whole field has no
// terminator and a plain string conversion would read past it.
std::string BlockText(const char* text, size_t size)
{
    size_t n = 0;
    while (n < size && text[n] != '\0') {
        ++n;
    }
    return std::string(text, n);
}

std::string Message(int32_t code) { return GetGeodeticSetupWarning(code); }

void LogWarning(const std::string& text) { SLog::log(1, SLog::Warning, "%s", text.c_str()); }

// Step 2 of the single-model check: the catalogue's file for catalogue models; a caller's
// project model file resolved (result unused) and taken into the entry.
void TakeModelFile(CGeoidInfo& info, std::string& file, const CProjectSettings* settings)
{
    // A catalogue model overwrites whatever name the caller passed; an empty name for a project or
    // TIN model leaves the entry's own file in place.
    if (!IsProjectOrTinMethod(info.m_nCalcOption)) {
        file = info.m_sGeoidFile;
    } else if (!file.empty()) {
        ResolveProjectModelFile(file, settings);
        if (!file.empty()) {
            info.m_sGeoidFile = file;
        }
    }
}

std::string ModelFileExtension(const std::string& file)
{
    // The dot is searched in the file name alone, so a dot in a folder name is not taken for an
    // extension. The result has no dot: "model.pro" gives "pro", "model" gives an empty string.
    const std::string name = GetPathFileName(file, false);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The project-file step of ResolveProjectModelFile with the extension read once.
int32_t ResolveWithExtension(std::string& file, const CProjectSettings* settings, const std::string& extension)
{
    if (file.empty()) {
        return 0;
    }
    // A name ending in "pro" in any case stands for the model file beside it: with the extension
    // "abc", "site.pro" becomes "site.abc". If the project extension is itself "pro", the name
    // stays as it is.
    if (strcasecmp(ModelFileExtension(file).c_str(), "pro") == 0 && strcasecmp(extension.c_str(), "pro") != 0) {
        const size_t dot = file.rfind('.');
        file = file.substr(0, dot + 1) + extension;
    }
    // Taken after the extension swap, so a failed search hands back the swapped name rather than
    // an empty one, and callers can still name the missing file.
    const std::string copy = file;
    if (settings == nullptr) {
        // The current project's settings, for this search only (no watcher).
        const CProjectSettings current(false, 0);
        file = ResolveProjectGeoidFile(file, &current);
    } else {
        file = ResolveProjectGeoidFile(file, settings);
    }
    if (file.empty()) {
        file = copy;
        return HM_CHECK_FILE_MISSING;
    }
    return 0;
}

// Mode 0 keeps this check out of the log. With check off, every id passes without a look at the
// catalogue.
bool IdPasses(int32_t id, bool check) { return !check || CheckHeightModelId(id, nullptr, 0) == 0; }

} // namespace

// Message 43003 is itself the printf format and receives the name first, then the folder, so its
// text must keep that order. Results longer than 2047 characters are cut.
std::string FormatGeoidFileNotFound(const std::string& name)
{
    CString folder;
    GetSuiteFolder(27, "Geoid", folder, false, true);
    const std::string text = Message(43003);
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, text.c_str(), name.c_str(), folder.GetString());
    return buffer;
}

int32_t ResolveProjectModelFile(std::string& file, const CProjectSettings* settings)
{
    return ResolveWithExtension(file, settings, GetProjectGeoidFileExt());
}

// The file parameter is also an output: it returns the catalogue's name, or the project name after
// resolving. The id is tested before the files, so an unknown id is returned without a log entry,
// even in mode 1.
int32_t CheckHeightModel(int32_t id, std::string& file, const CProjectSettings* settings, int32_t mode)
{
    CGeoidInfo info(id);
    TakeModelFile(info, file, settings);
    if (!info.HasId(id)) {
        return HM_CHECK_GEOID_UNKNOWN;
    }
    const std::string tail = "\n" + Message(43008) + "\n\n" + Message(43001);
    if (!info.IsUsable()) {
        if (mode == 1) {
            LogWarning(FormatGeoidFileNotFound(info.m_sGeoidFile) + tail);
        }
        return HM_CHECK_FILE_MISSING;
    }
    // An empty name skips this step, so a project model checked by id alone is judged by its entry
    // only.
    if (!file.empty() && !info.ResolveFileName(file, settings)) {
        if (mode == 1) {
            LogWarning(FormatGeoidFileNotFound(GetPathFileName(file, false)) + tail);
        }
        return HM_CHECK_FILE_MISSING;
    }
    return 0;
}

int32_t CheckHeightModelId(int32_t id, const CProjectSettings* settings, int32_t mode)
{
    std::string file;
    return CheckHeightModel(id, file, settings, mode);
}

// The file names are taken by value, so resolving them here does not reach the caller. Unlike the
// single check, this one goes on after a problem and returns the bits of both models together.
int32_t CheckHeightModelFiles(int32_t geoid_id, int32_t level_id, std::string geoid_file, std::string level_file,
                              const CProjectSettings* settings, std::string& message, int32_t mode)
{
    message.clear();
    int32_t bits = 0;
    // A set, so a name that fails both tests, or is shared by both models, appears once in the
    // message.
    std::set<std::string> missing;
    if (geoid_id >= 2) {
        CGeoidInfo info(geoid_id);
        TakeModelFile(info, geoid_file, settings);
        if (!info.HasId(geoid_id)) {
            bits = HM_CHECK_GEOID_UNKNOWN;
        }
        if (!info.IsUsable()) {
            missing.insert(info.m_sGeoidFile);
        }
        if (!geoid_file.empty() && !info.ResolveFileName(geoid_file, settings)) {
            missing.insert(GetPathFileName(geoid_file, false));
        }
    }
    if (level_id >= 1001) {
        CGeoidInfo info(level_id);
        TakeModelFile(info, level_file, settings);
        if (!info.HasId(level_id)) {
            bits |= HM_CHECK_LEVEL_UNKNOWN;
        }
        if (!info.IsUsable()) {
            missing.insert(GetPathFileName(info.m_sGeoidFile, false));
        }
        if (!level_file.empty() && !info.ResolveFileName(level_file, settings)) {
            missing.insert(GetPathFileName(level_file, false));
        }
    }
    if (!missing.empty()) {
        bits |= HM_CHECK_FILE_MISSING;
        // Any mode but 0 fills the message, though only mode 1 logs it. An unknown id with no
        // missing file sets its bit and leaves the message empty.
        if (mode != 0) {
            for (const std::string& name : missing) {
                message += FormatGeoidFileNotFound(name) + "\n";
            }
        }
    }
    if (!message.empty()) {
        // One closing hint at most: a bit of the first group decides, even when the second group
        // has bits set too.
        if ((bits & (0x40 | 0x400 | 0x4000)) != 0) {
            message += Message(43008);
        } else if ((bits & (0x80 | 0x800 | 0x8000)) != 0) {
            message += Message(43009);
        }
        message += "\n\n" + Message(43001);
        if (mode == 1) {
            LogWarning(message);
        }
    }
    return bits;
}

int32_t CheckHeightModels(int32_t geoid_id, int32_t level_id, const std::string& geoid_file,
                          const std::string& level_file, const CProjectSettings* settings, int32_t mode)
{
    std::string message;
    return CheckHeightModelFiles(geoid_id, level_id, geoid_file, level_file, settings, message, mode);
}

int32_t CheckHeightModelUse(int32_t geoid_id, int32_t level_id, const std::string& geoid_file,
                            const std::string& level_file, const CProjectSettings* settings, int32_t mode)
{
    // Geoid 1 with level 1000 returns 0 here; geoid 2 with level 1000 goes on. In mode 0 the
    // answer is just the in-use bit, with no catalogue or file access.
    if (geoid_id <= 1 && level_id <= 1000) {
        return 0;
    }
    int32_t bits = HM_CHECK_MODEL_IN_USE;
    if (mode != 0) {
        bits |= CheckHeightModels(geoid_id, level_id, geoid_file, level_file, settings, mode);
    }
    return bits;
}

int32_t ResolveProjectModelFiles(int32_t geoid_id, int32_t level_id, std::string& geoid_file, std::string& level_file,
                                 const CProjectSettings* settings)
{
    // Tested before the ids, so two empty names give this result even when neither model is in
    // use.
    if (geoid_file.empty() && level_file.empty()) {
        return HM_CHECK_BOTH_FILES_EMPTY;
    }
    int32_t bits = 0;
    const std::string extension = GetProjectGeoidFileExt();
    if (geoid_id >= 2) {
        // A model in use needs a name: an empty one counts as missing without a search.
        if (geoid_file.empty() || ResolveWithExtension(geoid_file, settings, extension) != 0) {
            bits = HM_CHECK_FILE_MISSING;
        }
    }
    if (level_id >= 1001) {
        if (level_file.empty() || ResolveWithExtension(level_file, settings, extension) != 0) {
            bits |= HM_CHECK_LEVEL_FILE_MISSING;
        }
    }
    return bits;
}

int32_t CheckHeightModelUseById(int32_t combined, const CProjectSettings* settings, int32_t mode)
{
    // A combined id carries no file names, hence the empty strings; the block variant below passes
    // the names stored with the ids.
    return CheckHeightModelUse(GetGeoidModelIdPart(combined), GetLevelModelIdPart(combined), "", "", settings, mode);
}

int32_t CheckHeightModelUseOfBlock(const sHeightModelBlock& block, const CProjectSettings* settings, int32_t mode)
{
    return CheckHeightModelUse(block.geoid_id, block.level_id, BlockText(block.geoid_file, sizeof block.geoid_file),
                               BlockText(block.level_file, sizeof block.level_file), settings, mode);
}

int32_t CheckHeightModelsById(int32_t combined, const CProjectSettings* settings, int32_t mode)
{
    return CheckHeightModels(GetGeoidModelIdPart(combined), GetLevelModelIdPart(combined), "", "", settings, mode);
}

int32_t CheckHeightModelsOfBlock(const sHeightModelBlock& block, const CProjectSettings* settings, int32_t mode)
{
    return CheckHeightModels(block.geoid_id, block.level_id, BlockText(block.geoid_file, sizeof block.geoid_file),
                             BlockText(block.level_file, sizeof block.level_file), settings, mode);
}

int32_t CheckHeightModelFilesById(int32_t combined, const CProjectSettings* settings, std::string& message,
                                  int32_t mode)
{
    return CheckHeightModelFiles(GetGeoidModelIdPart(combined), GetLevelModelIdPart(combined), "", "", settings,
                                 message, mode);
}

int32_t CheckHeightModelFilesOfBlock(const sHeightModelBlock& block, const CProjectSettings* settings,
                                     std::string& message, int32_t mode)
{
    return CheckHeightModelFiles(block.geoid_id, block.level_id, BlockText(block.geoid_file, sizeof block.geoid_file),
                                 BlockText(block.level_file, sizeof block.level_file), settings, message, mode);
}

// Both parts are written even when the result is false. The level id is not checked once the geoid
// id has failed.
bool SplitCheckedHeightModelId(int32_t combined, int32_t& geoid_id, int32_t& level_id, bool check)
{
    geoid_id = GetGeoidModelIdPart(combined);
    level_id = GetLevelModelIdPart(combined);
    return IdPasses(geoid_id, check) && IdPasses(level_id, check);
}

bool MakeCheckedHeightModelId(int32_t& combined, int32_t geoid_id, int32_t level_id, bool check)
{
    combined = 0;
    if (!IdPasses(geoid_id, check)) {
        return false;
    }
    // Level 1000 stands in until the level id has passed, so a failure there leaves the geoid part
    // with level 1000, while a failed geoid id leaves 0.
    combined = MakeHeightModelId(geoid_id, 1000);
    if (!IdPasses(level_id, check)) {
        return false;
    }
    combined = MakeHeightModelId(geoid_id, level_id);
    return true;
}

bool GetCheckedGeoidModelId(int32_t combined, int32_t& geoid_id, bool check)
{
    geoid_id = GetGeoidModelIdPart(combined);
    return IdPasses(geoid_id, check);
}

bool GetCheckedLevelModelId(int32_t combined, int32_t& level_id, bool check)
{
    level_id = GetLevelModelIdPart(combined);
    return IdPasses(level_id, check);
}

bool SetCheckedGeoidModelId(int32_t& combined, int32_t geoid_id, bool check)
{
    // The parameter holds the level part alone from here until the new id is built. After false it
    // is no longer the former combined id, so a caller who needs that must keep a copy.
    combined = GetLevelModelIdPart(combined);
    if (!IdPasses(geoid_id, check)) {
        return false;
    }
    combined = MakeHeightModelId(geoid_id, combined);
    return true;
}

bool SetCheckedLevelModelId(int32_t& combined, int32_t level_id, bool check)
{
    combined = GetGeoidModelIdPart(combined);
    if (!IdPasses(level_id, check)) {
        return false;
    }
    combined = MakeHeightModelId(combined, level_id);
    return true;
}

double GetHeightModelStDev(int32_t id) { return CGeoidInfo(id).m_dStDev; }

// Ids below the ranges are raised to entries 0 and 1000. The deviations add as independent errors,
// by the root of the sum of squares: 0.03 and 0.04 give 0.05.
double GetHeightModelPairStDev(int32_t geoid_id, int32_t level_id)
{
    const double g = CGeoidInfo(std::max(geoid_id, 0)).m_dStDev;
    const double l = CGeoidInfo(std::max(level_id, 1000)).m_dStDev;
    return std::sqrt(g * g + l * l);
}

double GetCombinedHeightModelStDev(int32_t combined)
{
    return GetHeightModelPairStDev(GetGeoidModelIdPart(combined), GetLevelModelIdPart(combined));
}

uint32_t CHeightModelChecks::Check(const sHeightModelBlock& block, bool strict) const
{
    // Both modes run the full check of a model in use and return the same bits; strict only adds
    // the log entry.
    return static_cast<uint32_t>(CheckHeightModelUseOfBlock(block, nullptr, strict ? 1 : 2));
}
