/*
 * Reads version data from a text record, either the file "<program>.version" or, for the running
 * program, a text set in memory. The text has "key = value" lines, first the general ones and then
 * those of "[block]" sections. Callers first ask for the size, then fetch the bytes, and pass them
 * to the VerQuery functions. Each query parses the whole block again, so nothing is kept between
 * calls, and malformed lines are skipped instead of failing the record.
 */
#include "foundation/system/version_records.h"

#include "foundation/system/os_environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

// Guards g_program_record, which is shared by all threads.
std::mutex g_program_mutex;
std::string g_program_record;

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Also removes carriage returns, so records with Windows line ends give the same values.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Base 0 means decimal unless the text starts with 0x. Signs, inner blanks and other stray
// characters make the whole number invalid.
std::optional<DWORD> parse_number(std::string_view s, int base, DWORD limit)
{
    s = trim(s);
    if (base == 0 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    } else if (base == 0) {
        base = 10;
    }
    // Ten digits are enough for the largest 32-bit number, 4294967295. The 0x prefix is already
    // gone here and does not count.
    if (s.empty() || s.size() > 10) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (const char c : s) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after each digit, so v is at most the limit before it is multiplied and 64 bits
        // cannot overflow. With limit 0xFFFF, "70000" is refused at its fifth digit.
        if (v > limit) {
            return std::nullopt;
        }
    }
    return static_cast<DWORD>(v);
}

// "a.b.c.d" as the two 32-bit halves; missing parts are 0.
std::optional<std::pair<DWORD, DWORD>> parse_version(std::string_view s)
{
    DWORD parts[4] = {};
    int n = 0;
    s = trim(s);
    while (!s.empty()) {
        // Text is left after four parts, so a fifth one makes the whole version invalid instead of
        // being cut off.
        if (n == 4) {
            return std::nullopt;
        }
        const size_t dot = s.find('.');
        const auto v = parse_number(s.substr(0, dot), 10, 0xFFFF);
        if (!v) {
            return std::nullopt;
        }
        parts[n++] = *v;
        if (dot == std::string_view::npos) {
            break;
        }
        s.remove_prefix(dot + 1);
    }
    if (n == 0) {
        return std::nullopt;
    }
    return std::make_pair((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]);
}

struct Record {
    // Tells a record with at least one valid version or number line from one that holds only the
    // constants filled in by parse.
    bool has_fixed = false;
    VS_FIXEDFILEINFO fixed{};
    std::vector<std::pair<WORD, WORD>> translations;
    bool has_translations = false;
    // Block name, then key, both in lower case. A lookup has to lower its names first.
    std::map<std::string, std::map<std::string, std::string>> blocks;
};

Record parse(const void* block, size_t size)
{
    Record r;
    // Set before anything is read, so these constants are present in any record that is handed
    // out.
    r.fixed.dwSignature = 0xFEEF04BD;
    r.fixed.dwStrucVersion = 0x00010000;
    r.fixed.dwFileFlagsMask = 0x3F;
    if (block == nullptr || size > kMaxVersionRecordSize) {
        return r;
    }
    std::string_view text(static_cast<const char*>(block), size);
    // The record block may carry a terminating zero.
    if (const size_t z = text.find('\0'); z != std::string_view::npos) {
        text = text.substr(0, z);
    }
    std::string section;
    bool in_block = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // The line is taken off before the checks below, because their continue statements would
        // otherwise read the same line for ever.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // A lone "[" also ends here, so the length minus 2 below cannot go below zero. The
            // section opened before stays in force.
            if (line.back() != ']') {
                continue;
            }
            section = lower(trim(line.substr(1, line.size() - 2)));
            // Never set back, so general keys count only above the first block. A ProductVersion
            // inside a block is kept as text and does not touch the fixed numbers.
            in_block = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        if (in_block) {
            // A repeated key replaces the earlier value, and a repeated block name adds to the
            // same block.
            r.blocks[section][key] = std::string(value);
            continue;
        }
        if (key == "fileversion" || key == "productversion") {
            // An invalid version leaves the numbers of an earlier valid line as they were.
            if (const auto v = parse_version(value)) {
                r.has_fixed = true;
                (key == "fileversion" ? r.fixed.dwFileVersionMS : r.fixed.dwProductVersionMS) = v->first;
                (key == "fileversion" ? r.fixed.dwFileVersionLS : r.fixed.dwProductVersionLS) = v->second;
            }
        } else if (key == "fileflags" || key == "fileos" || key == "filetype" || key == "filesubtype") {
            if (const auto v = parse_number(value, 0, 0xFFFFFFFFu)) {
                r.has_fixed = true;
                DWORD& field = key == "fileflags" ? r.fixed.dwFileFlags
                               : key == "fileos"  ? r.fixed.dwFileOS
                               : key == "filetype" ? r.fixed.dwFileType
                                                   : r.fixed.dwFileSubtype;
                field = *v;
            }
        } else if (key == "translation") {
            // Set even when none of the pairs can be read, which is why VerQueryTranslations also
            // tests for an empty list.
            r.has_translations = true;
            std::string_view rest = value;
            // Takes pairs separated by commas, each a language and a code page in hexadecimal.
            // "0407 04E4" gives 0x0407 and 0x04E4. A pair that cannot be read is dropped and the
            // next one is still tried.
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                const std::string_view pair = trim(rest.substr(0, comma));
                rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
                const size_t blank = pair.find_first_of(" \t");
                if (blank == std::string_view::npos) {
                    continue;
                }
                const auto lang = parse_number(pair.substr(0, blank), 16, 0xFFFF);
                const auto cp = parse_number(pair.substr(blank + 1), 16, 0xFFFF);
                if (lang && cp) {
                    r.translations.emplace_back(static_cast<WORD>(*lang), static_cast<WORD>(*cp));
                }
            }
        }
    }
    return r;
}

std::optional<std::string> read_record_file(const char* file)
{
    if (file == nullptr || *file == '\0') {
        return std::nullopt;
    }
    std::string path(file);
    // For the running program the text in memory comes first. While it is empty, the file beside
    // the program is read as for any other path.
    if (path == GetRunningProgramPath()) {
        std::lock_guard<std::mutex> lock(g_program_mutex);
        if (!g_program_record.empty()) {
            return g_program_record;
        }
    }
    std::ifstream in(path + ".version", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte more than allowed, so a file that is too large shows by its count and is refused
    // instead of being cut. A short read sets the stream's fail state, so gcount is used and not
    // the state.
    std::string text(kMaxVersionRecordSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0 || got > kMaxVersionRecordSize) {
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

} // namespace

void SetProgramVersionRecord(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_program_mutex);
    // A text that is too long is cut here, whereas a file of that size is refused.
    g_program_record = text.substr(0, kMaxVersionRecordSize);
}

std::string GetRunningProgramPath() { return std::string(GetProgramFolder(false).view()); }

DWORD GetFileVersionInfoSize(const char* file)
{
    const auto text = read_record_file(file);
    // The size has no room for a terminating zero. 0 stands for no record, since an empty file is
    // refused as well.
    return text ? static_cast<DWORD>(text->size()) : 0;
}

bool GetFileVersionInfo(const char* file, DWORD size, void* data)
{
    const auto text = read_record_file(file);
    // The record is read again, so it may have grown since the size was asked. A buffer that is
    // too small then gets nothing rather than a part.
    if (!text || data == nullptr || size < text->size()) {
        return false;
    }
    std::memcpy(data, text->data(), text->size());
    return true;
}

bool VerQueryFixed(const void* block, size_t size, VS_FIXEDFILEINFO& fixed)
{
    const Record r = parse(block, size);
    if (!r.has_fixed) {
        // On failure the caller's structure keeps its old content. The other two queries treat
        // their output in the same way.
        return false;
    }
    fixed = r.fixed;
    return true;
}

bool VerQueryTranslations(const void* block, size_t size, std::vector<std::pair<WORD, WORD>>& translations)
{
    const Record r = parse(block, size);
    if (!r.has_translations || r.translations.empty()) {
        return false;
    }
    translations = r.translations;
    return true;
}

bool VerQueryString(const void* block, size_t size, const std::string& sub_block, std::string& value)
{
    // "\StringFileInfo\<block>\<key>"
    constexpr std::string_view prefix = "\\stringfileinfo\\";
    // Lowers the whole path at once, so prefix, block and key all match the lower-case names made
    // by parse.
    const std::string path = lower(sub_block);
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const size_t sep = path.find('\\', prefix.size());
    if (sep == std::string::npos) {
        return false;
    }
    const Record r = parse(block, size);
    // For "\StringFileInfo\040904b0\ProductName" this looks up "040904b0", the part between the
    // prefix and the next backslash.
    const auto b = r.blocks.find(path.substr(prefix.size(), sep - prefix.size()));
    if (b == r.blocks.end()) {
        return false;
    }
    // The key is all that follows that backslash, so a further backslash would belong to the key.
    const auto k = b->second.find(path.substr(sep + 1));
    if (k == b->second.end()) {
        return false;
    }
    value = k->second;
    return true;
}
