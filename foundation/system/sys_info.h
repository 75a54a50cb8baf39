// Facts about this machine and the suite's programs, and the processor load of the machine.
//
// Everything is read from the kernel (getifaddrs, uname, statvfs, /proc, /sys) without a shell.
// Failures show in the results (false, 0, -1, null or an empty text); nothing throws.
#pragma once

#include "foundation/system/processes.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One IPv4 address of a network interface with its mask, as dotted texts.
struct AdapterAddress {
    CString address;
    CString mask;
};

// The IPv4 addresses of every interface, in the order the kernel lists them.
std::vector<AdapterAddress> ReadAdapterAddresses();

class CSysInfo {
public:
    // Watched programs by index: 0 this process, then the suite's programs by executable name.
    static constexpr uint32_t kWatchedCount = 5;
    static const char* const kWatchedNames[kWatchedCount];

    CSysInfo();
    virtual ~CSysInfo();
    CSysInfo(const CSysInfo&) = delete;
    CSysInfo& operator=(const CSysInfo&) = delete;

    // Empties the adapter lists and closes every watched-process handle (the slots remain).
    void Clear();

    void LoadAdapters();
    // The same from a given list of interface addresses: blank and "0.0.0.0" addresses are
    // skipped.
    void LoadAdapters(const std::vector<AdapterAddress>& adapters);

    // The address with that index; all joined with ", " for an index outside the list.
    CString GetIPAddress(int index);
    // Count of entries, -1 when there is none; the out-array is emptied first.
    int GetIPAddresses(CStringArray& out);
    int GetSubnetMasks(CStringArray& out);

    // Host name and the NIS domain name ("" when none is set).
    bool LoadNetworkParams();
    const CString& GetHostName() const { return m_hostName; }
    const CString& GetDomainName() const { return m_domainName; }

    // Handle of the watched program, kept in its slot; null for an index above 4 or when no
    // process of that executable name can be opened.
    ProcessHandle* GetProcessHandle(uint32_t index);
    // Resident set size in bytes; 0 when the program is not found or cannot be queried.
    uint64_t GetProcessWorkingSet(uint32_t index);

    static bool IsInList(const char* text, const CStringArray& list);
    // One ICMP echo request over an unprivileged ICMP datagram socket; true when the reply came
    // within the time-out. False when such sockets are not permitted to this user.
    static bool Ping(const char* address, DWORD timeout_ms);
    static CString GetLogonUserName();
    static CString GetMachineName();
    // Bytes available to unprivileged users on the folder's file system; "" is the current
    // folder; 0 on failure.
    static double GetDiskFreeBytes(const char* folder);
    // Linux has no GDI objects: that count stays 0, so the result is false whenever the handle
    // count (the open file descriptors) could be read.
    static bool GetHandleCounts(DWORD& gdi_objects, DWORD& handles);
    // A systemd service: false when there is no systemd or no such unit; else true, with the
    // flag telling whether the unit has processes running.
    static bool IsServiceRunning(const char* name, bool& running);
    // AC line: 0 off, 1 on, 255 unknown. Battery flag: 1 high, 2 low, 4 critical, 8 charging,
    // 128 no battery, 255 unknown. True when the AC line status is known.
    static bool GetPowerStatus(BYTE& ac_line, BYTE& battery_flag);

private:
    std::vector<std::unique_ptr<ProcessHandle>> m_processes;
    CByteArray m_adapterBuffer;
    CStringArray m_addresses;
    CStringArray m_masks;
    CString m_hostName;
    CString m_domainName;
};

// The power status read from a power_supply class folder (normally /sys/class/power_supply).
bool ReadPowerStatus(const std::string& power_supply_folder, BYTE& ac_line, BYTE& battery_flag);
// The service state from the given unit and control-group roots (the systemd ones normally).
bool ReadServiceState(const std::vector<std::string>& unit_folders, const std::string& cgroup_root,
                      const char* name, bool& running);

// Machine-wide idle, kernel (idle included) and user times, and the process's kernel and user
// times, all in 100 ns units.
struct SystemTimes {
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
};

// Where the processor load takes its clocks and times from; the default reads the kernel.
struct ProcessorTimesSource {
    DWORD (*tick_count)() = nullptr;       // milliseconds, wrapping
    uint64_t (*wall_clock)() = nullptr;    // 100 ns since 1601
    SystemTimes (*system_times)() = nullptr;
    SystemTimes (*process_times)() = nullptr; // idle unused
    static ProcessorTimesSource Kernel();
};

// The processor load of the whole machine. The sampling history is shared by every object of
// the process; callers sample from one thread at a time.
class CProcessorLoad {
public:
    CProcessorLoad();
    explicit CProcessorLoad(const ProcessorTimesSource& source);

    SystemTimes SampleSystemTimes() const;
    // Percent busy since the previous sample, averaged over the last five samples. Within
    // 200 ms of the previous sample the previous result is returned unchanged.
    WORD GetLoad();

    // Forgets the process-wide history (for a fresh start in tests).
    static void ResetHistory();

private:
    ProcessorTimesSource m_source;
};
