#include "foundation/system/sys_info.h"

#include "foundation/files/path_text.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

bool read_first_line(const std::string& path, std::string& line)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, line)) {
        return false;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return true;
}

bool is_directory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The executable's file name of a process, or "" when it cannot be read (gone, or another
// user's process).
std::string executable_name(pid_t pid)
{
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    target[n] = '\0';
    return GetFileNameFromPath(target, false).str();
}

bool process_alive(const ProcessHandle& process)
{
    return process.Wait(0) == WAIT_TIMEOUT;
}

} // namespace

std::vector<AdapterAddress> ReadAdapterAddresses()
{
    std::vector<AdapterAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return result;
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char address[INET_ADDRSTRLEN] = "";
        char mask[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, address,
                    sizeof address);
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr, mask,
                        sizeof mask);
        }
        result.push_back({address, mask});
    }
    ::freeifaddrs(list);
    return result;
}

// Executable names of the suite's programs on Linux carry no ".exe".
const char* const CSysInfo::kWatchedNames[kWatchedCount] = {"", "Swathor", "Brevolt", "Kelvane", "Holmarc"};

CSysInfo::CSysInfo()
{
    Clear();
}

CSysInfo::~CSysInfo()
{
    Clear();
}

void CSysInfo::Clear()
{
    m_adapterBuffer.RemoveAll();
    m_addresses.RemoveAll();
    m_masks.RemoveAll();
    for (auto& slot : m_processes) {
        slot.reset();
    }
}

void CSysInfo::LoadAdapters()
{
    LoadAdapters(ReadAdapterAddresses());
}

void CSysInfo::LoadAdapters(const std::vector<AdapterAddress>& adapters)
{
    Clear();
    // The raw list: "address\0mask\0" per entry, so that a list of skipped entries still
    // counts as loaded.
    for (const AdapterAddress& entry : adapters) {
        for (const CString* text : {&entry.address, &entry.mask}) {
            for (char ch : text->view()) {
                m_adapterBuffer.Add(static_cast<BYTE>(ch));
            }
            m_adapterBuffer.Add(0);
        }
    }
    for (const AdapterAddress& entry : adapters) {
        CString address = entry.address;
        CString mask = entry.mask;
        address.Trim();
        mask.Trim();
        if (!address.IsEmpty() && address.Compare("0.0.0.0") != 0) {
            m_addresses.Add(address);
            m_masks.Add(mask);
        }
    }
}

CString CSysInfo::GetIPAddress(int index)
{
    if (m_adapterBuffer.GetSize() == 0) {
        LoadAdapters();
    }
    if (index >= 0 && index < m_addresses.GetSize()) {
        return m_addresses[index];
    }
    CString all;
    for (INT_PTR i = 0; i < m_addresses.GetSize(); ++i) {
        if (i > 0) {
            all += ", ";
        }
        all += m_addresses[i];
    }
    return all;
}

int CSysInfo::GetIPAddresses(CStringArray& out)
{
    if (m_adapterBuffer.GetSize() == 0) {
        LoadAdapters();
    }
    out.RemoveAll();
    out.Append(m_addresses);
    return out.GetSize() > 0 ? static_cast<int>(out.GetSize()) : -1;
}

int CSysInfo::GetSubnetMasks(CStringArray& out)
{
    if (m_adapterBuffer.GetSize() == 0) {
        LoadAdapters();
    }
    out.RemoveAll();
    out.Append(m_masks);
    return out.GetSize() > 0 ? static_cast<int>(out.GetSize()) : -1;
}

bool CSysInfo::LoadNetworkParams()
{
    char host[HOST_NAME_MAX + 1] = "";
    if (::gethostname(host, sizeof host) != 0) {
        return false;
    }
    host[HOST_NAME_MAX] = '\0';
    char domain[256] = "";
    if (::getdomainname(domain, sizeof domain) != 0) {
        domain[0] = '\0';
    }
    domain[sizeof domain - 1] = '\0';
    m_hostName = host;
    // The kernel reports an unset domain as "(none)".
    m_domainName = std::strcmp(domain, "(none)") == 0 ? "" : domain;
    return true;
}

ProcessHandle* CSysInfo::GetProcessHandle(uint32_t index)
{
    if (index >= kWatchedCount) {
        return nullptr;
    }
    if (m_processes.empty()) {
        m_processes.resize(kWatchedCount);
    }
    // A handle already in the slot that still runs is handed out again, so that a pointer the
    // caller holds stays valid.
    if (m_processes[index] && process_alive(*m_processes[index])) {
        return m_processes[index].get();
    }
    m_processes[index].reset();
    if (index == 0) {
        m_processes[0] = ProcessHandle::Open(::getpid());
        return m_processes[0].get();
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return nullptr;
    }
    const CString wanted = kWatchedNames[index];
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const std::string name = executable_name(static_cast<pid_t>(pid));
        if (name.empty() || !IsSameTextNoCase(wanted, name.c_str())) {
            continue;
        }
        auto handle = ProcessHandle::Open(static_cast<pid_t>(pid));
        // Opened by id: make sure the id still names that program (it may have been reused).
        if (handle && executable_name(static_cast<pid_t>(pid)) == name) {
            m_processes[index] = std::move(handle);
            break;
        }
    }
    ::closedir(proc);
    return m_processes[index].get();
}

uint64_t CSysInfo::GetProcessWorkingSet(uint32_t index)
{
    ProcessHandle* process = nullptr;
    if (index < m_processes.size() && m_processes[index]) {
        process = m_processes[index].get();
    } else {
        process = GetProcessHandle(index);
    }
    if (!process || !process_alive(*process)) {
        return 0;
    }
    std::ifstream in("/proc/" + std::to_string(process->pid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            uint64_t kib = 0;
            std::string unit;
            if (fields >> kib >> unit && unit == "kB") {
                return kib * 1024;
            }
            return 0;
        }
    }
    return 0;
}

bool CSysInfo::IsInList(const char* text, const CStringArray& list)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        if (list[i].Compare(text ? text : "") == 0) {
            return true;
        }
    }
    return false;
}

bool CSysInfo::Ping(const char* address, DWORD timeout_ms)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        return false;
    }
    in_addr target {};
    if (!address || ::inet_pton(AF_INET, address, &target) != 1 || target.s_addr == INADDR_BROADCAST) {
        ::close(fd);
        return false;
    }
    static std::atomic<uint16_t> next_sequence {1};
    const uint16_t sequence = next_sequence++;

    // Echo request with the five bytes "ping\0"; the kernel sets the identifier and checksum.
    unsigned char request[sizeof(icmphdr) + 5] = {};
    icmphdr header {};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(sequence);
    std::memcpy(request, &header, sizeof header);
    std::memcpy(request + sizeof header, "ping", 5);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    bool replied = false;
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof request)) {
        timespec start {};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            const int64_t left = static_cast<int64_t>(timeout_ms) - elapsed;
            if (left < 0) {
                break;
            }
            pollfd p {fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break;
            }
            unsigned char reply[256];
            const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
            if (n >= static_cast<ssize_t>(sizeof(icmphdr))) {
                icmphdr answer {};
                std::memcpy(&answer, reply, sizeof answer);
                if (answer.type == ICMP_ECHOREPLY && ntohs(answer.un.echo.sequence) == sequence) {
                    replied = true;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return replied;
}

CString CSysInfo::GetLogonUserName()
{
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name) {
        return {};
    }
    // The name must fit the 256-character buffer of the callers.
    if (std::strlen(found->pw_name) >= 256) {
        return {};
    }
    return CString(found->pw_name);
}

CString CSysInfo::GetMachineName()
{
    utsname names {};
    if (::uname(&names) != 0) {
        return {};
    }
    return CString(names.nodename);
}

double CSysInfo::GetDiskFreeBytes(const char* folder)
{
    std::string path = folder ? folder : "";
    if (path.empty()) {
        char current[PATH_MAX];
        if (!::getcwd(current, sizeof current)) {
            return 0.0;
        }
        path = current;
    }
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return 0.0;
    }
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

bool CSysInfo::GetHandleCounts(DWORD& gdi_objects, DWORD& handles)
{
    gdi_objects = 0;
    handles = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) {
        return false;
    }
    DWORD count = 0;
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (entry->d_name[0] == '.' || *end != '\0' || fd == own) {
            continue;
        }
        ++count;
    }
    ::closedir(fds);
    handles = count;
    return gdi_objects != 0;
}

bool ReadServiceState(const std::vector<std::string>& unit_folders, const std::string& cgroup_root, const char* name,
                      bool& running)
{
    running = false;
    std::string unit = name ? name : "";
    // A unit name never holds a separator and never walks up.
    if (unit.empty() || unit.find('/') != std::string::npos || unit[0] == '.') {
        return false;
    }
    if (unit.find('.') == std::string::npos) {
        unit += ".service";
    }
    const std::string group = cgroup_root + "/system.slice/" + unit;
    bool known = is_directory(group);
    for (const std::string& folder : unit_folders) {
        if (known) {
            break;
        }
        known = is_regular_file(folder + "/" + unit);
    }
    if (!known) {
        return false;
    }
    std::ifstream events(group + "/cgroup.events");
    std::string line;
    while (std::getline(events, line)) {
        if (line == "populated 1") {
            running = true;
        }
    }
    return true;
}

bool CSysInfo::IsServiceRunning(const char* name, bool& running)
{
    running = false;
    // No systemd, no service manager to ask.
    if (!is_directory("/run/systemd/system")) {
        return false;
    }
    return ReadServiceState({"/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system",
                             "/lib/systemd/system"},
                            "/sys/fs/cgroup", name, running);
}

bool ReadPowerStatus(const std::string& folder, BYTE& ac_line, BYTE& battery_flag)
{
    ac_line = 255;
    battery_flag = 255;
    DIR* supplies = ::opendir(folder.c_str());
    if (!supplies) {
        return false;
    }
    bool battery_seen = false;
    bool battery_known = false;
    BYTE flag = 0;
    while (const dirent* entry = ::readdir(supplies)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string base = folder + "/" + entry->d_name;
        std::string type;
        if (!read_first_line(base + "/type", type)) {
            continue;
        }
        std::string value;
        if (type == "Mains") {
            if (read_first_line(base + "/online", value) && (value == "0" || value == "1")) {
                // Any supply that is on line powers the machine.
                if (ac_line != 1) {
                    ac_line = value == "1" ? 1 : 0;
                }
            }
        } else if (type == "Battery") {
            if (read_first_line(base + "/present", value) && value == "0") {
                continue;
            }
            if (battery_seen) {
                continue; // the first battery speaks for the machine
            }
            battery_seen = true;
            if (read_first_line(base + "/capacity", value)) {
                char* end = nullptr;
                const long capacity = std::strtol(value.c_str(), &end, 10);
                if (end != value.c_str() && *end == '\0') {
                    battery_known = true;
                    if (capacity > 66) {
                        flag |= 1;
                    } else if (capacity < 5) {
                        flag |= 4;
                    } else if (capacity < 33) {
                        flag |= 2;
                    }
                }
            }
            if (read_first_line(base + "/status", value) && value == "Charging") {
                battery_known = true;
                flag |= 8;
            }
        }
    }
    ::closedir(supplies);
    if (!battery_seen) {
        battery_flag = 128;
    } else if (battery_known) {
        battery_flag = flag;
    }
    return ac_line != 255;
}

bool CSysInfo::GetPowerStatus(BYTE& ac_line, BYTE& battery_flag)
{
    return ReadPowerStatus("/sys/class/power_supply", ac_line, battery_flag);
}

namespace {

constexpr uint64_t kFileTimeUnixOffset = 116444736000000000ull; // 100 ns from 1601 to 1970

DWORD kernel_tick_count()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint64_t kernel_wall_clock()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return kFileTimeUnixOffset + static_cast<uint64_t>(now.tv_sec) * 10000000u + static_cast<uint64_t>(now.tv_nsec) / 100u;
}

// The "cpu" line of /proc/stat, in clock ticks: user nice system idle iowait irq softirq steal.
SystemTimes kernel_system_times()
{
    SystemTimes times;
    std::ifstream in("/proc/stat");
    std::string label;
    uint64_t field[8] = {};
    if (!(in >> label) || label != "cpu") {
        return times;
    }
    for (uint64_t& value : field) {
        if (!(in >> value)) {
            return SystemTimes {};
        }
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0) {
        return times;
    }
    const uint64_t unit = 10000000u / static_cast<uint64_t>(hz);
    times.idle = (field[3] + field[4]) * unit;
    times.kernel = (field[2] + field[5] + field[6] + field[7]) * unit + times.idle;
    times.user = (field[0] + field[1]) * unit;
    return times;
}

SystemTimes kernel_process_times()
{
    SystemTimes times;
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        times.kernel = static_cast<uint64_t>(usage.ru_stime.tv_sec) * 10000000u + static_cast<uint64_t>(usage.ru_stime.tv_usec) * 10u;
        times.user = static_cast<uint64_t>(usage.ru_utime.tv_sec) * 10000000u + static_cast<uint64_t>(usage.ru_utime.tv_usec) * 10u;
    }
    return times;
}

// The sampling history of the whole process.
struct LoadHistory {
    DWORD last_tick = 0;
    WORD last_result = 0;
    uint64_t previous_wall_clock = 0;
    SystemTimes previous_system;
    SystemTimes previous_process;
    WORD values[5] = {};
    int count = 0;
};
LoadHistory g_history;

} // namespace

ProcessorTimesSource ProcessorTimesSource::Kernel()
{
    ProcessorTimesSource source;
    source.tick_count = kernel_tick_count;
    source.wall_clock = kernel_wall_clock;
    source.system_times = kernel_system_times;
    source.process_times = kernel_process_times;
    return source;
}

CProcessorLoad::CProcessorLoad() : CProcessorLoad(ProcessorTimesSource::Kernel()) {}

CProcessorLoad::CProcessorLoad(const ProcessorTimesSource& source) : m_source(source)
{
    g_history.last_tick = m_source.tick_count();
}

void CProcessorLoad::ResetHistory()
{
    g_history = LoadHistory {};
}

SystemTimes CProcessorLoad::SampleSystemTimes() const
{
    return m_source.system_times();
}

WORD CProcessorLoad::GetLoad()
{
    LoadHistory& h = g_history;
    const DWORD tick = m_source.tick_count();
    if (((tick - h.last_tick) & 0x7FFFFFFFu) <= 200u) {
        return h.last_result;
    }
    const uint64_t wall = m_source.wall_clock();
    if (h.previous_wall_clock == 0) {
        h.previous_system = m_source.system_times();
        h.previous_process = m_source.process_times();
        h.previous_wall_clock = wall;
        h.last_result = 0;
        h.last_tick = tick;
        return 0;
    }
    const SystemTimes system = m_source.system_times();
    const SystemTimes process = m_source.process_times();
    const int64_t total = static_cast<int64_t>(system.kernel + system.user) -
                          static_cast<int64_t>(h.previous_system.kernel + h.previous_system.user);
    const int64_t idle = static_cast<int64_t>(system.idle) - static_cast<int64_t>(h.previous_system.idle);
    int64_t load = total == 0 ? 0 : 100 * (total - idle) / total;
    // Counters read a moment apart can disagree slightly; a load stays within 0 to 100.
    load = load < 0 ? 0 : (load > 100 ? 100 : load);
    h.previous_system = system;
    h.previous_process = process;
    h.previous_wall_clock = wall;
    if (h.count == 5) {
        std::memmove(h.values, h.values + 1, 4 * sizeof(WORD));
        h.count = 4;
    }
    h.values[h.count++] = static_cast<WORD>(load);
    int sum = 0;
    for (int i = 0; i < h.count; ++i) {
        sum += h.values[i];
    }
    h.last_result = static_cast<WORD>(sum / h.count);
    h.last_tick = tick;
    return h.last_result;
}
