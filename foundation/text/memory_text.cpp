/*
 * Reads memory figures from the kernel's proc files and sysconf, turns byte counts into text, and
 * checks a path and a version string. A figure that cannot be read comes back as -1 or 0,
 * depending on the function. The commit figure builds on the proc reader and the usable limit on
 * the physical total, so both have to cope with those values.
 */
#include "foundation/text/memory_text.h"

#include "foundation/base/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A "Name:   value kB" field of /proc/meminfo in bytes; -1 when missing.
int64_t meminfo_bytes(const char* name)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            std::istringstream fields(line.substr(key.size()));
            int64_t kilobytes = -1;
            fields >> kilobytes;
            return fields ? kilobytes * 1024 : -1;
        }
    }
    return -1;
}

}  // namespace

int64_t GetProcessMemoryUsage()
{
    std::ifstream in("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    // The first two numbers of statm count pages, hence the factor below; the first is read only
    // to reach the second.
    if (!(in >> size >> resident)) {
        return -1;
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * page : -1;
}

std::string FormatMemorySize(int64_t bytes)
{
    const double b = static_cast<double>(bytes);
    if (bytes > 1073741824) {
        return format_string("%.1lf GB", b / 1073741824.0);
    }
    // The comparison is strict, so exactly 1048576 bytes print as 1024.0 KB.
    if (bytes > 1048576) {
        return format_string("%.1lf MB", b / 1048576.0);
    }
    return format_string("%.1lf KB", b / 1024.0);
}

uint64_t GetTotalPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
}

int64_t GetUsableMemoryLimit()
{
    // Doubles let the difference go below zero where unsigned arithmetic would wrap: 1 GiB gives
    // 759169024, 8 GiB is cut to 2147483648, and an unread total of 0 gives -314572800.
    const double usable = std::min(static_cast<double>(GetTotalPhysicalMemory()) - 314572800.0, 2147483648.0);
    return static_cast<int64_t>(usable);
}

uint64_t GetAvailableCommitMemory()
{
    const int64_t limit = meminfo_bytes("CommitLimit");
    const int64_t committed = meminfo_bytes("Committed_AS");
    if (limit >= 0 && committed >= 0) {
        return limit > committed ? static_cast<uint64_t>(limit - committed) : 0;
    }
    const int64_t available = meminfo_bytes("MemAvailable");
    const int64_t swap = meminfo_bytes("SwapFree");
    // A missing field arrives as -1 and counts as 0, so it cannot lower the other.
    return static_cast<uint64_t>(std::max<int64_t>(available, 0) + std::max<int64_t>(swap, 0));
}

bool path_accessible(const char* path)
{
    return path != nullptr && *path != '\0' && access(path, F_OK) == 0;
}

float parse_pfm_library_version(const char* text)
{
    if (text == nullptr) {
        return -1.0f;
    }
    if (std::strstr(text, "Software - PFM I/O library V") == nullptr) {
        return -1.0f;
    }
    float version = 0.0f;
    // The program never sets a C locale, so the decimal point is '.'.
    if (std::sscanf(std::strstr(text, "library V"), "library V%f", &version) != 1) {
        return -1.0f;
    }
    // 4.7 held as a float lies just below 4.7, and ten times it is about 46.999998; with the 0.05
    // added, cutting to a whole number gives 47 and not 46.
    return static_cast<float>(static_cast<double>(version) * 10.0 + 0.05);
}
