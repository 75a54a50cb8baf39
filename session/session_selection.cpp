// The session's selection (the lines in run order, entry 0 the active line) and the
// bookkeeping of its line databases that needs no CAD project.
#include "session/selection_helpers.h"
#include "session/session.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>

using Vexlo::CSurveyLine;

namespace Vexlo::SessionSelection {

// The size test is needed because strncasecmp looks at the length of a only: without it "survey"
// would equal "survey2".
bool SameDatabase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

CSession::PRIORITY EntryFor(const CSurveyLine& line, int32_t index)
{
    CSession::PRIORITY entry;
    entry.nLineIndex = index;
    entry.nRecordNr = line.line_id;
    std::memcpy(entry.szLineDb, line.name.data(), std::min(line.name.size(), sizeof entry.szLineDb - 1));
    return entry;
}

} // namespace Vexlo::SessionSelection

namespace {

using Vexlo::SessionSelection::EntryFor;

bool SameDb(const std::string& a, const std::string& b) { return Vexlo::SessionSelection::SameDatabase(a, b); }

// Record number and database together identify a line. nLineIndex plays no part, since it goes
// stale when lines before it are erased.
bool Names(const CSession::PRIORITY& entry, const CSurveyLine& line)
{
    return line.line_id == entry.nRecordNr && SameDb(line.name, entry.LineDb());
}

// A name that fits a 256-byte field with its terminator.
constexpr size_t kMaxFieldName = 255;

} // namespace

void CSession::ValidatePriorities()
{
    // Duplicates: later entries naming the same line go.
    std::vector<bool> drop(m_Priorities.size(), false);
    for (size_t i = 0; i < m_Priorities.size(); ++i) {
        for (size_t j = i + 1; j < m_Priorities.size(); ++j) {
            if (m_Priorities[i].nRecordNr == m_Priorities[j].nRecordNr
                && SameDb(m_Priorities[i].LineDb(), m_Priorities[j].LineDb())) {
                drop[j] = true;
            }
        }
    }
    // Going backwards keeps the places in drop matched to the entries not yet visited.
    for (size_t k = m_Priorities.size(); k-- > 0;) {
        if (drop[k]) {
            m_Priorities.erase(m_Priorities.begin() + static_cast<long>(k));
        }
    }
    // Linking.
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        CSurveyLine* line = m_Lines[i].get();
        if (line == nullptr) {
            continue;
        }
        auto it = std::find_if(m_Priorities.begin(), m_Priorities.end(),
                               [&](const PRIORITY& entry) { return Names(entry, *line); });
        if (it != m_Priorities.end()) {
            it->nLineIndex = static_cast<int32_t>(i);
            line->flags |= Vexlo::LINE_ACTIVE;
        } else {
            line->flags &= ~Vexlo::LINE_ACTIVE;
        }
    }
    // Pruning.
    for (size_t k = m_Priorities.size(); k-- > 0;) {
        PRIORITY& entry = m_Priorities[k];
        const auto it = std::find_if(m_Lines.begin(), m_Lines.end(),
                                     [&](const auto& line) { return line && Names(entry, *line); });
        if (it == m_Lines.end()) {
            m_Priorities.erase(m_Priorities.begin() + static_cast<long>(k));
        } else {
            entry.nLineIndex = static_cast<int32_t>(it - m_Lines.begin());
        }
    }
}

CSession::PRIORITY CSession::GetPriority(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Priorities.size()) {
        return PRIORITY();
    }
    return m_Priorities[static_cast<size_t>(index)];
}

// Adds an entry without looking for one already there, so the callers here test LINE_ACTIVE first;
// a duplicate would last until the next ValidatePriorities. An index out of range or an empty slot
// is ignored.
void CSession::SelectLine(int32_t line_index, bool at_front)
{
    if (line_index < 0 || static_cast<size_t>(line_index) >= m_Lines.size() || !m_Lines[static_cast<size_t>(line_index)]) {
        return;
    }
    CSurveyLine& line = *m_Lines[static_cast<size_t>(line_index)];
    line.flags |= Vexlo::LINE_ACTIVE;
    const PRIORITY entry = EntryFor(line, line_index);
    if (at_front) {
        m_Priorities.insert(m_Priorities.begin(), entry);
    } else {
        m_Priorities.push_back(entry);
    }
}

// Finds the entry by nLineIndex, so the indices must be current: after lines were erased,
// ValidatePriorities has to run first.
void CSession::DeselectLine(int32_t line_index)
{
    if (line_index < 0 || static_cast<size_t>(line_index) >= m_Lines.size() || !m_Lines[static_cast<size_t>(line_index)]) {
        return;
    }
    m_Lines[static_cast<size_t>(line_index)]->flags &= ~Vexlo::LINE_ACTIVE;
    const auto it = std::find_if(m_Priorities.begin(), m_Priorities.end(),
                                 [&](const PRIORITY& entry) { return entry.nLineIndex == line_index; });
    if (it != m_Priorities.end()) {
        m_Priorities.erase(it);
    }
}

// Lines not yet selected go behind the present entries, so an active line stays active. The result
// is the size of m_Lines, not the number of lines added.
int32_t CSession::SelectAllLines()
{
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        if (m_Lines[i] && (m_Lines[i]->flags & Vexlo::LINE_ACTIVE) == 0) {
            SelectLine(static_cast<int32_t>(i), false);
        }
    }
    return static_cast<int32_t>(m_Lines.size());
}

void CSession::DeselectAllLines()
{
    // The flags are reached through the entries, so this must come before the entries are cleared.
    for (const PRIORITY& entry : m_Priorities) {
        if (entry.nLineIndex >= 0 && static_cast<size_t>(entry.nLineIndex) < m_Lines.size()
            && m_Lines[static_cast<size_t>(entry.nLineIndex)]) {
            m_Lines[static_cast<size_t>(entry.nLineIndex)]->flags &= ~Vexlo::LINE_ACTIVE;
        }
    }
    m_Priorities.clear();
}

// Returns 1 when the session holds the line, even if nothing moved. Without to_front, a line
// already selected keeps its place and a new one goes to the end.
int32_t CSession::SelectLineByKey(int32_t record_nr, const CString& line_db, bool to_front)
{
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        const CSurveyLine* line = m_Lines[i].get();
        if (line == nullptr || line->line_id != record_nr || !SameDb(line->name, line_db.str())) {
            continue;
        }
        if ((line->flags & Vexlo::LINE_ACTIVE) == 0) {
            SelectLine(static_cast<int32_t>(i), to_front);
        } else if (to_front) {
            MoveLineToTop(line_db, record_nr, true);
        }
        return 1;
    }
    return 0;
}

// Puts the line at entry 0, selecting it there if it was not selected. With A B C D and C wanted,
// rotating gives C D A B, which keeps the run order as a ring, while swapping gives C B A D, which
// moves only two entries.
int32_t CSession::MoveLineToTop(const CString& line_db, int32_t record_nr, bool rotate)
{
    const auto it = std::find_if(m_Priorities.begin(), m_Priorities.end(), [&](const PRIORITY& entry) {
        return entry.nRecordNr == record_nr && SameDb(entry.LineDb(), line_db.str());
    });
    if (it != m_Priorities.end()) {
        const auto i = it - m_Priorities.begin();
        if (rotate) {
            if (m_Priorities.size() > 1 && i != 0) {
                std::rotate(m_Priorities.begin(), it, m_Priorities.end());
            }
        } else {
            std::swap(m_Priorities[0], *it);
        }
        return 1;
    }
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        CSurveyLine* line = m_Lines[i].get();
        if (line != nullptr && (line->flags & Vexlo::LINE_ACTIVE) == 0 && line->line_id == record_nr
            && SameDb(line->name, line_db.str())) {
            SelectLine(static_cast<int32_t>(i), true);
            return 1;
        }
    }
    return 0;
}

void CSession::SwapPriorities(int32_t i, int32_t j)
{
    if (i == j) {
        return;
    }
    const auto count = static_cast<int32_t>(m_Priorities.size());
    if (i < 0 || j < 0 || i >= count || j >= count) {
        throw std::invalid_argument("selection index out of range");
    }
    std::swap(m_Priorities[static_cast<size_t>(i)], m_Priorities[static_cast<size_t>(j)]);
}

void CSession::RotatePriorities(int32_t n)
{
    const auto count = static_cast<int32_t>(m_Priorities.size());
    if (count <= 1 || n == 0) {
        return;
    }
    // One full turn either way is accepted and changes nothing, as its shift comes out as 0.
    if (n > count || n < -count) {
        throw std::invalid_argument("rotation larger than the selection");
    }
    // Entry k moves to place (k - n) wrapped into 0 .. count - 1.
    const int32_t shift = ((n % count) + count) % count;
    // In C++ the remainder takes the sign of n, hence the added count: with five entries and n =
    // -2 the shift is (-2 + 5) % 5 = 3, so entry 3 comes first and entry 0 lands at place 2.
    std::rotate(m_Priorities.begin(), m_Priorities.begin() + shift, m_Priorities.end());
}

// Steps the selection on by one line. An m_nNextLineSelType of 2 blocks this and gives 0, as an
// empty selection does; a single entry is tested earlier and gives 1 whatever the type.
int32_t CSession::CyclePriorities(bool forward)
{
    if (m_Priorities.empty()) {
        return 0;
    }
    if (m_Priorities.size() == 1) {
        return 1;
    }
    if (m_AutoSurvey.m_nNextLineSelType == 2) {
        return 0;
    }
    if (forward) {
        std::rotate(m_Priorities.begin(), m_Priorities.begin() + 1, m_Priorities.end());
    } else {
        // Over reverse iterators the same call turns the other way: A B C becomes C A B, where
        // forward gives B C A.
        std::rotate(m_Priorities.rbegin(), m_Priorities.rbegin() + 1, m_Priorities.rend());
    }
    return 1;
}

// Overwrites the held line with the same key in place, so its slot in m_Lines, and with it the
// selection entry's index, stays valid. The selection state comes from the held line, not from the
// new data. Returns 0, with nothing changed, if the line is not held; the callers then append it.
int32_t CSession::RefreshLine(const CSurveyLine& line)
{
    for (auto& held : m_Lines) {
        if (!held || held->line_id != line.line_id || !SameDb(held->name, line.name)) {
            continue;
        }
        const uint32_t active = held->flags & Vexlo::LINE_ACTIVE;
        const bool was_reversed = (held->flags & Vexlo::LINE_REVERSED) != 0;
        held->CopyFrom(line);
        held->flags = (held->flags & ~Vexlo::LINE_ACTIVE) | active;
        UpdateLine(held.get());
        // A line the session held reversed is turned again after new data that is not; data
        // already marked LINE_REVERSED is left, or it would be turned back.
        if (was_reversed && (line.flags & Vexlo::LINE_REVERSED) == 0) {
            held->Reverse(false);
        }
        return 1;
    }
    return 0;
}

int32_t CSession::GetLineDatabases(std::vector<CString>* names) const
{
    if (names != nullptr) {
        names->clear();
        for (const auto& [name, time] : m_FileTimes) {
            names->emplace_back(name.c_str());
        }
    }
    return static_cast<int32_t>(m_FileTimes.size());
}

int32_t CSession::GetMruFiles(std::vector<CString>* names) const
{
    if (names != nullptr) {
        *names = m_MruFiles;
    }
    return static_cast<int32_t>(m_MruFiles.size());
}

// The map's keys are case-sensitive, so names written in another case are found by a scan.
bool CSession::IsLineDatabase(const CString& name) const
{
    return std::any_of(m_FileTimes.begin(), m_FileTimes.end(),
                       [&](const auto& entry) { return SameDb(entry.first, name.str()); });
}

namespace {
// The file's modification time; false when there is no such file.
bool FileTime(const std::string& path, CTime& time)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    time = CTime(static_cast<int64_t>(info.st_mtime));
    return true;
}
} // namespace

// The entries are removed by database name, since nLineIndex no longer holds once lines are
// erased; ValidatePriorities then relinks those that stay. The name goes to the front of
// m_MruFiles, whose last one falls off beyond ten.
void CSession::RemoveLineDatabase(const CString& name)
{
    for (size_t k = m_Lines.size(); k-- > 0;) {
        if (m_Lines[k] && SameDb(m_Lines[k]->name, name.str())) {
            m_Lines.erase(m_Lines.begin() + static_cast<long>(k));
        }
    }
    for (size_t k = m_Priorities.size(); k-- > 0;) {
        if (SameDb(m_Priorities[k].LineDb(), name.str())) {
            m_Priorities.erase(m_Priorities.begin() + static_cast<long>(k));
        }
    }
    ValidatePriorities();
    m_FileTimes.erase(name.str());
    m_MruFiles.insert(m_MruFiles.begin(), name);
    if (m_MruFiles.size() > 10) {
        m_MruFiles.pop_back();
    }
}

// Any difference counts, so a file replaced by an older copy has changed too. A database with no
// recorded time, or one whose file is missing, reports false.
bool CSession::HasDatabaseChanged(const CString& name) const
{
    const auto it = m_FileTimes.find(name.str());
    CTime now;
    return it != m_FileTimes.end() && FileTime(name.str(), now) && now.GetTime() != it->second.GetTime();
}

// Also adds a name the map does not have yet, which makes the database known to the session. If
// the file is missing, the recorded time stays.
void CSession::UpdateDatabaseTime(const CString& name)
{
    CTime time;
    if (FileTime(name.str(), time)) {
        m_FileTimes[name.str()] = time;
    }
}

// The mapping must give the same result each time for the same name: entries and lines are mapped
// in separate calls, and if they came out different, the next ValidatePriorities would drop the
// entry. False means that nothing was changed.
bool CSession::RemapPaths(const std::function<std::string(const std::string&)>& mapping)
{
    if (!mapping) {
        throw std::bad_function_call();
    }
    // Everything is mapped first, so that a name too long for a 256-byte field refuses the
    // whole remap rather than leaving the session half renamed or the field cut.
    std::vector<std::string> priorities;
    for (const PRIORITY& entry : m_Priorities) {
        priorities.push_back(mapping(entry.LineDb()));
    }
    std::vector<std::string> main_lines;
    for (const sAddMainLine& entry : m_MainLines) {
        main_lines.push_back(mapping(entry.LineDb()));
    }
    // Only the names kept in fixed fields are tested; the others are strings and can grow.
    for (const auto* names : {&priorities, &main_lines}) {
        for (const std::string& name : *names) {
            if (name.size() > kMaxFieldName) {
                return false;
            }
        }
    }
    for (auto& line : m_Lines) {
        if (line) {
            line->name = mapping(line->name);
        }
    }
    for (size_t i = 0; i < m_Priorities.size(); ++i) {
        // Clearing the whole field removes the tail of a longer old name, and as at most 255 bytes
        // are copied, a zero remains as terminator.
        std::memset(m_Priorities[i].szLineDb, 0, sizeof m_Priorities[i].szLineDb);
        std::memcpy(m_Priorities[i].szLineDb, priorities[i].data(), priorities[i].size());
    }
    std::map<std::string, CTime> times;
    for (const auto& [name, time] : m_FileTimes) {
        // If two old names map to one, they share a single entry, which keeps the time of the
        // later one in map order.
        times[mapping(name)] = time;
    }
    m_FileTimes = std::move(times);
    for (size_t i = 0; i < m_MainLines.size(); ++i) {
        std::memset(m_MainLines[i].szLineDb, 0, sizeof m_MainLines[i].szLineDb);
        std::memcpy(m_MainLines[i].szLineDb, main_lines[i].data(), main_lines[i].size());
    }
    for (CSurveyLine& line : m_MainLineGeometry) {
        line.name = mapping(line.name);
    }
    for (CTerrainDef& definition : m_TerrainDefs) {
        definition.m_sFileName = CString(mapping(definition.m_sFileName.str()).c_str());
    }
    return true;
}
