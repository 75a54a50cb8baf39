// The session's auto-survey, backup and turning-track definitions: their members, resets,
// streams, settings values and decision operations.
#pragma once

#include "foundation/archive/archive.h"
#include "numerics/real_polygon.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CVEXLORegistry;

// Backup definition. Stream, schema 3: int32 3, method, type, verbose; the single folder
// (string); int32 flags; the folders of kinds 1 to 5 (strings). Schema 1: schema, method, type,
// folder. Schema 2: schema, method, type, verbose, folder.
class CBackup {
public:
    CBackup() = default;
    void Reset() { *this = CBackup(); }
    void Serialize(CArchive& ar);
    CString GetFolder(int32_t kind) const;
    void SetFolder(int32_t kind, const char* folder);
    // Settings in the sub-key "Backup" of the session's key. Reading resets first, takes the
    // older single-folder values when present and then the flags and the five folders; always 1.
    // Writing deletes only that sub-key and writes method, verbose flag, flags and folders.
    int32_t ReadSettings(CVEXLORegistry* session);
    void WriteSettings(CVEXLORegistry* session) const;
    // -1 names the definition's own method; a method outside 0..2 gives an empty text.
    CString GetMethodName(int32_t method) const;
    // The first queued file and its kind; an empty path and kind 0 when none.
    std::pair<CString, int32_t> NextTransfer();
    void QueueTransfer(const CString& path, int32_t kind) { m_Queue.emplace_back(path, kind); }

    // The transfer: checks of one file (0 passed; 2 folder, 8 source, 4 same folder, 16
    // write-protected, 32 disk space, 64 target exists), their texts (index 0 to 7), the daily
    // log name, and the run over the queue, logged into the log folder when it exists. A moved
    // source is deleted only when the copy holds the same bytes.
    static int32_t CheckTransfer(const CString& folder, const CString& source);
    static CString GetErrorText(int32_t index);
    // Whether two files hold the same bytes: the test before a moved source is deleted.
    static bool SameContents(const char* a, const char* b);
    static CString GetLogFileName();
    void RunTransfer(const CString& log_folder);
    bool operator==(const CBackup& other) const;

    int32_t m_nSchema = 3;
    int32_t m_nMethod = 0;
    int32_t m_bVerbose = 1;
    int32_t m_nFlags = 1;
    std::deque<std::pair<CString, int32_t>> m_Queue;
    std::map<int32_t, CString> m_Folders;
    int32_t m_nType = 1;
    CString m_sFolder;
};

// One area: the route-type survey line of the session that an area rule names (database path,
// description and line id), with its outline once the session has found the line. The outline
// is never stored.
struct sAreaDef {
    CString m_sFile;
    CString m_sLine;
    int32_t m_nId = 0;
    CRealPolygon m_Polygon;
    bool operator==(const sAreaDef& other) const
    {
        return m_sFile == other.m_sFile && m_sLine == other.m_sLine && m_nId == other.m_nId
            && m_Polygon.m_Points == other.m_Polygon.m_Points;
    }
};

struct sAreaRule {
    int32_t m_nWhat = 1;
    int32_t m_nWhen = 0;
    sAreaDef m_Where;
    int32_t m_nElse = 3;
    int32_t m_nParam = 0;
    double m_dValue = 0.0;
    bool operator==(const sAreaRule&) const = default;
};

// Auto-survey settings. Stream (schema 4): int32 4; eleven int32 (type, line bearing type, next
// line selection, start/stop recording, start/stop fix, start DSOL, stop DEOL, start/stop MP);
// start and stop SYSTEMTIME (16 bytes each, structure order); four int32 (off-track window use
// and size, select next line, wait seconds); five int32 (split mode, max storage size, max DTM
// size, max period, reserved); the backup; int32 heading check; int32 area-rule flag; int32
// rule count and the rules. Schemas 1 to 3 are shorter (see Serialize).
class CAutoSurvey {
public:
    CAutoSurvey() { Reset(); }
    CAutoSurvey(const CAutoSurvey&) = default;
    // Copies every member, both area lists (outlines included) and the backup, but keeps this
    // object's own split period (m_tLastSplit).
    CAutoSurvey& operator=(const CAutoSurvey& other);
    // Moving (the session's exchange) takes everything, the split period included.
    CAutoSurvey(CAutoSurvey&&) = default;
    CAutoSurvey& operator=(CAutoSurvey&&) = default;
    ~CAutoSurvey() = default;
    // Every member to its default; the start and stop times to the current UTC time.
    void Reset();
    // Catches the archive's exceptions itself: a rejected or cut-off stream keeps what was
    // read. The session continues behind it.
    void Serialize(CArchive& ar);
    bool operator==(const CAutoSurvey& other) const;

    // Settings in the sub-key "AutoSurvey" of the session's key (the backup in its own sub-key).
    // Reading resets first and keeps the default of every value that is missing or not of the
    // expected size; the area rules are read by the names "AreaRule0%d_" + suffix (AreaRule09_,
    // AreaRule010_, ...); always 1. Writing deletes only that sub-key first, so no value of a
    // longer earlier rule list survives.
    int32_t ReadSettings(CVEXLORegistry* session);
    void WriteSettings(CVEXLORegistry* session) const;

    // Recording rules: 0 before the start, 1 recording, 2 beyond the stop.
    int32_t CheckFixRule(int32_t fix, bool ascending) const;
    int32_t CheckLinePositionRule(double position, bool ascending) const;
    // d: signed distance from the line's start (negative before it); r: signed distance still
    // to go to its end (negative beyond it).
    int32_t CheckDistanceRule(double d, double r) const;
    // The start and stop times read as local calendar time. A bound whose time is not a valid
    // calendar time (month, day, hour, minute or second out of range, or a year from 1900 to
    // 1969) is refused: that rule is left out rather than deciding on a garbage time.
    int32_t CheckTimeRule() const { return CheckTimeRuleAt(time(nullptr)); }
    int32_t CheckTimeRuleAt(int64_t now) const;
    bool IsInsideOfftrackWindow(double offtrack) const;
    bool IsHeadingAcceptable(double heading, double line_bearing) const;
    // Moves a start in the past (or not valid) to now, and a stop not after the start to the
    // start.
    void ValidateTimeWindow() { ValidateTimeWindowAt(time(nullptr)); }
    void ValidateTimeWindowAt(int64_t now);
    // Seconds from the start to the stop time; 0 when either is not a valid time.
    int32_t GetTimeWindowSeconds() const;
    bool IsSplitDue() { return IsSplitDueAt(time(nullptr)); }
    bool IsSplitDueAt(int64_t now);
    int64_t RestartSplitPeriod();
    // Names by code; -1 takes the object's own value. A code without a name gives an empty
    // text.
    CString GetTypeName(int32_t code) const;
    CString GetSplitModeName(int32_t code) const;
    CString GetSplitDescription(int32_t code) const;
    CString GetSelectionModeName(int32_t code) const;
    size_t GetAreaRuleCount() const { return m_AreaRules.size(); }
    bool GetAreaRule(size_t index, sAreaRule& rule) const;
    int32_t AddAreaRule(const sAreaRule& rule);
    // Seconds since 1970 of a time read as local calendar time: 0 for a year below 1900, none
    // for a time that is not a valid calendar time.
    static bool LocalTimeSeconds(const SYSTEMTIME& time, int64_t& seconds);

    int32_t m_nSchema = 4;
    int32_t m_nType = 0;
    int32_t m_nLineBearingType = 1;
    int32_t m_nNextLineSelType = 1;
    int32_t m_bStartRecording = 0;
    int32_t m_bStopRecording = 0;
    int32_t m_nStartFix = 0;
    int32_t m_nStopFix = 0;
    int32_t m_nStartDSOL = 0;
    int32_t m_nStopDEOL = 0;
    int32_t m_nStartMP = 0;
    int32_t m_nStopMP = 0;
    SYSTEMTIME m_stStartTime{};
    SYSTEMTIME m_stStopTime{};
    int32_t m_bUseOfftrackWindow = 0;
    int32_t m_nOfftrackWindow = 25;
    int32_t m_bSelectNextLine = 1;
    int32_t m_nWaitSeconds = 5;
    int32_t m_bHeadingCheck = 1;
    uint32_t m_nAreaRulesFlags = 0;
    std::vector<sAreaRule> m_AreaRules;
    // The session's working list, rebuilt from its route lines; reset, stream and settings leave
    // it alone.
    std::vector<sAreaDef> m_AreaDefs;
    int32_t m_nAutoSplitMode = 3;
    int32_t m_nMaxSizeDb = 104857600;
    int32_t m_nMaxSizeDTM = 104857600;
    int32_t m_nMaxPeriodMin = 60;
    int64_t m_tLastSplit = 0;
    int32_t m_nReserved = 0;
    CBackup m_Backup;
};

namespace Vexlo::TurningTrack {

// Turning-track settings. Stream (the typed archive's encodings): uint16 version 1, uint16
// flag, uint16 mode, int32 node id, int32 adjustment id, double min radius, run-out, run-in,
// int32 max turn angle, same-direction threshold, section reducer, best-fit scenario, double
// extension at start and at stop, string name specifier. A version with bit 0 clear stops after
// the version word and changes nothing.
class Settings : public Vexlo::ISerializable {
public:
    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;
    bool operator==(const Settings& other) const;
    // Loads (true) or saves (false) the fourteen values in the owner's "Turning Track" sub-key.
    // A missing value on loading gives the default (flag 0); mode keeps its value.
    void ExchangeRegistry(CVEXLORegistry* owner, bool load);

    uint16_t flag = 0;
    uint16_t mode = 0;
    int32_t node_id = -1;
    int32_t adj_id = -1;
    double min_radius = 50.0;
    double run_out = 0.0;
    double run_in = 0.0;
    int32_t max_turn_angle = 5;
    int32_t same_dir_threshold = 30;
    int32_t section_reducer = 50;
    int32_t best_fit_scenario = -1;
    double extend_start_of_track = 0.0;
    double extend_stop_of_track = 0.0;
    std::string name_specifier = "turn_to_#L";
};

// The threshold choices for display: texts and values in degrees, both emptied first.
void FillThresholdList(CStringArray& texts, CDWordArray& values);

} // namespace Vexlo::TurningTrack
