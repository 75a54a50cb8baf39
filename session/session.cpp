/*
 * Holds the state of a survey session, writes and reads it as a versioned archive image, and
 * answers which lines are active, next, last or used as main lines. Serialize leads to Store or
 * Load, which must walk the same fields in the same order under the same mask bits. The selection
 * refers to slots of m_Lines by index, and lookups through it pass LineOfEntry and then WorkingOr,
 * which may put the working line in place of the stored one. Main-line entries name their line by
 * database and record number, and UpdateMainLines resolves them again and rebuilds their geometry
 * once lines and selection are in place.
 */
#include "session/session.h"

#include "platform/mfc/exceptions.h"
#include "serialization/mfc_archive_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <strings.h>

using Vexlo::CSurveyLine;

namespace {

// strnlen stops at the field's width, so a field filled to its last byte without a terminator is
// still read within its bounds.
std::string FieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    // Equal sizes are required first because strncasecmp looks at a.size() characters only: "line"
    // would otherwise match "LINE2".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Cuts a database name to the 255 characters that fit a 256-byte field.
void SetField(char* field, size_t width, const std::string& text)
{
    // Zeroing the whole field first supplies the terminator and gives the unused bytes, which
    // travel in the image too, a fixed value.
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// The smallest stored forms, so that a count read from a peer is bounded by the bytes behind it
// before anything is sized by it.
constexpr ULONGLONG kMinLineBytes = 4 + 1 + 1 + 5 * 4; // version, two empty strings, five int32
// One length byte for an empty name plus the 8-byte time, 9 bytes in all.
constexpr ULONGLONG kMinFileTimeBytes = 1 + 8;
constexpr ULONGLONG kMinMruBytes = 1;
constexpr ULONGLONG kMinTerrainBytes = 4 + 4 + 1 + 1 + 4 + 4 + 8;

// Reads an int32 count and has the archive check it against the bytes left before a caller sizes
// or loops by it. With the 26-byte line minimum, a count of 1000 asks for 26000 bytes.
int32_t ReadCountOf(CArchive& ar, ULONGLONG min_element_bytes)
{
    int32_t count = 0;
    ar >> count;
    // A negative count must go before the cast below, which would turn -1 into a huge unsigned
    // number.
    if (count < 0) {
        AfxThrowArchiveException(CArchiveException::badIndex, "CSession count");
    }
    ar.CheckAvailable(static_cast<ULONGLONG>(count), min_element_bytes);
    return count;
}

void ReadLine(CArchive& ar, CSurveyLine& line)
{
    Vexlo::MFCArchiveWrapper wrapper(ar);
    line.serialize_from(wrapper);
}

void WriteLine(CArchive& ar, const CSurveyLine& line)
{
    // A line goes out in the current line version, whichever version it was read from.
    Vexlo::MFCArchiveWrapper wrapper(ar);
    line.serialize_to(wrapper, CSurveyLine::GetCurrentVersion());
}

// Texts must stay within 15 characters to fit szTitle with its terminator; the longest here,
// "Current Point", has 13. An unknown type gives an empty title.
const char* TitleOf(int32_t type)
{
    switch (type) {
    case 0: return "Current Point";
    case 1: return "Current Line";
    case 2: return "Current Route";
    default: return "";
    }
}

} // namespace

std::string CSession::PRIORITY::LineDb() const { return FieldText(szLineDb, sizeof szLineDb); }
std::string CSession::sAddMainLine::LineDb() const { return FieldText(szLineDb, sizeof szLineDb); }

// Sets the content back to defaults but leaves the part mask, the attached services and the read
// state alone. The three tables get their full ten entries here, which lets Load and
// UpdateMainLines store by index without growing them.
void CSession::Init()
{
    m_nSchema = kSchema;
    m_nFlags = 0;
    m_nSequenceNr = 1;
    m_nUniqueCounter = 1;
    m_AutoSurvey.Reset();
    m_FixDef.Init();
    m_ClosureDef.Init();
    m_ReplayDef.Init();
    m_TurningTrack = Vexlo::TurningTrack::Settings();
    m_Lines.clear();
    m_Priorities.clear();
    m_FileTimes.clear();
    m_MruFiles.clear();
    m_nMaxWingLineOffset = 100;
    m_MainLines.assign(kMainLineCount, sAddMainLine());
    m_MainLineGeometry.assign(kMainLineCount, CSurveyLine());
    m_TerrainDefs.assign(kTerrainCount, CTerrainDef());
    m_sUserFormat = "#V";
    m_nStorageNameMode = 3;
    m_WorkingLine.Reset();
}

void CSession::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        try {
            Store(ar);
        } catch (CException* e) {
            // MFC exceptions arrive as pointers, and the handler that ends one must release it
            // with Delete. Exceptions not derived from CException pass through to the caller.
            e->Delete();
        }
        return;
    }
    // Cleared before the read and set again only by Load's last statement, so an early return or a
    // throw of whatever kind leaves it false.
    m_bLastReadComplete = false;
    try {
        Load(ar);
    } catch (CException* e) {
        // A short or damaged image: what was read stays, the caller is told through
        // WasLastReadComplete.
        e->Delete();
    }
}

// The part mask is written ahead of the blocks it governs, so the reader knows which follow. The
// schema is set to 8 first, so a session loaded from an older image is stored in the current form.
void CSession::Store(CArchive& ar)
{
    m_nSchema = kSchema;
    ar << m_nSchema << m_nPartMask;
    if ((m_nPartMask & 2) != 0) {
        ar << m_nFlags << m_nSequenceNr << m_sUserFormat;
        m_AutoSurvey.Serialize(ar);
    }
    if ((m_nPartMask & 4) != 0) {
        m_FixDef.Serialize(ar);
        m_ClosureDef.Serialize(ar);
    }
    if ((m_nPartMask & 1) != 0) {
        ar << static_cast<int32_t>(m_Lines.size());
        const CSurveyLine empty;
        for (const auto& line : m_Lines) {
            // An empty slot is written as an empty line rather than skipped: the selection refers
            // to lines by index, and skipping would move every later line down by one.
            WriteLine(ar, line ? *line : empty);
        }
        ar << static_cast<int32_t>(m_Priorities.size());
        for (const PRIORITY& entry : m_Priorities) {
            // The entry travels as its raw bytes, so its memory layout is the file format; the
            // size and offset assertions beside the class guard it.
            ar.Write(&entry, sizeof entry);
        }
        ar << static_cast<int32_t>(m_FileTimes.size());
        for (const auto& [name, time] : m_FileTimes) {
            ar << CString(name.c_str()) << time;
        }
        // This list uses the archive's own count form, not an int32 like the others, and Load must
        // read it with ReadCount.
        ar.WriteCount(m_MruFiles.size());
        for (const CString& name : m_MruFiles) {
            ar << name;
        }
        ar << static_cast<int32_t>(m_MainLines.size());
        for (const sAddMainLine& entry : m_MainLines) {
            ar.Write(&entry, sizeof entry);
        }
        ar << m_nMaxWingLineOffset;
        ar << static_cast<int32_t>(m_MainLineGeometry.size());
        for (const CSurveyLine& line : m_MainLineGeometry) {
            WriteLine(ar, line);
        }
        ar << static_cast<int32_t>(m_TerrainDefs.size());
        for (CTerrainDef& definition : m_TerrainDefs) {
            definition.Serialize(ar);
        }
        Vexlo::MFCArchiveWrapper wrapper(ar);
        m_TurningTrack.serialize_to(wrapper, 1);
        WriteLine(ar, m_WorkingLine);
    }
    if ((m_nPartMask & 8) != 0) {
        m_ReplayDef.Serialize(ar);
    }
    // The tail belongs to no mask bit and is written even when the mask is 0.
    ar << m_nStorageNameMode << m_nUniqueCounter << int32_t{0} << int32_t{0} << int32_t{0};
}

// Starts from defaults, so a field that an older schema or a cleared mask bit leaves out keeps its
// Init value. A schema 6 image, for example, has a storage name mode but no unique counter,
// turning-track settings or working line; the counter then stays 1.
void CSession::Load(CArchive& ar)
{
    Init();
    ar >> m_nSchema;
    if (m_nSchema < 5 || m_nSchema > 8) {
        // An image of a schema this program does not know: nothing more is read and the
        // session stays at its defaults (the caller refuses it as incomplete).
        return;
    }
    ar >> m_nPartMask;
    if ((m_nPartMask & 2) != 0) {
        ar >> m_nFlags >> m_nSequenceNr >> m_sUserFormat;
        m_AutoSurvey.Serialize(ar);
    }
    if ((m_nPartMask & 4) != 0) {
        m_FixDef.Serialize(ar);
        m_ClosureDef.Serialize(ar);
    }
    if ((m_nPartMask & 1) != 0) {
        const int32_t line_count = ReadCountOf(ar, kMinLineBytes);
        // All slots are made at once, and each is filled only after its line was read whole. A
        // throw in between leaves that slot and the later ones null, so users of m_Lines must test
        // for null.
        m_Lines.resize(static_cast<size_t>(line_count));
        for (int32_t i = 0; i < line_count; ++i) {
            auto line = std::make_unique<CSurveyLine>();
            ReadLine(ar, *line);
            UpdateLine(line.get());
            m_Lines[static_cast<size_t>(i)] = std::move(line);
        }
        const int32_t selected = ReadCountOf(ar, sizeof(PRIORITY));
        m_Priorities.assign(static_cast<size_t>(selected), PRIORITY());
        for (PRIORITY& entry : m_Priorities) {
            ar.EnsureRead(&entry, sizeof entry);
        }
        const int32_t files = ReadCountOf(ar, kMinFileTimeBytes);
        for (int32_t i = 0; i < files; ++i) {
            CString name;
            CTime time;
            ar >> name >> time;
            // A name that occurs twice keeps the time read last.
            m_FileTimes[name.str()] = time;
        }
        const DWORD_PTR mru = ar.ReadCount();
        ar.CheckAvailable(mru, kMinMruBytes);
        for (DWORD_PTR i = 0; i < mru; ++i) {
            CString name;
            ar >> name;
            m_MruFiles.push_back(name);
        }
        const int32_t main_lines = ReadCountOf(ar, sizeof(sAddMainLine));
        for (int32_t i = 0; i < main_lines; ++i) {
            sAddMainLine entry;
            ar.EnsureRead(&entry, sizeof entry);
            // Entries past the tenth are still read, then dropped, because the fields behind them
            // can only be found by passing over their bytes. With fewer than ten, the rest keep
            // their defaults.
            if (i < kMainLineCount) {
                m_MainLines[static_cast<size_t>(i)] = entry;
            }
        }
        ar >> m_nMaxWingLineOffset;
        const int32_t geometry = ReadCountOf(ar, kMinLineBytes);
        for (int32_t i = 0; i < geometry; ++i) {
            CSurveyLine line;
            ReadLine(ar, line);
            if (i < kMainLineCount) {
                m_MainLineGeometry[static_cast<size_t>(i)] = line;
            }
        }
        // Needs the lines, selection, main-line entries and offset limit read above. It rebuilds
        // geometry 1 to 9 from the lines, so of the geometry just read only entry 0 stays as it
        // came.
        UpdateMainLines();
        const int32_t terrains = ReadCountOf(ar, kMinTerrainBytes);
        for (int32_t i = 0; i < terrains; ++i) {
            // Unlike surplus main lines, an eleventh terrain definition ends the read: Serialize
            // catches the exception and the session counts as incomplete, with the first ten kept.
            if (i >= kTerrainCount) {
                AfxThrowInvalidArgException();
            }
            m_TerrainDefs[static_cast<size_t>(i)].Serialize(ar);
        }
        // Tested by schema because images of schema 5 to 7 go straight from the terrain
        // definitions to the next block; reading here would consume bytes of that block.
        if (m_nSchema > 7) {
            Vexlo::MFCArchiveWrapper wrapper(ar);
            m_TurningTrack.serialize_from(wrapper);
            ReadLine(ar, m_WorkingLine);
        }
    }
    if ((m_nPartMask & 8) != 0) {
        m_ReplayDef.Serialize(ar);
    }
    if (m_nSchema > 5) {
        ar >> m_nStorageNameMode;
    }
    if (m_nSchema >= 7) {
        int32_t spare = 0;
        ar >> m_nUniqueCounter >> spare >> spare >> spare;
    }
    m_bLastReadComplete = true;
}

void CSession::Copy(const CSession& other)
{
    // Copying onto itself must stop here, since Init below would empty the source as well.
    if (&other == this) {
        return;
    }
    Init();
    m_nSchema = other.m_nSchema;
    m_nFlags = other.m_nFlags;
    m_nSequenceNr = other.m_nSequenceNr;
    m_nUniqueCounter = other.m_nUniqueCounter;
    m_sUserFormat = other.m_sUserFormat;
    m_AutoSurvey = other.m_AutoSurvey;
    m_FixDef = other.m_FixDef;
    m_ClosureDef = other.m_ClosureDef;
    m_ReplayDef = other.m_ReplayDef;
    m_TurningTrack = other.m_TurningTrack;
    // Taken over before the lines are copied, because UpdateLine in the loop works through this
    // session's own pointer. The line-database and CAD element services are not taken over.
    m_pLineTransformation = other.m_pLineTransformation;
    for (const auto& line : other.m_Lines) {
        if (!line) {
            // An empty slot stays an empty slot, so the line indices in the copied selection still
            // fit.
            m_Lines.emplace_back();
            continue;
        }
        auto copy = std::make_unique<CSurveyLine>(*line);
        UpdateLine(copy.get());
        m_Lines.push_back(std::move(copy));
    }
    m_Priorities = other.m_Priorities;
    m_FileTimes = other.m_FileTimes;
    m_MruFiles = other.m_MruFiles;
    m_MainLines = other.m_MainLines;
    m_MainLineGeometry = other.m_MainLineGeometry;
    m_TerrainDefs = other.m_TerrainDefs;
    m_nMaxWingLineOffset = other.m_nMaxWingLineOffset;
    m_nStorageNameMode = other.m_nStorageNameMode;
    m_pOffsetter = other.m_pOffsetter;
    m_WorkingLine = other.m_WorkingLine;
    m_bLastReadComplete = other.m_bLastReadComplete;
}

// Exchanging m_Lines moves no line object: a pointer to a stored line stays valid but afterwards
// belongs to the other session.
void CSession::Swap(CSession& other)
{
    using std::swap;
    swap(m_nSchema, other.m_nSchema);
    swap(m_nPartMask, other.m_nPartMask);
    swap(m_nFlags, other.m_nFlags);
    swap(m_nSequenceNr, other.m_nSequenceNr);
    swap(m_sUserFormat, other.m_sUserFormat);
    swap(m_AutoSurvey, other.m_AutoSurvey);
    swap(m_FixDef, other.m_FixDef);
    swap(m_ReplayDef, other.m_ReplayDef);
    swap(m_ClosureDef, other.m_ClosureDef);
    swap(m_TurningTrack, other.m_TurningTrack);
    swap(m_Lines, other.m_Lines);
    swap(m_Priorities, other.m_Priorities);
    swap(m_FileTimes, other.m_FileTimes);
    swap(m_MruFiles, other.m_MruFiles);
    swap(m_MainLines, other.m_MainLines);
    swap(m_MainLineGeometry, other.m_MainLineGeometry);
    swap(m_TerrainDefs, other.m_TerrainDefs);
    swap(m_nMaxWingLineOffset, other.m_nMaxWingLineOffset);
    swap(m_nStorageNameMode, other.m_nStorageNameMode);
    swap(m_nUniqueCounter, other.m_nUniqueCounter);
    swap(m_WorkingLine, other.m_WorkingLine);
    swap(m_bLastReadComplete, other.m_bLastReadComplete);
}

// A null or unusable transformation is ignored and the one attached before stays; passing null
// does not detach it.
void CSession::SetLineTransformation(Vexlo::ISessionLineTransformation* transformation)
{
    if (transformation != nullptr && transformation->IsUsable()) {
        m_pLineTransformation = transformation;
    }
}

// Returns 0 only when no transformation is attached. A null line or one without sections is passed
// over and still gives 1, which lets UpdateAllLines hand in empty slots.
int32_t CSession::UpdateLine(CSurveyLine* line)
{
    if (m_pLineTransformation == nullptr) {
        return 0;
    }
    if (line != nullptr && !line->sections.empty()) {
        m_pLineTransformation->UpdateLine(*line);
    }
    return 1;
}

int32_t CSession::UpdateAllLines()
{
    if (m_pLineTransformation == nullptr) {
        return 0;
    }
    // With the KP mode unchanged the lines are left as they are, and the result is still 1.
    if (!m_pLineTransformation->HasKpModeChanged()) {
        return 1;
    }
    for (auto& line : m_Lines) {
        UpdateLine(line.get());
    }
    return 1;
}

const CSurveyLine* CSession::LineOfEntry(const PRIORITY& entry) const
{
    if (entry.nLineIndex < 0 || static_cast<size_t>(entry.nLineIndex) >= m_Lines.size()) {
        return nullptr;
    }
    const CSurveyLine* line = m_Lines[static_cast<size_t>(entry.nLineIndex)].get();
    if (line == nullptr || (line->flags & Vexlo::LINE_ACTIVE) == 0 || line->line_id != entry.nRecordNr) {
        return nullptr;
    }
    return line;
}

// Prefers the working line when it is the same line by id and database name and both have
// sections. The result may therefore point into m_WorkingLine, and a change made through it does
// not reach the copy in m_Lines.
const CSurveyLine* CSession::WorkingOr(const CSurveyLine* line) const
{
    if (line != nullptr && !m_WorkingLine.sections.empty() && !line->sections.empty()
        && m_WorkingLine.line_id == line->line_id && SameNameNoCase(m_WorkingLine.name, line->name)) {
        return &m_WorkingLine;
    }
    return line;
}

const CSurveyLine* CSession::GetActiveLine() const
{
    return m_Priorities.empty() ? nullptr : WorkingOr(LineOfEntry(m_Priorities.front()));
}

CSurveyLine* CSession::GetActiveLine()
{
    // Casting const away is sound here because this overload runs on a non-const session, whose
    // lines are not const either.
    return const_cast<CSurveyLine*>(static_cast<const CSession*>(this)->GetActiveLine());
}

int32_t CSession::GetActiveLineType() const
{
    const CSurveyLine* line = GetActiveLine();
    return line != nullptr ? line->line_type : -1;
}

CString CSession::GetActiveLineName() const
{
    const CSurveyLine* line = GetActiveLine();
    return line != nullptr ? CString(line->description.c_str()) : CString();
}

// Takes the bearing from the first section; -1.0 stands for no active line or a line without
// sections.
double CSession::GetActiveLineBearing() const
{
    const CSurveyLine* line = GetActiveLine();
    if (line == nullptr || line->sections.empty()) {
        return -1.0;
    }
    return line->sections.front().geometry.start_bearing;
}

// With a single selected line that line is its own successor. An entry that no longer resolves
// gives null; later entries are not tried.
CSurveyLine* CSession::GetNextLine()
{
    if (m_Priorities.empty()) {
        return nullptr;
    }
    const PRIORITY& entry = m_Priorities.size() > 1 ? m_Priorities[1] : m_Priorities[0];
    return const_cast<CSurveyLine*>(WorkingOr(LineOfEntry(entry)));
}

CSurveyLine* CSession::GetLastLine()
{
    if (m_Priorities.empty()) {
        return nullptr;
    }
    return const_cast<CSurveyLine*>(WorkingOr(LineOfEntry(m_Priorities.back())));
}

// Record number 0 or an empty database name means no reference and never matches, which is the
// state UpdateMainLines gives an entry whose line is gone. The stored line is returned, selected
// or not, and never the working line.
CSurveyLine* CSession::FindLine(const CString& line_db, int32_t record_nr)
{
    if (record_nr == 0 || line_db.IsEmpty()) {
        return nullptr;
    }
    for (auto& line : m_Lines) {
        if (line && line->line_id == record_nr && SameNameNoCase(line->name, line_db.str())) {
            return line.get();
        }
    }
    return nullptr;
}

CSurveyLine* CSession::FindLineByName(const CString& line_db, const CString& description)
{
    if (line_db.IsEmpty() || description.IsEmpty()) {
        return nullptr;
    }
    for (auto& line : m_Lines) {
        if (line && SameNameNoCase(line->name, line_db.str()) && SameNameNoCase(line->description, description.str())) {
            return line.get();
        }
    }
    return nullptr;
}

// Entry 0 is written anew from the active line, or as an empty point entry when there is none. The
// others are looked up again, and their geometry is copied from the line found, moved sideways
// where an offset applies. Call it after changes to the lines, the selection, the entries or the
// offset limit, since the geometry is a copy and does not follow them.
void CSession::UpdateMainLines()
{
    sAddMainLine current;
    if (const CSurveyLine* active = GetActiveLine()) {
        current.nLineType = active->line_type;
        SetField(current.szLineDb, sizeof current.szLineDb, active->name);
        current.nRecordNr = active->line_id;
        std::strncpy(current.szTitle, TitleOf(active->line_type), sizeof current.szTitle - 1);
    } else {
        std::strncpy(current.szTitle, TitleOf(0), sizeof current.szTitle - 1);
    }
    if (m_MainLines.empty()) {
        return;
    }
    m_MainLines[0] = current;
    // Cleared once before the loop, so a single entry that sets it is enough and a setting from an
    // earlier run does not linger.
    m_nFlags &= ~kFlagOffsetMainLine;
    for (size_t i = 1; i < m_MainLines.size(); ++i) {
        sAddMainLine& entry = m_MainLines[i];
        const CSurveyLine* line = FindLine(CString(entry.LineDb().c_str()), entry.nRecordNr);
        if (line == nullptr) {
            // The dead reference is wiped so that a line later loaded with the same id and name is
            // not picked up by this entry.
            entry.nRecordNr = 0;
            std::memset(entry.szLineDb, 0, sizeof entry.szLineDb);
        } else {
            // The type is refreshed before the offset is worked out below, because an entry of
            // type 0 gets none.
            entry.nLineType = line->line_type;
        }
        if (i < m_MainLineGeometry.size()) {
            CSurveyLine& geometry = m_MainLineGeometry[i];
            // Emptied first, so an entry without a line ends with no sections, which
            // GetMainLineGeometry reports as null.
            geometry.Reset();
            if (line != nullptr) {
                geometry.CopyFrom(*line);
            }
            const double offset = entry.nLineType != 0 && entry.nUseOffset != 0 ? entry.fOffset : 0.0;
            // The limit counts for both sides: at 100, an offset of -30 is applied, while 150
            // leaves the plain copy of the line.
            if (line != nullptr && offset != 0.0 && std::fabs(offset) <= m_nMaxWingLineOffset
                && m_pOffsetter != nullptr) {
                // The offsetter writes to a separate line, so when it refuses, the unshifted
                // geometry copied above remains.
                CSurveyLine shifted;
                if (m_pOffsetter->OffsetLine(*line, offset, shifted)) {
                    geometry = shifted;
                }
            }
        }
        if (entry.nLineType != 0 && entry.nUseOffset > 0) {
            m_nFlags |= kFlagOffsetMainLine;
        }
    }
}

// Returns a copy. An index outside the table gives entry 9 when there is one, so with ten entries
// both -1 and 12 yield the last; a shorter table throws.
CSession::sAddMainLine CSession::GetMainLineEntry(int32_t index) const
{
    if (index >= 0 && static_cast<size_t>(index) < m_MainLines.size()) {
        return m_MainLines[static_cast<size_t>(index)];
    }
    if (m_MainLines.size() > 9) {
        return m_MainLines[9];
    }
    throw std::invalid_argument("main-line index out of range");
}

// An index outside the table is ignored. The geometry and the offset flag follow only at the next
// UpdateMainLines.
void CSession::SetMainLineEntry(int32_t index, const sAddMainLine& entry)
{
    if (index >= 0 && static_cast<size_t>(index) < m_MainLines.size()) {
        m_MainLines[static_cast<size_t>(index)] = entry;
    }
}

// An index outside 0 to 9 and an entry without sections both give null; an index within 0 to 9
// that the table does not reach throws.
const CSurveyLine* CSession::GetMainLineGeometry(int32_t index) const
{
    if (index < 0 || index > 9) {
        return nullptr;
    }
    if (static_cast<size_t>(index) >= m_MainLineGeometry.size()) {
        throw std::invalid_argument("main-line geometry index out of range");
    }
    const CSurveyLine& line = m_MainLineGeometry[static_cast<size_t>(index)];
    return line.sections.empty() ? nullptr : &line;
}

// Counts entries 1 to 9 whose line is still loaded; entry 0 is left out because it only mirrors
// the active line. The size is checked first since the loop runs to index 9 regardless.
int32_t CSession::CountMainLineReferences()
{
    if (m_MainLines.size() < static_cast<size_t>(kMainLineCount)) {
        throw std::invalid_argument("main-line table too short");
    }
    int32_t count = 0;
    for (size_t i = 1; i < static_cast<size_t>(kMainLineCount); ++i) {
        const sAddMainLine& entry = m_MainLines[i];
        if (entry.nRecordNr != 0 && FindLine(CString(entry.LineDb().c_str()), entry.nRecordNr) != nullptr) {
            ++count;
        }
    }
    return count;
}

const CSurveyLine* CSession::GetReferenceLine() const
{
    if (m_MainLines.size() < 2 || m_MainLineGeometry.size() < 2) {
        throw std::invalid_argument("fewer than two main lines");
    }
    const CSurveyLine& first = m_MainLineGeometry[1];
    if (!first.sections.empty() && first.line_type != 0) {
        return &first;
    }
    if (m_Priorities.empty()) {
        return nullptr;
    }
    const int32_t index = m_Priorities.front().nLineIndex;
    if (index < 0 || static_cast<size_t>(index) >= m_Lines.size()) {
        return nullptr;
    }
    return m_Lines[static_cast<size_t>(index)].get();
}

// Gives a copy, so a changed definition must be handed back through SetTerrainDef. Both throw on a
// bad index, where SetMainLineEntry does nothing.
CTerrainDef CSession::GetTerrainDef(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_TerrainDefs.size()) {
        throw std::invalid_argument("terrain index out of range");
    }
    return m_TerrainDefs[static_cast<size_t>(index)];
}

void CSession::SetTerrainDef(int32_t index, const CTerrainDef& definition)
{
    if (index < 0 || static_cast<size_t>(index) >= m_TerrainDefs.size()) {
        throw std::invalid_argument("terrain index out of range");
    }
    m_TerrainDefs[static_cast<size_t>(index)] = definition;
}
