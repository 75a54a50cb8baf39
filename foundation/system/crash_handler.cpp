/*
 * Writes a text report of a fatal signal or a call to std::terminate to a crash log, then lets the
 * process end by the signal's default action. InstallCrashHandler does the work that may allocate
 * or lock: it fills g_prep and the module list, removes old logs and registers the handlers. At
 * crash time a handler passes a CrashInfo to HandleUnhandledException, which admits only the first
 * crash and builds the file name, and WriteCrashLog then produces the sections. Report text
 * collects in the single g_buffer, so one report can be written at a time.
 */
#include "foundation/system/crash_handler.h"

#include "foundation/files/path_helpers.h"
#include "foundation/system/os_environment.h"
#include "foundation/system/processes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

CrashDumpState g_state;
// True until the first crash is taken; the atomic exchange lets one thread win when several crash
// together.
std::atomic<bool> g_once{true};

// Everything prepared at start-up, read at crash time.
struct Prepared {
    char folder[1024] = {};
    char title[256] = "Unknown";          // program file name without extension
    char program_path[1024] = "Unknown";  // full path
    char program_name[256] = "Unknown";   // file name with extension
    char os_text[256] = {};
    long processors = 0;
    long utc_offset = 0;                  // seconds to add to UTC for local time
    bool installed = false;
};
Prepared g_prep;

// The text buffer of the crash log: written out when more than 7168 bytes wait.
struct Buffer {
    int fd = -1;
    char text[8192];
    int count = 0;
};
Buffer g_buffer;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Static, so that the handler has a stack even when the thread's own one is exhausted.
alignas(16) char g_alt_stack[64 * 1024];

// Cuts the text to fit and always ends it with a zero: "abcdef" into a size of 4 gives "abc". The
// size must be at least 1.
void copy_text(char* target, size_t size, const char* source)
{
    size_t i = 0;
    for (; i + 1 < size && source[i] != 0; ++i) {
        target[i] = source[i];
    }
    target[i] = 0;
}

// ---- async-signal-safe output --------------------------------------------------------------

void flush_buffer(Buffer& b)
{
    // Handles short writes by moving on through the text, and repeats a write that a signal
    // interrupted. On any other failure the rest is dropped, and the count returns to 0 in either
    // case, so a full disk cannot make the handler loop.
    const char* p = b.text;
    int left = b.count;
    while (left > 0 && b.fd >= 0) {
        const ssize_t n = ::write(b.fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<int>(n);
    }
    b.count = 0;
}

void put(const char* text, size_t length)
{
    Buffer& b = g_buffer;
    while (length > 0) {
        // After this check at most 7168 bytes wait, and a piece is at most 1024, so the copy ends
        // at 8192, the exact size of the buffer. Changing one of the three numbers means changing
        // the others. A text of 3000 bytes goes in as 1024, 1024 and 952.
        if (b.count > 7168) {
            flush_buffer(b);
        }
        const size_t room = 1024;
        const size_t n = length < room ? length : room;
        std::memcpy(b.text + b.count, text, n);
        b.count += static_cast<int>(n);
        text += n;
        length -= n;
    }
}

void put(const char* text)
{
    put(text, std::strlen(text));
}

// Unsigned number in a base, zero-filled or blank-padded to a width.
void put_number(uint64_t value, unsigned base, int width, char fill = '0', bool upper = false)
{
    // Digits are produced lowest first and then copied in reverse. A 64-bit value needs at most 20
    // digits in base 10 and 16 in base 16; much smaller bases would not fit. The width is a
    // minimum and must not exceed the 40 of the second array: 0x2f with width 4 gives "002f",
    // while longer numbers are never cut.
    char digits[32];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The loop runs at least once, so 0 prints as one digit.
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    char out[40];
    int k = 0;
    for (int pad = width - n; pad > 0; --pad) {
        out[k++] = fill;
    }
    while (n > 0) {
        out[k++] = digits[--n];
    }
    put(out, static_cast<size_t>(k));
}

void put_hex(uint64_t value, int width)
{
    put_number(value, 16, width);
}

void put_dec(int64_t value)
{
    if (value < 0) {
        put("-");
        put_number(static_cast<uint64_t>(-value), 10, 0);
    } else {
        put_number(static_cast<uint64_t>(value), 10, 0);
    }
}

// Reads memory of this process without faulting; false when it is not readable.
bool read_memory(uint64_t address, void* target, size_t size)
{
    // The kernel copies the bytes and reports an unreadable address as an error, where a plain
    // access would raise a second fault inside the handler. A partial copy counts as failure too.
    iovec local{target, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// One line of /proc/self/maps, parsed without allocation.
struct Mapping {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    char path[512] = {};
};

// Leaves p on the first character that is not a lower-case hex digit, which is how the caller
// finds the separator: "1f-" gives 31 and p stands on the dash.
uint64_t parse_hex(const char*& p)
{
    uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            v = v * 16 + static_cast<uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
        } else {
            return v;
        }
    }
}

// Calls visit(mapping) for every line of the memory map; stops when visit returns false.
template <typename Visit>
void for_each_mapping(Visit visit)
{
    // Uses plain open and read with buffers on the stack, since stdio would allocate. If the map
    // cannot be opened, visit is not called and callers keep their start values.
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char chunk[4096];
    char line[1024];
    size_t used = 0;
    bool go = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        // A line may be split between two reads; line and used carry the first part over to the
        // next chunk.
        for (ssize_t i = 0; i < n && go; ++i) {
            if (chunk[i] != '\n') {
                // Characters beyond 1023 are dropped, but the line is still followed to its end,
                // so the next one starts correctly.
                if (used + 1 < sizeof line) {
                    line[used++] = chunk[i];
                }
                continue;
            }
            line[used] = 0;
            used = 0;
            Mapping m;
            const char* p = line;
            m.begin = parse_hex(p);
            // Steps over the dash between the two addresses.
            ++p;
            m.end = parse_hex(p);
            // permissions, offset, device, inode, path
            while (*p == ' ') ++p;
            while (*p && *p != ' ') ++p;
            while (*p == ' ') ++p;
            m.offset = parse_hex(p);
            // Skips device and inode. What remains is the path, which may itself contain blanks
            // and is empty for anonymous memory.
            for (int field = 0; field < 2; ++field) {
                while (*p == ' ') ++p;
                while (*p && *p != ' ') ++p;
            }
            while (*p == ' ') ++p;
            copy_text(m.path, sizeof m.path, p);
            go = visit(m);
        }
        if (!go) {
            break;
        }
    }
    ::close(fd);
}

const char* base_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Civil date from days since 1970-01-01.
void civil_from_days(int64_t z, int& year, int& month, int& day)
{
    // Counts in 400-year eras of 146097 days that start on 1 March, which puts the leap day at the
    // end of a year. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306
    // of that year. This gives month index 10, so January, day 1, and the year 369 + 1600 + 1 =
    // 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Index 0 is March, so 10 and 11 are January and February and belong to the next calendar
    // year, which the following line adds.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

struct LocalTime {
    int year, month, day, hour, minute, second;
};

LocalTime local_now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Uses the offset taken at start-up because localtime_r may lock and allocate and has no place
    // in a signal handler.
    const int64_t t = ts.tv_sec + g_prep.utc_offset;
    int64_t days = t / 86400;
    int64_t rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalTime l{};
    civil_from_days(days, l.year, l.month, l.day);
    l.hour = static_cast<int>(rest / 3600);
    l.minute = static_cast<int>(rest / 60 % 60);
    l.second = static_cast<int>(rest % 60);
    return l;
}

void put2(int v)
{
    put_number(static_cast<uint64_t>(v), 10, 2);
}

LocalTime local_from_unix(int64_t unix_seconds)
{
    const int64_t t = unix_seconds + g_prep.utc_offset;
    int64_t days = t / 86400;
    int64_t rest = t % 86400;
    // Division rounds towards zero, so times before 1970 need a correction: -1 gives day 0 and
    // rest -1, which become day -1 and 86399, that is 23:59:59 on 31 December 1969.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalTime l{};
    civil_from_days(days, l.year, l.month, l.day);
    l.hour = static_cast<int>(rest / 3600);
    l.minute = static_cast<int>(rest / 60 % 60);
    l.second = static_cast<int>(rest % 60);
    return l;
}

// "month/day/year hh:mm:ss" with the seconds in steps of two.
void put_file_time(int64_t unix_seconds)
{
    const LocalTime t = local_from_unix(unix_seconds);
    put_dec(t.month); put("/"); put_dec(t.day); put("/"); put_dec(t.year); put(" ");
    // Clearing the lowest bit rounds down to an even second, so 37 is shown as 36.
    put2(t.hour); put(":"); put2(t.minute); put(":"); put2(t.second & ~1);
}

void write_system_info()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    put("Error occurred at ");
    put_file_time(static_cast<int64_t>(now.tv_sec));
    put(".\r\n");
    put(g_prep.program_path); put(" \r\n");
    put("Operating system:  "); put(g_prep.os_text); put(".\r\n");
    put_dec(g_prep.processors); put(" processor(s), type 8664.\r\n");
    struct sysinfo si {};
    // When the call fails the memory lines are left out and the report goes on.
    if (::sysinfo(&si) == 0) {
        // The memory fields count in units of mem_unit bytes; 0 is taken as 1.
        const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        const uint64_t total = si.totalram * unit;
        const uint64_t free_bytes = si.freeram * unit;
        const uint64_t used_percent = total ? (total - free_bytes) * 100 / total : 0;
        put_dec(static_cast<int64_t>(used_percent)); put("% memory in use.\r\n");
        // Rounds up, so that a single byte counts as 1 MB and 1048577 bytes as 2.
        const auto mb = [](uint64_t bytes) { return static_cast<int64_t>((bytes + 1048575) / 1048576); };
        put_dec(mb(total)); put(" MBytes physical memory.\r\n");
        put_dec(mb(free_bytes)); put(" MBytes physical memory free.\r\n");
        put_dec(mb(si.totalswap * unit)); put(" MBytes paging file.\r\n");
        put_dec(mb(si.freeswap * unit)); put(" MBytes paging file free.\r\n");
        rlimit as{};
        ::getrlimit(RLIMIT_AS, &as);
        // Without a limit, 2^47 bytes are assumed, the usual user half of the x86-64 address
        // space, which prints as 134217728 MBytes.
        const uint64_t space = as.rlim_cur == RLIM_INFINITY ? (uint64_t{1} << 47) : as.rlim_cur;
        put_dec(mb(space)); put(" MBytes user address space.\r\n");
    }
}

void write_stack_dump(uint64_t sp)
{
    put("\r\n\r\nStack:\r\n");
    // Starts equal to sp, so a stack pointer outside every mapping gives zero words and an empty
    // dump instead of a read through unknown memory.
    uint64_t stack_end = sp;
    for_each_mapping([&](const Mapping& m) {
        if (sp >= m.begin && sp < m.end) {
            stack_end = m.end;
            return false;
        }
        return true;
    });
    uint64_t words = (stack_end - sp) / 4;
    // The limit of 3072 words is 12288 bytes, or 768 rows of four words, counted from the stack
    // pointer upwards towards the callers.
    if (words > 3072) {
        words = 3072;
    }
    for (uint64_t i = 0; i < words; i += 4) {
        const uint64_t address = sp + i * 4;
        uint32_t values[4];
        const uint64_t count = words - i < 4 ? words - i : 4;
        if (!read_memory(address, values, count * 4)) {
            put("Exception encountered during stack dump.\r\n");
            return;
        }
        put("0x"); put_hex(address, 8); put(": ");
        for (uint64_t k = 0; k < count; ++k) {
            put_hex(values[k], 8); put(" ");
        }
        // Nine blanks replace one missing word, eight digits and a blank, which keeps the text
        // column aligned in a short last row.
        for (uint64_t k = count; k < 4; ++k) {
            put("         ");
        }
        for (uint64_t k = 0; k < count; ++k) {
            for (int byte = 0; byte < 4; ++byte) {
                // Takes the lowest byte first, so the characters appear in memory order although
                // the words are printed as numbers.
                const char c = static_cast<char>((values[k] >> (8 * byte)) & 0xFF);
                put(c >= 0x20 && c <= 0x7E ? &c : ".", 1);
            }
        }
        put("\r\n");
    }
    put("\r\n");
}

// ---- modules and call stack -----------------------------------------------------------------

// The loaded modules, listed at start-up (dl_iterate_phdr and stat may not run in a handler).
// Modules loaded after the crash handler was installed are not in the list.
struct Module {
    char path[512] = {};
    uint64_t base = 0; // lowest loaded address
    uint64_t size = 0; // span of the loaded segments
    int64_t file_size = 0;
    int64_t file_time = 0; // modification time, seconds since 1970
    bool have_file = false;
};
constexpr size_t kMaxModules = 512;
Module g_modules[kMaxModules];
size_t g_module_count = 0;

int add_module(dl_phdr_info* info, size_t, void*)
{
    // A nonzero result ends the iteration; modules beyond the limit are not listed.
    if (g_module_count == kMaxModules) {
        return 1;
    }
    // Finds the span from the lowest to the highest loaded segment, gaps included. Segments at 0
    // with 0x1000 bytes and at 0x3000 with 0x800 give low 0, high 0x3800 and size 0x3800.
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            low = std::min<uint64_t>(low, segment.p_vaddr);
            high = std::max<uint64_t>(high, segment.p_vaddr + segment.p_memsz);
        }
    }
    // No loadable segment was found, so low is still its start value and there is no range to
    // record. Returning 0 goes on to the next module.
    if (high == 0) {
        return 0;
    }
    Module& m = g_modules[g_module_count++];
    m = Module{};
    // The program itself has an empty name.
    const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != 0 ? info->dlpi_name : g_prep.program_path;
    copy_text(m.path, sizeof m.path, name);
    m.base = info->dlpi_addr + low;
    m.size = high - low;
    struct stat st {};
    if (::stat(m.path, &st) == 0) {
        m.have_file = true;
        m.file_size = static_cast<int64_t>(st.st_size);
        m.file_time = static_cast<int64_t>(st.st_mtime);
    }
    return 0;
}

void prepare_modules()
{
    g_module_count = 0;
    ::dl_iterate_phdr(add_module, nullptr);
    // The first backtrace loads the unwinder; later ones, in a handler, allocate nothing.
    void* warm[4];
    (void)::backtrace(warm, 4);
}

const Module* module_at(uint64_t address)
{
    for (size_t i = 0; i < g_module_count; ++i) {
        // Comparing the difference with the size avoids forming base + size, which could overflow.
        // The first test keeps the unsigned subtraction from wrapping.
        if (address >= g_modules[i].base && address - g_modules[i].base < g_modules[i].size) {
            return &g_modules[i];
        }
    }
    return nullptr;
}

void write_modules()
{
    for (size_t i = 0; i < g_module_count; ++i) {
        const Module& m = g_modules[i];
        put("Module "); put_dec(static_cast<int64_t>(i + 1)); put("\r\n");
        put(m.path); put("\r\n");
        put("Image Base: 0x"); put_hex(m.base, 8); put("  Image Size: 0x"); put_hex(m.size, 8);
        put("\r\n");
        put("File Size:  ");
        put_number(static_cast<uint64_t>(m.file_size), 10, 0);
        // Counts the digits to pad the size to ten columns on the right: 4096 has 4 digits and
        // gets 6 blanks. A module whose file could not be examined shows size 0 and no time.
        int len = 1;
        for (int64_t v = m.file_size; v >= 10; v /= 10) {
            ++len;
        }
        for (int pad = 10 - len; pad > 0; --pad) {
            put(" ");
        }
        put("  File Time:  ");
        if (m.have_file) {
            put_file_time(m.file_time);
        }
        put("\r\n\r\n");
    }
}

// The faulting thread's call stack: the unwinder runs on the handler's stack and crosses the
// signal frame into the faulting thread's frames; the frames of the handling itself (up to
// the faulting instruction) are left out. Names come from backtrace_symbols_fd, which writes
// straight to the log file without allocating; module and offset from the prepared list.
void write_stack_trace(uint64_t ip)
{
    put("\r\n\r\nStacktrace:\r\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // Stays 0 when no frame equals the instruction pointer; the whole trace is then printed, with
    // the frames of the handling included, rather than nothing.
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uint64_t>(frames[i]) == ip) {
            first = i;
            break;
        }
    }
    for (int i = first; i < count; ++i) {
        const uint64_t address = reinterpret_cast<uint64_t>(frames[i]);
        put("\tat ");
        // The symbol is written directly to the file, so waiting text has to go out first or it
        // would land after the symbol. That call also ends its text with a line break, which puts
        // the address on a line of its own.
        flush_buffer(g_buffer);
        ::backtrace_symbols_fd(&frames[i], 1, g_buffer.fd);
        put("\t address 0x"); put_hex(address, 16);
        if (const Module* m = module_at(address)) {
            put(" in "); put(m->path); put(" +0x"); put_hex(address - m->base, 1);
        }
        put("\r\n");
    }
    put("End of stacktrace\r\n");
}

struct Registers {
    uint64_t di = 0, si = 0, ax = 0, bx = 0, cx = 0, dx = 0, ip = 0, bp = 0, cs = 0, flags = 0, sp = 0, ss = 0;
};

Registers registers_of(const ucontext_t* context)
{
    // Without a context all registers stay 0, and WriteCrashLog takes a zero stack pointer as the
    // sign to skip the stack dump.
    Registers r;
    if (context == nullptr) {
        return r;
    }
    const greg_t* g = context->uc_mcontext.gregs;
    r.di = static_cast<uint64_t>(g[REG_RDI]);
    r.si = static_cast<uint64_t>(g[REG_RSI]);
    r.ax = static_cast<uint64_t>(g[REG_RAX]);
    r.bx = static_cast<uint64_t>(g[REG_RBX]);
    r.cx = static_cast<uint64_t>(g[REG_RCX]);
    r.dx = static_cast<uint64_t>(g[REG_RDX]);
    r.ip = static_cast<uint64_t>(g[REG_RIP]);
    r.bp = static_cast<uint64_t>(g[REG_RBP]);
    r.flags = static_cast<uint64_t>(g[REG_EFL]);
    r.sp = static_cast<uint64_t>(g[REG_RSP]);
    // One 64-bit slot packs several 16-bit selectors; the lowest is read as cs and the highest as
    // ss. A slot of 0x002B000000000033 gives cs 0x33 and ss 0x2B.
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    r.cs = csgsfs & 0xFFFF;
    r.ss = (csgsfs >> 48) & 0xFFFF;
    return r;
}

void reg_line(const char* a, uint64_t va, const char* b, uint64_t vb, const char* c, uint64_t vc)
{
    // The width 8 is a minimum, so 64-bit values above it print in full and only the columns
    // shift.
    put(a); put("0x"); put_hex(va, 8);
    put(b); put("0x"); put_hex(vb, 8);
    put(c); put("0x"); put_hex(vc, 8);
    put("\r\n");
}

void signal_handler(int signal, siginfo_t* info, void* context)
{
    EndProcessJobMembers(); // programs tied to this process end with it
    CrashInfo crash;
    crash.code = GetSignalExceptionCode(signal, info ? info->si_code : 0);
    crash.info = info;
    crash.context = static_cast<const ucontext_t*>(context);
    HandleUnhandledException(crash);
    // The default action leaves the core file and the signal's exit status.
    struct sigaction dfl {};
    // Must be reset before the raise, or the signal would run this handler again. The signal is
    // blocked while its own handler runs, so the raised one takes effect on return.
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
    // A signal raised by the fault itself comes back on return from here.
}

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void terminate_handler()
{
    EndProcessJobMembers(); // programs tied to this process end with it
    // There is no interrupted context here, so the registers are captured at this point and
    // describe this function, not the place that threw.
    ucontext_t context;
    ::getcontext(&context);
    CrashInfo crash;
    crash.code = 0xE06D7363u;
    crash.context = &context;
    HandleUnhandledException(crash);
    // abort raises SIGABRT, which is also among the handled signals; restoring the default first
    // lets it end the process directly.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGABRT, &dfl, nullptr);
    std::abort();
}

} // namespace

CrashDumpState& GetCrashDumpState()
{
    // Gives out the shared state itself. InstallCrashHandler reads full_dump from it, so that has
    // to be set before installing.
    return g_state;
}

const char* GetExceptionDescription(uint32_t code)
{
    // Each text carries its own article because the report puts it straight after " caused ". They
    // are literals, so a handler can use them without allocating.
    switch (code) {
    case 0x40010005: return "a Control-C";
    case 0x40010008: return "a Control-Break";
    case 0x80000002: return "a Datatype Misalignment";
    case 0x80000003: return "a Breakpoint";
    case 0xC0000005: return "an Access Violation";
    case 0xC0000006: return "an In Page Error";
    case 0xC0000017: return "a No Memory";
    case 0xC000001D: return "an Illegal Instruction";
    case 0xC0000025: return "a Noncontinuable Exception";
    case 0xC0000026: return "an Invalid Disposition";
    case 0xC000008C: return "a Array Bounds Exceeded";
    case 0xC000008D: return "a Float Denormal Operand";
    case 0xC000008E: return "a Float Divide by Zero";
    case 0xC000008F: return "a Float Inexact Result";
    case 0xC0000090: return "a Float Invalid Operation";
    case 0xC0000091: return "a Float Overflow";
    case 0xC0000092: return "a Float Stack Check";
    case 0xC0000093: return "a Float Underflow";
    case 0xC0000094: return "an Integer Divide by Zero";
    case 0xC0000095: return "an Integer Overflow";
    case 0xC0000096: return "a Privileged Instruction";
    case 0xC00000FD: return "a Stack Overflow";
    case 0xC0000142: return "a DLL Initialization Failed";
    case 0xE06D7363: return "a Microsoft C++ Exception";
    default: return "an Unknown exception type";
    }
}

uint32_t GetSignalExceptionCode(int signal, int si_code)
{
    // Maps signals to the codes that GetExceptionDescription knows. SIGABRT and SIGSYS have no
    // entry and give 0, which is described as an unknown type.
    switch (signal) {
    case SIGSEGV: return 0xC0000005;
    // A misaligned access has its own code; other bus errors, such as a mapped file that became
    // shorter, count as page errors.
    case SIGBUS: return si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL: return si_code == ILL_PRVOPC ? 0xC0000096 : 0xC000001D;
    case SIGTRAP: return 0x80000003;
    case SIGFPE:
        switch (si_code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    default: return 0;
    }
}

std::string GetFileTitleFromPath(const std::string& path)
{
    // Accepts both separators. "a/b.txt" gives "b.txt", a path without a separator comes back
    // whole, and one that ends in a separator gives an empty text.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string GetProgramTitle(bool strip_extension)
{
    const std::string title(GetProgramFileName(!strip_extension).GetString());
    return title.empty() ? "Unknown" : title;
}

std::string GetCrashDumpFolder(bool create)
{
    const std::string base(GetLocalAppDataFolder(false).GetString());
    if (base.empty()) {
        return std::string(); // no home folder: no crash folder
    }
    // The folder name keeps the extension, while the names of the logs inside use the title
    // without it.
    const std::string folder = base + "/VEXLO/CrashDumps/" + GetProgramTitle(false);
    if (create) {
        // The error is not passed on: the path is returned even when the folder could not be made,
        // and a failure shows up when the log is opened.
        std::error_code error;
        create_folders(folder, error, 0700); // crash reports are the user's own
    }
    return folder;
}

std::string GetTimeStampText()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Fixed-width fields, largest unit first, make text order equal time order, as in
    // 20240305-070809.
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool InstallCrashHandler(int keep_logs)
{
    const std::string folder = GetCrashDumpFolder(true);
    copy_text(g_prep.folder, sizeof g_prep.folder, folder.c_str());
    copy_text(g_prep.title, sizeof g_prep.title, GetProgramTitle(true).c_str());
    char exe[1024] = {};
    // readlink adds no closing zero, so one byte is kept back for it. On failure the "Unknown"
    // names stay.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        copy_text(g_prep.program_path, sizeof g_prep.program_path, exe);
        copy_text(g_prep.program_name, sizeof g_prep.program_name, base_name(exe));
    }
    copy_text(g_prep.os_text, sizeof g_prep.os_text, GetWindowsVersionText().GetString());
    g_prep.processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    g_prep.utc_offset = tm.tm_gmtoff;
    // Must come after program_path is set, because add_module uses it for the program's own entry,
    // which has no name.
    prepare_modules();

    // Keep the newest crash logs only: this run may add one more.
    std::vector<std::filesystem::path> logs;
    std::error_code error;
    const std::string prefix = std::string("CrashLog_") + g_prep.title + "_";
    // With the error argument a missing or empty folder gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            logs.push_back(entry.path());
        }
    }
    std::sort(logs.begin(), logs.end());  // the time stamp sorts by time
    // One place is left for the log this run may write. With keep_logs 5 and 7 logs present, 4 are
    // kept and the loop removes the 3 oldest. Values of 1 and below remove all of them.
    const size_t keep = keep_logs > 1 ? static_cast<size_t>(keep_logs - 1) : 0;
    for (size_t i = 0; i + keep < logs.size(); ++i) {
        std::filesystem::remove(logs[i], error);
    }

    if (g_state.full_dump) {
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            // Raising the soft limit to the hard one needs no privilege and allows the largest
            // core file the system permits.
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    }

    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = signal_handler;
    // SA_SIGINFO delivers the fault address and the registers; SA_ONSTACK runs the handler on the
    // stack set above, without which an exhausted stack could not be reported.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    bool ok = true;
    for (const int signal : kFatalSignals) {
        // The call stands before the && so that the remaining signals are still registered after
        // one has failed.
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    }
    g_previous_terminate = std::set_terminate(terminate_handler);
    g_prep.installed = true;
    return ok;
}

int HandleUnhandledException(const CrashInfo& crash)
{
    // A later crash, including one raised while the report is written, returns at once and goes on
    // to the default action, which prevents endless recursion.
    if (!g_once.exchange(false)) {
        return 0;
    }
    g_state.once = false;
    if (g_prep.folder[0] == 0) {
        // No home folder, so no crash folder: the report goes nowhere rather than to the root.
        static const char message[] = "No crash report folder (no home folder)\r\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        return 0;
    }
    // The file name: <folder>/CrashLog_<title>_<YYYYMMDD-hhmmss>.txt, built without allocation.
    const LocalTime t = local_now();
    // The parts fit: 1023 for the folder, 255 for the title and 30 for the fixed texts and the
    // time stamp make 1308 characters. The add helper would otherwise cut the name.
    char path[1400];
    size_t k = 0;
    const auto add = [&](const char* s) {
        while (*s && k + 1 < sizeof path) {
            path[k++] = *s++;
        }
    };
    const auto add_num = [&](int v, int width) {
        char d[8];
        // Fills the digits from the right with leading zeros, so 7 with width 2 gives "07". The
        // width must stay below 8 to leave room for the closing zero.
        for (int i = width - 1; i >= 0; --i) {
            d[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        d[width] = 0;
        add(d);
    };
    add(g_prep.folder);
    add("/CrashLog_");
    add(g_prep.title);
    add("_");
    add_num(t.year, 4); add_num(t.month, 2); add_num(t.day, 2);
    add("-");
    add_num(t.hour, 2); add_num(t.minute, 2); add_num(t.second, 2);
    add(".txt");
    path[k] = 0;
    return WriteCrashLog(path, crash, "CCrashHandler::Handle");
}

int WriteCrashLog(const char* path, const CrashInfo& crash, const char* caller)
{
    Buffer& b = g_buffer;
    b.count = 0;
    // O_SYNC makes each write reach the disk before the process goes on to die, and mode 0600
    // limits the report, which holds memory content, to the user.
    b.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_SYNC, 0600);
    if (b.fd < 0) {
        static const char message[] = "Error creating exception report\r\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        return 0;
    }
    const Registers r = registers_of(crash.context);

    const char* module = "Unknown";
    char module_path[512] = {};
    // Looks in the live memory map rather than in the prepared list, so a module loaded after
    // start-up is named here too.
    for_each_mapping([&](const Mapping& m) {
        if (r.ip >= m.begin && r.ip < m.end) {
            if (m.path[0] != 0) {
                copy_text(module_path, sizeof module_path, m.path);
            }
            return false;
        }
        return true;
    });
    if (module_path[0] != 0) {
        module = base_name(module_path);
    }

    put(g_prep.program_name); put(" caused "); put(GetExceptionDescription(crash.code));
    put(" (0x"); put_hex(crash.code, 8); put(") \r\nin module "); put(module);
    put(" at "); put_hex(r.cs, 4); put(":"); put_hex(r.ip, 8); put(".\r\n\r\n");
    put("Exception handler called in "); put(caller); put(".\r\n");
    write_system_info();
    // Only access violations have a meaningful fault address; without signal information the line
    // is left out.
    if (crash.code == 0xC0000005 && crash.info != nullptr) {
        // Bit 1 of the page-fault error code is set for a write.
        const bool write = crash.context != nullptr && (crash.context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        put(write ? "Write to" : "Read from");
        put(" location ");
        put_hex(reinterpret_cast<uint64_t>(crash.info->si_addr), 8);
        put(" caused an access violation.\r\n");
    }
    put("\r\n"); put("Context:\r\n");
    reg_line("EDI:    ", r.di, "  ESI: ", r.si, "  EAX:   ", r.ax);
    reg_line("EBX:    ", r.bx, "  ECX: ", r.cx, "  EDX:   ", r.dx);
    reg_line("EIP:    ", r.ip, "  EBP: ", r.bp, "  SegCs: ", r.cs);
    reg_line("EFlags: ", r.flags, "  ESP: ", r.sp, "  SegSs: ", r.ss);
    put("\r\nBytes at CS:EIP:\r\n");
    for (uint64_t i = 0; i < 16; ++i) {
        unsigned char byte = 0;
        if (read_memory(r.ip + i, &byte, 1)) {
            put_hex(byte, 2);
            put(" ");
        } else {
            put("?? ");
        }
    }
    if (r.sp != 0) {
        // The riskier sections come after the summary and registers, so a failure in them costs
        // the least useful part of the report.
        write_stack_dump(r.sp);
    }
    write_stack_trace(r.ip);
    write_modules();
    put("\r\n===== [end of crash log] =====\r\n");
    flush_buffer(b);
    ::close(b.fd);
    // Marks the buffer as closed, so that text flushed later is dropped instead of going to a
    // reused descriptor.
    b.fd = -1;
    return 0;
}
