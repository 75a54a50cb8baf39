#include "tools/host_simulator/run_environment.h"

#include "foundation/settings/registry_settings.h"
#include "platform/ipc/namespace.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host_sim {

namespace {

// Makes the folder `path` with `mode` (less the umask) without going through a link: a folder
// already there is taken, a link in its place refused. Anything else there is refused too,
// unless `others_left` (the driver then names what keeps it from using the folder). Empty when
// the folder is there (or what is there is left), else why not.
std::string make_folder_without_link(const fs::path& path, mode_t mode, bool others_left = false)
{
    if (::mkdir(path.c_str(), mode) == 0) {
        return {};
    }
    const int error = errno;
    struct stat st {};
    if (error != EEXIST || ::lstat(path.c_str(), &st) != 0) {
        return std::strerror(error);
    }
    if (S_ISLNK(st.st_mode)) {
        return "it is a symbolic link, which the host does not make its folders through";
    }
    return S_ISDIR(st.st_mode) || others_left ? std::string() : std::string("it exists and is not a folder");
}

// The checks of one folder of the way (OutputFolderProblem): whose it is and who may write it.
std::string folder_above_problem(const fs::path& dir, const std::string& output)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return "cannot look at the folder '" + dir.string() + "' on the way to '" + output + "': " +
               std::strerror(errno);
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return "the folder '" + dir.string() + "' (on the way to '" + output +
               "') belongs to another user, who could swap what lies below it; choose an output folder below "
               "folders of your own";
    }
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return "the folder '" + dir.string() + "' (on the way to '" + output +
               "') may be written by other users, who could swap what lies below it; choose an output folder "
               "below folders of your own";
    }
    return {};
}

} // namespace

std::string OutputFolderProblem(const std::string& output, std::string& physical)
{
    fs::path path = fs::path(output).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path(); // "dir/" is "dir"
    }
    // The deepest part of the path that exists (a link counts: it is followed below).
    fs::path existing = path;
    fs::path missing;
    struct stat st {};
    while (::lstat(existing.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return "cannot look at '" + existing.string() + "' on the way to the output folder '" + output + "': " +
                   std::strerror(errno);
        }
        missing = missing.empty() ? existing.filename() : existing.filename() / missing;
        existing = existing.parent_path();
    }
    char* resolved = ::realpath(existing.c_str(), nullptr);
    if (resolved == nullptr) {
        return "cannot follow '" + existing.string() + "' on the way to the output folder '" + output + "': " +
               std::strerror(errno);
    }
    const fs::path real(resolved);
    std::free(resolved);
    physical = (missing.empty() ? real : real / missing).string();
    if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {}; // no folder to check: making the output folder names the cause
    }
    fs::path above = real;
    if (missing.empty()) {
        // The output folder itself: anyone else who may write it could plant links in it, which
        // the run's files would follow.
        if (st.st_uid != ::geteuid()) {
            return "the output folder '" + output + "' belongs to another user; choose an output folder of your own";
        }
        if ((st.st_mode & 002) != 0 || ((st.st_mode & 020) != 0 && st.st_gid != ::getegid())) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
            return "the output folder '" + output + "' may be written by other users (mode " + mode +
                   "), who could plant links in it; take their right away (chmod go-w) or choose an output folder "
                   "of your own";
        }
        above = real.parent_path();
    }
    for (fs::path dir = above;; dir = dir.parent_path()) {
        if (const std::string problem = folder_above_problem(dir, output); !problem.empty()) {
            return problem;
        }
        if (dir == dir.parent_path()) {
            return {};
        }
    }
}

RunEnvironment::RunEnvironment(const std::string& output, const std::string& ipc_dir, const std::string& physical)
{
    std::error_code ec;
    const fs::path out = physical.empty() ? fs::absolute(output, ec).lexically_normal() : fs::path(physical);
    // The output folder must be a folder this process can write in: the driver makes the project
    // below it, and a folder that cannot be used is named with its cause before anything starts
    // (the project's own folders are the driver's to make and report).
    struct stat st {};
    if (::lstat(out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        m_error = "the output folder '" + output + "' exists and is not a folder";
        return;
    }
    // A new output folder and the new folders above it, from the top: closed to others' writing
    // whatever the umask, so that the check below passes what was made here.
    std::vector<fs::path> made;
    for (fs::path p = out; ::lstat(p.c_str(), &st) != 0 && p != p.parent_path(); p = p.parent_path()) {
        made.push_back(p);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (const std::string problem = make_folder_without_link(*it, 0755); !problem.empty()) {
            m_error = "cannot create the output folder '" + output + "': " + problem;
            return;
        }
    }
    if (!made.empty()) {
        // What stands there now may have been put there by another user first.
        std::string again;
        if (const std::string problem = OutputFolderProblem(out.string(), again); !problem.empty()) {
            m_error = problem;
            return;
        }
    }
    if (::access(out.c_str(), W_OK | X_OK) != 0) {
        m_error = "cannot write into the output folder '" + output + "': " + std::strerror(errno);
        return;
    }
    m_output = out.string();
    const fs::path project = out / "Project";
    // A file in the project folder's place is the driver's to report, as any project folder it
    // cannot make; a link there, or in the place of the driver's settings or application data, is
    // refused: the run's files would go where it leads.
    for (const char* own : {"Project", "settings", "appdata"}) {
        if (const std::string problem = make_folder_without_link(out / own, 0777, own == std::string("Project"));
            !problem.empty()) {
            m_error = "cannot create the folder '" + (out / own).string() + "': " + problem;
            return;
        }
    }
    setenv("VEXLO_SETTINGS_DIR", (out / "settings").c_str(), 1);
    setenv("LOCALAPPDATA", (out / "appdata").c_str(), 1);
    {
        // The project's settings file need not exist: its folder is the project folder.
        CVEXLORegistry store(0, 0, HKEY_CURRENT_USER, 0);
        store.WriteValue("ProjectSettingsFile 9", CString((project / "Survey.settings").string()));
    }
    if (!ipc_dir.empty()) {
        // The driver runs in the output folder: it gets the folder as an absolute path. A new
        // folder is the user's own (0700). The objects themselves go into the program's own
        // folder inside it (0700, no link, the user's own: checked as every opening checks it),
        // so that the clean-up of objects that killed processes left never meets a file of the
        // user's that the named folder may hold.
        const fs::path dir = fs::absolute(ipc_dir, ec).lexically_normal();
        if (!fs::exists(fs::symlink_status(dir, ec))) {
            fs::create_directories(dir.parent_path(), ec);
            if (::mkdir(dir.c_str(), 0700) != 0) {
                m_error = "cannot create the folder of the named objects '" + dir.string() + "': " +
                          std::strerror(errno);
                return;
            }
        }
        const std::string own = ipc::own_folder_in(dir.string());
        if (const std::string refusal = ipc::prepare_folder(own); !refusal.empty()) {
            m_error = "cannot use the folder of the named objects in '" + dir.string() + "': " + refusal;
            return;
        }
        ipc::set_namespace_dir(own);
        return;
    }
    char pattern[] = "/dev/shm/vexlo-sim-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        m_error = std::string("cannot create a private folder for the named objects in /dev/shm: ") +
                  std::strerror(errno);
        return;
    }
    m_ownIpcDir = dir;
    ipc::set_namespace_dir(m_ownIpcDir);
}

RunEnvironment::~RunEnvironment()
{
    if (!m_ownIpcDir.empty()) {
        std::error_code ec;
        fs::remove_all(m_ownIpcDir, ec);
    }
}

std::string RunEnvironment::DefaultDriverPath()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const char* candidate : {"brevolt", "../../driver/brevolt"}) {
            const fs::path p = self.parent_path() / candidate;
            if (fs::exists(p, ec)) {
                return fs::weakly_canonical(p, ec).string();
            }
        }
    }
    return "brevolt";
}

} // namespace host_sim
