/*
 * Turns auto-survey, backup and turning-track settings into archive data and back, and supplies
 * their defaults, copying and comparison. CAutoSurvey::Serialize calls CBackup::Serialize in the
 * middle of its own stream, so both work on one archive position and an exception from the backup
 * ends the survey's load as well. Fields carry no tags or lengths: the writing and reading
 * sequences must match item for item, and a new field needs a new schema number with a branch for
 * the older ones. Both loaders reset first, so whatever an old schema lacks keeps its default. The
 * turning-track settings go through a different archive type and are not reset before reading.
 */
#include "session/auto_survey.h"

#include "foundation/time/time_conversions.h"
#include "platform/mfc/exceptions.h"
#include "session/definitions.h"

#include <cstring>
#include <limits>

// ---- CBackup ----

void CBackup::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // A definition loaded from schema 1 or 2 keeps that number until it is stored; from here
        // on it counts as 3, which also affects operator==.
        m_nSchema = 3;
        ar << int32_t{3} << m_nMethod << m_nType << m_bVerbose << m_sFolder << m_nFlags;
        // Five strings are written whatever the map holds, a kind without an entry as an empty
        // one, because the reader expects exactly five.
        for (int32_t kind = 1; kind <= 5; ++kind) {
            ar << GetFolder(kind);
        }
        return;
    }
    // Also empties the transfer queue, which is not part of the stream. For schema 1 the verbose
    // flag and the flags both stay at their default of 1.
    Reset();
    ar >> m_nSchema;
    switch (m_nSchema) {
    case 1:
        ar >> m_nMethod >> m_nType >> m_sFolder;
        break;
    case 2:
        ar >> m_nMethod >> m_nType >> m_bVerbose >> m_sFolder;
        // Schema 2 has one folder and no flags, so both are derived from the type: type 8 gives
        // flags 8 and files the folder under kind 4, while type 1 gives flags 1 and kind 1.
        m_nFlags = m_nType == 8 ? 8 : 1;
        SetFolder(m_nType == 8 ? 4 : 1, m_sFolder);
        break;
    case 3:
        ar >> m_nMethod >> m_nType >> m_bVerbose >> m_sFolder >> m_nFlags;
        for (int32_t kind = 1; kind <= 5; ++kind) {
            CString folder;
            ar >> folder;
            SetFolder(kind, folder);
        }
        break;
    default:
        Vexlo::SessionArchive::ThrowBadSchema(ar, "CBackup");
    }
}

CString CBackup::GetFolder(int32_t kind) const
{
    // Looks up with find, since operator[] would insert an entry and could not be used on a const
    // map.
    const auto it = m_Folders.find(kind);
    return it == m_Folders.end() ? CString() : it->second;
}

void CBackup::SetFolder(int32_t kind, const char* folder) { m_Folders[kind] = CString(folder); }

CString CBackup::GetMethodName(int32_t method) const
{
    static const char* const names[] = {"[None]", "Create Copy after EOL", "Move after EOL"};
    // The range check follows the substitution because the object's own method may come unchecked
    // from a stream: -1 with m_nMethod 2 gives "Move after EOL", with m_nMethod 3 an empty text.
    const int32_t m = method == -1 ? m_nMethod : method;
    return m >= 0 && m <= 2 ? CString(names[m]) : CString();
}

std::pair<CString, int32_t> CBackup::NextTransfer()
{
    if (m_Queue.empty()) {
        return {CString(), 0};
    }
    // Copied before pop_front, which destroys the queued element.
    auto entry = m_Queue.front();
    m_Queue.pop_front();
    return entry;
}

bool CBackup::operator==(const CBackup& other) const
{
    // A kind without a folder and a kind with an empty folder are alike.
    for (const auto* side : {&m_Folders, &other.m_Folders}) {
        // Walks the keys of both maps, since a folder set only in the other object would be missed
        // by one pass. {1: ""} equals an empty map; {1: "a"} does not.
        for (const auto& [kind, folder] : *side) {
            if (GetFolder(kind) != other.GetFolder(kind)) {
                return false;
            }
        }
    }
    // The queue takes part although it is not stored, so a definition with waiting transfers
    // differs from its reloaded copy.
    return m_nSchema == other.m_nSchema && m_nMethod == other.m_nMethod && m_bVerbose == other.m_bVerbose
        && m_nFlags == other.m_nFlags && m_Queue == other.m_Queue && m_nType == other.m_nType
        && m_sFolder == other.m_sFolder;
}

// ---- CAutoSurvey ----

void CAutoSurvey::Reset()
{
    // The split period survives a reset, and therefore also a load, which begins with one.
    const int64_t last_split = m_tLastSplit;
    m_nSchema = 4;
    m_nType = 0;
    m_nLineBearingType = 1;
    m_nNextLineSelType = 1;
    m_bStartRecording = m_bStopRecording = 0;
    m_nStartFix = m_nStopFix = m_nStartDSOL = m_nStopDEOL = m_nStartMP = m_nStopMP = 0;
    // Both bounds receive the same instant, so the default window has zero length.
    m_stStartTime = m_stStopTime = TimeValueToSystemTime(GetCurrentUtcTime());
    m_bUseOfftrackWindow = 0;
    m_nOfftrackWindow = 25;
    m_bSelectNextLine = 1;
    m_nWaitSeconds = 5;
    m_bHeadingCheck = 1;
    m_nAreaRulesFlags = 0;
    m_AreaRules.clear();
    m_nAutoSplitMode = 3;
    m_nMaxSizeDb = 104857600;
    m_nMaxSizeDTM = 104857600;
    m_nMaxPeriodMin = 60;
    m_nReserved = 0;
    m_Backup.Reset();
    m_tLastSplit = last_split;
}

namespace {

void WriteSystemTime(CArchive& ar, const SYSTEMTIME& st)
{
    // Eight 16-bit fields, 16 bytes, with the day of the week between month and day.
    // ReadSystemTime depends on this order.
    ar << st.wYear << st.wMonth << st.wDayOfWeek << st.wDay << st.wHour << st.wMinute << st.wSecond
       << st.wMilliseconds;
}

void ReadSystemTime(CArchive& ar, SYSTEMTIME& st)
{
    ar >> st.wYear >> st.wMonth >> st.wDayOfWeek >> st.wDay >> st.wHour >> st.wMinute >> st.wSecond
        >> st.wMilliseconds;
}

// The smallest stored rule: four int32, a double, an int32 and two empty strings.
constexpr ULONGLONG kMinAreaRuleBytes = 4 * 4 + 8 + 4 + 2;

} // namespace

void CAutoSurvey::Serialize(CArchive& ar)
{
    try {
        if (ar.IsStoring()) {
            m_nSchema = 4;
            ar << int32_t{4} << m_nType << m_nLineBearingType << m_nNextLineSelType << m_bStartRecording
               << m_bStopRecording << m_nStartFix << m_nStopFix << m_nStartDSOL << m_nStopDEOL << m_nStartMP
               << m_nStopMP;
            WriteSystemTime(ar, m_stStartTime);
            WriteSystemTime(ar, m_stStopTime);
            ar << m_bUseOfftrackWindow << m_nOfftrackWindow << m_bSelectNextLine << m_nWaitSeconds;
            ar << m_nAutoSplitMode << m_nMaxSizeDb << m_nMaxSizeDTM << m_nMaxPeriodMin << m_nReserved;
            m_Backup.Serialize(ar);
            // Only bit 0 of the flags is stored: flags of 5 are written as 1 and come back as 1.
            ar << m_bHeadingCheck << int32_t{(m_nAreaRulesFlags & 1u) != 0 ? 1 : 0};
            ar << static_cast<int32_t>(m_AreaRules.size());
            for (const sAreaRule& rule : m_AreaRules) {
                ar << rule.m_nWhat << rule.m_nWhen << rule.m_nElse << rule.m_nParam << rule.m_dValue
                   << rule.m_Where.m_nId << rule.m_Where.m_sFile << rule.m_Where.m_sLine;
            }
            return;
        }
        // Values are read straight into the members, so after a failure those already read stay
        // and the rest hold these defaults.
        Reset();
        ar >> m_nSchema;
        // Checked before anything else is read, as the number decides where the stream ends.
        // Schema 1 stops after the five split values, 2 adds the backup, 3 the heading check and
        // the rules, 4 the flag ahead of the rule count.
        if (m_nSchema < 1 || m_nSchema > 4) {
            Vexlo::SessionArchive::ThrowBadSchema(ar, "CAutoSurvey");
        }
        ar >> m_nType >> m_nLineBearingType >> m_nNextLineSelType >> m_bStartRecording >> m_bStopRecording
            >> m_nStartFix >> m_nStopFix >> m_nStartDSOL >> m_nStopDEOL >> m_nStartMP >> m_nStopMP;
        ReadSystemTime(ar, m_stStartTime);
        ReadSystemTime(ar, m_stStopTime);
        ar >> m_bUseOfftrackWindow >> m_nOfftrackWindow >> m_bSelectNextLine >> m_nWaitSeconds;
        ar >> m_nAutoSplitMode >> m_nMaxSizeDb >> m_nMaxSizeDTM >> m_nMaxPeriodMin >> m_nReserved;
        if (m_nSchema >= 2) {
            m_Backup.Serialize(ar);
        }
        // Schemas 1 and 2 end here, leaving the heading check at 1 and the rule list empty.
        if (m_nSchema <= 2) {
            return;
        }
        ar >> m_bHeadingCheck;
        if (m_nSchema == 4) {
            int32_t flag = 0;
            ar >> flag;
            m_nAreaRulesFlags = (flag & 1) != 0 ? (m_nAreaRulesFlags | 1u) : (m_nAreaRulesFlags & ~1u);
        }
        int32_t count = 0;
        ar >> count;
        // Must come before the cast to an unsigned type below, where -1 would turn into
        // 18446744073709551615.
        if (count < 0) {
            AfxThrowArchiveException(CArchiveException::badIndex, "CAutoSurvey area rules");
        }
        // The peer's count is bounded by the bytes present before anything is sized by it.
        ar.CheckAvailable(static_cast<ULONGLONG>(count), kMinAreaRuleBytes);
        for (int32_t i = 0; i < count; ++i) {
            // A rule joins the list only once it is completely read, so a stream cut off inside
            // the third rule leaves two.
            sAreaRule rule;
            ar >> rule.m_nWhat >> rule.m_nWhen >> rule.m_nElse >> rule.m_nParam >> rule.m_dValue >> rule.m_Where.m_nId
                >> rule.m_Where.m_sFile >> rule.m_Where.m_sLine;
            m_AreaRules.push_back(rule);
        }
    } catch (CException* e) {
        // The exception arrives by pointer and is released through its own Delete, not the delete
        // operator.
        e->Delete();
    }
}

CAutoSurvey& CAutoSurvey::operator=(const CAutoSurvey& other)
{
    if (this == &other) {
        return *this;
    }
    // The move assignment below takes over m_tLastSplit too, so this object's value is put aside
    // and restored afterwards.
    const int64_t last_split = m_tLastSplit;
    // The copy is built apart from this object: if it throws, for instance for lack of memory,
    // nothing here has changed yet.
    CAutoSurvey copy(other);
    *this = std::move(copy);
    m_tLastSplit = last_split;
    return *this;
}

bool CAutoSurvey::operator==(const CAutoSurvey& other) const
{
    // m_tLastSplit and m_AreaDefs are left out, being working state. SYSTEMTIME consists of eight
    // 16-bit fields without padding, so memcmp compares exactly the field values. Two freshly
    // reset objects can still differ, because Reset stamps the current time.
    return m_nSchema == other.m_nSchema && m_nType == other.m_nType && m_nLineBearingType == other.m_nLineBearingType
        && m_nNextLineSelType == other.m_nNextLineSelType && m_bStartRecording == other.m_bStartRecording
        && m_bStopRecording == other.m_bStopRecording && m_nStartFix == other.m_nStartFix
        && m_nStopFix == other.m_nStopFix && m_nStartDSOL == other.m_nStartDSOL && m_nStopDEOL == other.m_nStopDEOL
        && m_nStartMP == other.m_nStartMP && m_nStopMP == other.m_nStopMP
        && std::memcmp(&m_stStartTime, &other.m_stStartTime, sizeof(SYSTEMTIME)) == 0
        && std::memcmp(&m_stStopTime, &other.m_stStopTime, sizeof(SYSTEMTIME)) == 0
        && m_bUseOfftrackWindow == other.m_bUseOfftrackWindow && m_nOfftrackWindow == other.m_nOfftrackWindow
        && m_bSelectNextLine == other.m_bSelectNextLine && m_nWaitSeconds == other.m_nWaitSeconds
        && m_bHeadingCheck == other.m_bHeadingCheck && m_nAreaRulesFlags == other.m_nAreaRulesFlags
        && m_AreaRules == other.m_AreaRules && m_nAutoSplitMode == other.m_nAutoSplitMode
        && m_nMaxSizeDb == other.m_nMaxSizeDb && m_nMaxSizeDTM == other.m_nMaxSizeDTM
        && m_nMaxPeriodMin == other.m_nMaxPeriodMin && m_nReserved == other.m_nReserved && m_Backup == other.m_Backup;
}

// ---- Turning-track settings ----

namespace Vexlo::TurningTrack {

void Settings::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    // The version word is 1 whatever version the caller passes; serialize_from tests its bit 0.
    archive.write_uint16(1).write_uint16(flag).write_uint16(mode).write_int32(node_id).write_int32(adj_id);
    archive.write_double(min_radius).write_double(run_out).write_double(run_in);
    archive.write_int32(max_turn_angle).write_int32(same_dir_threshold).write_int32(section_reducer);
    archive.write_int32(best_fit_scenario).write_double(extend_start_of_track).write_double(extend_stop_of_track);
    archive.write_string(name_specifier);
}

void Settings::serialize_from(IArchive& archive)
{
    uint16_t version = 0;
    archive.read_uint16(version);
    // Versions 1 and 3 are read on, 0 and 2 return with all members untouched.
    if ((version & 1u) == 0) {
        return;
    }
    uint16_t new_mode = 0;
    archive.read_uint16(flag).read_uint16(new_mode).read_int32(node_id).read_int32(adj_id);
    archive.read_double(min_radius).read_double(run_out).read_double(run_in);
    archive.read_int32(max_turn_angle).read_int32(same_dir_threshold).read_int32(section_reducer);
    archive.read_int32(best_fit_scenario).read_double(extend_start_of_track).read_double(extend_stop_of_track);
    archive.read_string(name_specifier);
    // Assigned after the last read, so an exception on the way would leave the old mode beside
    // fields already replaced.
    mode = new_mode;
}

bool Settings::operator==(const Settings& other) const
{
    // Doubles are compared exactly, without tolerance; a NaN in one of them makes the settings
    // unequal even to themselves.
    return flag == other.flag && mode == other.mode && node_id == other.node_id && adj_id == other.adj_id
        && min_radius == other.min_radius && run_out == other.run_out && run_in == other.run_in
        && max_turn_angle == other.max_turn_angle && same_dir_threshold == other.same_dir_threshold
        && section_reducer == other.section_reducer && best_fit_scenario == other.best_fit_scenario
        && extend_start_of_track == other.extend_start_of_track && extend_stop_of_track == other.extend_stop_of_track
        && name_specifier == other.name_specifier;
}

} // namespace Vexlo::TurningTrack
