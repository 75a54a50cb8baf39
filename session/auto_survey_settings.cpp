// The auto-survey's settings values, in the sub-key "AutoSurvey" below the session's key.
#include "foundation/settings/registry_settings.h"
#include "session/auto_survey.h"
#include "session/definitions.h"

namespace {

// A fixed-size value is taken only when the store holds exactly that many bytes: a shorter or
// longer value keeps the default instead of leaving a member half overwritten.
template <class T>
void ReadExact(CVEXLORegistry& key, const char* name, T& target)
{
    DWORD size = 0;
    T value{};
    if (key.QueryValueSize(name, &size) && size == sizeof(T) && key.ReadValue(name, &value, sizeof(T))) {
        target = value;
    }
}

void ReadInt(CVEXLORegistry& key, const char* name, int32_t& target)
{
    int value = 0;
    if (key.ReadValue(name, value)) {
        target = value;
    }
}

// "AreaRule0%d_" + suffix: the literal 0 stays in front of every index (AreaRule09_what,
// AreaRule010_what).
CString RuleValue(size_t index, const char* suffix)
{
    CString name;
    name.Format("AreaRule0%d_%s", static_cast<int>(index), suffix);
    return name;
}

} // namespace

int32_t CAutoSurvey::ReadSettings(CVEXLORegistry* session)
{
    Reset();
    auto key = Vexlo::SessionArchive::OpenDefinitionKey(session, "AutoSurvey");
    if (key) {
        ReadExact(*key, "Type", m_nType);
        ReadExact(*key, "LineBearingType", m_nLineBearingType);
        ReadExact(*key, "NextLineSelType", m_nNextLineSelType);
        ReadInt(*key, "StartRecording", m_bStartRecording);
        ReadInt(*key, "StopRecording", m_bStopRecording);
        ReadInt(*key, "StartFix", m_nStartFix);
        ReadInt(*key, "StopFix", m_nStopFix);
        ReadInt(*key, "StartDSOL", m_nStartDSOL);
        ReadInt(*key, "StopDEOL", m_nStopDEOL);
        ReadInt(*key, "StartMP", m_nStartMP);
        ReadInt(*key, "StopMP", m_nStopMP);
        ReadExact(*key, "StopTime", m_stStopTime);
        ReadExact(*key, "StartTime", m_stStartTime);
        ReadInt(*key, "UseOfftrackWindow", m_bUseOfftrackWindow);
        ReadInt(*key, "OfftrackWindow", m_nOfftrackWindow);
        ReadInt(*key, "SelectNextLine", m_bSelectNextLine);
        ReadInt(*key, "WaitSeconds", m_nWaitSeconds);
        ReadInt(*key, "HeadingCheck", m_bHeadingCheck);
        ReadExact(*key, "AutoSplitMode", m_nAutoSplitMode);
        ReadExact(*key, "MaxSizeDb", m_nMaxSizeDb);
        ReadExact(*key, "MaxSizeDTM", m_nMaxSizeDTM);
        ReadInt(*key, "MaxPeriodMin", m_nMaxPeriodMin);
    }
    m_Backup.ReadSettings(session);
    if (!key) {
        return 1;
    }
    int32_t count = 0;
    int32_t flag = 0;
    ReadInt(*key, "AreaRulesCount", count);
    ReadInt(*key, "AreaRulesFlag", flag);
    m_nAreaRulesFlags = (flag & 1) != 0 ? (m_nAreaRulesFlags | 1u) : (m_nAreaRulesFlags & ~1u);
    // A count beyond the rules written (a damaged value) ends at the first index that holds none
    // of a rule's values, instead of appending default rules up to the count.
    for (size_t i = 0; count > 0 && i < static_cast<size_t>(count); ++i) {
        bool any = false;
        for (const char* suffix : {"what", "when", "else", "where_id", "where_file", "where_line"}) {
            DWORD size = 0;
            any = any || key->QueryValueSize(RuleValue(i, suffix), &size);
        }
        if (!any) {
            break;
        }
        sAreaRule rule;
        ReadExact(*key, RuleValue(i, "what"), rule.m_nWhat);
        ReadExact(*key, RuleValue(i, "when"), rule.m_nWhen);
        ReadExact(*key, RuleValue(i, "else"), rule.m_nElse);
        ReadInt(*key, RuleValue(i, "where_id"), rule.m_Where.m_nId);
        key->ReadValue(RuleValue(i, "where_file"), rule.m_Where.m_sFile);
        key->ReadValue(RuleValue(i, "where_line"), rule.m_Where.m_sLine);
        m_AreaRules.push_back(rule);
    }
    return 1;
}

void CAutoSurvey::WriteSettings(CVEXLORegistry* session) const
{
    Vexlo::SessionArchive::DeleteDefinitionKey(session, "AutoSurvey");
    auto key = Vexlo::SessionArchive::OpenDefinitionKey(session, "AutoSurvey");
    if (key) {
        key->WriteValue("Type", &m_nType, 4);
        key->WriteValue("LineBearingType", &m_nLineBearingType, 4);
        key->WriteValue("NextLineSelType", &m_nNextLineSelType, 4);
        key->WriteValue("StartRecording", int{m_bStartRecording});
        key->WriteValue("StopRecording", int{m_bStopRecording});
        key->WriteValue("StartFix", int{m_nStartFix});
        key->WriteValue("StopFix", int{m_nStopFix});
        key->WriteValue("StartDSOL", int{m_nStartDSOL});
        key->WriteValue("StopDEOL", int{m_nStopDEOL});
        key->WriteValue("StartMP", int{m_nStartMP});
        key->WriteValue("StopMP", int{m_nStopMP});
        key->WriteValue("StopTime", &m_stStopTime, sizeof m_stStopTime);
        key->WriteValue("StartTime", &m_stStartTime, sizeof m_stStartTime);
        key->WriteValue("UseOfftrackWindow", int{m_bUseOfftrackWindow});
        key->WriteValue("OfftrackWindow", int{m_nOfftrackWindow});
        key->WriteValue("SelectNextLine", int{m_bSelectNextLine});
        key->WriteValue("WaitSeconds", int{m_nWaitSeconds});
        key->WriteValue("HeadingCheck", int{m_bHeadingCheck});
        key->WriteValue("AutoSplitMode", &m_nAutoSplitMode, 4);
        key->WriteValue("MaxSizeDb", &m_nMaxSizeDb, 4);
        key->WriteValue("MaxSizeDTM", &m_nMaxSizeDTM, 4);
        key->WriteValue("MaxPeriodMin", int{m_nMaxPeriodMin});
    }
    m_Backup.WriteSettings(session);
    if (!key) {
        return;
    }
    key->WriteValue("AreaRulesFlag", (m_nAreaRulesFlags & 1u) != 0 ? 1 : 0);
    key->WriteValue("AreaRulesCount", static_cast<int>(m_AreaRules.size()));
    for (size_t i = 0; i < m_AreaRules.size(); ++i) {
        const sAreaRule& rule = m_AreaRules[i];
        key->WriteValue(RuleValue(i, "what"), &rule.m_nWhat, 4);
        key->WriteValue(RuleValue(i, "when"), &rule.m_nWhen, 4);
        key->WriteValue(RuleValue(i, "else"), &rule.m_nElse, 4);
        key->WriteValue(RuleValue(i, "where_id"), int{rule.m_Where.m_nId});
        key->WriteValue(RuleValue(i, "where_file"), rule.m_Where.m_sFile);
        key->WriteValue(RuleValue(i, "where_line"), rule.m_Where.m_sLine);
    }
}
