// The process-wide logger: one level, one set of destinations and one log file shared by the
// whole program. A message has a severity and a destination mask; the level decides whether it is
// wanted, the option bits and the mask where it goes.
//
// Thread safety: the level test is one relaxed atomic load and never waits. Every message is
// written to the file in one write() call under the logger's lock, so lines of different
// threads never tear; settings and file changes take the same lock. A message box is shown
// outside the lock so other threads keep logging meanwhile.
#pragma once

#include "foundation/time/vexlo_time.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <vector>
#include <string>
#include <string_view>

namespace SLog {

// 0 Info, 1 Warning, 2 Error, 3 Fatal; any other value is Debug (written as 4).
enum eSeverity : int32_t { Info = 0, Warning = 1, Error = 2, Fatal = 3, Debug = 4 };

// Option bits: destinations switched on.
constexpr int32_t OptionFile = 1;
constexpr int32_t OptionMessageBox = 2;
constexpr int32_t OptionConsole = 4;
constexpr int32_t OptionSubscribers = 8;

// Message mask bits.
constexpr int32_t MaskMessageBox = 1;     // may be shown in a message box
constexpr int32_t MaskConsole = 2;        // may be written to the console
constexpr int32_t MaskNoFile = 4;         // not written to the log file
constexpr int32_t MaskNoDebugger = 8;     // not sent to the debugger output
constexpr int32_t MaskNoSubscribers = 16; // not passed to the subscribers

namespace detail {
extern std::atomic<int32_t> level;
}

// Level 0 admits nothing; otherwise Error and Fatal always, Info and Warning from level 2,
// everything else (Debug) from level 3.
inline bool is_enabled(eSeverity severity)
{
    const int32_t level = detail::level.load(std::memory_order_relaxed);
    if (level == 0) {
        return false;
    }
    const uint32_t s = static_cast<uint32_t>(severity);
    if (s == Error || s == Fatal) {
        return true;
    }
    if (s == Info || s == Warning) {
        return level >= 2;
    }
    return level >= 3;
}

// Subscribers receive the time stamp (invalid without one), the severity and one line of the
// message without prefix or line end.
using MessageSignal = boost::signals2::signal<void(const CVEXLOTime&, eSeverity, const std::string&)>;
extern MessageSignal message_signal;

// Printf-style logging calls; the level test comes before any formatting.
void log(int32_t mask, eSeverity severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
void log_plain(eSeverity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_always(eSeverity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Wide forms: formatted as UTF-16 and converted to UTF-8 (throws for unpaired surrogates).
void log(int32_t mask, eSeverity severity, const char16_t* format, ...);
void log_plain(eSeverity severity, const char16_t* format, ...);
void log_always(eSeverity severity, const char16_t* format, ...);
// Logs a finished text as it is (no formatting), after the level test; with the default mask
// when mask is negative.
void log_text(eSeverity severity, const std::string& text, int32_t mask = -1);

// The sink of every call above; checks no level.
void write_message(int32_t mask, eSeverity severity, std::string_view text);
void write_message(int32_t mask, eSeverity severity, const std::u16string& text);

// Settings.
void configure(int32_t level, int32_t options, int32_t default_mask, const std::string& file_name, bool append,
               int32_t decimals, bool local_time, bool split);
void set_file_name(const char* path, bool append);
void set_file_name(const char16_t* path, bool append);
void set_application_name(const char* text);
void set_application_name(const char16_t* text);
std::string file_name();
std::string application_name();
void shutdown();
void select_reporting(bool message_boxes, bool open_file);
void enable_message_boxes(bool enable);
bool message_boxes_enabled();
int32_t set_options(int32_t value);
int32_t set_level(int32_t value);
int32_t set_default_mask(int32_t value);
int32_t set_time_decimals(int32_t value);
int32_t options();
int32_t level();
int32_t default_mask();
int32_t time_decimals();
int32_t enable_time_stamps(bool enable);
bool time_stamps_enabled();

// "INFO   : ", "WARNING: ", "ERROR  : ", "FATAL  : ", "DEBUG  : " (nine characters each).
const char* severity_prefix(eSeverity severity);
// The message-box caption: "<application name> : <severity name>", or the severity name alone.
std::string severity_name(eSeverity severity);
uint32_t message_box_icon(eSeverity severity);

// The log file.
void start_file(const std::string& path, bool append);
void stop_file();
bool file_open();
// Whether a message was written into the log file since it was last started, by any of the
// calls above; its start and stop banners do not count.
bool file_holds_messages();
// Why the log file could not be opened at its last start, as the text follows the file's quoted
// name ("is a FIFO, not a regular file", "could not be opened (Permission denied)"); empty when
// it is open or was never started.
std::string file_refusal();
// <LOCALAPPDATA>/VEXLO/Logs/<program>.log, or Logs/<program>.log without LOCALAPPDATA.
std::string log_file_path();

// The stamp of a file line: "dd/mm/yyyy hh:mm:ss[.fff] -> ", the date text and the time of day
// rounded to `decimals` as the time value's own texts give them.
std::string stamp_header(const CVEXLOTime& time, int32_t decimals);
// The same text for a time given as seconds since 1970 (already in local time when wanted) and
// microseconds, with 0 to 3 decimals, written to out (at least 40 bytes) without building a
// time value; returns its length.
size_t stamp_header(int64_t seconds, int32_t microseconds, int32_t decimals, char* out);

// The pieces a message is cut into (empty pieces included) and whether a piece begins at the
// first byte. Separator: the broken bar when the text holds one, else '|'. The broken bar is
// the byte 0xA6 in a single-byte ANSI code page; in the UTF-8 code page it is the sequence
// C2 A6, and a lone 0xA6 byte (outside any well-formed sequence) counts as well.
struct Piece {
    std::string text;
    bool at_start;
};
std::vector<Piece> split_message(const std::string& text, bool split);

} // namespace SLog
