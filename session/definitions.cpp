/*
 * Carries the terrain, closure, replay and fix definitions through the session archive and handles
 * their modes and flag bits. Each Serialize serves both directions: storing writes schema number 1
 * and then the fields; loading restores defaults, reads the schema and leaves through
 * ThrowBadSchema unless it is 1. The stream has no markers between fields, so the reading order
 * must match the writing order exactly. Loading checks nothing beyond the schema, so flags and
 * modes arrive as stored.
 */
#include "session/definitions.h"

#include "foundation/time/time_conversions.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

#include <string>

namespace Vexlo::SessionArchive {

void ThrowBadSchema(CArchive& ar, const char* class_name)
{
    CString file;
    // An archive need not have a file behind it; the name then stays empty and the message still
    // gives the class.
    if (ar.GetFile() != nullptr) {
        file = ar.GetFile()->GetFileName();
    }
    CString text;
    text.Format("File %s: (%s class)", file.GetString(), class_name);
    AfxThrowArchiveException(CArchiveException::badSchema, text.GetString());
}

} // namespace Vexlo::SessionArchive

namespace {

// The replay stream's own order of the SYSTEMTIME fields.
void WriteReplayTime(CArchive& ar, const CVEXLOTime& time)
{
    // The eight 16-bit fields go out in alphabetical order of their names, which differs from
    // their order in SYSTEMTIME, so the structure cannot be written as one block. ReadReplayTime
    // must keep the same order.
    const SYSTEMTIME st = TimeValueToSystemTime(time);
    ar << st.wDay << st.wDayOfWeek << st.wHour << st.wMilliseconds << st.wMinute << st.wMonth << st.wSecond
       << st.wYear;
}

CVEXLOTime ReadReplayTime(CArchive& ar)
{
    SYSTEMTIME st{};
    ar >> st.wDay >> st.wDayOfWeek >> st.wHour >> st.wMilliseconds >> st.wMinute >> st.wMonth >> st.wSecond
        >> st.wYear;
    return CVEXLOTime(SystemTimeToTimeValue(st));
}

} // namespace

// ---- CTerrainDef ----

int32_t CTerrainDef::GetLayer() const
{
    // Property 3 and id 5 give 3 * 65536 + 5 = 196613. The parts are added, so an id outside
    // 0..65535 would change the property half. The unsigned casts keep a large property from
    // overflowing a signed shift.
    return static_cast<int32_t>((static_cast<uint32_t>(m_nLayerProperty) << 16)
                                + static_cast<uint32_t>(m_nLayerId));
}

void CTerrainDef::SetLayer(uint32_t packed)
{
    // Undoes GetLayer: 196613 gives id 5 and property 3. The unsigned shift brings in zeros, so
    // both parts end in 0..65535.
    m_nLayerId = static_cast<int32_t>(packed & 0xFFFFu);
    m_nLayerProperty = static_cast<int32_t>(packed >> 16);
}

CString CTerrainDef::GetTypeText(int32_t type)
{
    switch (type) {
    case 0: return "<not used>";
    case 1: return "Manual Height";
    case 2: return "Grid";
    case 3: return "Nivra Mapping";
    case 4: return "Design Model";
    default: return "unknown type";
    }
}

void CTerrainDef::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The type goes first, unlike the order of the members in the class.
        ar << int32_t{1} << m_nType << m_sFileName << m_sDescription << m_nLayerId << m_nLayerProperty << m_dManual;
        return;
    }
    Reset();
    int32_t schema = 0;
    ar >> schema;
    if (schema != 1) {
        Vexlo::SessionArchive::ThrowBadSchema(ar, "CTerrainDef");
    }
    ar >> m_nType >> m_sFileName >> m_sDescription >> m_nLayerId >> m_nLayerProperty >> m_dManual;
}

// ---- CClosureDef ----

void CClosureDef::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Writes the literal 1 and not m_nSchema, because a rejected load leaves the unknown
        // number in that member.
        ar << int32_t{1} << m_nStartClsFix << m_nStopClsFix << m_nFlags;
        return;
    }
    Init();
    ar >> m_nSchema;
    if (m_nSchema != 1) {
        Vexlo::SessionArchive::ThrowBadSchema(ar, "CClosureDef");
    }
    ar >> m_nStartClsFix >> m_nStopClsFix >> m_nFlags;
}

void CClosureDef::GetCriteria(sClosureCriteria& criteria) const
{
    // The start and stop switches count just while bit 2 is set: flags 14 (2 + 4 + 8) turn both
    // on, flags 12 neither. The fix numbers are copied either way, so a reader has to look at the
    // switches first.
    const bool by_fix = (m_nFlags & 2) != 0;
    criteria.m_bAlwaysActive = (m_nFlags & 1) != 0 ? 1 : 0;
    criteria.m_bUseStartFix = by_fix && (m_nFlags & 4) != 0 ? 1 : 0;
    criteria.m_nStartFix = m_nStartClsFix;
    criteria.m_bUseStopFix = by_fix && (m_nFlags & 8) != 0 ? 1 : 0;
    criteria.m_nStopFix = m_nStopClsFix;
}

void CClosureDef::SetMode(int32_t mode)
{
    // Clears both mode bits before setting one, so modes 1 and 2 exclude each other and any other
    // value disables closure. The start and stop switches survive: flags 13 with mode 2 become 14.
    m_nFlags &= ~3;
    if (mode == 1) {
        m_nFlags |= 1;
    } else if (mode == 2) {
        m_nFlags |= 2;
    }
}

void CClosureDef::SetAlwaysActive(bool on)
{
    if (on) {
        // Switching on takes the place of the fix criteria; switching off clears just bit 1, so a
        // definition in mode 2 stays there.
        m_nFlags = (m_nFlags | 1) & ~2;
    } else {
        m_nFlags &= ~1;
    }
}

void CClosureDef::SetUseFixCriteria(bool on)
{
    if (on) {
        m_nFlags = (m_nFlags | 2) & ~1;
    } else {
        m_nFlags &= ~2;
    }
}

int32_t CClosureDef::GetMode() const
{
    // Bit 1 wins if both are set, a state the setters do not produce but a loaded stream can hold.
    if ((m_nFlags & 1) != 0) {
        return 1;
    }
    return (m_nFlags & 2) != 0 ? 2 : 0;
}

CString CClosureDef::GetModeName(int32_t index) const
{
    static const char* const names[] = {"Disabled", "Always active", "Use fixnumber criteria"};
    const int32_t mode = index == -1 ? GetMode() : index;
    return mode >= 0 && mode <= 2 ? CString(names[mode]) : CString();
}

bool CClosureDef::operator==(const CClosureDef& other) const
{
    return m_nSchema == other.m_nSchema && m_nStartClsFix == other.m_nStartClsFix
        && m_nStopClsFix == other.m_nStopClsFix && m_nFlags == other.m_nFlags;
}

// ---- CReplayDef ----

void CReplayDef::Init()
{
    // Assigns the fields one by one instead of assigning a new object as the other definitions do:
    // the constructor calls Init, so that would recurse without end, and it would also wipe the
    // database extents.
    m_nSchema = 1;
    m_nMode = 0;
    m_bFrom = 0;
    m_bTo = 0;
    m_nFromFix = 0;
    m_nToFix = 0;
    m_nFlags = 0;
    m_FromTime = CVEXLOTime();
    m_ToTime = CVEXLOTime();
}

void CReplayDef::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << m_nMode << m_bFrom << m_bTo << m_nFromFix << m_nToFix;
        WriteReplayTime(ar, m_FromTime);
        WriteReplayTime(ar, m_ToTime);
        ar << m_nFlags;
        return;
    }
    Init();
    ar >> m_nSchema;
    if (m_nSchema != 1) {
        Vexlo::SessionArchive::ThrowBadSchema(ar, "CReplayDef");
    }
    ar >> m_nMode >> m_bFrom >> m_bTo >> m_nFromFix >> m_nToFix;
    // Two separate statements fix the order in which the times are taken from the stream: start
    // first, then end.
    m_FromTime = ReadReplayTime(ar);
    m_ToTime = ReadReplayTime(ar);
    ar >> m_nFlags;
}

CString CReplayDef::GetModeName(int32_t index) const
{
    static const char* const names[] = {"Entire Database", "Partial (Fixrange)", "Partial (Timespan)"};
    const int32_t mode = index == -1 ? m_nMode : index;
    return mode >= 0 && mode <= 2 ? CString(names[mode]) : CString();
}

bool CReplayDef::operator==(const CReplayDef& other) const
{
    // The extents count too, although the stream leaves them out, so a copy loaded into a new
    // object can differ from its source until it is given the same extents.
    return m_nSchema == other.m_nSchema && m_nMode == other.m_nMode && m_bFrom == other.m_bFrom
        && m_bTo == other.m_bTo && m_nFromFix == other.m_nFromFix && m_nToFix == other.m_nToFix
        && m_FromTime == other.m_FromTime && m_ToTime == other.m_ToTime && m_nFlags == other.m_nFlags
        && m_nFirstFix == other.m_nFirstFix && m_nLastFix == other.m_nLastFix && m_FirstTime == other.m_FirstTime
        && m_LastTime == other.m_LastTime;
}

// ---- CFixDef ----

void CFixDef::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Keeps interval, preload time and time-out as full doubles, where the exchange record has
        // floats.
        ar << int32_t{1} << m_nMode << m_nSOLFix << m_nIncrement << m_nPortNumber << m_dInterval << m_dPreloadTime
           << m_dTriggerTimeout << m_nFlags;
        return;
    }
    Init();
    ar >> m_nSchema;
    if (m_nSchema != 1) {
        Vexlo::SessionArchive::ThrowBadSchema(ar, "CFixDef");
    }
    // The flags are taken over unchanged; the rules for bits 1, 2 and 8 are applied by
    // ReadSettings and ReadRecord.
    ar >> m_nMode >> m_nSOLFix >> m_nIncrement >> m_nPortNumber >> m_dInterval >> m_dPreloadTime
        >> m_dTriggerTimeout >> m_nFlags;
}
