#include "tools/host_simulator/run_environment.h"

#include "foundation/settings/registry_settings.h"
#include "tools/host_simulator/folder_acl.h"
#include "platform/ipc/namespace.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host_sim {

namespace {

// The folders of the run inside the output folder: the project (whose folders and files the
// driver makes), the driver's settings store and its application data.
constexpr const char* kRunFolders[] = {"Project", "settings", "appdata"};

// Makes the folder `path` with `mode` (less the umask `mask`) without going through a link: a
// folder already there is taken, a link in its place refused. Anything else there is refused
// too, unless `others_left` (the driver then names what keeps it from using the folder). A new
// folder is made private first and gets no ACL of its own, so that a default ACL of the folder
// above lets no one else write in it, nor in what is made in it, even for a moment. Empty when
// the folder is there (or what is there is left), else why not.
std::string make_folder_without_link(const fs::path& path, mode_t mode, mode_t mask, bool others_left = false)
{
    if (::mkdir(path.c_str(), 0700) == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return std::strerror(errno);
        }
        std::string problem;
        for (const char* acl : {kDefaultAcl, kAccessAcl}) {
            if (problem.empty() && ::fremovexattr(fd, acl) != 0 && errno != ENODATA && errno != ENOTSUP) {
                problem = std::string("its inherited ACL cannot be removed: ") + std::strerror(errno);
            }
        }
        if (problem.empty() && ::fchmod(fd, mode & ~mask) != 0) {
            problem = std::strerror(errno);
        }
        ::close(fd);
        return problem;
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

// Who besides this user (and root) may write the folder `dir` (its lstat `st`), by its mode and
// its ACL: empty when no one, else how ("mode 777", "its ACL lets user NAME (ID) write"). The
// output folder and the folders inside it (`own_group`) may be written by this user's own group;
// a folder on the way may be written by no group, and by anyone if it is sticky (no one may then
// rename or remove what another made in it).
std::string others_may_write(const fs::path& dir, const struct stat& st, bool own_group)
{
    const bool by_mode = own_group ? (st.st_mode & 002) != 0 || ((st.st_mode & 020) != 0 && st.st_gid != ::getegid())
                                   : (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0;
    if (by_mode) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("mode ") + mode;
    }
    if (!own_group && (st.st_mode & S_ISVTX) != 0) {
        return {};
    }
    std::vector<AclEntry> entries;
    std::string error;
    if (!ReadAcl(dir.string(), kAccessAcl, entries, error)) {
        return error;
    }
    const std::string writer = AclWriter(entries, ::geteuid(), st.st_uid, own_group ? ::getegid() : gid_t(-1),
                                         st.st_gid, false);
    return writer.empty() ? std::string() : "its ACL lets " + writer + " write";
}

// What a checked path leads to, for the messages: "the output folder", "an output folder".
struct Destination {
    const char* the;
    const char* a;
};
constexpr Destination kOutputFolder{"the output folder", "an output folder"};
constexpr Destination kIpcFolder{"the folder of the named objects", "a folder for the named objects"};

// The checks of one folder of the way (way_problem): whose it is and who may write it. `itself`:
// `dir` is the end of the way, the folder `given` (one whose own folder the run makes in it).
std::string folder_above_problem(const fs::path& dir, const std::string& given, const Destination& to,
                                 bool itself = false)
{
    const std::string named = itself ? std::string(to.the) + " '" + given + "'"
                                     : "the folder '" + dir.string() + "' (on the way to '" + given + "')";
    const std::string choose = itself ? std::string("; choose ") + to.a + " of your own"
                                      : std::string("; choose ") + to.a + " below folders of your own";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return itself ? "cannot look at " + named + ": " + std::strerror(errno)
                      : "cannot look at the folder '" + dir.string() + "' on the way to '" + given + "': " +
                            std::strerror(errno);
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return named + " belongs to another user, who could swap what lies below it" + choose;
    }
    if (const std::string how = others_may_write(dir, st, false); !how.empty()) {
        return named + " may be written by other users (" + how + "), who could swap what lies below it" + choose;
    }
    return {};
}

// The checks of the folders of the run inside the output folder `dir` (named `output`) and of
// everything in them, before anything is made: each folder and link must be this user's (the
// driver would write into another user's folder, or where another user's link leads), no folder
// may be written by others (who could plant links there) and no default ACL may let others write
// in what the driver makes. Files are the driver's to take or refuse; a link of the user's own in
// the place of a folder of the run is refused when the run makes its folders.
std::string inside_problem(const fs::path& dir, const std::string& output)
{
    const uid_t me = ::geteuid();
    const auto check = [&](const fs::path& path, const struct stat& st) -> std::string {
        const std::string where = "'" + path.string() + "' inside the output folder '" + output + "'";
        if (S_ISLNK(st.st_mode)) {
            return st.st_uid == me ? std::string()
                                   : "the link " + where + " belongs to another user, who could change where the "
                                     "run's files go; remove it, or choose another output folder";
        }
        if (!S_ISDIR(st.st_mode)) {
            return {};
        }
        if (st.st_uid != me) {
            return "the folder " + where + " belongs to another user, whose files the run would write into; "
                   "remove it, or choose another output folder";
        }
        if (const std::string how = others_may_write(path, st, true); !how.empty()) {
            return "the folder " + where + " may be written by other users (" + how +
                   "), who could plant links in it; take their right away (chmod go-w, setfacl -b) or choose "
                   "another output folder";
        }
        std::vector<AclEntry> entries;
        std::string error;
        if (!ReadAcl(path.string(), kDefaultAcl, entries, error)) {
            return "the folder " + where + ": " + error;
        }
        if (const std::string writer = AclWriter(entries, me, st.st_uid, ::getegid(), st.st_gid, true);
            !writer.empty()) {
            return "the folder " + where + " has a default ACL that lets " + writer +
                   " write in what is made in it; remove it (setfacl -k) or choose another output folder";
        }
        return {};
    };
    for (const char* name : kRunFolders) {
        const fs::path top = dir / name;
        struct stat st {};
        if (::lstat(top.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return "cannot look at '" + top.string() + "' inside the output folder '" + output + "': " +
                   std::strerror(errno);
        }
        if (std::string problem = check(top, st); !problem.empty()) {
            return problem;
        }
        if (!S_ISDIR(st.st_mode)) {
            continue; // a link of the user's own, or a file: refused or reported when the run makes it
        }
        std::error_code ec;
        // Links are not followed: each is checked where it lies.
        for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
            if (::lstat(it->path().c_str(), &st) != 0) {
                return "cannot look at '" + it->path().string() + "' inside the output folder '" + output +
                       "': " + std::strerror(errno);
            }
            if (std::string problem = check(it->path(), st); !problem.empty()) {
                return problem;
            }
        }
        if (ec) {
            return "cannot look through the folder '" + top.string() + "' inside the output folder '" + output +
                   "': " + ec.message();
        }
    }
    return {};
}

// The walk to the folder `given` (OutputFolderProblem, IpcFolderProblem): the path is walked part
// by part as the system resolves it, and each part is checked before it is passed: each folder on
// the way (the deepest existing one too, when the folder is new) and each link, which must be this
// user's or root's and is followed from the folder it lies in. Empty when the way is safe;
// `physical` then names the path without a link, and `reached` tells whether it leads to an
// existing folder (not when it is new, or ends in something else).
std::string way_problem(const std::string& given, const Destination& to, std::string& physical, bool& reached)
{
    reached = false;
    std::error_code ec;
    fs::path path = fs::absolute(given, ec).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path(); // "dir/" is "dir"
    }
    // `parts` holds what is still to walk, the next part last.
    std::vector<std::string> parts;
    const auto push = [&parts](const fs::path& relative) {
        std::vector<std::string> added;
        for (const fs::path& part : relative) {
            if (!part.empty() && part != ".") {
                added.push_back(part.string());
            }
        }
        parts.insert(parts.end(), added.rbegin(), added.rend());
    };
    push(path.relative_path());
    fs::path at = path.root_path(); // walked so far: folders only, no link
    bool at_checked = false;
    int links = 0;
    struct stat st {};
    while (!parts.empty()) {
        if (!at_checked) {
            if (const std::string problem = folder_above_problem(at, given, to); !problem.empty()) {
                return problem;
            }
            at_checked = true;
        }
        const std::string part = parts.back();
        parts.pop_back();
        if (part == "..") {
            at = at.parent_path(); // checked on the way down
            continue;
        }
        const fs::path next = at / part;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                return "cannot look at '" + next.string() + "' on the way to " + to.the + " '" + given + "': " +
                       std::strerror(errno);
            }
            fs::path rest = next;
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                if (*it == "..") {
                    return "the way to " + std::string(to.the) + " '" + given + "' goes through the missing folder '" +
                           next.string() + "' and back up ('..'); give a path without it";
                }
                rest /= *it;
            }
            physical = rest.string();
            return {}; // new from `next` on: made below the deepest existing folder, checked above
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != ::geteuid() && st.st_uid != 0) {
                return "the link '" + next.string() + "' (on the way to '" + given +
                       "') belongs to another user, who could change where it leads; choose " + to.a +
                       " reached through folders and links of your own";
            }
            const fs::path target = fs::read_symlink(next, ec);
            if (ec || ++links > 40) {
                return "cannot follow the link '" + next.string() + "' on the way to " + to.the + " '" + given +
                       "': " + (ec ? ec.message() : std::string(std::strerror(ELOOP)));
            }
            if (target.is_absolute()) {
                at = target.root_path();
            }
            push(target.relative_path());
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            fs::path rest = next;
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                rest /= *it;
            }
            physical = rest.string();
            return {}; // no folder: making the folder names the cause
        }
        at = next;
        at_checked = false;
    }
    physical = at.string();
    reached = true;
    return {};
}

} // namespace

std::string OutputFolderProblem(const std::string& output, std::string& physical)
{
    bool reached = false;
    if (std::string problem = way_problem(output, kOutputFolder, physical, reached); !problem.empty() || !reached) {
        return problem; // new, or no folder: made below the deepest existing folder, or named when made
    }
    const fs::path at = physical;
    struct stat st {};
    // The output folder itself: anyone else who may write it could plant links in it, which the
    // run's files would follow.
    if (::lstat(at.c_str(), &st) != 0) {
        return "cannot look at the output folder '" + output + "': " + std::strerror(errno);
    }
    if (st.st_uid != ::geteuid()) {
        return "the output folder '" + output + "' belongs to another user; choose an output folder of your own";
    }
    if (const std::string how = others_may_write(at, st, true); !how.empty()) {
        return "the output folder '" + output + "' may be written by other users (" + how +
               "), who could plant links in it; take their right away (chmod go-w, setfacl -b) or choose an "
               "output folder of your own";
    }
    return inside_problem(at, output);
}

std::string IpcFolderProblem(const std::string& ipc_dir, std::string& physical)
{
    bool reached = false;
    if (std::string problem = way_problem(ipc_dir, kIpcFolder, physical, reached); !problem.empty() || !reached) {
        return problem; // new, or no folder: made below the deepest existing folder, or named when made
    }
    // The folder itself holds the program's own folder of the objects, which anyone else who may
    // write it could swap for another, as a folder on the way.
    return folder_above_problem(physical, ipc_dir, kIpcFolder, true);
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
    // whatever the umask, so that the check below passes what was made here. (The umask is read
    // before any thread starts.)
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::vector<fs::path> made;
    for (fs::path p = out; ::lstat(p.c_str(), &st) != 0 && p != p.parent_path(); p = p.parent_path()) {
        made.push_back(p);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (const std::string problem = make_folder_without_link(*it, 0755, mask); !problem.empty()) {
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
    for (const char* own : kRunFolders) {
        if (const std::string problem = make_folder_without_link(out / own, 0755, mask, own == std::string("Project"));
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
        // The driver runs in the output folder: it gets the folder as an absolute path, without a
        // link, reached as the output folder is (IpcFolderProblem). A new folder is the user's own
        // (0700), the folders made above it as the output folder's, each made without following a
        // link. The objects themselves go into the program's own folder inside it (0700, no link,
        // the user's own: checked as every opening checks it), so that the clean-up of objects
        // that killed processes left never meets a file of the user's that the named folder may
        // hold.
        std::string dir;
        if (const std::string problem = IpcFolderProblem(ipc_dir, dir); !problem.empty()) {
            m_error = problem;
            return;
        }
        std::vector<fs::path> missing;
        for (fs::path p = dir; ::lstat(p.c_str(), &st) != 0 && p != p.parent_path(); p = p.parent_path()) {
            missing.push_back(p);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (const std::string problem = make_folder_without_link(*it, it == missing.rend() - 1 ? 0700 : 0755, mask);
                !problem.empty()) {
                m_error = "cannot create the folder of the named objects '" + dir + "': " + problem;
                return;
            }
        }
        if (!missing.empty()) {
            // What stands there now may have been put there by another user first.
            std::string again;
            if (const std::string problem = IpcFolderProblem(dir, again); !problem.empty()) {
                m_error = problem;
                return;
            }
        }
        const std::string own = ipc::own_folder_in(dir);
        if (const std::string refusal = ipc::prepare_folder(own); !refusal.empty()) {
            m_error = "cannot use the folder of the named objects in '" + dir + "': " + refusal;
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
