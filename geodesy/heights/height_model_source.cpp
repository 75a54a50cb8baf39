/*
 * Connects the height-model interface to the catalogue entries and the geoid model loader. Each
 * query builds its catalogue entry anew from the model id, so the class keeps no state between
 * calls. Resolving turns a file name into one that exists, and loading wraps an opened model for
 * height look-ups; loading does not resolve the name itself, so a caller passes the resolved file.
 */
#include "geodesy/heights/height_model_source.h"

#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/geoid_model.h"
#include "geodesy/heights/height_checks.h"
#include "geodesy/heights/height_keywords.h"
#include "foundation/settings/project_settings.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

// Adapts a geoid model to the interface and owns it. The pointer must not be null, since the
// methods dereference it unchecked.
class LoadedModel final : public CHeightModel {
public:
    explicit LoadedModel(std::unique_ptr<CGeoidModel> model) : model_(std::move(model)) {}
    bool IsFileBased() const override { return model_->UsesGridCoordinates(); }
    double GetHeight(double x, double y, double z) override { return model_->GetHeight(x, y, z); }

private:
    std::unique_ptr<CGeoidModel> model_;
};

// True for whatever stat can reach, so a folder passes as well as a regular file.
bool Exists(const std::string& path)
{
    struct stat info{};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace

int32_t CClassicHeightModels::FileDatum(int32_t id) const { return CGeoidInfo(id).m_nFileDatum; }

std::string CClassicHeightModels::CatalogueFile(int32_t id) const
{
    const CGeoidInfo info(id);
    // For methods 31 and 32 the file comes from the caller, so the catalogue's own name is
    // withheld.
    return IsProjectOrTinMethod(info.m_nCalcOption) ? std::string() : info.m_sGeoidFile;
}

bool CClassicHeightModels::ResolveFile(int32_t id, std::string& file, const CProjectSettings* settings) const
{
    const CGeoidInfo info(id);
    if (IsProjectOrTinMethod(info.m_nCalcOption)) {
        // Zero check bits mean success, hence the comparison. The caller's string is passed on
        // directly here, without the working copy used below.
        return ResolveProjectModelFile(file, settings) == 0;
    }
    // Resolution works on a copy, so the caller's name stays unchanged if neither attempt finds a
    // file.
    std::string resolved = file;
    if (info.ResolveFileName(resolved, settings) && Exists(resolved)) {
        file = resolved;
        return true;
    }
    // An entry of the geodesy library's model list names its file where the library found it,
    // which may lie outside the suite's geoid folders (the resolution above then gives the bare
    // name): that file is used as it stands.
    if (Exists(info.m_sGeoidFile)) {
        file = info.m_sGeoidFile;
        return true;
    }
    return false;
}

int32_t CClassicHeightModels::CheckFile(int32_t id, std::string& file, const CProjectSettings* settings) const
{
    return CheckHeightModel(id, file, settings, 0);
}

std::string CClassicHeightModels::TempFolder(const CProjectSettings* settings) const
{
    // A project's folder of its own; settings of no project have none to give.
    if (settings != nullptr && !settings->GetProjectFolder().IsEmpty()) {
        std::string folder = settings->GetFolderPath(kFolderTemp, false).GetString();
        // Trailing separators are stripped, so /data/temp// becomes /data/temp. A path made only
        // of separators ends up empty and falls through to the system folder.
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
            folder.pop_back();
        }
        if (!folder.empty()) {
            return folder;
        }
    }
    // The error_code overload does not throw; on failure it gives an empty path, so the caller may
    // receive an empty string.
    std::error_code error;
    return std::filesystem::temp_directory_path(error).string();
}

std::unique_ptr<CHeightModel> CClassicHeightModels::Load(int32_t id, bool level, const std::string& file,
                                                         double unit_factor, double height_offset) const
{
    auto model = std::make_unique<CGeoidModel>(id, level ? 1 : 0, -1, file.c_str(), unit_factor, height_offset, true);
    // Checked before wrapping, so a non-null result is a model that reported itself loaded;
    // callers have to test for null.
    if (!model->IsLoaded()) {
        return nullptr;
    }
    return std::make_unique<LoadedModel>(std::move(model));
}
