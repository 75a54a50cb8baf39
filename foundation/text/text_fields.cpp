/*
 * Cuts, compares, pads, tests and converts short texts byte by byte, and computes and checks their
 * checksums. The routines are mostly independent and keep no state; the exceptions are the string
 * table, which a mutex guards, and the CRC-16 table, built once on first use. Where two forms of a
 * routine exist, one usually does the work for both: the hexadecimal readers share hex_value,
 * SplitString passes a set of one to SplitStringAtAny, and the std::string form of AppendChecksum
 * goes through a CString. The font callbacks both end in add_font_name, which writes to the record
 * whose address the caller passes as an integer.
 */
#include "foundation/text/text_fields.h"
#include "foundation/base/c_number.h"

#include "foundation/text/string_compare.h"
#include "foundation/time/win32_time.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

// Unlike isdigit of the C library, this is defined for negative char values, so bytes of 128 and
// above can be passed as they are.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Eight steps of the reflected CRC-16, where 0x8408 is the polynomial 0x1021 with its bits in
// reverse order. Entry 1 goes 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312 and ends as
// 0x1189.
uint16_t crc16_table_entry(uint16_t value)
{
    for (int bit = 0; bit < 8; ++bit) {
        value = (value & 1u) ? static_cast<uint16_t>((value >> 1) ^ 0x8408u) : static_cast<uint16_t>(value >> 1);
    }
    return value;
}

const uint16_t* crc16_table()
{
    // The language runs this initialiser once even when several threads arrive together, and the
    // table then lives to the end of the program, so the returned pointer stays valid. The struct
    // is there because a lambda cannot return a bare array.
    static const auto table = [] {
        struct Table {
            uint16_t entries[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            t.entries[i] = crc16_table_entry(static_cast<uint16_t>(i));
        }
        return t;
    }();
    return table.entries;
}

int32_t hex_value(const CString& text, bool fold_case)
{
    uint32_t result = 0;
    for (const char raw : text.view()) {
        const char c = fold_case ? text_ascii::to_upper_char(raw) : raw;
        // Subtracting 55 maps 'A' (65) to 10 and 'F' to 15. No character is rejected: a lower-case
        // 'f' without folding counts as 47, so "ff" gives 47 * 16 + 47 = 799 instead of 255.
        // Callers must pass hexadecimal digits only.
        const uint32_t addend = is_digit(c) ? static_cast<uint8_t>(c - '0') : static_cast<uint8_t>(c - 55);
        // Unsigned arithmetic wraps, so of a longer text only the last eight digits matter;
        // "FFFFFFFF" becomes -1 in the signed result.
        result = result * 16u + addend;
    }
    return static_cast<int32_t>(result);
}

} // namespace

namespace {

std::mutex g_strings_mutex;

// Built on the first call, so it is ready even for code that runs during static initialisation.
// Hold g_strings_mutex for the call and for as long as the reference is used.
std::map<UINT, CString>& string_table()
{
    static std::map<UINT, CString> table;
    return table;
}

} // namespace

CString LoadStringResource(UINT id)
{
    std::lock_guard<std::mutex> lock(g_strings_mutex);
    const auto found = string_table().find(id);
    // The copy is made before the lock is released, so the caller never holds a reference into the
    // table. Using find rather than the index operator keeps unknown ids from being added.
    return found == string_table().end() ? CString() : found->second;
}

void SetStringResource(UINT id, const CString& text)
{
    std::lock_guard<std::mutex> lock(g_strings_mutex);
    string_table()[id] = text;
}

CString FormatWithDetail(const CString& text, const char* detail)
{
    // Only a null detail is left out; an empty one still gets its brackets, as in "Failed ()".
    if (detail == nullptr) {
        return text;
    }
    CString out;
    out.Format("%s (%s)", text.GetString(), detail);
    return out;
}

CString GetTextBetween(const CString& text, char opening, char closing)
{
    const int open = text.Find(opening);
    const int close = text.Find(closing);
    // Both searches start at the beginning, so a closing character before the opening one gives
    // the empty text even if another follows. A missing closing one (-1) fails the second test
    // too. For "x(abc)y" the places are 1 and 5, and the three characters from 2 are returned.
    if (open < 0 || close < open + 2) {
        return CString();
    }
    return text.Mid(open + 1, close - open - 1);
}

CString GetTextField(const CString& text, int32_t field, char separator)
{
    if (field < 0) {
        return CString();
    }
    int start = 0;
    // Each pass steps over one separator. For field 2 of "a;b;c" the start moves from 0 to 2 to 4,
    // and with no separator after that the rest of the text is the field.
    for (int32_t i = 0; i < field; ++i) {
        const int next = text.Find(separator, start);
        if (next < 0) {
            return CString();
        }
        start = next + 1;
    }
    const int end = text.Find(separator, start);
    return end < 0 ? text.Mid(start) : text.Mid(start, end - start);
}

int32_t CountCharacter(const CString& text, char ch)
{
    return CountCharacter(text.str(), ch);
}

int32_t CountCharacter(const std::string& text, char ch)
{
    int32_t n = 0;
    for (const char c : text) {
        n += c == ch ? 1 : 0;
    }
    return n;
}

int32_t SplitText(const CString& source, CStringArray& fields, char separator, bool skip_empty)
{
    // Cleared before the source is read, so the source must not be an element of this same array.
    fields.RemoveAll();
    if (source.IsEmpty()) {
        return 0;
    }
    const std::string& s = source.str();
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(separator, start);
        const size_t end = at == std::string::npos ? s.size() : at;
        if (!skip_empty || end > start) {
            fields.Add(CString(std::string_view(s).substr(start, end - start)));
        }
        if (at == std::string::npos) {
            break;
        }
        start = at + 1;
    }
    return static_cast<int32_t>(fields.GetSize());
}

int32_t SplitTextAtAny(const CString& source, CStringArray& fields, const char* separators, bool keep_empty, bool trim)
{
    fields.RemoveAll();
    if (separators == nullptr || *separators == '\0') {
        return 0;
    }
    CString text(source);
    if (trim) {
        text.Trim();
    }
    if (text.IsEmpty()) {
        return 0;
    }
    // A separator added at the end lets the last field end like the others. "a,,b" becomes "a,,b,"
    // and is cut into "a", "" and "b"; the loop stops when the separator it found is the last
    // character.
    text += separators[0];
    for (;;) {
        const int at = text.FindOneOf(separators);
        if (at < 0) {
            break;
        }
        const CString field = text.Left(at);
        if (keep_empty || !field.IsEmpty()) {
            fields.Add(field);
        }
        if (at == text.GetLength() - 1) {
            break;
        }
        text = text.Mid(at + 1);
        if (trim) {
            text.TrimLeft();
        }
    }
    return static_cast<int32_t>(fields.GetSize());
}

std::vector<std::string> SplitString(const std::string& text, char separator)
{
    // A string built by length, not from a C string, so that a zero byte can be the separator as
    // well.
    return SplitStringAtAny(text, std::string(1, separator));
}

std::vector<std::string> SplitStringAtAny(const std::string& text, const std::string& separators)
{
    std::vector<std::string> fields;
    if (text.empty()) {
        return fields;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find_first_of(separators, start);
        if (at == std::string::npos) {
            // What follows the last separator is always a field. After a trailing separator the
            // start equals the size, for which substr gives the empty text. An empty set matches
            // nowhere, so the whole text arrives here as one field.
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool GuessSeparator(const CString& text, char& separator)
{
    // Set first so that both failing returns leave 0.
    separator = 0;
    if (text.IsEmpty()) {
        return false;
    }
    char decimal[2] = {};
    // The buffer holds one character and its terminator. A failed call or an empty answer falls
    // back to the point.
    if (Vexlo::Win32Time::GetLocaleInfoA(Vexlo::Win32Time::LOCALE_USER_DEFAULT, Vexlo::Win32Time::LOCALE_SDECIMAL,
            decimal, 2) == 0 || decimal[0] == 0) {
        decimal[0] = '.';
    }
    int counts[128] = {};
    for (const char c : text.view()) {
        // Letters and blanks are counted like punctuation: in "10 m;20 m" the blank and the 'm'
        // occur twice and the semicolon once, so the blank wins.
        if (is_digit(c) || c == '+' || c == '-' || c == decimal[0]) {
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 128) {
            ++counts[u];
        }
    }
    int best = -1;
    for (int c = 0; c < 128; ++c) {
        // The strict comparison keeps the earlier entry on equal counts, which is the lower code.
        if (counts[c] > 0 && (best < 0 || counts[c] > counts[best])) {
            best = c;
        }
    }
    if (best < 0) {
        return false;
    }
    separator = static_cast<char>(best);
    return true;
}

int compare_no_case(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast to signed char fixes the order whatever the sign of plain char on the platform.
        // Folding to upper case also matters for the order: the underscore (95) sorts after the
        // letters, not before them.
        const signed char ca = static_cast<signed char>(text_ascii::to_upper_char(a[i]));
        const signed char cb = static_cast<signed char>(text_ascii::to_upper_char(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

int CompareTextNoCase(const CString& a, const CString& b)
{
    return a.CompareNoCase(b);
}

int32_t FindNoCase(const CString& text, const CString& searched)
{
    CString t(text);
    CString s(searched);
    t.MakeLower();
    s.MakeLower();
    return t.Find(s.GetString());
}

CString PadText(const CString& text, int32_t width, bool force, bool right_align)
{
    if (width < 0 || (!force && text.GetLength() >= width)) {
        return text;
    }
    if (right_align) {
        // As many blanks as the width are enough even for an empty text, and taking the right end
        // then does both jobs: "ab" in 5 becomes "   ab", while a forced "abcdef" in 3 keeps its
        // end, "def".
        const CString padded = CString(' ', width) + text;
        return padded.Right(width);
    }
    const CString padded = text + CString(' ', width);
    return padded.Left(width);
}

CString CutAtWord(const CString& text, int32_t max_length)
{
    if (max_length < 0) {
        return CString();
    }
    // One character more than allowed is kept so that a blank right at the limit counts: "the
    // quick brown" with 9 gives "the quick " here, and the cut at index 9 keeps both words.
    CString out = text.Left(max_length + 1);
    while (out.GetLength() > max_length) {
        const int blank = out.ReverseFind(' ');
        // A blank at index 0 would leave nothing, so it is treated like no blank and the text is
        // cut at the limit below.
        if (blank <= 0) {
            break;
        }
        out = out.Left(blank);
    }
    if (out.GetLength() > max_length) {
        out = out.Left(max_length);
    }
    return out;
}

bool IsNumberText(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    CString t(text);
    t.Trim();
    if (t.IsEmpty()) {
        return false;
    }
    int points = 0;
    for (int i = 0; i < t.GetLength(); ++i) {
        const char c = t[i];
        if (is_digit(c)) {
            continue;
        }
        if (c == '.') {
            if (++points > 1) {
                return false;
            }
        } else if (c == '+' || c == '-') {
            // The index counts from the first character after trimming, so leading blanks do not
            // spoil a sign.
            if (i != 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool IsIntegerText(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    CString t(text);
    t.Trim();
    if (t.IsEmpty()) {
        return false;
    }
    for (const char c : t.view()) {
        if (!is_digit(c) && c != '+' && c != '-') {
            return false;
        }
    }
    return true;
}

bool ExtractNumber(const CString& text, double& value)
{
    const std::string& s = text.str();
    if (s.size() == 1) {
        if (!is_digit(s[0])) {
            return false;
        }
        value = s[0] - '0';
        return true;
    }
    if (s.empty()) {
        return false;
    }
    size_t start = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        // A minus counts only directly before a digit, so a hyphen between letters is passed over.
        // A plus is never taken, which makes no difference to the value.
        if (is_digit(s[i]) || (s[i] == '-' && i + 1 < s.size() && is_digit(s[i + 1]))) {
            start = i;
            break;
        }
    }
    if (start == std::string::npos) {
        return false;
    }
    size_t end = start + 1;
    // Points are taken without counting them, and an exponent is not read: "1e5" gives 1. In "3-5"
    // the scan ends at the minus and gives 3.
    while (end < s.size() && (is_digit(s[end]) || s[end] == '.')) {
        ++end;
    }
    const std::string number = s.substr(start, end - start);
    const double v = read_c_double(number.c_str());
    // An exact comparison, meant for the one double that equals the lowest finite float. The
    // output has not been written yet and keeps its old value.
    if (v == -3.4028234663852886e38) {
        return false;
    }
    value = v;
    return true;
}

int32_t HexTextToInt(const CString& text)
{
    return hex_value(text, true);
}

int32_t HexTextToIntRaw(const CString& text)
{
    return hex_value(text, false);
}

std::string ToBinaryText(uint32_t value)
{
    // The loop skips leading zeros until the first set bit, so 0 would otherwise come out as an
    // empty text.
    if (value == 0) {
        return "0";
    }
    std::string out;
    for (int bit = 31; bit >= 0; --bit) {
        if (!out.empty() || (value >> bit) & 1u) {
            out += ((value >> bit) & 1u) ? '1' : '0';
        }
    }
    return out;
}

uint32_t Crc32Step8(uint32_t value)
{
    for (int bit = 0; bit < 8; ++bit) {
        value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    return value;
}

CString ChecksumText(const CString& text, int32_t start, int32_t kind)
{
    const std::string& s = text.str();
    // A negative start means the whole text. A start past the end runs none of the loops, and the
    // initial 0 is printed in full width.
    const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
    CString out;
    switch (kind) {
    case kChecksumSum: {
        uint32_t sum = 0;
        for (size_t i = from; i < s.size(); ++i) {
            sum += static_cast<uint8_t>(s[i]);
        }
        out.Format("%02X", sum % 256u);
        break;
    }
    case kChecksumCrc16: {
        const uint16_t* table = crc16_table();
        uint16_t crc = 0;
        for (size_t i = from; i < s.size(); ++i) {
            // The low byte of the register, mixed with the next text byte, picks the entry, and
            // the rest moves down by eight bits. The cast to uint8_t keeps bytes of 128 and above
            // from extending their sign into the index.
            crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ static_cast<uint8_t>(s[i])) & 0xFFu]);
        }
        out.Format("%04X", static_cast<unsigned>(crc));
        break;
    }
    case kChecksumCrc32: {
        uint32_t crc = 0;
        for (size_t i = from; i < s.size(); ++i) {
            // The same scheme as for CRC-16, with the entry worked out for each byte instead of
            // read from a table.
            crc = (crc >> 8) ^ Crc32Step8((crc ^ static_cast<uint8_t>(s[i])) & 0xFFu);
        }
        out.Format("%08X", crc);
        break;
    }
    default: {
        uint32_t x = 0;
        for (size_t i = from; i < s.size(); ++i) {
            x ^= static_cast<uint8_t>(s[i]);
        }
        out.Format("%02X", x);
        break;
    }
    }
    return out;
}

void AppendChecksum(CString& text, int32_t start, int32_t kind)
{
    // Computed before the asterisk is added, so the asterisk is not part of the sum.
    const CString checksum = ChecksumText(text, start, kind);
    if (kind == kChecksumSum || kind == kChecksumCrc16) {
        text += checksum;
    } else {
        text += '*';
        text += checksum;
    }
}

void AppendChecksum(std::string& text, int32_t start, int32_t kind)
{
    // The bytes up to the first zero byte; the text is UTF-8 already and stays as it is.
    CString classic(text.c_str());
    AppendChecksum(classic, start, kind);
    text = classic.str();
}

bool VerifySentenceChecksum(const CString& text)
{
    if (text.IsEmpty() || text[0] != '$') {
        return false;
    }
    const int star = text.ReverseFind('*');
    if (star < 0) {
        return false;
    }
    unsigned given = 0;
    // Reading stops at the first character that is not a hexadecimal digit, so a line end after
    // the checksum does no harm, and both letter cases are accepted. Without digits the value
    // counts as 0.
    if (std::sscanf(text.GetString() + star + 1, "%X", &given) != 1) {
        given = 0;
    }
    uint32_t x = 0;
    // Neither the dollar sign nor the asterisk takes part: "$AB*03" holds, as 0x41 XOR 0x42 is
    // 0x03.
    for (int i = 1; i < star; ++i) {
        x ^= static_cast<uint8_t>(text[i]);
    }
    return given == x;
}

CString MakeUniqueName(const CStringArray& names, bool case_sensitive, const CString& base)
{
    // Stored names and candidates must pass through this same key, or the lookup would miss names
    // that differ only in case.
    const auto key = [case_sensitive](const CString& text) {
        CString k(text);
        if (!case_sensitive) {
            k.MakeUpper();
        }
        return k.str();
    };
    std::set<std::string> taken;
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
        taken.insert(key(names[i]));
    }
    CString candidate = base;
    for (int64_t n = 1; taken.count(key(candidate)) != 0; ++n) {
        // Formats from the base each time, not from the last candidate, so the numbers do not pile
        // up: "Line1" is followed by "Line2". The set is finite and each number gives a new text,
        // so the loop ends.
        candidate.Format("%s%lld", base.GetString(), static_cast<long long>(n));
    }
    return candidate;
}

std::vector<std::string> ToStringVector(const CStringArray& texts)
{
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(texts.GetSize()));
    for (INT_PTR i = 0; i < texts.GetSize(); ++i) {
        out.push_back(texts[i].str());
    }
    return out;
}

void ToStringArray(const std::vector<std::string>& texts, CStringArray& out)
{
    out.RemoveAll();
    for (const std::string& text : texts) {
        out.Add(CString(std::string_view(text)));
    }
}

namespace {

int add_font_name(const char* name, size_t capacity, DWORD font_type, intptr_t list)
{
    auto* record = reinterpret_cast<sFontNameList*>(list);
    // Each bit of the type has to lie in the mask. With a mask of 6, a type of 6 or 4 passes and 1
    // does not; a type of 0 passes any mask.
    if (record != nullptr && name != nullptr && (font_type & ~record->type_mask) == 0) {
        // The record's name field need not be terminated: read at most its size.
        record->names.Add(CString(std::string_view(name, strnlen(name, capacity))));
    }
    // Returned for skipped fonts too, since a Win32 font enumeration stops at the first 0.
    return 1;
}

} // namespace

int AddFontFaceName(const Vexlo::Fonts::LOGFONTA* font, const Vexlo::Fonts::TEXTMETRICA* /*metrics*/, DWORD font_type,
    intptr_t list)
{
    // A null font becomes a null name, which adds nothing.
    return add_font_name(font != nullptr ? font->lfFaceName : nullptr, Vexlo::Fonts::LF_FACESIZE, font_type, list);
}

int AddFontFullName(const Vexlo::Fonts::LOGFONTA* font, const Vexlo::Fonts::TEXTMETRICA* /*metrics*/, DWORD font_type,
    intptr_t list)
{
    if (font == nullptr) {
        return 1;
    }
    // The enumeration hands the extended record through its first member.
    const auto* extended = reinterpret_cast<const Vexlo::Fonts::ENUMLOGFONTEXA*>(font);
    // The limit is the 64 bytes of the full name, not the 32 of the face name. The caller must
    // really pass the start of an ENUMLOGFONTEXA, because this reads beyond the LOGFONTA.
    return add_font_name(reinterpret_cast<const char*>(extended->elfFullName), Vexlo::Fonts::LF_FULLFACESIZE,
        font_type, list);
}
