// The first-generation processed-data file (SPD file) as one object: every record of the file
// in memory, the archive it is written to or read from, and the sections.
//
// File layout: sections of an int32 tag and a body, closed by the tag 0; no signature, no
// lengths. Tags in the order one store writes them:
//   1 header: int32 version 7, CConfiguration, CGeodetic, the survey line (its own archive
//     form), CHistory, int32 system count, the CSystem records, double KP min, double KP max.
//     Versions 1-6 (read only): CString A, B, C, CGeodetic, survey line, CHistory, systems,
//     and from version 2 an int32 number and the KP range.
//   4 fixes: int32 count, CFixData records.
//   64 coverage: one CSPDCoverageContainer record.
//   32 nodes: int32 section version 7 (6 also read), int32 count, CSPDNode records.
//   16 transducers of one system: int32 count, CTransducer records with their pings.
//   2 point data of one system: int32 count, CPointData records.
//   8 transducer data of one system: int32 count, CTransducerData records.
//   0 end of file.
// A writer appends sections as records arrive; readers take sections in any order and number.
//
// Failures. Loading: an archive exception (bad version, cut-off file, unknown tag), a record's
// negative count or a count larger than the file, or a failing embedded object ends the read,
// empties the model and is reported (message box text and GetLastError). Storing: a failure of
// the archive or the file never shows a box: SerializeToArchive and CloseArchive return false,
// GetLastError tells why, later additions are refused, and the file is cut back to the last
// complete section and closed with the end tag, so that it reads back up to there.
#pragma once

#include "numerics/bounding_box_list.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/file.h"
#include "session/survey_line.h"
#include "spd/configuration.h"
#include "spd/coverage.h"
#include "spd/history.h"
#include "spd/node_data.h"
#include "spd/transducer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Spd {
// The drop-down list that CSPD::FillSystemList fills.
class ISystemList {
public:
    virtual ~ISystemList() = default;
    virtual void ResetContent() = 0;
    // Returns the index of the new entry.
    virtual int AddString(const char* text, CSystem* value) = 0;
    virtual void SetCurSel(int index) = 0;
    virtual int GetCurSel() const = 0;
    virtual int GetCount() const = 0;
    virtual CSystem* GetItemData(int index) const = 0;
};
} // namespace Spd

class CSPD : public CObject {
    DECLARE_SERIAL(CSPD)
public:
    enum Section : int32_t {
        kEnd = 0,
        kHeader = 1,
        kPointData = 2,
        kFixes = 4,
        kTransducerData = 8,
        kTransducers = 16,
        kNodes = 32,
        kCoverage = 64,
    };
    static constexpr int32_t kHeaderVersion = 7;
    static constexpr int32_t kNodeSectionVersion = 7;

    CSPD();
    ~CSPD() override;
    CSPD(const CSPD&) = delete;
    CSPD& operator=(const CSPD& other);

    void Reset();
    void ResetHeader();

    // Mode 0 writes (create or truncate), 1 reads; another mode opens nothing and returns true.
    bool OpenArchive(const char* path, int mode);
    bool OpenStoredPath(int mode);
    bool CloseArchive();
    // Writes the sections holding new data. False when a store failed now or before (the
    // records then stay unwritten: see GetLastError); true without an archive.
    bool SerializeToArchive();
    // Stores or loads through the archive; failures are caught and reported (file comment).
    void Serialize(CArchive& ar) override;
    bool Load(const char* path);
    bool LoadSections(const char* path, bool withFixesAndCoverage, bool withNodes);
    bool Save(bool clearAfterWrite);
    CString GetFileName() const;
    bool IsOldVersion() const { return m_nVersion != kHeaderVersion; }
    // The report of the last failure ("" when none since the last open).
    const std::string& GetLastError() const { return m_strLastError; }
    bool HasFailed() const { return m_bFailed; }

    // Adding records (copies).
    void AddTransducer(const CTransducer& transducer);
    void AddTransducer(CTransducer&& transducer);
    void AddNode(const CSPDNode& node);
    void AddFix(const CFixData& fix);
    void AddPointData(const CPointData& data);
    void AddTransducerData(const CTransducerData& data);
    CSystem* GrowPointData(int n, const CPointData& key);
    CSystem* GrowTransducerData(int n, const CTransducerData& key);
    void SetPointDataAt(CSystem* system, int index, const CPointData& data);
    void SetTransducerDataAt(CSystem* system, int index, const CTransducerData& data);
    void AddCoverage(int32_t systemId, int32_t transducerId, const CRealPolygon& polygon);
    CSPDCoverageContainer& GetCoverage() { return m_Coverage; }
    void AddHistoryEvent(const CVEXLOTime& time, int kind, int event);
    void LinkTransducersToSystems();

    // Queries.
    CSystem* GetSystem(int index);
    CSystem* FindSystem(int32_t systemId);
    CSystem* GetFirstType3System();
    CSPDNode* FindNodeOfTransducer(const CTransducer& transducer);
    CSPDNode* FindNodeOfSystem(const CSystem& system);
    int GetTotalPingCount() const;
    int GetMaxPingCount() const;
    int GetTotalBeamCount() const;
    void MarkSystemsWithoutBeams();
    void FillSystemList(Spd::ISystemList& list, const CSystem* selected);
    int FindFixAtOrBefore(double time, int start) const;
    int FindFixAtOrAfter(double time, int start) const;

    // Derived values.
    bool ComputeKpRange(Vexlo::CSurveyLine* line, bool validOnly);
    bool ComputeKpRangeFromPointData();
    bool ComputeBoundaryPoints();
    void SortPointDataByKp();
    void SortPingsByKp();
    void UpdateFixPositionsFromNode();
    bool UpdateFixPositionsFromPings(int systemIndex, int transducerIndex);
    void SetNodeDataStatus(CSPDNodeData& data, uint32_t status);
    bool HasValidSurveyPeriod() const;
    bool UpdateSurveyPeriod();

    int32_t m_nVersion = kHeaderVersion;
    CGeodetic m_Geodetic;
    CConfiguration m_Configuration;
    Vexlo::CSurveyLine m_SurveyLine;
    CHistory m_History;
    std::vector<CSystem> m_Systems;
    CSPDNodeArray m_Nodes;
    CFixDataArray m_Fixes;
    CSPDCoverageContainer m_Coverage;
    int32_t m_nFirstFix = -1;
    int32_t m_nLastFix = -1;
    double m_dKpMin = 0.0;
    double m_dKpMax = 0.0;
    double m_dOtherKpMin = 0.0;
    double m_dOtherKpMax = 0.0;
    BoundingBoxList m_BoundaryPoints;
    int32_t m_bHeaderChanged = 0;
    int32_t m_nSectionMask = 0;
    int32_t m_bClosing = 0;
    CString m_strPath;
    int32_t m_bClearAfterWrite = 1;

private:
    int32_t ComputeSectionMask() const;
    void Store(CArchive& ar);
    void LoadAll(CArchive& ar);
    void StoreHeader(CArchive& ar);
    void LoadHeader(CArchive& ar);
    void LinkPingsToNodeData();
    void WidenFixRange(int32_t number);
    void ReportLoadFailure(int cause, const std::string& text);
    void FailStore(const std::string& text);
    void ReleaseArchive();

    std::unique_ptr<CArchive> m_pArchive;
    std::unique_ptr<CFile> m_pFile;
    // The file offset after the last complete section written (storing).
    ULONGLONG m_nCompleteEnd = 0;
    bool m_bFailed = false;
    std::string m_strLastError;
};
