#include "foundation/logging/slog.h"

#include "foundation/files/path_helpers.h"
#include "foundation/files/regular_file.h"
#include "foundation/system/os_environment.h"
#include "foundation/base/format.h"
#include "foundation/base/unicode.h"
#include "platform/mfc/ui.h"
#include "platform/win32/codepage.h"
#include "platform/win32/win32_types.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace SLog {

namespace detail {
std::atomic<int32_t> level{0};
}

namespace {

const char kEquals[] = "================================================================================";

// Everything but the level lives here, under one re-entrant lock (a subscriber may log). The
// options are written under the lock only; they are atomic so that the message-box test can
// read them before the lock is taken.
struct Logger {
    std::recursive_mutex lock;
    int fd = -1;
    off_t offset = 0; // where the next write goes
    bool failed = false;
    // Why the last start of the file failed, as it follows the file's quoted name; empty once open.
    std::string refusal;
    // Whether a message went into the file since it was started (its banners do not count).
    bool messages = false;
    // The file text of the message being written, kept to reuse its memory; filled and
    // written with no call out of the logger in between, so a nested message cannot meet it.
    std::string line;
    std::string file_name;
    std::string application_name;
    std::atomic<int32_t> options{0};
    int32_t default_mask = 0;
    int32_t decimals = 0;
    bool local_time = true;
    bool split = true;
    // The offset of local time from UTC (seconds), valid for the UTC second it was taken in.
    int64_t offset_second = INT64_MIN;
    int64_t utc_offset = 0;

    ~Logger();
};

// Created before the signal and destroyed after it.
Logger g_logger;

// Positioned writes at the logger's own offset (the lock orders them): the kernel then skips
// the shared file position and its lock. A file opened for appending appends whatever the
// offset says.
void write_all(Logger& l, std::string_view bytes)
{
    if (l.fd < 0 || l.failed) {
        return;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(l.fd, p, left, l.offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            l.failed = true;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
        l.offset += n;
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
    std::error_code folder_error;
    if (!folder.empty() && !path_is_directory(folder) && !create_folders(folder, folder_error)) {
        l.refusal = "could not be made: its folder could not be made (" + folder_error.message() + ")";
        return;
    }
    // The log's folder may be one that others write to (the project's): a link in the log's place
    // is refused, never followed (nor created through), and a FIFO or a device there is refused
    // without waiting for a reader at its other end.
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    l.fd = open_regular_file(AT_FDCWD, path.c_str(), flags, 0666, &l.refusal);
    l.failed = l.fd < 0;
    if (l.fd < 0) {
        return;
    }
    l.refusal.clear();
    l.messages = false;
    l.offset = append ? std::max<off_t>(::lseek(l.fd, 0, SEEK_END), 0) : 0;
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

// A short text is formatted straight into the caller's buffer (the view points there); a
// longer one into `spill`.
std::string_view vformat_into(const char* format, va_list args, char (&buffer)[1024], std::string& spill)
{
    if (format == nullptr) {
        return {};
    }
    va_list first;
    va_copy(first, args);
    const int n = format_into(buffer, sizeof buffer, format, first);
    va_end(first);
    if (n <= 0) {
        return {};
    }
    if (static_cast<size_t>(n) < sizeof buffer) {
        return std::string_view(buffer, static_cast<size_t>(n));
    }
    spill = format_string_v(format, args);
    return spill;
}

std::string vformat(const char* format, va_list args)
{
    char buffer[1024];
    std::string spill;
    return std::string(vformat_into(format, args, buffer, spill));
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
    const int32_t saved_options = l.options.load(std::memory_order_relaxed);
    const int32_t saved_level = detail::level.load(std::memory_order_relaxed);
    l.options |= OptionFile;
    if (raise_level && saved_level <= 0) {
        detail::level.store(1, std::memory_order_relaxed);
    }
    if (l.fd < 0 && detail::level.load(std::memory_order_relaxed) != 0) {
        set_file_name_locked(l, log_file_path(), false);
    }
    write_message(0, severity, vformat(format, args));
    l.options.store(saved_options, std::memory_order_relaxed);
    detail::level.store(saved_level, std::memory_order_relaxed);
}

// "hh:mm:ss" and, with decimals 1 to 3, '.' and that many digits of the milliseconds; returns
// the length written.
size_t put_time_of_day(char* out, int64_t hour, int64_t minute, int64_t second, int64_t ms, int32_t decimals)
{
    const auto two = [](char* at, int64_t v) {
        at[0] = static_cast<char>('0' + v / 10 % 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(out, hour);
    out[2] = ':';
    two(out + 3, minute);
    out[5] = ':';
    two(out + 6, second);
    size_t n = 8;
    if (decimals > 0) {
        out[n++] = '.';
        const char digits[3] = {static_cast<char>('0' + ms / 100 % 10), static_cast<char>('0' + ms / 10 % 10),
                                static_cast<char>('0' + ms % 10)};
        for (int32_t i = 0; i < decimals && i < 3; ++i) {
            out[n++] = digits[i];
        }
    }
    return n;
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
        header.append(text, put_time_of_day(text, h, m, s, ms, decimals));
    }
    header += " -> ";
    return header;
}



size_t stamp_header(int64_t seconds, int32_t microseconds, int32_t decimals, char* out)
{
    // As the time value's texts: the date of the time as it is, the time of day rounded to the
    // millisecond (a carry past midnight shows 00:00:00.000 under the same date).
    int64_t day = seconds / 86400;
    int64_t second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --day;
    }
    const int64_t ms_of_day = (second_of_day * 1000 + (microseconds + 500) / 1000) % 86400000;
    int32_t year = 0, month = 0, mday = 0;
    MjdToCalendarDate(static_cast<int32_t>(day + kMjdUnixEpoch), year, month, mday);
    const auto two = [](char* at, int64_t v) {
        at[0] = static_cast<char>('0' + v / 10 % 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(out, mday);
    out[2] = '/';
    two(out + 3, month);
    out[5] = '/';
    two(out + 6, year / 100);
    two(out + 8, year % 100);
    out[10] = ' ';
    const size_t n = 11 + put_time_of_day(out + 11, ms_of_day / 3600000, ms_of_day / 60000 % 60,
                                          ms_of_day / 1000 % 60, ms_of_day % 1000, decimals);
    std::memcpy(out + n, " -> ", 4);
    return n + 4;
}

namespace {

// Calls piece(text, at_start) for every piece of the message, empty ones included.
template <typename Visit>
void for_each_piece(std::string_view text, bool split, Visit piece)
{
    if (!split || (text.find('|') == std::string_view::npos && text.find('\xA6') == std::string_view::npos)) {
        piece(text, true);
        return;
    }
    std::vector<std::pair<size_t, size_t>> cuts = broken_bar_positions(std::string(text));
    if (cuts.empty()) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '|') {
                cuts.emplace_back(i, 1);
            }
        }
    }
    size_t begin = 0;
    for (const auto& [cut, length] : cuts) {
        piece(text.substr(begin, cut - begin), begin == 0);
        begin = cut + length;
    }
    piece(text.substr(begin), begin == 0);
}

} // namespace

std::vector<Piece> split_message(const std::string& text, bool split)
{
    std::vector<Piece> pieces;
    for_each_piece(text, split, [&](std::string_view piece, bool at_start) {
        pieces.push_back({std::string(piece), at_start});
    });
    return pieces;
}

void write_message(int32_t mask, eSeverity severity, std::string_view text)
{
    Logger& l = g_logger;
    if ((mask & MaskMessageBox) != 0 && (l.options.load(std::memory_order_relaxed) & OptionMessageBox) != 0) {
        std::string caption;
        {
            std::lock_guard guard(l.lock);
            caption = caption_locked(l, severity);
        }
        // Shown without the lock: only this thread waits for it.
        AfxMessageBox((caption + "\n" + std::string(text)).c_str(), MB_OK | message_box_icon(severity));
    }

    std::lock_guard guard(l.lock);
    const int32_t options = l.options.load(std::memory_order_relaxed);
    const bool to_file = (mask & MaskNoFile) == 0 && (options & OptionFile) != 0 && l.fd >= 0;
    const bool to_subscribers = (mask & MaskNoSubscribers) == 0 && (options & OptionSubscribers) != 0;
    const bool to_console = (mask & MaskConsole) != 0 && (options & OptionConsole) != 0;
    if (!to_file && !to_subscribers && !to_console) {
        return;
    }
    const std::string_view prefix = severity_prefix(severity);

    // One reading of the clock serves the file stamp and the subscribers' time value.
    CVEXLOTime time;
    char header[64];
    size_t header_length = 0;
    if ((to_file || to_subscribers) && l.decimals >= 0) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (l.local_time && now.tv_sec != l.offset_second) {
            std::tm fields{};
            const std::time_t t = now.tv_sec;
            localtime_r(&t, &fields);
            l.utc_offset = fields.tm_gmtoff;
            l.offset_second = now.tv_sec;
        }
        const int64_t seconds = static_cast<int64_t>(now.tv_sec) + (l.local_time ? l.utc_offset : 0);
        const int32_t microseconds = static_cast<int32_t>(now.tv_nsec / 1000);
        if (to_subscribers || l.decimals > 3) {
            int32_t year = 0, month = 0, day = 0;
            const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
            MjdToCalendarDate(static_cast<int32_t>(days + kMjdUnixEpoch), year, month, day);
            time.SetDate(year, month, day, static_cast<double>(seconds - days * 86400) + microseconds * 1e-6);
        }
        if (l.decimals > 3) {
            const std::string text_header = stamp_header(time, l.decimals);
            header_length = std::min(text_header.size(), sizeof header);
            std::memcpy(header, text_header.data(), header_length);
        } else {
            header_length = stamp_header(seconds, microseconds, l.decimals, header);
        }
    }
    // Later pieces stand under the first one's prefix; "%0s" of a blank still gives one blank.
    const size_t indent = header_length == 0 ? 1 : header_length;

    std::string console_text;
    if (to_console || to_subscribers) {
        for_each_piece(text, l.split, [&](std::string_view piece, bool) {
            if (piece.empty()) {
                return;
            }
            if (to_console) {
                console_text.append(prefix).append(piece).append("\n");
            }
            if (to_subscribers) {
                message_signal(time, severity, std::string(piece));
            }
        });
    }
    if (!console_text.empty()) {
        std::fwrite(console_text.data(), 1, console_text.size(), stdout);
        std::fflush(stdout);
    }
    // There is no debugger output channel on this platform.
    if (to_file) {
        std::string& file_text = l.line;
        file_text.clear();
        for_each_piece(text, l.split, [&](std::string_view piece, bool at_start) {
            if (piece.empty()) {
                return;
            }
            if (at_start) {
                file_text.append(header, header_length);
            } else {
                file_text.append(indent, ' ');
            }
            file_text.append(" ").append(prefix).append(piece).append("\r\n");
        });
        if (!file_text.empty()) {
            write_all(l, file_text);
            l.messages = true;
        }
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
    char buffer[1024];
    std::string spill;
    va_list args;
    va_start(args, format);
    const std::string_view text = vformat_into(format, args, buffer, spill);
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
    char buffer[1024];
    std::string spill;
    va_list args;
    va_start(args, format);
    const std::string_view text = vformat_into(format, args, buffer, spill);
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
    l.options.store(options, std::memory_order_relaxed);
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
    g_logger.options.store(0, std::memory_order_relaxed);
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
    l.options.store((l.options.load(std::memory_order_relaxed) & ~OptionMessageBox) | OptionFile,
                    std::memory_order_relaxed);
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
    if (enable) {
        g_logger.options |= OptionMessageBox;
    } else {
        g_logger.options &= ~OptionMessageBox;
    }
}

bool message_boxes_enabled()
{
    return (options() & OptionMessageBox) != 0;
}

int32_t set_options(int32_t value)
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.options.exchange(value, std::memory_order_relaxed);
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
    return g_logger.options.load(std::memory_order_relaxed);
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

bool file_holds_messages()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.messages;
}

std::string file_refusal()
{
    std::lock_guard guard(g_logger.lock);
    return g_logger.fd >= 0 ? std::string() : g_logger.refusal;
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
