// The replay window against the database's extents, and the fix definition's exchange record,
// mode texts and report.
#include "foundation/time/time_conversions.h"
#include "foundation/units/units_library.h"
#include "session/definitions.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "%.10lf" with the zeros behind the decimal point trimmed down to at least three decimals.
CString IntervalText(double value)
{
    // Large enough for any double: the longest has 309 digits before the point, plus a sign, the
    // point and ten decimals.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.10lf", value);
    std::string text(buffer);
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        // Length up to and including the third decimal, below which nothing is trimmed: 10 gives
        // "10.000", 2.5 gives "2.500" and 0.12345 stays "0.12345".
        const size_t keep = point + 1 + 3;
        while (text.size() > keep && text.back() == '0') {
            text.pop_back();
        }
    }
    return CString(text.c_str());
}

// The switch bits that travel in the exchange record. ToRecord and ReadRecord both loop over this
// list, so a bit added here is carried both ways, as long as it fits the record's single flag
// byte.
constexpr int32_t kFixRecordFlagBits[] = {1, 2, 4, 8, 16};

} // namespace

// ---- CReplayDef ----

int32_t CReplayDef::FillModeCombo(CComboBox& combo) const
{
    combo.ResetContent();
    for (int32_t mode = 0; mode <= 2; ++mode) {
        // A sorted combo box may insert the text elsewhere than at the end, so the code is
        // attached at the index AddString returns and not at the loop's own count.
        const int index = combo.AddString(GetModeName(mode));
        combo.SetItemData(index, static_cast<DWORD_PTR>(mode));
    }
    return combo.GetCount();
}

CString CReplayDef::GetDescription(int32_t mode) const
{
    const int32_t m = mode == -1 ? m_nMode : mode;
    // With both limits off the window is the whole database, whatever the mode says.
    if ((m_bFrom == 0 && m_bTo == 0) || m == 0) {
        return "Replay Entire Database";
    }
    CString text;
    if (m == 1) {
        // A limit that is off shows the database's end instead: from fix 120 with the upper limit
        // off and a last fix of 500 reads "between Fixnumber 120 and 500". A mode outside 0..2
        // with a limit on gives an empty text.
        text.Format("Partial Replay between Fixnumber %d and %d", m_bFrom != 0 ? m_nFromFix : m_nFirstFix,
                    m_bTo != 0 ? m_nToFix : m_nLastFix);
    } else if (m == 2) {
        // Shows the time of day without a date, so a window running past midnight can read as
        // ending before it starts.
        const CString from = FormatTime(m_bFrom != 0 ? m_FromTime : m_FirstTime, "%H:%M:%S");
        const CString to = FormatTime(m_bTo != 0 ? m_ToTime : m_LastTime, "%H:%M:%S");
        text.Format("Partial Replay between %s and %s", static_cast<const char*>(from),
                    static_cast<const char*>(to));
    }
    return text;
}

void CReplayDef::SetDatabaseExtents(int32_t first_fix, int32_t last_fix, const CVEXLOTime& first_time,
                                    const CVEXLOTime& last_time)
{
    // The extents must be stored before Validate runs, since it measures the window against these
    // members.
    m_nFirstFix = first_fix;
    m_nLastFix = last_fix;
    m_FirstTime = first_time;
    m_LastTime = last_time;
    Validate(true);
}

void CReplayDef::Validate(bool fall_back)
{
    const int32_t f = m_nFirstFix;
    const int32_t l = m_nLastFix;
    int32_t from = m_nFromFix;
    int32_t to = m_nToFix;
    // Rising fix numbers: the start may lie on the first fix but not on the last, the end on the
    // last but not on the first. Limits in the wrong order keep the start and move the end: in
    // 100..500 a window of 300 to 200 becomes 300 to 500. With equal first and last fixes both
    // limits are replaced.
    if (f <= l) {
        if (!(f <= from && from < l)) {
            from = f;
        }
        if (!(f < to && to <= l)) {
            to = l;
        }
        if (to <= from) {
            to = l;
        }
    } else {
        // The mirror image for falling numbers: with extents 500 to 100, the start must lie in
        // 101..500 and the end in 100..499. A window of 200 to 300 runs against that direction and
        // becomes 200 to 100.
        if (!(l < from && from <= f)) {
            from = f;
        }
        if (!(l <= to && to < f)) {
            to = l;
        }
        if (to >= from) {
            to = l;
        }
    }
    // A change counts only when it moves the window of the mode in use.
    bool changed = m_nMode == 1 && (from != m_nFromFix || to != m_nToFix);
    m_nFromFix = from;
    m_nToFix = to;

    CVEXLOTime from_time = m_FromTime;
    CVEXLOTime to_time = m_ToTime;
    // Times are clamped like rising fixes; there is no falling case for them. The work is done on
    // copies so that the old members can still be compared below.
    if (from_time < m_FirstTime || from_time >= m_LastTime) {
        from_time = m_FirstTime;
    }
    if (to_time > m_LastTime || to_time <= m_FirstTime) {
        to_time = m_LastTime;
    }
    if (to_time <= from_time) {
        to_time = m_LastTime;
    }
    changed = changed || (m_nMode == 2 && (from_time != m_FromTime || to_time != m_ToTime));
    m_FromTime = from_time;
    m_ToTime = to_time;

    // A limit that is off follows the database's end.
    if (m_bFrom == 0) {
        // Runs after `changed` is settled, so moving an off limit to the database's end here does
        // not itself cause the fall back to mode 0.
        m_nFromFix = m_nFirstFix;
        m_FromTime = m_FirstTime;
    }
    if (m_bTo == 0) {
        m_nToFix = m_nLastFix;
        m_ToTime = m_LastTime;
    }
    if (fall_back && changed) {
        // The clamped limits are kept. With extents 100..500 and mode 1, a window of 50 to 300
        // becomes 100 to 300 and the mode becomes 0.
        m_nMode = 0;
    }
}

bool CReplayDef::IsModeAvailable(int32_t mode) const
{
    switch (mode) {
    case 0:
        return true;
    case 1:
        // Tests for a difference and not an order, so a database with falling fix numbers
        // qualifies as well.
        return m_nFirstFix != m_nLastFix;
    case 2:
        return m_FirstTime != m_LastTime;
    default:
        return false;
    }
}

// ---- CFixDef ----

void CFixDef::ToRecord(sFixDefRecord& record) const
{
    // Zeroing first gives the filler bytes a defined value and lets the flag byte be built up from
    // 0 by the loop below.
    std::memset(&record, 0, sizeof record);
    record.m_nMode = m_nMode;
    // The three doubles are narrowed to float, so a value such as 0.1 comes back from ReadRecord
    // slightly changed.
    record.m_fPreloadTime = static_cast<float>(m_dPreloadTime);
    record.m_fInterval = static_cast<float>(m_dInterval);
    record.m_fTriggerTimeout = static_cast<float>(m_dTriggerTimeout);
    record.m_nSOLFix = m_nSOLFix;
    record.m_nIncrement = m_nIncrement;
    // Keeps just the low byte of the port: 260 would be stored as 4.
    record.m_nPortNumber = static_cast<uint8_t>(m_nPortNumber & 0xFF);
    for (const int32_t bit : kFixRecordFlagBits) {
        if ((m_nFlags & bit) != 0) {
            record.m_nFlags = static_cast<uint8_t>(record.m_nFlags | bit);
        }
    }
}

int32_t CFixDef::WriteRecord(CFile& file) const
{
    // Makes 29 bytes in all with the record. ReadRecord must be called with `with_version` true to
    // step over this byte.
    const uint8_t version = 1;
    file.Write(&version, 1);
    sFixDefRecord record;
    ToRecord(record);
    file.Write(&record, sizeof record);
    return 1;
}

int32_t CFixDef::ReadRecord(CFile& file, bool with_version)
{
    if (with_version) {
        uint8_t version = 0;
        // Read to move the file position on to the record; the value does not affect how the
        // record is interpreted.
        file.Read(&version, 1);
    }
    sFixDefRecord record;
    std::memset(&record, 0, sizeof record);
    // A record cut short is refused whole: the definition keeps its values.
    if (file.Read(&record, sizeof record) != sizeof record) {
        return 0;
    }
    m_nMode = record.m_nMode;
    m_nSOLFix = record.m_nSOLFix;
    m_nIncrement = record.m_nIncrement;
    m_dPreloadTime = record.m_fPreloadTime;
    m_dInterval = record.m_fInterval;
    m_dTriggerTimeout = record.m_fTriggerTimeout;
    m_nPortNumber = record.m_nPortNumber;
    // Sets or clears just the listed bits. Old flags 33 (32 + 1) with a record holding 8 become
    // 40: bit 32 stays, bit 1 goes and bit 8 comes in.
    for (const int32_t bit : kFixRecordFlagBits) {
        if ((record.m_nFlags & bit) != 0) {
            m_nFlags |= bit;
        } else {
            m_nFlags &= ~bit;
        }
    }
    if ((m_nFlags & 1) != 0 && (m_nFlags & 8) != 0) {
        m_nFlags &= ~1;
    }
    m_nFlags &= ~2;
    return 1;
}

CString CFixDef::GetModeName(int32_t code) const
{
    static const char* const names[] = {"Manual (F9)",     "Time",           "Trigger",         "Distance Sailed",
                                        "Distance Along", "Distance Seismic", "Distance Preload"};
    const int32_t mode = code == -1 ? m_nMode : code;
    // The range check guards the array, whose seven names stand in code order.
    return mode >= 0 && mode <= 6 ? CString(names[mode]) : CString("Unknown");
}

CString CFixDef::GetModeText(int32_t code) const
{
    const int32_t mode = code == -1 ? m_nMode : code;
    // Interval 10 in mode 1 with bit 4 set gives "Every 10.000 seconds (When recording)". An
    // unknown code leaves the text empty before the suffix is considered.
    const CString interval = IntervalText(m_dInterval);
    CString text;
    switch (mode) {
    case 0:
        text = "Manual";
        break;
    case 1:
        text.Format("Every %s seconds", static_cast<const char*>(interval));
        break;
    case 2:
        text = "Every incoming trigger";
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        text.Format("Every %s %s", static_cast<const char*>(interval), GetUnitAbbr());
        break;
    default:
        break;
    }
    if ((m_nFlags & 4) != 0) {
        text += " (When recording)";
    }
    return text;
}

int32_t CFixDef::GetModeList(CStringArray& names, CDWordArray& codes) const
{
    // Both arrays are emptied and filled together, so the same index gives a name and its code.
    names.RemoveAll();
    codes.RemoveAll();
    for (int32_t code = 0; code <= 6; ++code) {
        names.Add(GetModeName(code));
        codes.Add(static_cast<DWORD>(code));
    }
    return static_cast<int32_t>(names.GetSize());
}

CString CFixDef::GetReport(const CString& location) const
{
    const auto yes_no = [this](int32_t bit) { return (m_nFlags & bit) != 0 ? "Yes" : "No"; };
    CString report;
    // Formats one value per line through a variable argument list, so each value's type must match
    // its format: int32_t for %d, double for %lf, a char pointer for %s.
    const auto add = [&report](const char* format, auto value) {
        CString line;
        line.Format(format, value);
        report += line;
    };
    add("Location  :         %s\n", static_cast<const char*>(location));
    // The temporary string from GetModeName lives until the call has finished, so the pointer into
    // it is valid while the line is formatted.
    add("Fix mode  :         %s\n", static_cast<const char*>(GetModeName(m_nMode)));
    add("Fix mode  :         %d\n", m_nMode);
    add("SOL fix   :         %d\n", m_nSOLFix);
    add("Increment :         %d\n", m_nIncrement);
    add("COM Port  :         %d\n", m_nPortNumber);
    add("Interval  :         %.2lf\n", m_dInterval);
    add("Preload ms:         %.3lf\n", m_dPreloadTime);
    add("Timeout ms:         %.3lf\n", m_dTriggerTimeout);
    add("Reset on record:    %s\n", yes_no(1));
    add("Reset unique:       %s\n", yes_no(2));
    add("Generate on record: %s\n", yes_no(4));
    add("Generate unique:    %s\n", yes_no(8));
    add("Beep on fix:        %s\n", yes_no(16));
    return report;
}
