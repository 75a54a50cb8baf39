// Importing line databases into the session (merging them with the lines it holds), adding
// single lines, and the selection operations that look at the lines' geometry or texts.
#include "foundation/files/file_operations.h"
#include "foundation/text/text_fields.h"
#include "numerics/numeric_helpers.h"
#include "session/selection_helpers.h"
#include "session/session.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <strings.h>
#include <sys/stat.h>

using Vexlo::CSurveyLine;

namespace {

bool DatabaseFileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Merges a database file into the session: a line already held is refreshed in place and keeps its
// selection state, a new one is appended, and one the file no longer has is removed. The select
// flag therefore acts on new lines only. The result counts new lines, so 0 can mean a failed read
// or an import that only refreshed.
int32_t CSession::ImportLineDatabase(const CString& path, bool select)
{
    if (path.IsEmpty() || !FindFile(path) || m_pDatabases == nullptr) {
        return 0;
    }
    std::vector<CSurveyLine> lines;
    if (!m_pDatabases->ReadLineDatabase(path, lines, m_pLineTransformation)) {
        return 0;
    }
    const std::string db = path.str();
    int32_t added = 0;
    std::set<int32_t> seen;
    for (CSurveyLine& line : lines) {
        // The database speaks for its own lines only.
        line.name = db;
        seen.insert(line.line_id);
        // If a record number occurs twice in the file, the second line refreshes the copy just
        // added, so it is neither doubled nor counted again.
        if (RefreshLine(line) != 0) {
            continue;
        }
        auto copy = std::make_unique<CSurveyLine>(line);
        copy->flags = select ? (copy->flags | Vexlo::LINE_ACTIVE) : (copy->flags & ~Vexlo::LINE_ACTIVE);
        UpdateLine(copy.get());
        m_Lines.push_back(std::move(copy));
        if (select) {
            m_Priorities.push_back(Vexlo::SessionSelection::EntryFor(*m_Lines.back(), static_cast<int32_t>(m_Lines.size()) - 1));
        }
        ++added;
    }
    // Lines of this database that it no longer holds go, with their selection entries.
    for (size_t k = m_Lines.size(); k-- > 0;) {
        const CSurveyLine* line = m_Lines[k].get();
        if (line == nullptr || !Vexlo::SessionSelection::SameDatabase(line->name, db) || seen.count(line->line_id) != 0) {
            continue;
        }
        if ((line->flags & Vexlo::LINE_ACTIVE) != 0) {
            const auto it = std::find_if(m_Priorities.begin(), m_Priorities.end(), [&](const PRIORITY& entry) {
                return entry.nLineIndex == static_cast<int32_t>(k);
            });
            if (it != m_Priorities.end()) {
                m_Priorities.erase(it);
            }
        }
        m_Lines.erase(m_Lines.begin() + static_cast<long>(k));
    }
    // Records the file time, so that HasDatabaseChanged stays false until the file changes again.
    UpdateDatabaseTime(path);
    const auto mru = std::find_if(m_MruFiles.begin(), m_MruFiles.end(),
                                  [&](const CString& name) { return Vexlo::SessionSelection::SameDatabase(name.str(), db); });
    if (mru != m_MruFiles.end()) {
        m_MruFiles.erase(mru);
    }
    ValidatePriorities();
    return added;
}

// Imports again the known databases whose file time differs from the recorded one, or every known
// one if all is set. True means that imports were tried, not that they succeeded.
bool CSession::ReloadChangedDatabases(bool select, bool all)
{
    // The names first: an import rewrites the map.
    std::vector<std::string> names;
    for (const auto& [name, time] : m_FileTimes) {
        if (all || HasDatabaseChanged(CString(name.c_str()))) {
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        ImportLineDatabase(CString(name.c_str()), select);
    }
    return !names.empty();
}

// A held line is refreshed and, at position 0 only, brought to the front. A new line is appended
// to m_Lines: a negative position leaves it unselected, any other selects it there, or at the end
// of a shorter selection, so position 7 with three entries gives place 3.
void CSession::AddOrUpdateLine(const CSurveyLine& line, int32_t position)
{
    if (RefreshLine(line) != 0) {
        if (position == 0) {
            MoveLineToTop(CString(line.name.c_str()), line.line_id, true);
        }
    } else {
        auto copy = std::make_unique<CSurveyLine>(line);
        copy->flags = position >= 0 ? (copy->flags | Vexlo::LINE_ACTIVE) : (copy->flags & ~Vexlo::LINE_ACTIVE);
        UpdateLine(copy.get());
        m_Lines.push_back(std::move(copy));
        if (position >= 0) {
            const PRIORITY entry = Vexlo::SessionSelection::EntryFor(*m_Lines.back(), static_cast<int32_t>(m_Lines.size()) - 1);
            const size_t at = std::min(static_cast<size_t>(position), m_Priorities.size());
            m_Priorities.insert(m_Priorities.begin() + static_cast<long>(at), entry);
        }
    }
    if (DatabaseFileExists(line.name)) {
        UpdateDatabaseTime(CString(line.name.c_str()));
    }
    ValidatePriorities();
}

double CSession::ExtractLeadingNumber(const CString& text)
{
    const std::string s = text.str();
    const double none = static_cast<double>(std::numeric_limits<float>::max());
    size_t start = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
        const bool minus = s[i] == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) != 0;
        if (digit || minus) {
            start = i;
            break;
        }
    }
    if (start == std::string::npos) {
        return none;
    }
    // atof expects the decimal point of the current C locale, so the scan has to accept the same
    // character.
    const char point = *std::localeconv()->decimal_point;
    size_t end = start + 1;
    while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) != 0 || s[end] == point)) {
        ++end;
    }
    return std::atof(s.substr(start, end - start).c_str());
}

void CSession::SortPriorities(int32_t key, bool ascending)
{
    if (m_Priorities.size() < 2 || key < 0 || key > 5) {
        return;
    }
    // Entries whose index names no line (a selection not validated) sort last, in their order.
    const auto line_of = [this](const PRIORITY& entry) -> CSurveyLine* {
        const int32_t index = entry.nLineIndex;
        return index >= 0 && static_cast<size_t>(index) < m_Lines.size() ? m_Lines[static_cast<size_t>(index)].get()
                                                                         : nullptr;
    };
    // True when b goes strictly before a.
    const auto beyond = [&](const PRIORITY& a, const PRIORITY& b) -> bool {
        CSurveyLine* la = line_of(a);
        CSurveyLine* lb = line_of(b);
        if (la == nullptr || lb == nullptr) {
            // An entry without a line loses to one with a line and ties with another of its kind,
            // whichever way the sort runs.
            return la == nullptr && lb != nullptr;
        }
        const auto order = [ascending](const auto& x, const auto& y) { return ascending ? y < x : y > x; };
        switch (key) {
        case 0:
            return order(la->description, lb->description);
        case 1:
            return order(la->name, lb->name);
        case 2:
            return order(la->line_type, lb->line_type);
        case 3:
            return order(ExtractLeadingNumber(CString(la->description.c_str())),
                         ExtractLeadingNumber(CString(lb->description.c_str())));
        case 4:
            return order(la->GetSectionStartBearing(1), lb->GetSectionStartBearing(1));
        default: {
            // Key 5 sorts by one flag bit: ascending puts the lines with 0x100 set first,
            // descending those without it.
            const bool sa = (la->flags & 0x100) != 0;
            const bool sb = (lb->flags & 0x100) != 0;
            return ascending ? (sb && !sa) : (sa && !sb);
        }
        }
    };
    std::vector<PRIORITY> remaining = m_Priorities;
    std::vector<PRIORITY> sorted;
    sorted.reserve(remaining.size());
    // Each round looks for the entry that goes next and replaces best only on a strict win, so
    // entries with equal keys keep their former order in both directions.
    while (!remaining.empty()) {
        size_t best = 0;
        for (size_t k = 1; k < remaining.size(); ++k) {
            if (beyond(remaining[best], remaining[k])) {
                best = k;
            }
        }
        sorted.push_back(remaining[best]);
        remaining.erase(remaining.begin() + static_cast<long>(best));
    }
    m_Priorities = std::move(sorted);
}

// Swaps the entry whose line has the smallest absolute offset from the point with entry 0; the
// others keep their places. False means nothing moved: fewer than two entries, no usable line, or
// entry 0 already chosen.
bool CSession::SelectNearestLine(double x, double y)
{
    if (m_Priorities.size() < 2) {
        return false;
    }
    double nearest = 999999999.0;
    size_t chosen = 0;
    for (size_t k = 0; k < m_Priorities.size(); ++k) {
        const int32_t index = m_Priorities[k].nLineIndex;
        if (index < 0 || static_cast<size_t>(index) >= m_Lines.size() || !m_Lines[static_cast<size_t>(index)]) {
            continue;
        }
        CSurveyLine& line = *m_Lines[static_cast<size_t>(index)];
        if (line.line_type == Vexlo::LINE_TYPE_POINT) {
            continue;
        }
        const double offset = std::abs(line.GetOffsetAt(x, y, 0.0));
        // A later entry wins a tie.
        if (offset <= nearest) {
            nearest = offset;
            chosen = k;
        }
    }
    if (chosen == 0) {
        return false;
    }
    std::swap(m_Priorities[0], m_Priorities[chosen]);
    return true;
}

// Turns the active line, entry 0, around when it runs against the survey. Mode 1 compares the
// heading with the line's bearing; mode 2 turns the line when its end is nearer than its start,
// and equal distances leave it alone. Point lines are not turned.
bool CSession::CheckAutoReverse(double x, double y, double heading)
{
    const int32_t mode = m_AutoSurvey.m_nLineBearingType;
    if (mode != 1 && mode != 2) {
        return false;
    }
    // A heading of exactly -999.9 stops mode 1 only; mode 2 does not use the heading and goes on.
    if ((mode == 1 && heading == -999.9) || m_Priorities.empty()) {
        return false;
    }
    const int32_t index = m_Priorities[0].nLineIndex;
    if (index < 0 || static_cast<size_t>(index) >= m_Lines.size() || !m_Lines[static_cast<size_t>(index)]) {
        return false;
    }
    CSurveyLine& line = *m_Lines[static_cast<size_t>(index)];
    if (line.line_type == Vexlo::LINE_TYPE_POINT) {
        return false;
    }
    bool reverse = false;
    if (mode == 1) {
        // The line is turned once heading and bearing differ by 100 or more; heading 10 against
        // bearing 100, a difference of 90, still keeps it as it is.
        reverse = !AnglesDifferLessThan(heading, line.GetSectionBearing(), 100.0);
    } else {
        reverse = line.GetDistanceToEnd(x, y) < line.GetDistanceToStart(x, y);
    }
    if (reverse) {
        line.Reverse(line.line_type == Vexlo::LINE_TYPE_ROUTE);
    }
    return reverse;
}

int32_t CSession::FillOptionCombo(CComboBox& combo) const
{
    combo.ResetContent();
    // String ids 42282 to 42284 become item data 0 to 2, which stays with the text wherever the
    // combo places it.
    for (UINT id = 42282; id <= 42284; ++id) {
        const int index = combo.AddString(LoadStringResource(id));
        combo.SetItemData(index, static_cast<DWORD_PTR>(id - 42282));
    }
    return combo.GetCount();
}

bool CSession::LineToCadElement(const CSurveyLine& line, CTMProjectFile* project)
{
    return m_pCadElements != nullptr && project != nullptr && m_pCadElements->LineToCadElement(line, project);
}

bool CSession::CadElementToLine(CTMProjectFile* project, int32_t element, CSurveyLine& line)
{
    return m_pCadElements != nullptr && project != nullptr && m_pCadElements->CadElementToLine(project, element, line);
}
