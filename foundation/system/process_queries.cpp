#include "foundation/system/process_queries.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The parent of the process when the library first looked at it, so that a parent that ended
// and left this process to another one is not taken for alive.
pid_t first_parent()
{
    static const pid_t parent = getppid();
    return parent;
}

// The parent id field of /proc/<id>/stat; -1 when it cannot be read. The command name in the
// second field may hold blanks and parentheses, so fields are counted after its last ')'.
long parent_of(const std::string& id)
{
    std::ifstream in("/proc/" + id + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return -1;
    }
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long parent = -1;
    fields >> state >> parent;
    return fields ? parent : -1;
}

std::string image_path(uint32_t process_id)
{
    if (process_id == 0) {
        return std::string();
    }
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace

int32_t GetParentProcessId()
{
    first_parent();
    return static_cast<int32_t>(getppid());
}

bool IsParentProcessAlive()
{
    const pid_t parent = first_parent();
    return getppid() == parent && !GetProcessModuleName(static_cast<uint32_t>(parent)).IsEmpty();
}

CString GetProcessModuleName(uint32_t process_id)
{
    const std::string path = image_path(process_id);
    const size_t slash = path.rfind('/');
    return CString(slash == std::string::npos ? path : path.substr(slash + 1));
}

CString GetProcessImagePath(uint32_t process_id)
{
    return CString(image_path(process_id));
}

std::vector<uint32_t> GetChildProcessIds(uint32_t process_id)
{
    std::vector<uint32_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (parent_of(name) == static_cast<long>(process_id)) {
            children.push_back(static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10)));
        }
    }
    closedir(proc);
    std::sort(children.begin(), children.end());
    return children;
}
