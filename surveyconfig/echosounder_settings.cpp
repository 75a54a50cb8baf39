/*
 * Keeps an echosounder definition as raw bytes beside a set of integers parsed from the text
 * inside it, and reads or changes single fields by byte offset. Assign brings the set in line with
 * the text; a change made through the mutable GetRecord does not. Writing converts the current
 * record down to the layout of the requested version, and reading upgrades an older layout to the
 * current one.
 */
#include "surveyconfig/echosounder_settings.h"

#include "setup/deflists/es_dtm_records.h"
#include "setup/records/record_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace Vexlo::SurveyConfig {

namespace {

using namespace setup_record;

std::string trim(const std::string& text)
{
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The leading decimal digits after white space; 0 without digits, the int32 maximum for more.
int64_t leading_number(const std::string& text)
{
    // For blank text the position is npos, which fails the loop test, so the result is 0. "12abc"
    // gives 12 and "abc" gives 0.
    size_t i = text.find_first_not_of(" \t\r\n\f\v");
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Limiting at each digit keeps the value small enough that the next multiplication by 10
        // cannot overflow, however long the text is.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    }
    return value;
}

// Splits at each separator, empty pieces dropped.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        // Dropping empty pieces matters to the range test in ParseNumberList: "-5" yields one
        // piece and "5--7" yields two.
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Bytes of the record in the layout of each stored version.
uint32_t layout_size(int32_t version)
{
    return version == 4 ? sizeof(sEsDtmDef) : version == 3 ? kEsDtmDefSize768 : kEsDtmDefSize568;
}

} // namespace

EchosounderSettings::EchosounderSettings()
{
    m_Record.Init();
}

EchosounderSettings::EchosounderSettings(const sEsDtmDef& record) : EchosounderSettings()
{
    Assign(record);
}

EchosounderSettings& EchosounderSettings::operator=(const EchosounderSettings& other)
{
    if (this != &other) {
        Assign(other.m_Record);
        // Assign has just parsed the set from the text, but the other's set may differ from its
        // text, for example after numbers were read from an archive, so the set is copied last.
        m_Time = other.m_Time;
        m_Numbers = other.m_Numbers;
    }
    return *this;
}

void EchosounderSettings::Assign(const sEsDtmDef& record)
{
    std::memcpy(&m_Record, &record, sizeof m_Record);
    // ParseNumberList only adds, so the old numbers must go first.
    m_Numbers.clear();
    ParseNumberList(get_text(&m_Record, kListTextOffset, kListTextSize));
}

bool EchosounderSettings::Equals(const EchosounderSettings& other, bool compare_time) const
{
    // The comparison takes in bytes that no query reads, so two records that differ only behind
    // the terminator of the list text are unequal.
    return std::memcmp(&m_Record, &other.m_Record, sizeof m_Record) == 0 && m_Numbers == other.m_Numbers &&
           (!compare_time || m_Time == other.m_Time);
}

void EchosounderSettings::ParseNumberList(const std::string& text)
{
    for (const std::string& raw : split(text, ',')) {
        const std::string token = trim(raw);
        if (token.empty()) {
            continue;
        }
        if (token.find('-') == std::string::npos) {
            m_Numbers.insert(static_cast<int32_t>(leading_number(token)));
            continue;
        }
        const std::vector<std::string> pieces = split(token, '-');
        // "1-2-3" has three pieces and "-5" has one; both are ignored.
        if (pieces.size() != 2) {
            continue;
        }
        int64_t first = leading_number(trim(pieces[0]));
        int64_t last = leading_number(trim(pieces[1]));
        if (first > last) {
            std::swap(first, last);
        }
        // A range that is too long is dropped whole, not cut: "0-65535" adds 65536 numbers,
        // "0-65536" adds none.
        if (last - first >= kMaxRangeCount) {
            continue;
        }
        // The 64-bit counter lets the loop end when last is the int32 maximum, where a 32-bit one
        // would overflow.
        for (int64_t n = first; n <= last; ++n) {
            m_Numbers.insert(static_cast<int32_t>(n));
        }
    }
}

// Writes the start of a run at once and its end only when a gap or the end of the set shows it.
// For 1, 2, 3, 5 the text starts as "1", 2 and 3 only mark the run, and 5 adds "-3,5".
void EchosounderSettings::FormatNumberList(std::string& text) const
{
    if (m_Numbers.empty()) {
        return;
    }
    auto it = m_Numbers.begin();
    int64_t before = *it;
    text = std::to_string(before);
    bool run = false;
    for (++it; it != m_Numbers.end(); ++it) {
        const int64_t c = *it;
        if (c == before + 1) {
            run = true;
        } else if (run) {
            text += "-" + std::to_string(before) + "," + std::to_string(c);
            run = false;
        } else {
            text += "," + std::to_string(c);
        }
        before = c;
    }
    // A run that reaches the last number has met no gap to close it, so it is closed here: 1, 2
    // gives "1-2".
    if (run) {
        text += "-" + std::to_string(before);
    }
}

bool EchosounderSettings::IsStatusBitMissing(int32_t bit, int32_t status) const
{
    if (bit < 0 || bit > 3) {
        return false;
    }
    // The range test above also keeps the shift valid. With a stored mask of 5 and a status of 1,
    // bit 2 is missing, while bit 1 is not, because the mask does not ask for it.
    const uint32_t mask = 1u << bit;
    return (get_u32(&m_Record, kStatusMaskOffset) & mask) != 0 && (static_cast<uint32_t>(status) & mask) == 0;
}

bool EchosounderSettings::AnyFlagSet() const
{
    return (get_u32(&m_Record, kFlagWordOffset) & 0x201FCu) != 0 || (get_u32(&m_Record, kStatusMaskOffset) & 3u) != 0;
}

void EchosounderSettings::SetOptionBit(int32_t bit, bool on)
{
    if (bit < 0 || bit > 1) {
        return;
    }
    uint32_t word = get_u32(&m_Record, kOptionWordOffset);
    // Touches just the chosen bit, so the rest of the option word survives.
    word = on ? word | (1u << bit) : word & ~(1u << bit);
    set_u32(&m_Record, kOptionWordOffset, word);
}

bool EchosounderSettings::GetOptionBit(int32_t bit) const
{
    return bit >= 0 && bit <= 1 && (get_u32(&m_Record, kOptionWordOffset) & (1u << bit)) != 0;
}

bool EchosounderSettings::IsModeZeroOrTwo() const
{
    const int32_t mode = get_i32(&m_Record, kModeOffset);
    return mode == 0 || mode == 2;
}

bool EchosounderSettings::IsModeOne() const
{
    return get_i32(&m_Record, kModeOffset) == 1;
}

bool EchosounderSettings::GetFlagBit14() const
{
    return (get_u32(&m_Record, kFlagWordOffset) & 0x4000u) != 0;
}

bool EchosounderSettings::HasAnyEntry() const
{
    for (size_t i = 0; i < 15; ++i) {
        if (get_i32(&m_Record, kEntriesOffset + 4 * i) != -1) {
            return true;
        }
    }
    return false;
}

void EchosounderSettings::SetPercentage(uint8_t percentage)
{
    set_u8(&m_Record, kPercentageOffset, std::min<uint8_t>(percentage, 100));
}

uint8_t EchosounderSettings::GetPercentage() const
{
    return get_u8(&m_Record, kPercentageOffset);
}

double EchosounderSettings::GetRemainingFraction() const
{
    // The byte can exceed 100 when it came with a raw record and not through SetPercentage; 250
    // would give -1.5 and is limited to 0, while 30 gives 0.7.
    return std::clamp(1.0 - GetPercentage() / 100.0, 0.0, 1.0);
}

void EchosounderSettings::serialize_to(IArchive& archive, int32_t version) const
{
    if (version == 0) {
        version = 4;
    }
    if (version < 1 || version > 4) {
        // The check comes before the first write, so a refused version leaves nothing half written
        // in the archive.
        FailVersion(archive, "EchosounderSettings");
    }
    const uint32_t size = layout_size(version);
    std::array<uint8_t, sizeof(sEsDtmDef)> layout{};
    if (version == 4) {
        std::memcpy(layout.data(), &m_Record, size);
    } else if (version == 3) {
        // Initialising first gives the conversion a valid layout to fall back on when it refuses
        // the record.
        InitEsDtmDef768(layout.data());
        ConvertEsDtmDef968To768(layout.data(), m_Record);
    } else {
        ConvertEsDtmDef968To568(layout.data(), m_Record);
    }
    archive.write_int32(version);
    m_Time.serialize_to(archive, 0);
    archive.write_int32(static_cast<int32_t>(size));
    archive.write_bytes(layout.data(), static_cast<int32_t>(size));
    // Version 1 has no place for the numbers, so a set that differs from the list text is not kept
    // by it.
    if (version >= 2) {
        archive.write_int32(static_cast<int32_t>(m_Numbers.size()));
        for (int32_t n : m_Numbers) {
            archive.write_int32(n);
        }
    }
}

void EchosounderSettings::serialize_from(IArchive& archive)
{
    ReadAtomically(*this, [&](EchosounderSettings& copy) { copy.ReadStored(archive); });
}

void EchosounderSettings::ReadStored(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version < 1 || version > 4) {
        FailVersion(archive, "EchosounderSettings");
    }
    m_Record.Init();
    m_Time.serialize_from(archive);
    int32_t length = 0;
    archive.read_int32(length);
    const uint32_t size = layout_size(version);
    // A shorter record is accepted and its missing tail keeps what the buffer was prepared with:
    // zeros, or the initialised layout for version 3. The sign is tested before the cast, since a
    // negative length would turn into a huge unsigned one.
    if (length < 0 || static_cast<uint32_t>(length) > size) {
        archive.fail(7, "EchosounderSettings - Record length unknown");
    }
    std::array<uint8_t, sizeof(sEsDtmDef)> layout{};
    if (version == 3) {
        InitEsDtmDef768(layout.data());
    }
    archive.read_bytes(layout.data(), length);
    if (version == 4) {
        std::memcpy(&m_Record, layout.data(), sizeof m_Record);
    } else if (version == 3) {
        UpgradeEsDtmDef768(m_Record, layout.data());
    } else {
        UpgradeEsDtmDef568(m_Record, layout.data());
    }
    if (version >= 2) {
        const int32_t count = ReadSignedCount(archive, 4);
        for (int32_t i = 0; i < count; ++i) {
            int32_t n = 0;
            archive.read_int32(n);
            m_Numbers.insert(n);
        }
    }
}

} // namespace Vexlo::SurveyConfig
