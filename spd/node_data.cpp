/*
 * Holds the time series of reference nodes and the numbered fixes, with their archive forms. A
 * CSPDNode keeps its records in one array, beside a map from the exact time to the array index
 * that has to follow each move of a record. GetNodeDataAt searches the array by halves, which
 * needs ascending time, so records added out of order call for SortByTime first; loading ends with
 * that sort. Within a record the three position triples share one resolution code, so a coarser
 * code for one re-encodes the others.
 */
#include "spd/node_data.h"

#include "foundation/time/vexlo_time.h"
#include "spd/record.h"

#include <algorithm>
#include <bit>
#include <cmath>

IMPLEMENT_SERIAL(CSPDNodeData, CObject, 3)
IMPLEMENT_SERIAL(CSPDNode, CObject, 1)
IMPLEMENT_SERIAL(CFixData, CObject, 2)

namespace {
constexpr const char* kNodeDataTag = "SPDNodeData";
constexpr const char* kNodeTag = "SPDNode";
constexpr const char* kFixTag = "Fix Data";
constexpr int32_t kNodeLimit = 2147483647;
constexpr uint32_t kMinNodeDataBytes = 67;

int32_t blend_truncated(int32_t a, int32_t b, double g, double f)
{
    const double v = a * g + b * f;
    // The negated comparison lets NaN in here too. Converting a double outside the int32 range is
    // undefined, so such values are clamped. Inside it the cast drops the fraction: -3 and -4
    // blended half and half give -3.
    if (!(std::fabs(v) < 2147483647.0)) {
        return std::isnan(v) ? 0 : (v < 0 ? INT32_MIN : INT32_MAX);
    }
    return static_cast<int32_t>(v);
}

float blend_heading(float a, float b, double f)
{
    // From 350 to 10 the plain difference is -340; adding 360 makes it 20, so halfway the result
    // is 360, folded to 0, and not 180.
    double d = std::fmod(static_cast<double>(b) - a, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d < -180.0) {
        d += 360.0;
    }
    double h = std::fmod(a + d * f, 360.0);
    if (h < 0.0) {
        h += 360.0;
    }
    // A tiny negative h plus 360 can round to 360 itself, which lies outside [0, 360).
    if (h >= 360.0 || std::fabs(h - 360.0) < 1e-9) {
        h = 0.0;
    }
    return static_cast<float>(h);
}
} // namespace

uint64_t SpdTimeKey(double t)
{
    // The comparison also holds for -0.0, so both zeros share one key. Keying on bits lets a NaN
    // time find its own entry, which comparing doubles would not.
    return std::bit_cast<uint64_t>(t == 0.0 ? 0.0 : t);
}

// ---- CSPDNodeData --------------------------------------------------------------------------

uint32_t CSPDNodeData::GetResolution() const
{
    return m_nFlags & SpdResolution::kMask;
}

void CSPDNodeData::take_code(uint32_t code, int32_t* const* others, int count)
{
    // Has to be read before ApplyPackedCode replaces the code in the flags. An overflow counts as
    // metre resolution when the steps are worked out.
    const uint32_t old_code = GetResolution();
    const uint32_t effective = code == SpdResolution::kOverflow ? SpdResolution::kMetre : code;
    const int32_t steps = ResolutionSteps(old_code, effective);
    if (steps > 0) {
        for (int i = 0; i < count; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                others[i][axis] = CoarsenInteger(others[i][axis], steps);
            }
        }
    }
    m_nFlags = ApplyPackedCode(m_nFlags, code);
}

int32_t CSPDNodeData::SetPosition(int which, double x, double y, double z)
{
    int32_t packed[3] = {0, 0, 0};
    const uint32_t code = PackOffsetXYZ(x, y, z, packed[0], packed[1], packed[2], GetResolution(), kNodeLimit);
    int32_t* others[3];
    int n = 0;
    // Only triples that keep their value need re-encoding; a selected one is overwritten below
    // with numbers already in the new unit. The offset cannot be selected, so it is always among
    // them.
    if (!(which & kRaw)) {
        others[n++] = m_RawPos;
    }
    if (!(which & kValidated)) {
        others[n++] = m_ValidatedPos;
    }
    others[n++] = m_PosOffset;
    take_code(code, others, n);
    for (int axis = 0; axis < 3; ++axis) {
        if (which & kRaw) {
            m_RawPos[axis] = packed[axis];
        }
        if (which & kValidated) {
            m_ValidatedPos[axis] = packed[axis];
        }
    }
    if (code == SpdResolution::kOverflow) {
        UpdateValidFlag();
    }
    return packed[2];
}

void CSPDNodeData::UnpackPosition(const int32_t* packed, double& x, double& y, double& z) const
{
    UnpackOffsetXYZ(packed[0], packed[1], packed[2], m_nFlags, x, y, z);
}

// The valid bit is derived: it ends up set exactly when neither the old-data nor the no-data bit
// is.
void CSPDNodeData::UpdateValidFlag()
{
    if (m_nFlags & (SpdFlag::kOldData | SpdFlag::kNoData)) {
        m_nFlags &= ~SpdFlag::kValid;
    } else {
        m_nFlags |= SpdFlag::kValid;
    }
}

CString CSPDNodeData::GetStatusText() const
{
    switch (static_cast<uint32_t>(m_nNodeStatus)) {
    case 0: return "Ok";
    case 1: return "Bad Data";
    case 0x00010000: return "Old Data";
    case 0x00020000: return "No Data";
    case 0x00100000: return "Bad Geoid";
    case 0x00200000: return "No Rotation";
    case 0x10000000: return "Predicted";
    case 0x20000000: return "Too Old";
    default: return "Unhandeled Status";
    }
}

void CSPDNodeData::ShiftPosition(double dx, double dy, double dz)
{
    double x = 0, y = 0, z = 0;
    UnpackPosition(m_ValidatedPos, x, y, z);
    int32_t packed[3] = {0, 0, 0};
    const uint32_t code =
        PackOffsetXYZ(x + dx, y + dy, z + dz, packed[0], packed[1], packed[2], GetResolution(), kNodeLimit);
    // The old validated value, the raw position and the offset are re-encoded under a coarser
    // code, so that the offset stays the difference of validated values in the new unit.
    int32_t* others[3] = {m_RawPos, m_ValidatedPos, m_PosOffset};
    // Has to come before the loop, which needs old and new values in one unit. Example with the
    // code unchanged: validated 100 and offset 0, moved to 150, give offset 50; moved on to 130,
    // 50 + 130 - 150 gives 30, and RemoveShift returns to 100.
    take_code(code, others, 3);
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t offset = static_cast<int64_t>(m_PosOffset[axis]) + packed[axis] - m_ValidatedPos[axis];
        m_PosOffset[axis] = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
        m_ValidatedPos[axis] = packed[axis];
    }
}

// Works on the packed integers, so no position is unpacked and rounded again; the resolution code
// stays as the shift left it.
void CSPDNodeData::RemoveShift()
{
    for (int axis = 0; axis < 3; ++axis) {
        m_ValidatedPos[axis] = static_cast<int32_t>(static_cast<int64_t>(m_ValidatedPos[axis]) - m_PosOffset[axis]);
        m_PosOffset[axis] = 0;
    }
}

void CSPDNodeData::Interpolate(CSPDNodeData& result, double t, const CSPDNodeData& a, const CSPDNodeData& b)
{
    if (t <= a.m_dTime) {
        result = a;
        return;
    }
    if (t >= b.m_dTime) {
        result = b;
        return;
    }
    // For an ordinary t the two tests above already cover equal times; only a NaN t gets here with
    // them equal, and this keeps it from a division by zero.
    if (a.m_dTime == b.m_dTime) {
        result = a;
        return;
    }
    const double f = (t - a.m_dTime) / (b.m_dTime - a.m_dTime);
    const double g = 1.0 - f;
    // Built apart from result, which may therefore be the same object as a or b.
    CSPDNodeData r;
    r.m_dTime = t;
    for (int axis = 0; axis < 3; ++axis) {
        r.m_RawPos[axis] = blend_truncated(a.m_RawPos[axis], b.m_RawPos[axis], g, f);
        r.m_ValidatedPos[axis] = blend_truncated(a.m_ValidatedPos[axis], b.m_ValidatedPos[axis], g, f);
        r.m_PosOffset[axis] = blend_truncated(a.m_PosOffset[axis], b.m_PosOffset[axis], g, f);
    }
    r.m_nTide = static_cast<int16_t>(blend_truncated(a.m_nTide, b.m_nTide, g, f));
    r.m_fHeading = blend_heading(a.m_fHeading, b.m_fHeading, f);
    r.m_fRoll = static_cast<float>(a.m_fRoll * g + b.m_fRoll * f);
    r.m_fPitch = static_cast<float>(a.m_fPitch * g + b.m_fPitch * f);
    r.m_fHeave = static_cast<float>(a.m_fHeave * g + b.m_fHeave * f);
    r.m_nFlags = a.m_nFlags & b.m_nFlags;
    r.m_nNodeStatus = a.m_nNodeStatus & b.m_nNodeStatus;
    r.m_nPosMode = a.m_nPosMode;
    result = r;
}

void CSPDNodeData::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(3) << m_dTime;
        for (const int32_t* triple : {m_RawPos, m_ValidatedPos, m_PosOffset}) {
            ar << triple[0] << triple[1] << triple[2];
        }
        ar << m_nTide << m_fHeading << m_fPitch << m_fRoll << m_fHeave << m_nFlags << m_nNodeStatus << m_nPosMode;
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version < 1 || version > 3) {
        Spd::ThrowBadSchema(ar, kNodeDataTag);
    }
    ar >> m_dTime;
    for (int32_t* triple : {m_RawPos, m_ValidatedPos, m_PosOffset}) {
        ar >> triple[0] >> triple[1] >> triple[2];
    }
    ar >> m_nTide >> m_fHeading >> m_fPitch >> m_fRoll >> m_fHeave >> m_nFlags;
    if (version >= 2) {
        ar >> m_nNodeStatus;
    }
    m_nPosMode = 0;
    if (version >= 3) {
        ar >> m_nPosMode;
    }
    // The stored valid bit is not relied on; it is worked out anew from the flags just read.
    UpdateValidFlag();
}

// ---- CSPDNode ------------------------------------------------------------------------------

CSPDNode::CSPDNode(const CSPDNode& other) : CObject()
{
    *this = other;
}

CSPDNode& CSPDNode::operator=(const CSPDNode& other)
{
    if (this == &other) {
        return *this;
    }
    m_nObjectId = other.m_nObjectId;
    m_nNodeId = other.m_nNodeId;
    m_NodeData = other.m_NodeData;
    for (const auto& [key, index] : other.m_TimeIndex) {
        m_TimeIndex[key] = index;
    }
    return *this;
}

bool CSPDNode::Lookup(double t, int32_t& index) const
{
    const auto it = m_TimeIndex.find(SpdTimeKey(t));
    if (it == m_TimeIndex.end()) {
        return false;
    }
    index = it->second;
    return true;
}

// The first record of a time wins. A new one goes to the end whatever its time, and its index
// entry is its place there.
void CSPDNode::AddNodeData(const CSPDNodeData& data)
{
    const uint64_t key = SpdTimeKey(data.m_dTime);
    if (m_TimeIndex.contains(key)) {
        return;
    }
    m_NodeData.push_back(data);
    m_TimeIndex[key] = static_cast<int32_t>(m_NodeData.size() - 1);
}

void CSPDNode::MergeNodeData(const std::vector<CSPDNodeData>& data)
{
    for (const CSPDNodeData& d : data) {
        AddNodeData(d);
    }
}

void CSPDNode::SortByTime()
{
    const size_t n = m_NodeData.size();
    if (n < 2) {
        return;
    }
    // Ascending time with NaN times last, so that the order is total.
    auto before = [](const CSPDNodeData& a, const CSPDNodeData& b) {
        if (std::isnan(b.m_dTime)) {
            return !std::isnan(a.m_dTime);
        }
        return a.m_dTime < b.m_dTime;
    };
    // A series already in order keeps its index untouched, so the entries must be right by now, as
    // AddNodeData leaves them.
    if (std::is_sorted(m_NodeData.begin(), m_NodeData.end(), before)) {
        return;
    }
    std::stable_sort(m_NodeData.begin(), m_NodeData.end(), before);
    // Sorting moves records, so each time gets its new place: times 5, 3 become 3, 5, and the
    // entry of 5 goes from 0 to 1.
    for (size_t k = 0; k < n; ++k) {
        m_TimeIndex[SpdTimeKey(m_NodeData[k].m_dTime)] = static_cast<int32_t>(k);
    }
}

CSPDNodeData CSPDNode::GetNodeDataAt(double t) const
{
    if (m_NodeData.empty()) {
        AfxThrowInvalidArgException();
    }
    const size_t n = m_NodeData.size();
    if (t < m_NodeData.front().m_dTime) {
        return m_NodeData.front();
    }
    if (t > m_NodeData.back().m_dTime) {
        return m_NodeData.back();
    }
    size_t lo = 0;
    size_t hi = n - 1;
    // Keeps t between the times at lo and hi until the two are neighbours. With times 0, 10, 20,
    // 30 and t = 12, mid 1 moves lo to 1, mid 2 moves hi to 2, and Interpolate blends with f =
    // 0.2. An exact hit sets both to mid, and Interpolate then returns that record.
    do {
        const size_t mid = lo + (hi - lo) / 2;
        if (t > m_NodeData[mid].m_dTime) {
            lo = mid;
        } else if (t < m_NodeData[mid].m_dTime) {
            hi = mid;
        } else {
            lo = hi = mid;
        }
    } while (hi - lo > 1);
    CSPDNodeData result;
    CSPDNodeData::Interpolate(result, t, m_NodeData[lo], m_NodeData[hi]);
    return result;
}

void CSPDNode::Clear()
{
    m_nObjectId = 0;
    m_nNodeId = 0;
    m_NodeData.clear();
    m_TimeIndex.clear();
}

void CSPDNode::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1) << m_nObjectId << m_nNodeId << static_cast<int32_t>(m_NodeData.size());
        for (CSPDNodeData& d : m_NodeData) {
            d.Serialize(ar);
        }
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kNodeTag);
    }
    ar >> m_nObjectId >> m_nNodeId;
    const int32_t n = Spd::ReadCount(ar, kNodeTag, kMinNodeDataBytes);
    m_NodeData.resize(static_cast<size_t>(n));
    size_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A fresh record each pass, so that fields an older version lacks hold their defaults.
        CSPDNodeData temporary;
        temporary.Serialize(ar);
        const uint64_t key = SpdTimeKey(temporary.m_dTime);
        if (m_TimeIndex.contains(key)) {
            continue;
        }
        // Skipped duplicates make kept fall behind i: for times 1, 2, 2, 3 in an empty node the
        // last record goes to place 2, and the array is cut to 3.
        m_NodeData[kept] = temporary;
        m_TimeIndex[key] = static_cast<int32_t>(kept);
        ++kept;
    }
    m_NodeData.resize(kept);
    SortByTime();
}

// ---- CFixData ------------------------------------------------------------------------------

void CFixData::SetNumberAndTime(int32_t number, double seconds)
{
    // Reset also clears the position of an earlier fix, so it has to run before the new number and
    // time are set.
    Reset();
    m_nFixNumber = number;
    m_dTime = seconds;
}

void CFixData::SetNumberAndTime(int32_t number, const CVEXLOTime& time)
{
    SetNumberAndTime(number, time.IsValid() ? time.GetTotalSeconds() : 0.0);
}

void CFixData::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(2) << m_nFixNumber << m_dTime << m_dX << m_dY << m_dZ;
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version != 1 && version != 2) {
        Spd::ThrowBadSchema(ar, kFixTag);
    }
    ar >> m_nFixNumber >> m_dTime;
    // Version 1 ends after the time, at 13 bytes; a fresh fix then keeps its zero position.
    if (version == 2) {
        ar >> m_dX >> m_dY >> m_dZ;
    }
}
