/*
 * Keeps sonar pings grouped by transducer and transducers grouped by system, moves them through an
 * MFC archive, and turns older single-sounding records into pings. The beam and ping indexes of a
 * transducer are not stored: a load reads the pings first and then derives the indexes from them,
 * as does a copy. Code that changes the pings directly has to see to the indexes itself, normally
 * through RebuildIndexes. A system holds its transducers by value and each points back to its
 * owner, so the pointers are set again after a copy. Systems archive only their own fields here;
 * their transducers and records are not written by CSystem::Serialize.
 */
#include "spd/transducer.h"

#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"
#include "serialization/mfc_archive_wrapper.h"
#include "spd/record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

// The schema numbers 5, 6, 2 and 2 equal the versions that the Serialize methods write themselves.
// Loading branches on that stored version, so a new format needs a new written version and a wider
// accepted range as well.
IMPLEMENT_SERIAL(CTransducer, CObject, 5)
IMPLEMENT_SERIAL(CSystem, CObject, 6)
IMPLEMENT_SERIAL(CPointData, CObject, 2)
IMPLEMENT_SERIAL(CTransducerData, CObject, 2)

namespace {
constexpr const char* kTransducerTag = "Transducer";
constexpr const char* kSystemTag = "System info";
constexpr const char* kPointDataTag = "Point data";
constexpr const char* kTransducerDataTag = "Transducer data";
// A version-1 ping: version, time, two triples, tide, flags, footprint count.
constexpr uint32_t kMinPingBytes = 1 + 8 + 24 + 2 + 4 + 4;

// Cuts towards zero instead of rounding: 1.239 m gives 123 and -1.239 m gives -123. Values outside
// the int32 range stop at its ends, and NaN becomes 0.
int32_t centimetres_truncated(double metres)
{
    const double v = metres * 100.0;
    // The comparison is negated so that NaN, which fails every comparison, enters this branch too.
    // Converting NaN or an out-of-range double to int32_t would be undefined behaviour.
    if (!(std::fabs(v) < 2147483647.0)) {
        return std::isnan(v) ? 0 : (v < 0 ? INT32_MIN : INT32_MAX);
    }
    return static_cast<int32_t>(v);
}

// Version-1 records hold their time as a serialized CVEXLOTime, while the members hold total
// seconds. A time that is not valid becomes 0.0, the default of those members.
double read_time_seconds(CArchive& ar)
{
    Vexlo::MFCArchiveWrapper wrapper(ar);
    CVEXLOTime t;
    t.serialize_from(wrapper);
    return t.IsValid() ? t.GetTotalSeconds() : 0.0;
}

} // namespace

// ---- CTransducer ---------------------------------------------------------------------------

CTransducer::CTransducer(const CTransducer& other) : CObject()
{
    *this = other;
}

// The beam and ping maps are not assigned but derived by RebuildIndexes, which must therefore come
// after the pings are copied. The owner pointer is taken over as it is, so a copy placed in
// another system has to be linked to it.
CTransducer& CTransducer::operator=(const CTransducer& other)
{
    if (this == &other) {
        return *this;
    }
    m_nSystemId = other.m_nSystemId;
    m_nTransducerId = other.m_nTransducerId;
    m_nNodeId = other.m_nNodeId;
    std::copy(std::begin(other.m_dFirstTriple), std::end(other.m_dFirstTriple), m_dFirstTriple);
    std::copy(std::begin(other.m_dMount), std::end(other.m_dMount), m_dMount);
    m_nExtra = other.m_nExtra;
    m_Pings = other.m_Pings;
    m_BeamParams = other.m_BeamParams;
    m_BeamSet = other.m_BeamSet;
    m_pOwner = other.m_pOwner;
    RebuildIndexes();
    m_IntMaps = other.m_IntMaps;
    return *this;
}

// Returns the owner pointer to null along with the data, so a transducer that stays in a system
// needs LinkTransducers afterwards.
void CTransducer::Reset()
{
    *this = CTransducer();
}

// Derives both maps, the beam set and the beam parameters from the pings alone. Beams are first
// marked in a bit table, which removes duplicates and sorts them without a sort. The param values
// start again at 0, so calls of SetBeamParam belong after this one.
void CTransducer::RebuildIndexes()
{
    std::vector<std::pair<uint16_t, uint16_t>> pings;
    pings.reserve(m_Pings.size());
    // Beam numbers are 16-bit: one bit each marks the ones that occur, read back word by word.
    std::array<uint64_t, 65536 / 64> seen{};
    // These starting values describe an empty range: with no footprint at all, first_word stays
    // 1024 and last_word 0, and the loops over the words below do not run.
    size_t first_word = seen.size();
    size_t last_word = 0;
    for (size_t i = 0; i < m_Pings.size(); ++i) {
        // Only the low 16 bits of a ping number form the key, so ping numbers 1 and 65537 both
        // give key 1.
        pings.emplace_back(static_cast<uint16_t>(m_Pings[i].m_nPingNumber & 0xFFFF), static_cast<uint16_t>(i));
        // Neighbouring footprints mostly fall in one word: their bits gather in a register and
        // reach the table once per run of one word, not once per footprint.
        size_t word = 0;
        uint64_t bits = 0;
        // The test for zero matters for pings without footprints and for the first change of word:
        // nothing is gathered then, and word 0 must not widen the range of used words.
        auto enter = [&] {
            if (bits != 0) {
                seen[word] |= bits;
                first_word = std::min(first_word, word);
                last_word = std::max(last_word, word);
            }
        };
        for (const SpdFootPrint& f : m_Pings[i].m_FootPrints) {
            // Adding 32768 maps the signed beams -32768..32767 to bits 0..65535 in the same order.
            // Beam 5 becomes 32773, which is bit 5 of word 512.
            const size_t k = static_cast<size_t>(f.m_nBeam + 32768);
            if (k / 64 != word) {
                enter();
                word = k / 64;
                bits = 0;
            }
            bits |= uint64_t{1} << (k % 64);
        }
        // The loop writes a word only when the next one begins, so the last run of each ping is
        // written here.
        enter();
    }
    m_PingMap.assign(std::move(pings));
    size_t distinct = 0;
    // Counting first lets the beam set and the parameters be sized once and filled by position.
    for (size_t w = first_word; w <= last_word && w < seen.size(); ++w) {
        distinct += static_cast<size_t>(std::popcount(seen[w]));
    }
    m_BeamSet.clear();
    m_BeamParams.clear();
    m_BeamSet.resize(distinct);
    m_BeamParams.resize(distinct);
    size_t n = 0;
    for (size_t w = first_word; w <= last_word && w < seen.size(); ++w) {
        if (seen[w] == ~uint64_t{0}) {
            // 64 consecutive beams (most words of a sonar's 0..n-1): no search for the bits.
            const int base = static_cast<int>(w * 64) - 32768;
            for (int b = base; b < base + 64; ++b, ++n) {
                m_BeamSet[n] = b;
                m_BeamParams[n].beam = static_cast<uint16_t>(b);
            }
            continue;
        }
        // bits & (bits - 1) drops the lowest set bit, so beams come out ascending. With bits 1 and
        // 3 set in word 512, the results are 512 * 64 + 1 - 32768 = 1 and then 3.
        for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1, ++n) {
            const int beam = static_cast<int>(w * 64 + static_cast<size_t>(std::countr_zero(bits))) - 32768;
            m_BeamSet[n] = beam;
            m_BeamParams[n].beam = static_cast<uint16_t>(beam);
        }
    }
    // Beam numbers in ascending signed order; the map is keyed by their unsigned form. Without a
    // gap, and all on one side of zero (where the unsigned form jumps), they make one run.
    if (distinct > 0 && static_cast<size_t>(m_BeamSet.back() - m_BeamSet.front()) + 1 == distinct &&
        (m_BeamSet.front() >= 0 || m_BeamSet.back() < 0)) {
        // Beams 3, 4, 5 get here, since 5 - 3 + 1 equals the 3 distinct beams: key 3 maps to 0 and
        // key 5 to 2. Beams -1, 0, 1 have the keys 65535, 0, 1 and need the separate pairs below.
        m_BeamMap.assign_run(static_cast<uint16_t>(m_BeamSet.front()), 0, static_cast<uint32_t>(distinct));
        return;
    }
    std::vector<std::pair<uint16_t, uint16_t>> beams(distinct);
    for (size_t i = 0; i < distinct; ++i) {
        beams[i] = {static_cast<uint16_t>(m_BeamSet[i]), static_cast<uint16_t>(i)};
    }
    m_BeamMap.assign(std::move(beams));
}

// Maps each given beam to its place in the given list. Beams missing from the set are appended to
// the parameters with their param and merged into the set; entries for beams already in the set
// are left as they are. An empty list gives an empty set of pairs.
void CTransducer::SetBeamParams(const std::vector<sBeamParam>& params)
{
    // Mostly consecutive beams (0..n-1 of a sonar): the map is then one run, and mostly the set
    // holds them already as one stretch, which one comparison each confirms.
    bool run = !params.empty();
    // The sum is formed in size_t and does not wrap, so beam 65535 followed by beam 0 does not
    // count as a run.
    for (size_t i = 1; i < params.size(); ++i) {
        run &= params[i].beam == params[0].beam + i;
    }
    if (run) {
        const int first = params[0].beam;
        const size_t n = params.size();
        const auto at = std::lower_bound(m_BeamSet.begin(), m_BeamSet.end(), first);
        // At least n elements must remain from the found position on, otherwise the indexing in
        // the loop below would read past the end of the set.
        bool present = static_cast<size_t>(m_BeamSet.end() - at) >= n;
        for (size_t i = 0; present && i < n; ++i) {
            present = at[static_cast<ptrdiff_t>(i)] == first + static_cast<int>(i);
        }
        if (present) {
            m_BeamMap.assign_run(params[0].beam, 0, static_cast<uint32_t>(n));
            return;
        }
    }
    std::vector<int> added;
    // The list usually ascends like the set: a cursor then finds each beam in one step.
    auto cursor = m_BeamSet.begin();
    for (const sBeamParam& p : params) {
        const int beam = p.beam;
        if (cursor == m_BeamSet.end() || *cursor != beam) {
            cursor = std::lower_bound(m_BeamSet.begin(), m_BeamSet.end(), beam);
        }
        if (cursor != m_BeamSet.end() && *cursor == beam) {
            ++cursor;
            continue;
        }
        // A beam repeated in the list is not in the set yet, so the second one has to be looked
        // for among the new beams. The first occurrence supplies the param.
        if (std::find(added.begin(), added.end(), beam) != added.end()) {
            continue;
        }
        // New beams wait in this list until the loop is over, because inserting into the set now
        // would invalidate the cursor.
        added.push_back(beam);
        m_BeamParams.push_back(p);
    }
    if (!added.empty()) {
        m_BeamSet.insert(m_BeamSet.end(), added.begin(), added.end());
        // The set has to ascend again before its next use, as lower_bound and upper_bound rely on
        // that order.
        std::sort(m_BeamSet.begin(), m_BeamSet.end());
    }
    if (run) {
        m_BeamMap.assign_run(params[0].beam, 0, static_cast<uint32_t>(params.size()));
        return;
    }
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    pairs.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        pairs.emplace_back(params[i].beam, static_cast<uint16_t>(i));
    }
    m_BeamMap.assign(std::move(pairs));
}

// Adds the beams of one ping that the parameters lack, with param 0. A null ping changes nothing,
// and a beam that occurs twice in the ping is added once, since the search sees the entries just
// appended.
void CTransducer::AddBeamsOfPing(const CPing* ping)
{
    if (ping == nullptr) {
        return;
    }
    for (const SpdFootPrint& f : ping->m_FootPrints) {
        // Parameters hold the unsigned form of a beam and the set the signed one: beam -1 is 65535
        // in the first and -1 in the second. The comparison must therefore use the unsigned form.
        const uint16_t beam = static_cast<uint16_t>(f.m_nBeam);
        const bool present = std::any_of(m_BeamParams.begin(), m_BeamParams.end(),
                                         [beam](const sBeamParam& p) { return p.beam == beam; });
        if (!present) {
            m_BeamParams.push_back({beam, 0});
            m_BeamSet.insert(std::upper_bound(m_BeamSet.begin(), m_BeamSet.end(), int{f.m_nBeam}), f.m_nBeam);
        }
    }
}

// Finds the entry through the beam map, so the map has to be current. An unknown beam is ignored,
// and the value is cut to 8 bits: 256 is stored as 0.
void CTransducer::SetBeamParam(int beam, int value)
{
    const int i = m_BeamMap.find(static_cast<uint16_t>(beam));
    if (i >= 0 && static_cast<size_t>(i) < m_BeamParams.size()) {
        m_BeamParams[static_cast<size_t>(i)].param = static_cast<uint8_t>(value);
    }
}

// The arguments come as b, a, c but are stored as a, b, c, the order in which they are archived.
// SetFirstTriple(1, 2, 3) stores 2, 1, 3, and GetFirstTriple undoes the exchange.
void CTransducer::SetFirstTriple(double b, double a, double c)
{
    m_dFirstTriple[0] = a, m_dFirstTriple[1] = b, m_dFirstTriple[2] = c;
}

// Three zeros count as no triple and give false. The outputs are written in either case.
bool CTransducer::GetFirstTriple(double& b, double& a, double& c) const
{
    a = m_dFirstTriple[0], b = m_dFirstTriple[1], c = m_dFirstTriple[2];
    return a != 0.0 || b != 0.0 || c != 0.0;
}

// Takes the triple and its flag away together, so that no ping still claims one, and passes each
// ping's changed flags on through PropagateFlags. The result is the number of pings, whether or
// not they had the flag.
int CTransducer::ClearFirstTriple()
{
    m_dFirstTriple[0] = m_dFirstTriple[1] = m_dFirstTriple[2] = 0.0;
    for (CPing& p : m_Pings) {
        p.m_nFlags &= ~SpdFlag::kFirstTriple;
        p.PropagateFlags();
    }
    return static_cast<int>(m_Pings.size());
}

// Arguments start with pitch, storage starts with roll, so the first two change places here and
// again in GetMountAngles.
void CTransducer::SetMountAngles(double pitch, double roll, double heading)
{
    m_dMount[0] = roll, m_dMount[1] = pitch, m_dMount[2] = heading;
}

// As with the first triple, three zero angles count as not set and give false, though the outputs
// are written.
bool CTransducer::GetMountAngles(double& pitch, double& roll, double& heading) const
{
    roll = m_dMount[0], pitch = m_dMount[1], heading = m_dMount[2];
    return roll != 0.0 || pitch != 0.0 || heading != 0.0;
}

// Counts footprints over the pings, not distinct beams: 3 pings of 256 footprints give 768.
int CTransducer::GetBeamCount() const
{
    int n = 0;
    for (const CPing& p : m_Pings) {
        n += static_cast<int>(p.m_FootPrints.size());
    }
    return n;
}

int CTransducer::GetValidBeamCount() const
{
    int n = 0;
    for (const CPing& p : m_Pings) {
        n += p.GetValidFootprintCount();
    }
    return n;
}

// Both ends are included, and last == -1 stands for the last ping. The limits are clamped to the
// existing pings, so (-1, -1) counts them all and an empty transducer gives 0.
int CTransducer::CountValidPings(int first, int last) const
{
    const int count = static_cast<int>(m_Pings.size());
    if (last == -1) {
        last = count - 1;
    }
    int n = 0;
    for (int i = std::max(first, 0); i <= std::min(last, count - 1); ++i) {
        n += (m_Pings[static_cast<size_t>(i)].m_nFlags & SpdFlag::kValid) ? 1 : 0;
    }
    return n;
}

void CTransducer::MarkAll()
{
    for (CPing& p : m_Pings) {
        p.Mark();
    }
}

void CTransducer::UnmarkAll()
{
    for (CPing& p : m_Pings) {
        p.Unmark();
    }
}

namespace {
// A flag word of all ones has the valid bit set as well, so it must be excluded by its own test. A
// ping without a valid footprint is not usable either.
bool usable_ping(const CPing& p)
{
    return p.m_nFlags != 0xFFFFFFFFu && (p.m_nFlags & SpdFlag::kValid) && p.GetValidFootprintCount() > 0;
}
} // namespace

// The pointer leads into m_Pings and is good only until that vector grows or is replaced. Null
// means no pings or, with validOnly, no usable one.
CPing* CTransducer::GetFirstPing(bool validOnly)
{
    if (m_Pings.empty()) {
        return nullptr;
    }
    if (!validOnly) {
        return &m_Pings.front();
    }
    for (CPing& p : m_Pings) {
        if (usable_ping(p)) {
            return &p;
        }
    }
    return nullptr;
}

CPing* CTransducer::GetLastPing(bool validOnly)
{
    if (m_Pings.empty()) {
        return nullptr;
    }
    if (!validOnly) {
        return &m_Pings.back();
    }
    for (auto it = m_Pings.rbegin(); it != m_Pings.rend(); ++it) {
        if (usable_ping(*it)) {
            return &*it;
        }
    }
    return nullptr;
}

// Walks backwards from start, or from the last ping for -1, to the first ping that is not later
// than t. With times 10, 20, 30 and t = 25 it gives index 1. The result is the nearest such ping
// only if the times ascend.
int CTransducer::FindPingAtOrBefore(const CVEXLOTime& t, int start) const
{
    const int count = static_cast<int>(m_Pings.size());
    if (count == 0) {
        return -1;
    }
    const double limit = t.GetTotalSeconds();
    for (int i = start == -1 ? count - 1 : std::min(start, count - 1); i >= 0; --i) {
        // Negated, so a ping whose time is NaN stops the search as a match; the same holds in
        // FindPingAtOrAfter.
        if (!(m_Pings[static_cast<size_t>(i)].m_dTime > limit)) {
            return i;
        }
    }
    return -1;
}

// The mirror of FindPingAtOrBefore: times 10, 20, 30 and t = 25 give index 2. A start beyond the
// last ping gives -1.
int CTransducer::FindPingAtOrAfter(const CVEXLOTime& t, int start) const
{
    const int count = static_cast<int>(m_Pings.size());
    const double limit = t.GetTotalSeconds();
    for (int i = start == -1 ? 0 : std::max(start, 0); i < count; ++i) {
        if (!(m_Pings[static_cast<size_t>(i)].m_dTime < limit)) {
            return i;
        }
    }
    return -1;
}

// Gives courses in degrees that lead up to the ping at index, latest leg first, from up to count
// positions and so at most count - 1 courses. If no valid ping comes before it, the single course
// to the next valid ping is used. The output is empty if there is none, if index is out of range,
// or if fewer than count pings exist, valid or not.
void CTransducer::GetCourses(std::vector<double>& out, int index, int count) const
{
    count = std::max(count, 2);
    const int n = static_cast<int>(m_Pings.size());
    if (n < count || index < 0 || index >= n) {
        out.clear();
        return;
    }
    out.clear();
    auto bearing = [](const SpdPoint& from, const SpdPoint& to) {
        // With x as the first argument the angle runs from the y axis towards the x axis, as a
        // compass bearing does: a step of (1, 0) gives 90 degrees.
        double b = std::atan2(to.x - from.x, to.y - from.y);
        if (b < 0.0) {
            b += 2.0 * M_PI;
        }
        // A tiny negative angle lands just below a full turn after the addition above. It is
        // folded to 0, so that due north does not appear as almost 360.
        if (std::fabs(b - 2.0 * M_PI) < 1e-10) {
            b = 0.0;
        }
        return b * 180.0 / M_PI;
    };
    // The ping at index itself is used whether or not it is flagged valid; only its neighbours are
    // filtered.
    std::vector<SpdPoint> points{m_Pings[static_cast<size_t>(index)].GetValidatedPosition()};
    bool earlier = false;
    for (int i = index - 1; i >= 0 && !earlier; --i) {
        earlier = (m_Pings[static_cast<size_t>(i)].m_nFlags & SpdFlag::kValid) != 0;
    }
    if (index > 0 && earlier) {
        for (int i = index - 1; i >= 0 && static_cast<int>(points.size()) < count; --i) {
            if (m_Pings[static_cast<size_t>(i)].m_nFlags & SpdFlag::kValid) {
                points.push_back(m_Pings[static_cast<size_t>(i)].GetValidatedPosition());
            }
        }
        // Points run from late to early, so each leg goes from k + 1 to k, in the direction of
        // travel. For index 5, count 3 and valid pings 4 and 2, the courses are 4 to 5 and then 2
        // to 4.
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            out.push_back(bearing(points[k + 1], points[k]));
        }
        return;
    }
    for (int i = index + 1; i < n; ++i) {
        if (m_Pings[static_cast<size_t>(i)].m_nFlags & SpdFlag::kValid) {
            out.push_back(bearing(points[0], m_Pings[static_cast<size_t>(i)].GetValidatedPosition()));
            return;
        }
    }
}

void CTransducer::Serialize(CArchive& ar)
{
    serialize(ar, nullptr, nullptr);
}

// Load only: a storing archive is refused with an exception, because the allocator has no use
// there.
void CTransducer::Load(CArchive& ar, const CPing::FootPrintAllocator& place)
{
    if (ar.IsStoring()) {
        AfxThrowInvalidArgException();
    }
    serialize(ar, &place, nullptr);
}

// The key and count are written only when the result is true.
bool CTransducer::LoadLeavingIndexesOfOneRun(CArchive& ar, const CPing::FootPrintAllocator& place, uint16_t& key,
                                             uint32_t& count)
{
    if (ar.IsStoring()) {
        AfxThrowInvalidArgException();
    }
    std::pair<uint16_t, uint32_t> run;
    if (!serialize(ar, &place, &run)) {
        return false;
    }
    key = run.first;
    count = run.second;
    return true;
}

// The shared body of the three public entry points. Its result means something only when loading
// with a run; storing returns false.
bool CTransducer::serialize(CArchive& ar, const CPing::FootPrintAllocator* place, std::pair<uint16_t, uint32_t>* run)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(5) << m_nSystemId << m_nTransducerId << m_nNodeId;
        for (double v : m_dFirstTriple) {
            ar << v;
        }
        for (double v : m_dMount) {
            ar << v;
        }
        ar << m_nExtra << static_cast<int32_t>(m_Pings.size());
        for (CPing& p : m_Pings) {
            p.Serialize(ar);
        }
        return false;
    }
    uint8_t version = 0;
    ar >> version;
    if (version < 1 || version > 5) {
        Spd::ThrowBadSchema(ar, kTransducerTag);
    }
    if (version == 5) {
        ar >> m_nSystemId >> m_nTransducerId;
    } else {
        uint8_t system = 0;
        uint8_t transducer = 0;
        ar >> system >> transducer;
        m_nSystemId = system;
        m_nTransducerId = transducer;
    }
    // Fields that an older version lacks keep the values the object already had, so a load should
    // start from a new or reset transducer.
    if (version >= 4) {
        ar >> m_nNodeId;
    }
    if (version >= 2) {
        ar >> m_dFirstTriple[0] >> m_dFirstTriple[1] >> m_dFirstTriple[2];
    }
    if (version >= 3) {
        ar >> m_dMount[0] >> m_dMount[1] >> m_dMount[2];
    }
    if (version == 5) {
        ar >> m_nExtra;
    }
    const int32_t n = Spd::ReadCount(ar, kTransducerTag, kMinPingBytes);
    m_Pings.assign(static_cast<size_t>(n), CPing());
    for (CPing& p : m_Pings) {
        if (place != nullptr) {
            p.Load(ar, *place);
        } else {
            p.Serialize(ar);
        }
    }
    // First and last ping numbers of 0 are taken to mean that the pings are unnumbered, and they
    // are numbered by position. This has to precede the index building, which takes the keys of
    // the ping map from these numbers.
    if (!m_Pings.empty() && m_Pings.front().m_nPingNumber == 0 && m_Pings.back().m_nPingNumber == 0) {
        for (size_t i = 0; i < m_Pings.size(); ++i) {
            m_Pings[i].m_nPingNumber = static_cast<int32_t>(i);
        }
    }
    // A run from a key of at most 32767 is what rebuild_indexes_of_loaded_pings would make the
    // transducer's beam map of.
    if (run != nullptr && pings_share_one_run(run->first, run->second) && run->first <= 32767) {
        // Returning here skips the rebuild, so the indexes stay as they were before the load until
        // FinishLoad makes them.
        return true;
    }
    rebuild_indexes_of_loaded_pings();
    return false;
}

// The first ping's run is the reference, and the comparison ends at the first ping that differs.
// No pings at all gives false. Use key_0 and count only when the result is true.
bool CTransducer::pings_share_one_run(uint16_t& key_0, uint32_t& count) const
{
    bool same = !m_Pings.empty() && m_Pings.front().m_BeamMap.is_run_from_zero(key_0, count);
    // Checks the last beam in signed form. Key 32760 with 10 beams would end at 32769 and is
    // refused; key 65535 with 3 beams is -1..1 and passes.
    same = same && static_cast<int16_t>(key_0) + static_cast<int>(count) - 1 <= 32767;
    for (size_t i = 1; same && i < m_Pings.size(); ++i) {
        uint16_t k = 0;
        uint32_t c = 0;
        same = m_Pings[i].m_BeamMap.is_run_from_zero(k, c) && k == key_0 && c == count;
    }
    return same;
}

void CTransducer::rebuild_indexes_of_loaded_pings()
{
    // A loaded ping's beam map stands for its footprints. When every ping's beams are one and
    // the same run (a sonar's beams 0..n-1 in every ping), the beams of the transducer are that
    // run, found without a walk through the footprints; what is set is what RebuildIndexes
    // sets. The run must not pass from 32767 to -32768, where signed order breaks it.
    uint16_t key_0 = 0;
    uint32_t count = 0;
    if (!pings_share_one_run(key_0, count)) {
        RebuildIndexes();
        return;
    }
    // The key is the unsigned form of the beam, so 65535 turns back into beam -1 here.
    const int first = static_cast<int16_t>(key_0);
    std::vector<std::pair<uint16_t, uint16_t>> pings;
    pings.reserve(m_Pings.size());
    for (size_t i = 0; i < m_Pings.size(); ++i) {
        pings.emplace_back(static_cast<uint16_t>(m_Pings[i].m_nPingNumber & 0xFFFF), static_cast<uint16_t>(i));
    }
    m_PingMap.assign(std::move(pings));
    m_BeamSet.resize(count);
    m_BeamParams.assign(count, sBeamParam());
    for (uint32_t i = 0; i < count; ++i) {
        m_BeamSet[i] = first + static_cast<int>(i);
        m_BeamParams[i].beam = static_cast<uint16_t>(first + static_cast<int>(i));
    }
    const int last = first + static_cast<int>(count) - 1;
    if (first >= 0 || last < 0) {
        // A run from 0 to 255 has the consecutive keys 0..255 and fits one assignment. A run from
        // -2 to 3 has the keys 65534, 65535, 0..3, which jump at zero and go through the pairs
        // below.
        m_BeamMap.assign_run(key_0, 0, count);
        return;
    }
    std::vector<std::pair<uint16_t, uint16_t>> beams(count);
    for (uint32_t i = 0; i < count; ++i) {
        beams[i] = {static_cast<uint16_t>(m_BeamSet[i]), static_cast<uint16_t>(i)};
    }
    m_BeamMap.assign(std::move(beams));
}

// ---- CPointData, CTransducerData -----------------------------------------------------------

void CPointData::SetPosition(int kinds, double x, double y, double z)
{
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t v = centimetres_truncated(axis == 0 ? x : axis == 1 ? y : z);
        // kinds is a bit mask: 1 sets the first position, 2 the second, 3 both.
        if (kinds & 1) {
            m_First[axis] = v;
        }
        if (kinds & 2) {
            m_Second[axis] = v;
        }
    }
}

// The valid flag is derived: either of the old-data and no-data flags clears it, otherwise it is
// set. Call this after changing those two.
void CPointData::UpdateValidFlag()
{
    if (m_nFlags & (SpdFlag::kOldData | SpdFlag::kNoData)) {
        m_nFlags &= ~SpdFlag::kValid;
    } else {
        m_nFlags |= SpdFlag::kValid;
    }
}

void CPointData::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(2) << m_dTime << m_nSystemId << m_nTransducerId << m_nValue;
        for (int32_t v : m_First) {
            ar << v;
        }
        for (int32_t v : m_Second) {
            ar << v;
        }
        ar << m_nTide << m_nFlags;
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version == 2) {
        ar >> m_dTime >> m_nSystemId >> m_nTransducerId >> m_nValue;
        for (int32_t& v : m_First) {
            ar >> v;
        }
        for (int32_t& v : m_Second) {
            ar >> v;
        }
        ar >> m_nTide >> m_nFlags;
        return;
    }
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kPointDataTag);
    }
    // Three bytes follow the version byte in a version-1 record. They must be consumed, or the
    // time would be read from the wrong place.
    uint8_t skipped[3];
    ar.EnsureRead(skipped, 3);
    m_dTime = read_time_seconds(ar);
    int32_t system = 0, transducer = 0, value = 0;
    ar >> system >> transducer >> value;
    m_nSystemId = static_cast<uint8_t>(system);
    // Multiples of 10000 are removed before the cut to 8 bits: 20003 gives 3, where the cast alone
    // would give 35.
    m_nTransducerId = static_cast<uint8_t>(transducer % 10000);
    m_nValue = static_cast<int16_t>(value);
    // The nine doubles are the first position (0 to 2), the second position (3 to 5), two values
    // that are read only to get past them, and the tide (8). Positions and tide are in metres and
    // become centimetres.
    double d[9];
    for (double& v : d) {
        ar >> v;
    }
    for (int axis = 0; axis < 3; ++axis) {
        m_First[axis] = centimetres_truncated(d[axis]);
        m_Second[axis] = centimetres_truncated(d[3 + axis]);
    }
    m_nTide = static_cast<int16_t>(centimetres_truncated(d[8]));
    ar >> m_nFlags;
}

void CTransducerData::SetPosition(double x, double y, double z)
{
    m_Pos[0] = centimetres_truncated(x);
    m_Pos[1] = centimetres_truncated(y);
    m_Pos[2] = centimetres_truncated(z);
}

void CTransducerData::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(2) << m_dTime << m_nSystemId << m_nTransducerId << m_Pos[0] << m_Pos[1]
           << m_Pos[2];
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version == 2) {
        ar >> m_dTime >> m_nSystemId >> m_nTransducerId >> m_Pos[0] >> m_Pos[1] >> m_Pos[2];
        return;
    }
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kTransducerDataTag);
    }
    // The same three skipped bytes and the same reduction of the transducer id as in version 1 of
    // CPointData.
    uint8_t skipped[3];
    ar.EnsureRead(skipped, 3);
    m_dTime = read_time_seconds(ar);
    int32_t system = 0, transducer = 0;
    ar >> system >> transducer;
    m_nSystemId = static_cast<uint8_t>(system);
    m_nTransducerId = static_cast<uint8_t>(transducer % 10000);
    double d[3];
    ar >> d[0] >> d[1] >> d[2];
    SetPosition(d[0], d[1], d[2]);
}

// ---- CSystem -------------------------------------------------------------------------------

CSystem::CSystem(const CSystem& other) : CObject()
{
    *this = other;
}

CSystem& CSystem::operator=(const CSystem& other)
{
    if (this == &other) {
        return *this;
    }
    m_strName = other.m_strName;
    m_nSystemId = other.m_nSystemId;
    m_nType = other.m_nType;
    std::copy(std::begin(other.m_Parameters), std::end(other.m_Parameters), m_Parameters);
    m_Values = other.m_Values;
    m_Transducers = other.m_Transducers;
    m_TransducerData = other.m_TransducerData;
    m_PointData = other.m_PointData;
    // The copied transducers still point to the system they came from, so they are turned to this
    // one last.
    LinkTransducers();
    return *this;
}

// Needed whenever m_Transducers is filled or replaced directly, because the stored pointer is the
// address of this object. Copy construction gets here through the assignment.
void CSystem::LinkTransducers()
{
    for (CTransducer& t : m_Transducers) {
        t.m_pOwner = this;
    }
}

void CSystem::Reset()
{
    m_strName.Empty();
    m_nSystemId = 0;
    m_nType = 0;
    m_bHidden = 0;
    m_Values.clear();
    m_Transducers.clear();
    m_TransducerData.clear();
    m_PointData.clear();
    m_Uncertainty.Reset();
}

void CSystem::AddTransducer(const CTransducer& t)
{
    // The temporary copy selects the moving overload, so the merging exists only once.
    AddTransducer(CTransducer(t));
}

// A transducer whose id is already present is merged: its pings go to the end of the existing one,
// in their order, and its beams are handed to SetBeamParams. Only the transducer id is compared,
// not the system id. Otherwise it is appended, which can invalidate pointers from FindTransducer.
void CSystem::AddTransducer(CTransducer&& t)
{
    if (CTransducer* existing = FindTransducer(t.m_nTransducerId)) {
        existing->m_Pings.insert(existing->m_Pings.end(), std::make_move_iterator(t.m_Pings.begin()),
                                 std::make_move_iterator(t.m_Pings.end()));
        existing->SetBeamParams(t.m_BeamParams);
        return;
    }
    t.m_pOwner = this;
    m_Transducers.push_back(std::move(t));
}

CTransducer* CSystem::FindTransducer(int32_t transducer_id)
{
    for (CTransducer& t : m_Transducers) {
        if (t.m_nTransducerId == transducer_id) {
            return &t;
        }
    }
    return nullptr;
}

int CSystem::GetBeamCount() const
{
    int n = 0;
    for (const CTransducer& t : m_Transducers) {
        n += t.GetBeamCount();
    }
    return n;
}

int CSystem::GetValidBeamCount() const
{
    int n = 0;
    for (const CTransducer& t : m_Transducers) {
        n += t.GetValidBeamCount();
    }
    return n;
}

int CSystem::GetPingCount() const
{
    int n = 0;
    for (const CTransducer& t : m_Transducers) {
        n += static_cast<int>(t.m_Pings.size());
    }
    return n;
}

int CSystem::GetValidPingCount() const
{
    int n = 0;
    for (const CTransducer& t : m_Transducers) {
        n += t.CountValidPings(-1, -1);
    }
    return n;
}

// Looks at the second position's height of valid points, in metres. Without a valid point the
// result is the largest double, so callers have to expect that value.
double CSystem::GetMinPointHeight() const
{
    double v = std::numeric_limits<double>::max();
    for (const CPointData& p : m_PointData) {
        if (p.m_nFlags & SpdFlag::kValid) {
            v = std::min(v, p.m_Second[2] / 100.0);
        }
    }
    return v;
}

// Without a valid point the result is the lowest double, the counterpart of GetMinPointHeight.
double CSystem::GetMaxPointHeight() const
{
    double v = -std::numeric_limits<double>::max();
    for (const CPointData& p : m_PointData) {
        if (p.m_nFlags & SpdFlag::kValid) {
            v = std::max(v, p.m_Second[2] / 100.0);
        }
    }
    return v;
}

// Unlike the minimum and maximum, this gives 0.0 when no point is valid, which also avoids a
// division by zero.
double CSystem::GetMeanPointHeight() const
{
    double sum = 0.0;
    int n = 0;
    for (const CPointData& p : m_PointData) {
        if (p.m_nFlags & SpdFlag::kValid) {
            sum += p.m_Second[2] / 100.0;
            ++n;
        }
    }
    return n == 0 ? 0.0 : sum / n;
}

// The first valid point sets both ends, so callers need not initialise them. On false they are
// left untouched.
bool CSystem::GetPointTimeRange(double& first, double& last) const
{
    bool found = false;
    for (const CPointData& p : m_PointData) {
        if (!(p.m_nFlags & SpdFlag::kValid)) {
            continue;
        }
        if (!found) {
            first = last = p.m_dTime;
            found = true;
        } else {
            first = std::min(first, p.m_dTime);
            last = std::max(last, p.m_dTime);
        }
    }
    return found;
}

// Appends n default records. Zero and negative n are ignored; a negative one would turn into a
// huge size in the cast.
void CSystem::GrowTransducerData(int n)
{
    if (n > 0) {
        m_TransducerData.resize(m_TransducerData.size() + static_cast<size_t>(n));
    }
}

void CSystem::GrowPointData(int n)
{
    if (n > 0) {
        m_PointData.resize(m_PointData.size() + static_cast<size_t>(n));
    }
}

int CSystem::MarkAll()
{
    for (CTransducer& t : m_Transducers) {
        t.MarkAll();
    }
    return static_cast<int>(m_Transducers.size());
}

int CSystem::UnmarkAll()
{
    for (CTransducer& t : m_Transducers) {
        t.UnmarkAll();
    }
    return static_cast<int>(m_Transducers.size());
}

// Turns each transducer record into a ping and the points of exactly the same time into its
// footprints, then appends one transducer with all these pings. Both lists are used up. Returns 1,
// or 0 if there was nothing to convert.
int CSystem::ConvertPointData()
{
    if (m_TransducerData.empty() && m_PointData.empty()) {
        return 0;
    }
    // With points only, a transducer record is made from each point's time, ids and first
    // position. The lists then have equal lengths, so record i pairs with point i.
    if (m_TransducerData.empty()) {
        m_nType = 4;
        for (const CPointData& p : m_PointData) {
            CTransducerData d;
            d.m_dTime = p.m_dTime;
            d.m_nSystemId = p.m_nSystemId;
            d.m_nTransducerId = p.m_nTransducerId;
            std::copy(std::begin(p.m_First), std::end(p.m_First), d.m_Pos);
            m_TransducerData.push_back(d);
        }
    }
    CTransducer transducer;
    transducer.m_nSystemId = m_TransducerData.front().m_nSystemId;
    transducer.m_nTransducerId = m_TransducerData.front().m_nTransducerId;
    // A point becomes a footprint at most once, even if several transducer records share its time.
    std::vector<bool> used(m_PointData.size(), false);
    const bool equal_counts = m_TransducerData.size() == m_PointData.size();
    for (size_t i = 0; i < m_TransducerData.size(); ++i) {
        const CTransducerData& td = m_TransducerData[i];
        const double px = td.m_Pos[0] / 100.0, py = td.m_Pos[1] / 100.0, pz = td.m_Pos[2] / 100.0;
        CPing ping;
        ping.m_dTime = td.m_dTime;
        ping.SetPosition(CPing::kRaw, px, py, pz);
        ping.SetPosition(CPing::kValidated, px, py, pz);
        bool tide_applied = false;
        double tide = 0.0;
        int beam = 0;
        // When the lists correspond one to one, the search starts at the partner of the same index
        // instead of running through the earlier points again.
        const size_t start = (m_nType == 4 || equal_counts) ? i : 0;
        for (size_t k = start; k < m_PointData.size(); ++k) {
            const CPointData& p = m_PointData[k];
            // Equal totals of seconds are the same day and the same seconds of the day.
            if (used[k] || p.m_dTime < td.m_dTime) {
                continue;
            }
            // Stops at the first later point, which relies on the points being in ascending order
            // of time.
            if (p.m_dTime > td.m_dTime) {
                break;
            }
            if (p.m_dTime != td.m_dTime) {
                continue; // a NaN time is never used
            }
            used[k] = true;
            tide = p.m_nTide / 100.0;
            if (p.m_nFlags & SpdFlag::kTideApplied) {
                tide_applied = true;
            }
            SpdFootPrint f;
            f.m_nBeam = static_cast<int16_t>(beam);
            f.m_nFlags = p.m_nFlags;
            f.UpdateValidFlag();
            ping.m_FootPrints.push_back(f);
            // Beam numbers are given out here in the order of the matches, from 0, so beam number
            // and footprint index are the same.
            ping.SetBeamMapping(beam, beam);
            const bool large = m_nType == 7;
            ping.SetFootprintRaw(beam, p.m_First[0] / 100.0, p.m_First[1] / 100.0, p.m_First[2] / 100.0, large);
            // The tide is taken out of the validated height and added to the ping's validated
            // height further down. A second height of 1250 cm with an applied tide of 50 cm gives
            // 12.50 - 0.50 = 12.00 m.
            const double z2 = p.m_Second[2] / 100.0 - (tide_applied ? tide : 0.0);
            ping.SetFootprintValidated(beam, p.m_Second[0] / 100.0, p.m_Second[1] / 100.0, z2, large);
            ++beam;
            if (equal_counts) {
                break;
            }
        }
        if (beam == 0) {
            m_nType = 0;
        } else if (beam == 1) {
            if (m_nType != 4) {
                m_nType = 1;
            }
        } else {
            m_nType = 2;
        }
        if (tide_applied) {
            // Rounding matters on the way back to centimetres: 29 cm is held as 0.29, and 0.29 *
            // 100 falls just below 29, which a plain cast would cut to 28.
            ping.m_nTide = static_cast<int16_t>(RoundToInt(tide * 100.0));
            ping.m_nFlags |= SpdFlag::kTideApplied;
            ping.PropagateFlags();
            ping.SetPosition(CPing::kValidated, px, py, pz + tide);
        }
        ping.RebuildBeamMap();
        transducer.m_Pings.push_back(ping);
    }
    m_TransducerData.clear();
    m_PointData.clear();
    // The pings were appended directly, so the maps and the beam set are made here.
    transducer.RebuildIndexes();
    transducer.m_pOwner = this;
    // Appended as a transducer of its own even if its id is already present, unlike AddTransducer.
    // The copy keeps the owner set above.
    m_Transducers.push_back(transducer);
    return 1;
}

// Covers the name, ids, type, parameter block and values of the system. When loading, fields that
// the stored version lacks keep their present values.
void CSystem::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        m_nVersion = 6;
        ar << m_nVersion << m_strName << m_nSystemId << m_nType;
        for (double v : m_Parameters) {
            ar << v;
        }
        ar.WriteCount(m_Values.size());
        for (double v : m_Values) {
            ar << v;
        }
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (version < 1 || version > 6) {
        Spd::ThrowBadSchema(ar, kSystemTag);
    }
    m_nVersion = version;
    ar >> m_strName >> m_nSystemId;
    if (version >= 2) {
        ar >> m_nType;
    }
    // Version 3 has a single integer where later versions have a list, so it becomes the first
    // element of m_Values.
    if (version == 3) {
        int32_t value = 0;
        ar >> value;
        if (m_Values.empty()) {
            m_Values.resize(1);
        }
        m_Values[0] = value;
    }
    // The parameter block stands before the values, as in the storing branch, but version 4 has
    // the values without the block. Hence the separate tests in this order.
    if (version >= 5) {
        for (double& v : m_Parameters) {
            ar >> v;
        }
    }
    if (version >= 4) {
        const uint32_t n = Spd::ReadGenericCount(ar, 8);
        m_Values.assign(n, 0.0);
        for (double& v : m_Values) {
            ar >> v;
        }
    }
}
