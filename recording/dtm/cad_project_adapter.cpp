#include "recording/dtm/cad_project_adapter.h"

#include "cad/engine/engine_file.h"
#include "cad/engine/tm_engine.h"
#include "cad/project/tm_project_file.h"

#include <sys/stat.h>

namespace Vexlo::Recording {

namespace {

class CadProjectOverEngine : public ICadProject {
public:
    explicit CadProjectOverEngine(const std::string& path) : m_file(path.c_str(), FALSE, TRUE, TRUE) {}
    int32_t ErrorCode() const override { return m_file.m_nStatus; }
    int32_t GetOrCreateLayer(const std::string& name) override { return m_file.GetOrCreateLayer(name.c_str()); }
    int32_t SetCurrentLayer(const std::string& name) override { return m_file.SetCurrentLayer(name.c_str()); }
    int32_t AddPoints(const double* x, const double* y, const double* z, int32_t n, int32_t layer) override
    {
        return m_file.NewPointArray(x, y, z, n, layer);
    }
    // The path the project was opened under, as the host named it: no ".pro" is added, so the
    // file written is the one the DTM writer checked and that a resumed recording opens again.
    bool SaveProject(const std::string& path) override
    {
        m_saved = path;
        return m_file.SaveProjectExactly(path.c_str(), 0, TRUE) != FALSE;
    }
    std::string SaveFailure() const override
    {
        const std::string lock = Vexlo::TmEngine::lock_file_path(m_saved);
        struct stat st {};
        const bool lock_there = ::lstat(lock.c_str(), &st) == 0;
        if (lock_there && S_ISLNK(st.st_mode)) {
            return "its lock file '" + lock + "' is a symbolic link, which is never followed";
        }
        if (m_file.m_nStatus == 0 && lock_there) {
            // Refused before the engine wrote anything: the lock file of another writer.
            return "its lock file '" + lock + "' is held or was left by another process";
        }
        if (m_file.m_nWriteError != 0) {
            // The system refused a step of the write (a full disk): named as such, not as a lock.
            return "the CAD engine could not write it: " + m_file.GetWriteErrorText().str();
        }
        return "the CAD engine could not write it (code " + std::to_string(m_file.m_nStatus) + ", " +
               m_file.GetLockStatusText().str() + ")";
    }

private:
    CTMProjectFile m_file;
    std::string m_saved; // the path of the last save
};

} // namespace

CadProjectFactory MakeCadProjectFactory()
{
    return [](const std::string& path) -> std::unique_ptr<ICadProject> {
        return std::make_unique<CadProjectOverEngine>(path);
    };
}

bool ClearInterruptedCadSave(const std::string& path, std::vector<std::string>& notes, std::string& failure)
{
    const std::string lock = Vexlo::TmEngine::lock_file_path(path);
    struct stat st {};
    const bool lock_there = ::lstat(lock.c_str(), &st) == 0;
    std::vector<Vexlo::TmEngine::LeftTemporary> cleared;
    int32_t lock_status = 0;
    const int32_t code = Vexlo::TmEngine::clear_left_temporaries(path, cleared, lock_status, failure);
    if (lock_there && lock_status == 3) {
        notes.push_back("the lock file '" + lock + "' left by an interrupted save was taken over and removed");
    }
    for (const auto& left : cleared) {
        notes.push_back(left.kept_as.empty()
                            ? "the temporary file '" + left.path + "' of an interrupted save, cut short, was removed"
                            : "the temporary file '" + left.path + "' of an interrupted save was kept as '" +
                                  left.kept_as + "'");
    }
    // A lock that another process, host or user holds is the close's to report.
    return code == 0 || code == kTmLocked;
}

} // namespace Vexlo::Recording
