// The coverage of a processed-data file: one outline polygon per system and transducer.
//
// Record (CSPDCoverageContainer), version int32 1: int32 count, then per entry in key order:
//   int32 system id, int32 transducer id, the polygon in its archive form (numerics/
//   real_polygon.h). The key is "<system>-<transducer>" ordered byte-wise, so "1-10" comes
//   before "1-2". Loading empties the container; a later entry of the same key wins.
#pragma once

#include "numerics/real_polygon.h"
#include "platform/mfc/archive.h"
#include "spd/transducer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Spd {
// Turns a run's raw outline into the polygon kept for it (a thinning, a hull, or a copy).
class ISPDCoverageReducer {
public:
    virtual ~ISPDCoverageReducer() = default;
    virtual void Reduce(const CRealPolygon& raw, CRealPolygon& kept) = 0;
};
} // namespace Spd

class CSPDCoverage {
public:
    virtual ~CSPDCoverage() = default;
};

class CSPDCoverageContainer : public CObject {
    DECLARE_SERIAL(CSPDCoverageContainer)
public:
    struct sCoverageEntry {
        int32_t systemId = 0;
        int32_t transducerId = 0;
        CRealPolygon polygon;
    };

    CSPDCoverageContainer() = default;
    CSPDCoverageContainer(const CSPDCoverageContainer& other) : CObject(), m_Coverage(other.m_Coverage) {}
    CSPDCoverageContainer& operator=(const CSPDCoverageContainer& other) = default;
    // Builds the outlines of every run of pings of every transducer of the systems.
    CSPDCoverageContainer(const std::vector<CSystem>& systems, Spd::ISPDCoverageReducer& reducer);
    void Serialize(CArchive& ar) override;

    void SetCoverage(int32_t systemId, int32_t transducerId, const CRealPolygon& polygon);
    CRealPolygon GetCoverage(int32_t systemId, int32_t transducerId) const;
    int GetCount() const { return static_cast<int>(m_Coverage.size()); }
    bool IsEmpty() const { return m_Coverage.empty(); }
    void GetAt(int index, CRealPolygon& polygon, int32_t& systemId, int32_t& transducerId) const;
    void Clear() { m_Coverage.clear(); }

    static void BuildSwathPolygon(CRealPolygon& out, const CTransducer& transducer, int start, int end);
    static void BuildTransducerPolygon(CRealPolygon& polygon, const CTransducer& transducer);
    // The index at which the next run begins (a gap of more than 10 s ends a run).
    static int FindSegmentEnd(int start, const CTransducer& transducer);

    std::map<std::string, sCoverageEntry> m_Coverage;

private:
    static void collect_sides(const CTransducer& transducer, int start, int end, std::vector<CRealPolygon::sRealPoint>& outline);
};
