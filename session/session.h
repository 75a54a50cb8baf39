// The survey session as the host hands it over: the planned lines of the loaded line databases,
// the selection in run order (entry 0 is the active line), up to ten main lines with their
// geometry, ten terrain definitions, the databases that fed the session, and the session's
// definitions.
//
// Session image (little-endian, in an MFC archive): int32 schema 8; int32 part mask; mask bit 2:
// flags, sequence number, user format, auto-survey; mask bit 4: fix and closure definitions;
// mask bit 1: lines (count, each line), selection (count, 264-byte entries), file times (count,
// name and 8-byte time each), recently used databases (MFC string array), main lines (count,
// 312-byte entries), max wing-line offset, main-line geometry (count, each line), terrain
// definitions (count, each), turning-track settings and working line (schema 8); mask bit 8:
// replay definition; then storage name mode (schema 6 on), unique counter and three int32
// zeros (schema 7 on).
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/combo_box.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/datetime.h"
#include "session/auto_survey.h"
#include "session/definitions.h"
#include "session/survey_line.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSession;
// The CAD engine's project file, defined by the CAD engine adapter.
class CTMProjectFile;

namespace Vexlo {

// The KP transformation that keeps survey lines consistent with the project's geodesy; the
// session lends it and never owns it.
class ISessionLineTransformation {
public:
    virtual ~ISessionLineTransformation() = default;
    virtual bool IsUsable() const = 0;
    virtual void UpdateLine(CSurveyLine& line) = 0;
    virtual bool HasKpModeChanged() = 0;
    // Longitude, latitude (degrees) and height to the survey's grid, in place; false, the point
    // unchanged, when it cannot be converted.
    virtual bool ConvertPointToGrid(double& x, double& y, double& z) const = 0;
};

// The CAD project engine's sideways offset of a line: false when the engine gives no element.
// The line databases of the CAD engine (SGF files of CAD objects and project files): the lines
// of one database, each named by the database path, described by its object's name and
// identified by the object's record number (a project's element index). False when the database
// cannot be read or holds no usable object; the session then changes nothing. True with no
// lines (a project without elements) lets the import drop every line of that database.
class ISessionLineDatabases {
public:
    virtual ~ISessionLineDatabases() = default;
    virtual bool ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines) = 0;
    // The same with the session's transformation (may be null), which brings objects given in
    // geographic coordinates into the survey's grid; a database without such objects needs none.
    virtual bool ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines,
                                  const ISessionLineTransformation* /*transformation*/)
    {
        return ReadLineDatabase(path, lines);
    }
};

// The CAD engine's element form of a survey line (the conversions for CAD elements): a line
// written into a project as an element, and an element read back as a line. False when the
// engine refuses.
class ISessionCadElements {
public:
    virtual ~ISessionCadElements() = default;
    virtual bool LineToCadElement(const CSurveyLine& line, CTMProjectFile* project) = 0;
    virtual bool CadElementToLine(CTMProjectFile* project, int32_t element, CSurveyLine& line) = 0;
};

class ISessionLineOffsetter {
public:
    virtual ~ISessionLineOffsetter() = default;
    virtual bool OffsetLine(const CSurveyLine& line, double offset, CSurveyLine& result) = 0;
};

} // namespace Vexlo

class CSession {
public:
    static constexpr int32_t kSchema = 8;
    static constexpr int32_t kMainLineCount = 10;
    static constexpr int32_t kTerrainCount = 10;
    static constexpr int32_t kFlagWaterColumn = 4;
    static constexpr int32_t kFlagOffsetMainLine = 16;
    static constexpr int32_t kFlagFlsRaw = 32;
    static constexpr int32_t kFlagSssRaw = 64;

    // One selection entry, as it travels (264 bytes).
    struct PRIORITY {
        int32_t nLineIndex = -1;
        char szLineDb[256] = {};
        int32_t nRecordNr = 0;
        // The name up to its terminator or the end of the field, whichever comes first.
        std::string LineDb() const;
    };
    // One main-line entry, as it travels (312 bytes).
    struct sAddMainLine {
        int32_t nLineType = 0;
        char szLineDb[256] = {};
        int32_t nRecordNr = 0;
        char szTitle[16] = {};
        int32_t nUseOffset = 0;
        float fOffset = 0.0f;
        int32_t nSpare1 = 0;
        int32_t nSpare2 = 0;
        int32_t nSpare3 = 0;
        uint8_t alignment[4] = {};
        double dSpare = 0.0;
        std::string LineDb() const;
    };

    CSession() { Init(); }
    ~CSession() = default;
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    void Init();
    // Writes with m_nPartMask, or reads. A read stops quietly at a fault, keeping what it read;
    // WasLastReadComplete tells whether it went to the end. A survey line's own version
    // rejection (IArchiveException) passes out.
    void Serialize(CArchive& ar);
    bool WasLastReadComplete() const { return m_bLastReadComplete; }
    // A deep copy; the part mask is not copied.
    void Copy(const CSession& other);
    // Exchanges the content (everything Serialize carries, the part mask and the read state)
    // with another session; the attached services stay with each.
    void Swap(CSession& other);
    // Attaches the other session's line transformation and offsetter.
    void CopyServicesFrom(const CSession& other)
    {
        m_pLineTransformation = other.m_pLineTransformation;
        m_pOffsetter = other.m_pOffsetter;
        m_pDatabases = other.m_pDatabases;
        m_pCadElements = other.m_pCadElements;
    }

    void SetLineTransformation(Vexlo::ISessionLineTransformation* transformation);
    void SetLineOffsetter(Vexlo::ISessionLineOffsetter* offsetter) { m_pOffsetter = offsetter; }
    void SetLineDatabases(Vexlo::ISessionLineDatabases* databases) { m_pDatabases = databases; }
    void SetCadElements(Vexlo::ISessionCadElements* elements) { m_pCadElements = elements; }

    // Line databases. An import merges the database's lines: a known line (same line id and
    // database name) is refreshed in place, keeping its selection and direction; a new one is
    // appended (and selected with `select`); a line that vanished from the database is deleted
    // with its selection entry. The database's time is stored, its name leaves the recently
    // used list, and the selection is validated. The number of lines added; 0, and nothing
    // changed, when the file is not found, there is no line-database service, or the service
    // cannot read it.
    int32_t ImportLineDatabase(const CString& path, bool select);
    // Imports again every loaded database (all) or those whose file time moved on; true when
    // any was imported again.
    bool ReloadChangedDatabases(bool select, bool all);
    // Refreshes the session's copy of the line (moved to the top with rotation when position is
    // 0), or adds a copy: selected at position (the end when beyond it) when position >= 0.
    void AddOrUpdateLine(const Vexlo::CSurveyLine& line, int32_t position);
    // Orders the selection by key (0 description, 1 database, 2 line type, 3 first number in the
    // description, 4 start bearing of the current section, 5 line flag 0x100): largest first, or
    // smallest first with `ascending` (key 5: set first with it). Another key leaves the order
    // alone.
    void SortPriorities(int32_t key, bool ascending);
    // The first number in a text (a minus sign just before a digit belongs to it); the largest
    // float when there is none.
    static double ExtractLeadingNumber(const CString& text);
    // Swaps the selected line nearest across track to the position into entry 0; true when it
    // moved. Point lines are not candidates.
    bool SelectNearestLine(double x, double y);
    // Reverses the active line when it is approached from its end (auto-survey line bearing
    // type 1: heading against the current section's bearing, 100 degrees; type 2: nearer the
    // last point than the first). True when reversed.
    bool CheckAutoReverse(double x, double y, double heading);
    // The dialog lists: the three option texts (string resources 42282 to 42284, data 0 to 2).
    int32_t FillOptionCombo(CComboBox& combo) const;
    // The six auto-survey type names (codes and data 0 to 5).
    int32_t FillAutoSurveyTypeCombo(CComboBox& combo) const;
    // Rebuilds the auto-survey's area definitions from the route lines of at most 50 sections
    // (closed outlines; the autopilot's own swath tracks are left out) and gives each outline to
    // the area rules that name its line (same id, file and line name without regard to case).
    void UpdateAreaDefinitions();
    // For the area-based auto-survey (type 5): the line names of the rules in use (an action
    // and an outline of at least three points), joined by the separator; empty otherwise.
    CString GetAreaLineNames(const CString& separator) const;
    // Through the CAD engine's element conversions; false without that service.
    bool LineToCadElement(const Vexlo::CSurveyLine& line, CTMProjectFile* project);
    bool CadElementToLine(CTMProjectFile* project, int32_t element, Vexlo::CSurveyLine& line);

    // The session's settings values in the store opened at its key: 1 when "Version" was
    // there, 0 (and a reset session) otherwise. Line databases listed are imported through the
    // line-database service; without one they are not, and the selection drops their lines.
    int32_t LoadSettings(CVEXLORegistry* store);
    void SaveSettings(CVEXLORegistry* store);
    void WriteStorageNameSettings(CVEXLORegistry* store) const;
    int32_t UpdateLine(Vexlo::CSurveyLine* line);
    int32_t UpdateAllLines();

    Vexlo::CSurveyLine* GetActiveLine();
    const Vexlo::CSurveyLine* GetActiveLine() const;
    int32_t GetActiveLineType() const;
    // The active line's description; empty when there is none.
    CString GetActiveLineName() const;
    double GetActiveLineBearing() const;
    Vexlo::CSurveyLine* GetNextLine();
    Vexlo::CSurveyLine* GetLastLine();
    Vexlo::CSurveyLine* FindLine(const CString& line_db, int32_t record_nr);
    Vexlo::CSurveyLine* FindLineByName(const CString& line_db, const CString& description);

    // Writes the selection in run order as the line-list text (CR LF line ends), grouped by line
    // database; nothing, and no file, when the selection is empty or there is no active line.
    // False when the file cannot be written.
    bool ExportLineList(const CString& path) const;
    // 0, or the message id: 42297 a selected single line not parallel to the expected direction,
    // 42298 that and lines of other types, 42299 only lines of other types.
    int32_t CheckLineDirections() const;

    // The selection. ValidatePriorities drops duplicate entries and entries whose line is
    // gone, links each entry to its line's index and gives LINE_ACTIVE exactly to the lines an
    // entry names.
    void ValidatePriorities();
    PRIORITY GetPriority(int32_t index) const;
    void SelectLine(int32_t line_index, bool at_front);
    void DeselectLine(int32_t line_index);
    int32_t SelectAllLines();
    void DeselectAllLines();
    int32_t SelectLineByKey(int32_t record_nr, const CString& line_db, bool to_front);
    int32_t MoveLineToTop(const CString& line_db, int32_t record_nr, bool rotate);
    // Out-of-range indices, or |n| above the count, throw std::invalid_argument.
    void SwapPriorities(int32_t i, int32_t j);
    void RotatePriorities(int32_t n);
    int32_t CyclePriorities(bool forward);
    // Overwrites the session's copy of the same line (line id and database name); 0 when none.
    int32_t RefreshLine(const Vexlo::CSurveyLine& line);

    // Line databases known to the session.
    int32_t GetLineDatabases(std::vector<CString>* names) const;
    int32_t GetMruFiles(std::vector<CString>* names) const;
    bool IsLineDatabase(const CString& name) const;
    // Deletes the database's lines and selection entries, forgets its time and puts its name at
    // the front of the recently used list (at most 10 names).
    void RemoveLineDatabase(const CString& name);
    // True when the database is loaded, its file exists and its modification time moved on.
    bool HasDatabaseChanged(const CString& name) const;
    void UpdateDatabaseTime(const CString& name);
    void RemoveDatabaseTime(const CString& name) { m_FileTimes.erase(name.str()); }
    // Maps every database path the session holds (line names, selection and main-line fields,
    // file times, geometry names, terrain files). False, and nothing changed, when a mapped
    // name does not fit a 256-byte name field; an empty mapping throws std::bad_function_call.
    bool RemapPaths(const std::function<std::string(const std::string&)>& mapping);

    void UpdateMainLines();
    sAddMainLine GetMainLineEntry(int32_t index) const;
    void SetMainLineEntry(int32_t index, const sAddMainLine& entry);
    const Vexlo::CSurveyLine* GetMainLineGeometry(int32_t index) const;
    int32_t CountMainLineReferences();
    const Vexlo::CSurveyLine* GetReferenceLine() const;
    CTerrainDef GetTerrainDef(int32_t index) const;
    void SetTerrainDef(int32_t index, const CTerrainDef& definition);

    // The inherited critical section: none of the session's own operations takes it.
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    int32_t m_nSchema = kSchema;
    int32_t m_nPartMask = 0xFFFF;
    int32_t m_nFlags = 0;
    int32_t m_nSequenceNr = 1;
    CString m_sUserFormat;
    CAutoSurvey m_AutoSurvey;
    CFixDef m_FixDef;
    CReplayDef m_ReplayDef;
    CClosureDef m_ClosureDef;
    Vexlo::TurningTrack::Settings m_TurningTrack;
    // Owned lines; a slot is empty when a read stopped before it.
    std::vector<std::unique_ptr<Vexlo::CSurveyLine>> m_Lines;
    std::vector<PRIORITY> m_Priorities;
    std::map<std::string, CTime> m_FileTimes;
    std::vector<CString> m_MruFiles;
    std::vector<sAddMainLine> m_MainLines;
    std::vector<Vexlo::CSurveyLine> m_MainLineGeometry;
    std::vector<CTerrainDef> m_TerrainDefs;
    int32_t m_nMaxWingLineOffset = 100;
    int32_t m_nStorageNameMode = 3;
    int32_t m_nUniqueCounter = 1;
    Vexlo::CSurveyLine m_WorkingLine;

private:
    void Store(CArchive& ar);
    void Load(CArchive& ar);
    const Vexlo::CSurveyLine* LineOfEntry(const PRIORITY& entry) const;
    const Vexlo::CSurveyLine* WorkingOr(const Vexlo::CSurveyLine* line) const;

    Vexlo::ISessionLineTransformation* m_pLineTransformation = nullptr;
    Vexlo::ISessionLineOffsetter* m_pOffsetter = nullptr;
    Vexlo::ISessionLineDatabases* m_pDatabases = nullptr;
    Vexlo::ISessionCadElements* m_pCadElements = nullptr;
    bool m_bLastReadComplete = false;
    std::mutex m_lock;
};

static_assert(sizeof(CSession::PRIORITY) == 264);
static_assert(offsetof(CSession::PRIORITY, nRecordNr) == 260);
static_assert(sizeof(CSession::sAddMainLine) == 312);
static_assert(offsetof(CSession::sAddMainLine, nRecordNr) == 260 && offsetof(CSession::sAddMainLine, szTitle) == 264
              && offsetof(CSession::sAddMainLine, nUseOffset) == 280 && offsetof(CSession::sAddMainLine, fOffset) == 284
              && offsetof(CSession::sAddMainLine, nSpare3) == 296 && offsetof(CSession::sAddMainLine, dSpare) == 304);
