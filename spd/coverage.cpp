/*
 * Turns the pings of each transducer into outline polygons and keeps them by system and transducer
 * id. The constructor cuts the pings into segments at time gaps, builds an outline for each,
 * passes it through the caller's reducer and stores the result with SetCoverage. Loading also goes
 * through SetCoverage, so a later polygon for the same pair of ids replaces the earlier one.
 */
#include "spd/coverage.h"

#include "numerics/plane_geometry.h"
#include "serialization/mfc_archive_wrapper.h"
#include "spd/record.h"

#include <cstdio>
#include <iterator>

IMPLEMENT_SERIAL(CSPDCoverageContainer, CObject, 1)

namespace {
constexpr const char* kCoverageTag = "Coverage Data";
// Two ids and an empty polygon (version and a uint16 count).
constexpr uint32_t kMinCoverageEntryBytes = 4 + 4 + 4 + 2;

// Two int32 take at most 11 characters each; with the dash and the terminator that is 24, within
// the 32 of the buffer.
std::string coverage_key(int32_t systemId, int32_t transducerId)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d-%d", systemId, transducerId);
    return text;
}
} // namespace

CSPDCoverageContainer::CSPDCoverageContainer(const std::vector<CSystem>& systems, Spd::ISPDCoverageReducer& reducer)
{
    for (const CSystem& system : systems) {
        // Ids for additional segments start at the transducer count and run on across the whole
        // system. With 2 transducers, the first split gives id 2 and the next one 3.
        int32_t next_extra = static_cast<int32_t>(system.m_Transducers.size());
        for (const CTransducer& transducer : system.m_Transducers) {
            const int count = static_cast<int>(transducer.m_Pings.size());
            int start = 0;
            while (start < count) {
                // The end is exclusive and always greater than start, so the loop advances and the
                // segments leave out no ping.
                const int end = FindSegmentEnd(start, transducer);
                CRealPolygon raw;
                const int32_t type = system.m_nType;
                // For other types the raw polygon stays empty, yet it still goes to the reducer
                // and an entry is stored.
                if (type == 1 || type == 2 || type == 3 || type == 7) {
                    BuildSwathPolygon(raw, transducer, start, end);
                }
                CRealPolygon kept;
                reducer.Reduce(raw, kept);
                // The first segment keeps the transducer's own id; only those after a gap take a
                // new one.
                const int32_t id = start == 0 ? transducer.m_nTransducerId : next_extra++;
                SetCoverage(system.m_nSystemId, id, kept);
                start = end;
            }
        }
    }
}

void CSPDCoverageContainer::SetCoverage(int32_t systemId, int32_t transducerId, const CRealPolygon& polygon)
{
    sCoverageEntry& e = m_Coverage[coverage_key(systemId, transducerId)];
    e.systemId = systemId;
    e.transducerId = transducerId;
    e.polygon.m_Points = polygon.m_Points;
}

// A pair that is not stored gives an empty polygon.
CRealPolygon CSPDCoverageContainer::GetCoverage(int32_t systemId, int32_t transducerId) const
{
    const auto it = m_Coverage.find(coverage_key(systemId, transducerId));
    return it == m_Coverage.end() ? CRealPolygon() : it->second.polygon;
}

// An index out of range leaves the polygon empty and both ids untouched, so callers should set the
// ids beforehand.
void CSPDCoverageContainer::GetAt(int index, CRealPolygon& polygon, int32_t& systemId, int32_t& transducerId) const
{
    polygon.Clear();
    if (index < 0 || index >= GetCount()) {
        return;
    }
    // The index counts in the map's iteration order, and each call steps there from the beginning.
    const auto it = std::next(m_Coverage.begin(), index);
    polygon = it->second.polygon;
    systemId = it->second.systemId;
    transducerId = it->second.transducerId;
}

int CSPDCoverageContainer::FindSegmentEnd(int start, const CTransducer& transducer)
{
    const int count = static_cast<int>(transducer.m_Pings.size());
    if (start < 0 || start >= count) {
        AfxThrowInvalidArgException();
    }
    // Splits only where the step exceeds 10: times 0, 4, 9, 19, 30 give 4, since 19 - 9 is exactly
    // 10 and 30 - 19 is 11.
    for (int i = start + 1; i < count; ++i) {
        if (transducer.m_Pings[static_cast<size_t>(i)].m_dTime - transducer.m_Pings[static_cast<size_t>(i - 1)].m_dTime >
            10.0) {
            return i;
        }
    }
    return count;
}

void CSPDCoverageContainer::collect_sides(const CTransducer& transducer, int start, int end,
                                          std::vector<CRealPolygon::sRealPoint>& outline)
{
    const int count = static_cast<int>(transducer.m_Pings.size());
    // An end of 0 stands for all pings up to the last.
    if (end == 0) {
        end = count;
    }
    if (start < 0 || end > count) {
        AfxThrowInvalidArgException();
    }
    std::vector<CRealPolygon::sRealPoint> left;
    std::vector<CRealPolygon::sRealPoint> right;
    for (int i = start; i < end; ++i) {
        const CPing& ping = transducer.m_Pings[static_cast<size_t>(i)];
        SpdPoint first;
        SpdPoint last;
        // A ping without outer beams adds to neither side, so left and right stay equally long.
        if (!ping.GetOuterBeams(first, last)) {
            continue;
        }
        // With a single beam both sides would fall on one point and the strip would have no width.
        // The point is moved 0.1 to the right of the heading, then 0.2 back to the left, giving
        // two points 0.2 apart with the beam midway.
        if (ping.m_nFirstOuterBeam == ping.m_nLastOuterBeam && ping.m_pNodeData != nullptr) {
            const double h = ping.m_pNodeData->m_fHeading;
            double rx = 0, ry = 0, lx = 0, ly = 0;
            PolarOffsetPoint(first.x, first.y, 0.1, h + 90.0, rx, ry);
            PolarOffsetPoint(rx, ry, 0.2, h - 90.0, lx, ly);
            first = {lx, ly, 0.0};
            last = {rx, ry, 0.0};
        }
        left.push_back({first.x, first.y, 0.0});
        right.push_back({last.x, last.y, 0.0});
    }
    outline = std::move(left);
    // The right side is appended backwards so that the outline runs around the strip: L0 L1 L2 R2
    // R1 R0.
    outline.insert(outline.end(), right.rbegin(), right.rend());
}

void CSPDCoverageContainer::BuildSwathPolygon(CRealPolygon& out, const CTransducer& transducer, int start, int end)
{
    out.Clear();
    CRealPolygon outline;
    collect_sides(transducer, start, end, outline.m_Points);
    // Repeats the first point to close the ring. An outline without length is left as it is, which
    // also keeps front() from being called on an empty list.
    if (outline.GetLength() > 0.0) {
        CRealPolygon::sRealPoint first = outline.m_Points.front();
        first.z = 0.0;
        outline.m_Points.push_back(first);
    }
    out.m_Points = std::move(outline.m_Points);
}

// Covers all pings regardless of time gaps and, unlike BuildSwathPolygon, does not repeat the
// first point at the end.
void CSPDCoverageContainer::BuildTransducerPolygon(CRealPolygon& polygon, const CTransducer& transducer)
{
    collect_sides(transducer, 0, 0, polygon.m_Points);
}

void CSPDCoverageContainer::Serialize(CArchive& ar)
{
    Vexlo::MFCArchiveWrapper wrapper(ar);
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(1) << static_cast<int32_t>(m_Coverage.size());
        for (const auto& [key, e] : m_Coverage) {
            ar << e.systemId << e.transducerId;
            e.polygon.serialize_to(wrapper, 1);
        }
        return;
    }
    // Cleared before the version is read, so a failed load does not leave the previous entries
    // behind.
    m_Coverage.clear();
    int32_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kCoverageTag);
    }
    const int32_t n = Spd::ReadCount(ar, kCoverageTag, kMinCoverageEntryBytes);
    for (int32_t i = 0; i < n; ++i) {
        int32_t systemId = 0;
        int32_t transducerId = 0;
        ar >> systemId >> transducerId;
        CRealPolygon polygon;
        polygon.serialize_from(wrapper);
        // The text key is not stored; it is rebuilt here from the two ids.
        SetCoverage(systemId, transducerId, polygon);
    }
}
