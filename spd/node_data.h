// Reference nodes: the computed states of a node over time, the node with its time series, and
// the fixes (numbered time marks) of a processed-data file.
//
// CSPDNodeData, version uint8 3 (75 bytes; version 1: 67 bytes without status and position
//   mode, version 2: 71 bytes without position mode):
//   0 uint8 version, 1 double time, 9 3*int32 raw position, 21 3*int32 validated position,
//   33 3*int32 position offset, 45 int16 tide (cm), 47 float heading, 51 float pitch,
//   55 float roll, 59 float heave, 63 uint32 flags, 67 int32 node status, 71 int32 position mode.
//   The three triples are packed under the one resolution code in the flags (record.h).
// CSPDNode, version uint8 1: int32 object id, int32 node id, int32 count, the node data.
// CFixData, version uint8 2 (37 bytes): int32 number, double time, double x, y, z; version 1
//   has no position.
// Times are total seconds of a CVEXLOTime (day * 86400 + seconds of day).
#pragma once

#include "platform/mfc/archive.h"
#include "spd/record.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CVEXLOTime;

class CSPDNodeData : public CObject {
    DECLARE_SERIAL(CSPDNodeData)
public:
    // Bits of SetPosition's `which`.
    static constexpr int kRaw = 0x1;
    static constexpr int kValidated = 0x2;

    CSPDNodeData() = default;
    CSPDNodeData(const CSPDNodeData& other) = default;
    CSPDNodeData& operator=(const CSPDNodeData& other) = default;
    void Serialize(CArchive& ar) override;
    void Reset() { *this = CSPDNodeData(); }

    // Packs (x, y, z) metres into the selected positions, starting from the record's code. When
    // the code coarsens, the triples already stored under the finer code are re-encoded, so
    // that every triple keeps decoding to its own position. Returns the packed z.
    int32_t SetPosition(int which, double x, double y, double z);
    void UnpackPosition(const int32_t* packed, double& x, double& y, double& z) const;
    void GetRawPosition(double& x, double& y, double& z) const { UnpackPosition(m_RawPos, x, y, z); }
    void GetValidatedPosition(double& x, double& y, double& z) const { UnpackPosition(m_ValidatedPos, x, y, z); }
    uint32_t GetResolution() const;
    void UpdateValidFlag();
    CString GetStatusText() const;
    void ShiftPosition(double dx, double dy, double dz);
    void RemoveShift();

    // The state at t between a (earlier) and b (later): integers blended and truncated, the
    // heading blended along the shorter arc and brought into [0, 360), flags and status ANDed.
    static void Interpolate(CSPDNodeData& result, double t, const CSPDNodeData& a, const CSPDNodeData& b);

    double m_dTime = 0.0;
    int32_t m_RawPos[3] = {0, 0, 0};
    int32_t m_ValidatedPos[3] = {0, 0, 0};
    int32_t m_PosOffset[3] = {0, 0, 0};
    int16_t m_nTide = 0;
    int32_t m_nNodeStatus = 0;
    uint32_t m_nFlags = 0;
    int32_t m_nPosMode = 0;
    float m_fHeading = 0.0f;
    float m_fRoll = 0.0f;
    float m_fPitch = 0.0f;
    float m_fHeave = 0.0f;

private:
    // Stores the packed triple of a new code and re-encodes the others when it coarsened.
    void take_code(uint32_t code, int32_t* const* others, int count);
};

// Exact-time index: the bit pattern of the time (with -0 as 0) to the array index.
using SpdTimeIndex = std::unordered_map<uint64_t, int32_t>;
uint64_t SpdTimeKey(double t);

class CSPDNode : public CObject {
    DECLARE_SERIAL(CSPDNode)
public:
    CSPDNode() = default;
    CSPDNode(const CSPDNode& other);
    CSPDNode& operator=(const CSPDNode& other);
    // Moves keep the series' storage, so links of pings into it stay valid when nodes move.
    CSPDNode(CSPDNode&& other) noexcept = default;
    CSPDNode& operator=(CSPDNode&& other) noexcept = default;
    void Serialize(CArchive& ar) override;

    // Appends a copy unless a record of the same time is indexed.
    void AddNodeData(const CSPDNodeData& data);
    void MergeNodeData(const std::vector<CSPDNodeData>& data);
    // Ascending time, stable; rebuilds the index.
    void SortByTime();
    // The state at t (first or last record outside the series); raises the invalid-argument
    // exception on an empty series.
    CSPDNodeData GetNodeDataAt(double t) const;
    // The index of the record of exactly that time.
    bool Lookup(double t, int32_t& index) const;
    void Clear();

    int32_t m_nObjectId = 0;
    int32_t m_nNodeId = 0;
    std::vector<CSPDNodeData> m_NodeData;
    SpdTimeIndex m_TimeIndex;
};

class CFixData : public CObject {
    DECLARE_SERIAL(CFixData)
public:
    CFixData() = default;
    CFixData(const CFixData& other) = default;
    CFixData& operator=(const CFixData& other) = default;
    void Serialize(CArchive& ar) override;
    void Reset() { *this = CFixData(); }
    void SetNumberAndTime(int32_t number, double seconds);
    void SetNumberAndTime(int32_t number, const CVEXLOTime& time);

    int32_t m_nFixNumber = 0;
    double m_dTime = 0.0;
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
};

using CSPDNodeArray = std::vector<CSPDNode>;
using CFixDataArray = std::vector<CFixData>;
