#include "foundation/logging/slog.h"

#include "foundation/files/path_helpers.h"
#include "foundation/system/os_environment.h"
#include "foundation/text/format.h"
#include "foundation/text/unicode.h"
#include "platform/mfc/ui.h"
#include "platform/win32/codepage.h"
#include "platform/win32/win32_types.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace SLog {

namespace detail {
std::atomic<int32_t> level{0};
}

namespace {

const char kEquals[] = "================================================================================";

// Everything but the level lives here, under one re-entrant lock (a subscriber may log).
struct Logger {
    std::recursive_mutex lock;
    int fd = -1;
    bool failed = false;
    std::string file_name;
    std::string application_name;
    int32_t options = 0;
    int32_t default_mask = 0;
    int32_t decimals = 0;
    bool local_time = true;
    bool split = true;

    ~Logger();
};

// Created before the signal and destroyed after it.
Logger g_logger;

void write_all(Logger& l, const std::string& bytes)
{
    if (l.fd < 0 || l.failed) {
        return;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(l.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            l.failed = true;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

CVEXLOTime now_time(bool local)
{
    CVEXLOTime t;
    if (local) {
        t.SetNowLocal();
    } else {
        t.SetNowUtc();
    }
    return t;
}

void stop_file_locked(Logger& l)
{
    if (l.fd < 0) {
        return;
    }
    const CVEXLOTime t = now_time(l.local_time);
    const std::string stamp = t.Format("%d/%m/%Y") + " " + t.FormatTimeOfDay(0, ':');
    std::string text = "\r\n===================== Logging Stopped " + stamp + " ======================\r\n";
    text += kEquals;
    text += "\r\n\r\n";
    write_all(l, text);
    if (::close(l.fd) != 0) {
        l.failed = true;
    }
    l.fd = -1;
}

void start_file_locked(Logger& l, const std::string& path, bool append)
{
    if (l.fd >= 0) {
        return;
    }
    if (path_file_name(path).empty()) {
        return;
    }
    const std::string folder = path_parent(path);
    if (!folder.empty() && !path_is_directory(folder) && !create_folders(folder)) {
        return;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    l.fd = ::open(path.c_str(), flags, 0644);
    l.failed = l.fd < 0;
    if (l.fd < 0) {
        return;
    }
    const CVEXLOTime t = now_time(l.local_time);
    const std::string stamp =
        t.Format("%d/%m/%Y") + " " + t.FormatTimeOfDay(0, ':') + (l.local_time ? " LTZ" : " UTC");
    std::string text = "\r\n";
    text += kEquals;
    text += "\r\n===================== Logging Started " + stamp + " ==================\r\n\r\n";
    write_all(l, text);
}

void set_file_name_locked(Logger& l, const std::string& path, bool append)
{
    l.file_name = path;
    if (detail::level.load(std::memory_order_relaxed) != 0 && (l.options & OptionFile) != 0) {
        stop_file_locked(l);
        start_file_locked(l, path, append);
    }
    if (l.application_name.empty()) {
        l.application_name = path_without_extension(path_file_name(path));
    }
}

Logger::~Logger()
{
    stop_file_locked(*this);
    file_name.clear();
    application_name.clear();
}

std::string caption_locked(const Logger& l, eSeverity severity)
{
    static const char* const names[] = {"Info", "Warning", "Error", "Fatal"};
    const uint32_t s = static_cast<uint32_t>(severity);
    const std::string name = s < 4 ? names[s] : "Debug";
    // There is no foreground window to borrow a title from.
    return l.application_name.empty() ? name : l.application_name + " : " + name;
}

bool is_lead_of_sequence(const std::string& t, size_t i, size_t& length)
{
    const unsigned char c = static_cast<unsigned char>(t[i]);
    size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
    } else {
        return false;
    }
    if (i + n > t.size()) {
        return false;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) {
            return false;
        }
    }
    length = n;
    return true;
}

// The broken bars of a text as (position, length). In the UTF-8 code page the character is
// the sequence C2 A6; a lone byte 0xA6 (not part of a well-formed sequence, so text of a
// single-byte page) counts too, while 0xA6 as the last byte of another character does not.
// In a single-byte code page the byte 0xA6 is the character.
std::vector<std::pair<size_t, size_t>> broken_bar_positions(const std::string& t)
{
    std::vector<std::pair<size_t, size_t>> out;
    const bool utf8 = GetACP() == CP_UTF8;
    for (size_t i = 0; i < t.size();) {
        size_t n = 0;
        if (utf8 && is_lead_of_sequence(t, i, n)) {
            if (n == 2 && static_cast<unsigned char>(t[i]) == 0xC2 && static_cast<unsigned char>(t[i + 1]) == 0xA6) {
                out.emplace_back(i, 2);
            }
            i += n;
            continue;
        }
        if (static_cast<unsigned char>(t[i]) == 0xA6) {
            out.emplace_back(i, 1);
        }
        ++i;
    }
    return out;
}

// The text of format_string_v; a short text is formatted once into a stack buffer.
std::string vformat(const char* format, va_list args)
{
    if (format == nullptr) {
        return std::string();
    }
    char buffer[1024];
    va_list first;
    va_copy(first, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, first);
    va_end(first);
    if (n <= 0) {
        return std::string();
    }
    if (static_cast<size_t>(n) < sizeof buffer) {
        return std::string(buffer, static_cast<size_t>(n));
    }
    return format_string_v(format, args);
}

std::string vformat(const char16_t* format, va_list args)
{
    return format ? utf16_to_utf8(format_wstring_v(format, args)) : std::string();
}

template <typename Char>
void log_always_v(eSeverity severity, const Char* format, va_list args, bool raise_level)
{
    Logger& l = g_logger;
    std::lock_guard guard(l.lock);
    const int32_t saved_options = l.options;
    const int32_t saved_level = detail::level.load(std::memory_order_relaxed);
    l.options |= OptionFile;
    if (raise_level && saved_level <= 0) {
        detail::level.store(1, std::memory_order_relaxed);
    }
    if (l.fd < 0 && detail::level.load(std::memory_order_relaxed) != 0) {
        set_file_name_locked(l, log_file_path(), false);
    }
    write_message(0, severity, vformat(format, args));
    l.options = saved_options;
    detail::level.store(saved_level, std::memory_order_relaxed);
}

} // namespace

MessageSignal message_signal;

// "dd/mm/yyyy hh:mm:ss[.f...] -> " as the date and time texts of the time value give it; the
// date text is kept per day and the time of day is written from its rounded fields, which
// avoids the stream formatting of the general texts for every message.
std::string stamp_header(const CVEXLOTime& time, int32_t decimals)
{
    static thread_local int32_t cached_day = INT32_MIN;
    static thread_local std::string cached_date;
    if (time.GetDay() != cached_day) {
        cached_date = time.Format("%d/%m/%Y");
        cached_day = time.GetDay();
    }
    std::string header = cached_date;
    header += ' ';
    if (decimals > 3) {
        header += time.FormatTimeOfDay(decimals, ':');
    } else {
        int32_t y = 0, mo = 0, d = 0, w = 0, h = 0, m = 0, s = 0, ms = 0;
        time.GetDateTimeRounded(y, mo, d, w, h, m, s, ms);
        char text[16];
        const auto two = [](char* at, int32_t v) {
            at[0] = static_cast<char>('0' + v / 10 % 10);
            at[1] = static_cast<char>('0' + v % 10);
        };
        two(text, h);
        text[2] = ':';
        two(text + 3, m);
        text[5] = ':';
        two(text + 6, s);
        size_t n = 8;
        if (decimals > 0) {
            text[n++] = '.';
            const char digits[3] = {static_cast<char>('0' + ms / 100 % 10), static_cast<char>('0' + ms / 10 % 10),
                                    static_cast<char>('0' + ms % 10)};
            for (int32_t i = 0; i < decimals; ++i) {
                text[n++] = digits[i];
            }
        }
        header.append(text, n);
    }
    header += " -> ";
    return header;
}



std::vector<Piece> split_message(const std::string& text, bool split)
{
    std::vector<std::pair<size_t, size_t>> cuts;
    if (split && text.find_first_of("|\xA6") != std::string::npos) {
        cuts = broken_bar_positions(text);
        if (cuts.empty()) {
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '|') {
                    cuts.emplace_back(i, 1);
                }
            }
        }
    }
    std::vector<Piece> pieces;
    size_t begin = 0;
    for (const auto& [cut, length] : cuts) {
        pieces.push_back({text.substr(begin, cut - begin), begin == 0});
        begin = cut + length;
    }
    pieces.push_back({text.substr(begin), begin == 0});
    return pieces;
}

void write_message(int32_t mask, eSeverity severity, const std::string& text)
{
    Logger& l = g_logger;
    int32_t options;
    {
        std::lock_guard guard(l.lock);
        options = l.options;
    }
    if ((mask & MaskMessageBox) != 0 && (options & OptionMessageBox) != 0) {
        std::string caption;
        {
            std::lock_guard guard(l.lock);
            caption = caption_locked(l, severity);
        }
        // Shown without the lock: only this thread waits for it.
        AfxMessageBox((caption + "\n" + text).c_str(), MB_OK | message_box_icon(severity));
    }

    std::lock_guard guard(l.lock);
    const std::string prefix = severity_prefix(severity);
    const bool to_file = (mask & MaskNoFile) == 0 && (l.options & OptionFile) != 0 && l.fd >= 0;
    const bool to_subscribers = (mask & MaskNoSubscribers) == 0 && (l.options & OptionSubscribers) != 0;
    const bool to_console = (mask & MaskConsole) != 0 && (l.options & OptionConsole) != 0;

    CVEXLOTime time;
    std::string header;
    if ((to_file || to_subscribers) && l.decimals >= 0) {
        time = now_time(l.local_time);
        header = stamp_header(time, l.decimals);
    }
    // Later pieces stand under the first one's prefix; "%0s" of a blank still gives one blank.
    const std::string indent(header.empty() ? 1 : header.size(), ' ');

    std::string file_text;
    std::string console_text;
    for (const Piece& piece : split_message(text, l.split)) {
        if (piece.text.empty()) {
            continue;
        }
        if (to_console) {
            console_text += prefix + piece.text + "\n";
        }
        if (to_subscribers) {
            message_signal(time, severity, piece.text);
        }
        // There is no debugger output channel on this platform.
        if (to_file) {
            file_text += piece.at_start ? header : indent;
            file_text += " " + prefix + piece.text + "\r\n";
        }
    }
    if (!console_text.empty()) {
        std::fwrite(console_text.data(), 1, console_text.size(), stdout);
        std::fflush(stdout);
    }
    if (to_file && !file_text.empty()) {
        write_all(l, file_text);
    }
}

void write_message(int32_t mask, eSeverity severity, const std::u16string& text)
{
    write_message(mask, severity, utf16_to_utf8(text));
}

void log(int32_t mask, eSeverity severity, const char* format, ...)
{
    if (!is_enabled(severity)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    write_message(mask, severity, text);
}

void log(int32_t mask, eSeverity severity, const char16_t* format, ...)
{
    if (!is_enabled(severity)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text;
    try {
        text = vformat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    write_message(mask, severity, text);
}

void log_plain(eSeverity severity, const char* format, ...)
{
    if (!is_enabled(severity)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    write_message(default_mask(), severity, text);
}

void log_plain(eSeverity severity, const char16_t* format, ...)
{
    if (!is_enabled(severity)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text;
    try {
        text = vformat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    write_message(default_mask(), severity, text);
}

void log_always(eSeverity severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_always_v(severity, format, args, true);
    va_end(args);
}

void log_always(eSeverity severity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        log_always_v(severity, format, args, false);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void log_text(eSeverity severity, const std::string& text, int32_t mask)
{
    if (!is_enabled(severity)) {
        return;
    }
    write_message(mask < 0 ? default_mask() : mask, severity, text);
}

void configure(int32_t level, int32_t options, int32_t default_mask, const std::string& file_name, bool append,
               int32_t decimals, bool local_time, bool split)
{
    Logger& l = g_logger;
    std::lock_guard guard(l.lock);
    detail::level.store(level, std::memory_order_relaxed);
    l.options = options;
    l.default_mask = default_mask;
    if (decimals != 0) {
        l.decimals = decimals;
    }
    l.local_time = local_time;
    l.split = split;
    set_file_name_locked(l, file_name, append);
}

void set_file_name(const char* path, bool append)
{
    if (path == nullptr) {
        return;
    }
    std::lock_guard guard(g_logger.lock);
    set_file_name_locked(g_logger, path, append);
}

void set_file_name(const char16_t* path, bool append)
{
    if (path == nullptr) {
        return;
    }
    const std::string narrow = utf16_to_utf8(path);
    set_file_name(narrow.c_str(), append);
}

void set_application_name(const char* text)
{
    if (text == nullptr) {
        return;
    }
    std::lock_guard guard(g_logger.lock);
    g_logger.application_name = text;
}

void set_application_name(const char16_t* text)
{
    if (text == nullptr) {
        return;
    }
    const std::string narrow = utf16_to_utf8(text);
    set_application_name(narrow.c_str());
}

std::string file_name()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.file_name;
}

std::string application_name()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.application_name;
}

void shutdown()
{
    std::lock_guard guard(g_logger.lock);
    stop_file_locked(g_logger);
    detail::level.store(0, std::memory_order_relaxed);
    g_logger.options = 0;
    g_logger.default_mask = MaskNoFile | MaskNoDebugger;
}

void select_reporting(bool message_boxes, bool open_file)
{
    Logger& l = g_logger;
    std::lock_guard guard(l.lock);
    if (message_boxes) {
        l.options |= OptionMessageBox;
        return;
    }
    l.options = (l.options & ~OptionMessageBox) | OptionFile;
    if (open_file && l.fd < 0 && !l.file_name.empty()) {
        if (detail::level.load(std::memory_order_relaxed) == 0) {
            detail::level.store(1, std::memory_order_relaxed);
        }
        start_file_locked(l, l.file_name, true);
    }
}

void enable_message_boxes(bool enable)
{
    std::lock_guard guard(g_logger.lock);
    g_logger.options = enable ? (g_logger.options | OptionMessageBox) : (g_logger.options & ~OptionMessageBox);
}

bool message_boxes_enabled()
{
    return (options() & OptionMessageBox) != 0;
}

int32_t set_options(int32_t value)
{
    std::lock_guard guard(g_logger.lock);
    return std::exchange(g_logger.options, value);
}

int32_t set_level(int32_t value)
{
    return detail::level.exchange(value, std::memory_order_relaxed);
}

int32_t set_default_mask(int32_t value)
{
    std::lock_guard guard(g_logger.lock);
    return std::exchange(g_logger.default_mask, value);
}

int32_t set_time_decimals(int32_t value)
{
    std::lock_guard guard(g_logger.lock);
    return std::exchange(g_logger.decimals, value);
}

int32_t options()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.options;
}

int32_t level()
{
    return detail::level.load(std::memory_order_relaxed);
}

int32_t default_mask()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.default_mask;
}

int32_t time_decimals()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.decimals;
}

int32_t enable_time_stamps(bool enable)
{
    std::lock_guard guard(g_logger.lock);
    const int32_t previous = g_logger.decimals;
    if (!enable) {
        g_logger.decimals = -1;
    } else if (g_logger.decimals < 0) {
        g_logger.decimals = 0;
    }
    return previous;
}

bool time_stamps_enabled()
{
    return time_decimals() >= 0;
}

const char* severity_prefix(eSeverity severity)
{
    switch (static_cast<uint32_t>(severity)) {
    case Info: return "INFO   : ";
    case Warning: return "WARNING: ";
    case Error: return "ERROR  : ";
    case Fatal: return "FATAL  : ";
    default: return "DEBUG  : ";
    }
}

std::string severity_name(eSeverity severity)
{
    std::lock_guard guard(g_logger.lock);
    return caption_locked(g_logger, severity);
}

uint32_t message_box_icon(eSeverity severity)
{
    switch (static_cast<uint32_t>(severity)) {
    case Warning: return MB_ICONWARNING;
    case Error:
    case Fatal: return MB_ICONERROR;
    default: return MB_ICONINFORMATION;
    }
}

void start_file(const std::string& path, bool append)
{
    std::lock_guard guard(g_logger.lock);
    start_file_locked(g_logger, path, append);
}

void stop_file()
{
    std::lock_guard guard(g_logger.lock);
    stop_file_locked(g_logger);
}

bool file_open()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.fd >= 0;
}

std::string log_file_path()
{
    std::string folder = "Logs";
    std::string local;
    if (GetEnvironmentValue("LOCALAPPDATA", local)) {
        folder = local + "/VEXLO/Logs";
    }
    return folder + "/" + std::string(GetProgramFileName(false)) + ".log";
}

} // namespace SLog
