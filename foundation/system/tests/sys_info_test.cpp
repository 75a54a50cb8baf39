/*
 * Checks the system information calls against answers obtained another way: fixed tables, folders
 * built in a temporary place, and Python scripts that put the same question to the kernel. Table
 * rows go through one loop per test, and several output variables start with a wrong value so that
 * a call that writes nothing is noticed. The processor load rules run on a global script of clock
 * and counters, which the tests move forward by hand. Load history is shared by the whole process,
 * so the test that relies on it resets it before and after.
 */
#include "foundation/system/sys_info.h"

#include "system_test_support.h"

#include <gtest/gtest.h>

#include "testing/test_paths.h"

#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

using system_test::run_python;
using system_test::TempFolder;
using system_test::write_file;

namespace {

// Copies into a standard vector so that EXPECT_EQ can compare and print the whole list at once.
std::vector<std::string> as_vector(const CStringArray& array)
{
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < array.GetSize(); ++i) {
        out.push_back(array[i].str());
    }
    return out;
}

TEST(SysInfoAdapters, AddressListsFromInterfaceEntries)
{
    struct Case {
        std::vector<AdapterAddress> entries;
        std::vector<std::string> addresses;
        std::vector<std::string> masks;
        std::string joined; // GetIPAddress(-1)
        std::string second; // GetIPAddress(1)
    };
    // In the third row four entries shrink to two, so index 1 afterwards means the loopback
    // address, which was the fourth entry given. Indexes count the kept addresses, not the
    // entries.
    const Case cases[] = {
        {{{"0.0.0.0", "0.0.0.0"}}, {}, {}, "", ""},
        {{{"10.0.0.5", "255.0.0.0"}, {"192.168.1.7", "255.255.255.0"}},
         {"10.0.0.5", "192.168.1.7"}, {"255.0.0.0", "255.255.255.0"}, "10.0.0.5, 192.168.1.7", "192.168.1.7"},
        // Trimmed, blank and unset addresses skipped, masks stay paired with their addresses.
        {{{" 10.1.2.3 ", " 255.255.0.0"}, {"", "255.0.0.0"}, {"0.0.0.0", "255.0.0.0"}, {"127.0.0.1", "255.0.0.0"}},
         {"10.1.2.3", "127.0.0.1"}, {"255.255.0.0", "255.0.0.0"}, "10.1.2.3, 127.0.0.1", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        CSysInfo info;
        info.LoadAdapters(c.entries);
        CStringArray addresses;
        CStringArray masks;
        // A leftover element shows that GetIPAddresses replaces the content of the array instead
        // of appending to it, even when it finds no address.
        addresses.Add("stale");
        // An empty result is reported as -1 and not as 0, for addresses and masks alike.
        const int expected_count = c.addresses.empty() ? -1 : static_cast<int>(c.addresses.size());
        EXPECT_EQ(info.GetIPAddresses(addresses), expected_count);
        EXPECT_EQ(info.GetSubnetMasks(masks), expected_count);
        EXPECT_EQ(as_vector(addresses), c.addresses);
        EXPECT_EQ(as_vector(masks), c.masks);
        EXPECT_EQ(info.GetIPAddress(-1).str(), c.joined);
        EXPECT_EQ(info.GetIPAddress(1).str(), c.second);
        // An index past the end gives the same joined list as -1, not an empty text.
        EXPECT_EQ(info.GetIPAddress(99).str(), c.joined);
        info.Clear();
    }
}

// No entries are loaded here, so the object has to ask the machine itself. The script cuts each
// interface name to 15 bytes so that the 16-byte name field stays zero-terminated. The address
// starts at byte 20 of the reply, after 16 bytes of name, 2 of family and 2 of port.
TEST(SysInfoAdapters, MachineAddressesMatchTheKernelInterfaceQueries)
{
    // The kernel's answer to SIOCGIFADDR / SIOCGIFNETMASK for each interface, asked by Python.
    const auto expected = run_python(R"(
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _, name in socket.if_nameindex():
    req = struct.pack('256s', name.encode()[:15])
    try:
        addr = socket.inet_ntoa(fcntl.ioctl(s.fileno(), 0x8915, req)[20:24])
        mask = socket.inet_ntoa(fcntl.ioctl(s.fileno(), 0x891b, req)[20:24])
    except OSError:
        continue
    if addr != '0.0.0.0':
        print(addr + ' ' + mask)
)");
    CSysInfo info;
    CStringArray addresses;
    CStringArray masks;
    const int count = info.GetIPAddresses(addresses);
    // Equal counts must be certain before the loop, because it uses the index of an address to
    // read the mask as well.
    ASSERT_EQ(info.GetSubnetMasks(masks), count);
    std::set<std::string> ours;
    for (INT_PTR i = 0; i < addresses.GetSize(); ++i) {
        // Address and mask are joined into one text, so a right address with the mask of another
        // interface does not match.
        ours.insert(addresses[i].str() + " " + masks[i].str());
    }
    ASSERT_FALSE(expected.empty()) << "no IPv4 interface to compare with";
    // The ioctl names one address per interface; every one of them must be among ours.
    for (const std::string& line : expected) {
        EXPECT_TRUE(ours.count(line)) << line;
    }
}

TEST(SysInfoNames, NamesMatchPython)
{
    const auto expected = run_python(R"(
import os, pwd, socket
print(socket.gethostname())
print(open('/proc/sys/kernel/domainname').read().strip())
print(pwd.getpwuid(os.geteuid()).pw_name)
print(os.uname().nodename)
)");
    ASSERT_EQ(expected.size(), 4u);
    CSysInfo info;
    ASSERT_TRUE(info.LoadNetworkParams());
    EXPECT_EQ(info.GetHostName().str(), expected[0]);
    // The kernel shows an unset domain as "(none)", which GetDomainName has to turn into an empty
    // text.
    EXPECT_EQ(info.GetDomainName().str(), expected[1] == "(none)" ? "" : expected[1]);
    // The script looks up the effective user id, so under a changed identity the name of that
    // identity is expected, not that of the user who logged on.
    EXPECT_EQ(CSysInfo::GetLogonUserName().str(), expected[2]);
    EXPECT_EQ(CSysInfo::GetMachineName().str(), expected[3]);
}

TEST(SysInfoDisk, FreeBytesMatchStatvfs)
{
    TempFolder folder;
    char current[4096];
    ASSERT_TRUE(getcwd(current, sizeof current));
    // The empty name stands for the current folder. Python's statvfs would fail on an empty path,
    // so the script is given the result of getcwd instead.
    const std::vector<std::string> folders = {"", folder.path(), "/"};
    for (const std::string& f : folders) {
        const std::string asked = f.empty() ? std::string(current) : f;
        // Counts the blocks open to ordinary users (f_bavail) and not all free ones, so space
        // reserved for root must be left out of the answer too.
        const auto py = run_python("import os,sys\nv=os.statvfs(sys.argv[1])\nprint(v.f_bavail*v.f_frsize)", {asked});
        ASSERT_EQ(py.size(), 1u);
        const double expected = std::stod(py[0]);
        // Other programs write to the same disks meanwhile: allow 256 MiB of change.
        EXPECT_NEAR(CSysInfo::GetDiskFreeBytes(f.c_str()), expected, 256.0 * 1024 * 1024) << f;
    }
    // Failure is exactly 0.0, while the null path below must give a real amount of space.
    EXPECT_EQ(CSysInfo::GetDiskFreeBytes((folder / "missing").c_str()), 0.0);
    EXPECT_GT(CSysInfo::GetDiskFreeBytes(nullptr), 0.0);
}

TEST(SysInfoHandles, CountsOpenDescriptors)
{
    // Independent count: probe every possible descriptor number.
    auto probe = [] {
        rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        DWORD n = 0;
        // The cap keeps the loop short where the limit is huge or infinite. Descriptors numbered
        // 65536 and above would not be counted.
        for (rlim_t fd = 0; fd < limit.rlim_cur && fd < 65536; ++fd) {
            // F_GETFD changes nothing and fails for a number that is not open, which makes it
            // usable as a probe.
            if (fcntl(static_cast<int>(fd), F_GETFD) != -1) {
                ++n;
            }
        }
        return n;
    };
    // Starts at a value other than 0 to prove that the call writes the count although it returns
    // false.
    DWORD gdi = 7;
    DWORD handles = 0;
    EXPECT_FALSE(CSysInfo::GetHandleCounts(gdi, handles)); // no GDI objects on Linux
    EXPECT_EQ(gdi, 0u);
    EXPECT_EQ(handles, probe());
    // The second comparison uses a fresh probe instead of adding 3, because dup fails when a
    // standard stream is closed and then adds no descriptor.
    const int extra[3] = {dup(0), dup(1), dup(2)};
    CSysInfo::GetHandleCounts(gdi, handles);
    EXPECT_EQ(handles, probe());
    for (int fd : extra) {
        close(fd);
    }
}

TEST(SysInfoServices, UnitStateFromUnitFilesAndControlGroups)
{
    TempFolder root;
    const std::string units = root / "units";
    const std::string cgroups = root / "cgroup";
    write_file(units + "/alpha.service", "[Unit]\n");
    write_file(units + "/beta.service", "[Unit]\n");
    write_file(cgroups + "/system.slice/alpha.service/cgroup.events", "populated 1\nfrozen 0\n");
    write_file(cgroups + "/system.slice/beta.service/cgroup.events", "populated 0\nfrozen 0\n");
    // This unit has a control group but no unit file, and must still be found and reported as
    // running.
    write_file(cgroups + "/system.slice/transient.service/cgroup.events", "populated 1\n");
    // Lies one level above the units folder, so "../secret" would name an existing file. The
    // expected false shows that the name itself is refused.
    write_file(root / "secret.service", "[Unit]\n");
    struct Case {
        const char* name;
        bool result;
        bool running;
    };
    // A unit file without a populated group means known but stopped (beta). With neither file nor
    // group the result is false (gamma). The suffix ".service" may be given or left out.
    const Case cases[] = {
        {"alpha", true, true},          {"alpha.service", true, true}, {"beta", true, false},
        {"transient", true, true},      {"gamma", false, false},       {"", false, false},
        {"../secret", false, false},    {"a/b", false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the call has to write it in each row,
        // also where it returns false.
        bool running = !c.running;
        EXPECT_EQ(ReadServiceState({units}, cgroups, c.name, running), c.result) << c.name;
        EXPECT_EQ(running, c.running) << c.name;
    }
    bool running = true;
    EXPECT_FALSE(CSysInfo::IsServiceRunning("vexlo-no-such-service-4711", running));
    EXPECT_FALSE(running);
}

TEST(SysInfoPower, StatusFromPowerSupplyFolders)
{
    // A null member means that the file is not written at all, which differs from a file with
    // unusable content such as "garbage".
    struct Supply {
        const char* name;
        const char* type;
        const char* online;
        const char* capacity;
        const char* status;
    };
    struct Case {
        std::vector<Supply> supplies;
        bool result;
        int ac;
        int flag;
    };
    // The result is true as soon as the mains state or the battery state is known. Mains alone
    // gives true with flag 128. A battery without a capacity gives 255, and with no mains entry
    // either the result is false. Discharging at 50, 20 and 3 percent gives flags 0, 2 and 4.
    const Case cases[] = {
        {{}, false, 255, 128},
        {{{"AC", "Mains", "1", nullptr, nullptr}}, true, 1, 128},
        {{{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "80", "Charging"}}, true, 1, 9},
        {{{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "20", "Discharging"}}, true, 0, 2},
        {{{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "3", "Discharging"}}, true, 0, 4},
        {{{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "50", "Discharging"}}, true, 0, 0},
        {{{"BAT0", "Battery", nullptr, nullptr, "Unknown"}}, false, 255, 255},
        {{{"AC", "Mains", "garbage", nullptr, nullptr}}, false, 255, 128},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TempFolder root;
        // Created even when the row has no supplies. An existing but empty folder gives flag 128,
        // whereas the missing folder tested after the loop gives 255.
        std::filesystem::create_directories(root / "ps");
        for (const Supply& s : cases[i].supplies) {
            const std::string base = root / "ps" + "/" + s.name;
            write_file(base + "/type", std::string(s.type) + "\n");
            if (s.online) {
                write_file(base + "/online", std::string(s.online) + "\n");
            }
            if (s.capacity) {
                write_file(base + "/capacity", std::string(s.capacity) + "\n");
            }
            if (s.status) {
                write_file(base + "/status", std::string(s.status) + "\n");
            }
        }
        BYTE ac = 0;
        BYTE flag = 0;
        EXPECT_EQ(ReadPowerStatus(root / "ps", ac, flag), cases[i].result) << i;
        EXPECT_EQ(ac, cases[i].ac) << i;
        EXPECT_EQ(flag, cases[i].flag) << i;
    }
    BYTE ac = 0;
    BYTE flag = 0;
    EXPECT_FALSE(ReadPowerStatus("/nonexistent/power_supply", ac, flag));
    EXPECT_EQ(ac, 255);
    EXPECT_EQ(flag, 255);
}

// The script can leave the checksum 0 because Linux fills it in for ICMP datagram sockets.
TEST(SysInfoPing, LoopbackAndRefusedAddresses)
{
    // Whether this user may send an echo request over an ICMP datagram socket, and whether the
    // loopback answers, asked independently.
    const auto py = run_python(R"(
import socket, struct
try:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)
    s.settimeout(2.0)
    s.sendto(struct.pack('!BBHHH', 8, 0, 0, 0, 1) + b'ping\0', ('127.0.0.1', 0))
    print('yes' if s.recv(64)[0] == 0 else 'no')
except OSError:
    print('no')
)");
    ASSERT_EQ(py.size(), 1u);
    // Only agreement is required, so the test also holds on a machine where this user may not send
    // echo requests.
    EXPECT_EQ(CSysInfo::Ping("127.0.0.1", 2000), py[0] == "yes");
    // The broadcast address, text that is no address, a last number above 255, an empty text and
    // null must all give false.
    for (const char* refused : std::initializer_list<const char*> {"255.255.255.255", "not an address", "127.0.0.256", "", nullptr}) {
        EXPECT_FALSE(CSysInfo::Ping(refused, 100)) << (refused ? refused : "(null)");
    }
}

TEST(SysInfoList, ExactMatchWithCase)
{
    CStringArray list;
    list.Add("Swathor");
    list.Add("brevolt");
    EXPECT_TRUE(CSysInfo::IsInList("Swathor", list));
    EXPECT_TRUE(CSysInfo::IsInList("brevolt", list));
    EXPECT_FALSE(CSysInfo::IsInList("swathor", list));
    // The trailing blank shows that names are not trimmed before they are compared.
    EXPECT_FALSE(CSysInfo::IsInList("Swathor ", list));
    EXPECT_FALSE(CSysInfo::IsInList("", list));
}

TEST(SysInfoProcesses, WatchedProgramsByExecutableName)
{
    CSysInfo info;
    EXPECT_EQ(info.GetProcessHandle(5), nullptr);
    EXPECT_EQ(info.GetProcessWorkingSet(5), 0u);
    // Slot 0 is the test process itself, so its process id is known without starting anything.
    ProcessHandle* self = info.GetProcessHandle(0);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->pid(), getpid());
    EXPECT_GT(info.GetProcessWorkingSet(0), 0u);
    EXPECT_EQ(info.GetProcessHandle(3), nullptr); // no Kelvane runs here

    // A copy of the test child named like a watched program, in another case: names are
    // compared without regard to case.
    TempFolder folder;
    const std::string copy = folder / "SWATHOR";
    // The program is found by the name of its executable, so the child is copied under the watched
    // name instead of being started from its usual place.
    std::filesystem::copy_file(vexlo_test::program_beside("system_test_child"), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    SpawnRequest request;
    request.path = copy;
    request.arguments = {"sleep", "30"};
    auto child = SpawnProcess(request);
    ASSERT_TRUE(child);
    // The child becomes that program once it has executed it.
    ProcessHandle* found = nullptr;
    // Waits at most about 5 seconds: 500 attempts with 10 ms between them.
    for (int attempt = 0; attempt < 500 && !found; ++attempt) {
        found = info.GetProcessHandle(1);
        if (!found) {
            usleep(10000);
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->pid(), child->pid());
    // Asking again must give the same pointer, so callers may compare handles while the program
    // runs.
    EXPECT_EQ(info.GetProcessHandle(1), found); // the running one is kept

    // The child may still be settling after its start (a sanitized program maps its shadow
    // memory lazily): read ours before and after the independent reading, and accept the
    // independent value when it lies within what we saw, give or take 1 MiB.
    const double before = static_cast<double>(info.GetProcessWorkingSet(1));
    const auto py = run_python(R"(
import sys
for line in open('/proc/%s/status' % sys.argv[1]):
    if line.startswith('VmRSS:'):
        print(int(line.split()[1]) * 1024)
)", {std::to_string(child->pid())});
    ASSERT_EQ(py.size(), 1u);
    const double after = static_cast<double>(info.GetProcessWorkingSet(1));
    const double independent = std::stod(py[0]);
    // With readings of 10 and 12 MiB the script's value may lie between 9 and 13 MiB. Taking min
    // and max allows for a working set that shrinks as well as one that grows.
    EXPECT_GE(independent, std::min(before, after) - 1024.0 * 1024);
    EXPECT_LE(independent, std::max(before, after) + 1024.0 * 1024);

    child->Terminate();
    // The child has to be gone before the next check, which expects a size of 0 for a program that
    // has ended.
    child->Wait(10000);
    EXPECT_EQ(info.GetProcessWorkingSet(1), 0u);
    info.Clear();
    EXPECT_EQ(info.GetProcessHandle(1), nullptr);
}

// A scripted clock and counters for the load rules.
struct Script {
    DWORD tick = 0;
    uint64_t wall = 1;
    SystemTimes system;
};
// Global because the source functions below capture nothing. They read it at each call, so a
// change made by advance reaches load objects that already exist.
Script g_script;

ProcessorTimesSource scripted()
{
    ProcessorTimesSource source;
    source.tick_count = [] { return g_script.tick; };
    source.wall_clock = [] { return g_script.wall; };
    source.system_times = [] { return g_script.system; };
    // Process times stay at zero, so only the system counters drive the result.
    source.process_times = [] { return SystemTimes {}; };
    return source;
}

// Advances the clock by ms and the counters by busy and idle units (kernel includes idle).
void advance(DWORD ms, uint64_t busy, uint64_t idle)
{
    g_script.tick += ms;
    // The wall clock runs in units of 100 ns, 10000 to the millisecond.
    g_script.wall += ms * 10000ull;
    g_script.system.idle += idle;
    // Kernel plus user grows by busy plus idle, also for odd values. Busy 33 and idle 67 add 16 +
    // 67 = 83 to kernel and 17 to user, 100 in total, of which 67 are idle.
    g_script.system.kernel += idle + busy / 2;
    g_script.system.user += busy - busy / 2;
}

TEST(ProcessorLoad, SamplingRules)
{
    CProcessorLoad::ResetHistory();
    g_script = Script {};
    // 0x100 (256) ms before 0x80000000. The first 201 ms stay below it and the first step of the
    // loop passes it.
    g_script.tick = 0x7FFFFF00u; // crosses the 31-bit wrap on the way
    CProcessorLoad load(scripted());
    advance(150, 0, 0);
    EXPECT_EQ(load.GetLoad(), 0); // within 200 ms of construction: the last result
    advance(51, 50, 50);
    // 150 + 51 = 201 ms have passed, so a sample is taken. It has no predecessor to measure from,
    // and the result stays 0 although half of the time was busy.
    EXPECT_EQ(load.GetLoad(), 0); // baseline sample
    // Loads measured per step and the mean the step must return.
    struct Step {
        uint64_t busy;
        uint64_t idle;
        int mean;
    };
    // The mean covers the last five loads at most and is cut, not rounded: 45.75 gives 45. From
    // the sixth step on the oldest load drops out, first the 90.
    const Step steps[] = {
        {90, 10, 90},  // 90
        {50, 50, 70},  // (90+50)/2
        {10, 90, 50},  // (90+50+10)/3
        {33, 67, 45},  // (90+50+10+33)/4 = 45.75
        {100, 0, 56},  // (90+50+10+33+100)/5 = 56.6
        {0, 100, 38},  // (50+10+33+100+0)/5 = 38.6
        {0, 0, 28},    // total 0: load 0; (10+33+100+0+0)/5
    };
    for (const Step& s : steps) {
        // 201 ms is the shortest step that leads to a new sample, since exactly 200 ms still
        // returns the old result, as the second call shows.
        advance(201, s.busy, s.idle);
        EXPECT_EQ(load.GetLoad(), s.mean);
        // Again within 200 ms: unchanged even though the counters moved (moved back after,
        // so that the next step measures only its own share).
        advance(200, 100, 0);
        EXPECT_EQ(load.GetLoad(), s.mean);
        // Undoes the 100 busy units, which advance had split into 50 kernel and 50 user. The clock
        // is not moved back, so the next sample comes 401 ms after this one.
        g_script.system.kernel -= 50;
        g_script.system.user -= 50;
    }
    // The history is shared by every object of the process.
    CProcessorLoad other(scripted());
    // The new object has not sampled anything yet and still returns the last mean of the first
    // one.
    EXPECT_EQ(other.GetLoad(), 28);
    CProcessorLoad::ResetHistory();
}

// The script adds up the /proc/stat columns: idle and iowait are idle; system, irq, softirq and
// steal plus idle are kernel; user and nice are user. Ticks become units of 100 ns, so at 100
// ticks per second one tick is 100000.
TEST(ProcessorLoad, KernelTimesFollowProcStat)
{
    CProcessorLoad load;
    const SystemTimes before = load.SampleSystemTimes();
    const auto py = run_python(R"(
import os
f = [int(x) for x in open('/proc/stat').readline().split()[1:9]]
unit = 10000000 // os.sysconf('SC_CLK_TCK')
idle = (f[3] + f[4]) * unit
print(idle)
print((f[2] + f[5] + f[6] + f[7]) * unit + idle)
print((f[0] + f[1]) * unit)
)");
    const SystemTimes after = load.SampleSystemTimes();
    ASSERT_EQ(py.size(), 3u);
    const uint64_t expected[3] = {std::stoull(py[0]), std::stoull(py[1]), std::stoull(py[2])};
    const uint64_t SystemTimes::*fields[3] = {&SystemTimes::idle, &SystemTimes::kernel, &SystemTimes::user};
    for (int i = 0; i < 3; ++i) {
        // The counters keep running during the script, so its values are only required to lie
        // between the two samples taken around it.
        EXPECT_LE(before.*fields[i], expected[i]) << i;
        EXPECT_GE(after.*fields[i], expected[i]) << i;
    }
    // Kernel time includes idle time, so it must be the larger of the two.
    EXPECT_GT(before.kernel, before.idle);
}

} // namespace
