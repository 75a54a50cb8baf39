// The auto-survey's areas taken from the session's route lines, and its type list.
#include "numerics/real_polygon.h"
#include "session/session.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, and a plain char above 127 may be negative, hence
    // the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The file-name part of a database path (either separator).
std::string FileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr size_t kMaxAreaSections = 50;

} // namespace

// The item data holds the type number, so the type can be read back even where the combo sorts its
// texts.
int32_t CSession::FillAutoSurveyTypeCombo(CComboBox& combo) const
{
    combo.ResetContent();
    for (int32_t type = 0; type <= 5; ++type) {
        const int index = combo.AddString(m_AutoSurvey.GetTypeName(type));
        combo.SetItemData(index, static_cast<DWORD_PTR>(type));
    }
    return combo.GetCount();
}

// Rebuilds the area list and gives the rules fresh copies of the outlines. The rules' polygons are
// cleared first, so a rule whose line is gone keeps an empty one, which GetAreaLineNames then
// passes over.
void CSession::UpdateAreaDefinitions()
{
    m_AutoSurvey.m_AreaDefs.clear();
    for (sAreaRule& rule : m_AutoSurvey.m_AreaRules) {
        rule.m_Where.m_Polygon.Clear();
    }
    for (const auto& line : m_Lines) {
        if (!line || line->line_type != Vexlo::LINE_TYPE_ROUTE || line->sections.size() > kMaxAreaSections) {
            continue;
        }
        // The autopilot's generated swath tracks are routes too, but no area.
        if (Lower(FileNamePart(line->name)) == "autopilot.sgfline"
            && line->description.find("swath_track") != std::string::npos) {
            continue;
        }
        sAreaDef area;
        area.m_sFile = CString(line->name.c_str());
        area.m_sLine = CString(line->description.c_str());
        area.m_nId = line->line_id;
        line->GetOutline(area.m_Polygon, true);
        // A rule finds its area by id, file and line text together, ignoring case in both texts,
        // and several rules may share one area. This has to come before the area is moved into the
        // list.
        for (sAreaRule& rule : m_AutoSurvey.m_AreaRules) {
            if (rule.m_Where.m_nId == area.m_nId && rule.m_Where.m_sFile.CompareNoCase(area.m_sFile) == 0
                && rule.m_Where.m_sLine.CompareNoCase(area.m_sLine) == 0) {
                rule.m_Where.m_Polygon = area.m_Polygon;
            }
        }
        m_AutoSurvey.m_AreaDefs.push_back(std::move(area));
    }
}

CString CSession::GetAreaLineNames(const CString& separator) const
{
    CString names;
    if (m_AutoSurvey.m_nType != 5) {
        return names;
    }
    // Exactly the rules in use, wherever they stand in the list.
    bool first = true;
    for (const sAreaRule& rule : m_AutoSurvey.m_AreaRules) {
        if (rule.m_nWhat == 0 || rule.m_Where.m_Polygon.GetCount() < 3) {
            continue;
        }
        // A flag, not a test for empty names: if the first line's text is empty, the second still
        // gets its separator.
        if (!first) {
            names += separator;
        }
        names += rule.m_Where.m_sLine;
        first = false;
    }
    return names;
}
