/*
 * Stores and reads back a transducer with its pings, keeps lookup tables over those pings, and
 * searches them by time, activity and bearing; a small position record follows at the end. The
 * pings are the source: RebuildIndexes, or an Indexer fed while pings are appended, derives the
 * ping map, beam set, beam table and beam map from them. Reading clears the object first and
 * builds the indexes last. The maps hold positions, not pointers, so code that moves pings or beam
 * table entries has to rebuild them before the next lookup.
 */
#include "spd2/records/transducer.h"

#include "numerics/plane_geometry.h"
#include "spd2/records/record_io.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vexlo::Spd2 {

// ---- PingIdMap --------------------------------------------------------------------------------

int32_t PingIdMap::at(int32_t id) const
{
    const auto found = find(id);
    if (found == end()) {
        throw std::out_of_range("PingIdMap::at");
    }
    return found->second;
}

// A binary search, so it relies on the sorted entries that Finish leaves. lower_bound gives the
// first id not below the wanted one, hence the second comparison: with ids 3 and 7, a search for 5
// lands on 7 and returns end().
PingIdMap::const_iterator PingIdMap::find(int32_t id) const
{
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), id,
                                        [](const value_type& entry, int32_t key) { return entry.first < key; });
    return found != entries_.end() && found->first == id ? found : entries_.end();
}

void PingIdMap::clear()
{
    entries_.clear();
    ordered_ = true;
}

void PingIdMap::Add(int32_t id, int32_t position)
{
    // An equal id clears ordered_ too, since a duplicate needs the merge in Finish. Looking at the
    // last entry is enough: as long as the ids have risen, it is the largest.
    if (!entries_.empty() && !(entries_.back().first < id)) {
        ordered_ = false;
    }
    entries_.emplace_back(id, position);
}

void PingIdMap::Finish()
{
    if (ordered_) {
        return;
    }
    // Stable: of the entries of one id, the one added last ends last and is the one kept.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    // Compacts in place; kept never passes i, so no unread entry is overwritten. Adding (5,0),
    // (3,1), (5,2) sorts to (3,1), (5,0), (5,2) and ends as (3,1), (5,2).
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (kept > 0 && entries_[kept - 1].first == entries_[i].first) {
            entries_[kept - 1].second = entries_[i].second;
        } else {
            entries_[kept++] = entries_[i];
        }
    }
    entries_.resize(kept);
    ordered_ = true;
}

namespace {

constexpr const char* kTransducerTag = "SPD TRANSDUCER";
constexpr const char* kDataTag = "SPD Transducer Data";

// The smallest stored ping (version 1 without beams).
constexpr uint64_t kMinPingBytes = 1 + 8 + 12 + 12 + 2 + 4 + 4;

bool active(const CPing& ping)
{
    return (ping.flags & PingFlags::kActive) != 0;
}

bool usable(const CPing& ping)
{
    // A flag word of all ones has the active bit set as well, so it needs its own test.
    return ping.flags != 0xFFFFFFFFu && active(ping) && ping.CountActiveBeams() > 0;
}

} // namespace

CTransducer::CTransducer(const CTransducer& other)
    : ISerializable(other),
      system_id(other.system_id),
      transducer_id(other.transducer_id),
      vehicle_id(other.vehicle_id),
      setup_transducer_id(other.setup_transducer_id),
      node_id(other.node_id),
      pings(other.pings),
      value(other.value),
      beam_table_(other.beam_table_),
      beam_map_(other.beam_map_),
      ping_map_(other.ping_map_),
      beam_set_(other.beam_set_)
{
    std::copy(std::begin(other.first_triple), std::end(other.first_triple), first_triple);
    std::copy(std::begin(other.mount_angles), std::end(other.mount_angles), mount_angles);
}

CTransducer& CTransducer::operator=(const CTransducer& other)
{
    if (this == &other) {
        return *this;
    }
    system_id = other.system_id;
    transducer_id = other.transducer_id;
    vehicle_id = other.vehicle_id;
    setup_transducer_id = other.setup_transducer_id;
    node_id = other.node_id;
    std::copy(std::begin(other.first_triple), std::end(other.first_triple), first_triple);
    std::copy(std::begin(other.mount_angles), std::end(other.mount_angles), mount_angles);
    value = other.value;
    pings = other.pings;
    beam_table_ = other.beam_table_;
    beam_set_ = other.beam_set_;
    // The ping map and beam map are not copied above; they are built here, which has to wait until
    // the pings are assigned.
    RebuildIndexes();
    return *this;
}

void CTransducer::serialize_to(IArchive& archive, int32_t version) const
{
    if (version == 0) {
        version = 6;
    }
    if (version != 5 && version != 6) {
        archive.fail(7, kTransducerTag);
    }
    archive.write_uint8(static_cast<uint8_t>(version));
    archive.write_int32(system_id).write_int32(transducer_id).write_uint32(node_id);
    if (version == 6) {
        archive.write_int32(vehicle_id).write_uint32(setup_transducer_id);
    }
    for (double v : first_triple) {
        archive.write_double(v);
    }
    for (double v : mount_angles) {
        archive.write_double(v);
    }
    archive.write_float(value);
    if (version == 6) {
        archive.write_int32(0);
        return;
    }
    archive.write_int32(static_cast<int32_t>(pings.size()));
    for (const CPing& ping : pings) {
        ping.serialize_to(archive, 5);
    }
}

void CTransducer::serialize_from(IArchive& archive)
{
    // Older versions lack some fields, and those keep the zeros set here: version 1 has no node
    // id, triple, angles or float value.
    Clear();
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version < 1 || version > 6) {
        archive.fail(7, kTransducerTag);
    }
    if (version <= 4) {
        uint8_t system = 0;
        uint8_t transducer = 0;
        archive.read_uint8(system).read_uint8(transducer);
        system_id = system;
        transducer_id = transducer;
    } else {
        archive.read_int32(system_id).read_int32(transducer_id);
    }
    if (version >= 4) {
        archive.read_uint32(node_id);
    }
    if (version == 6) {
        archive.read_int32(vehicle_id).read_uint32(setup_transducer_id);
    }
    if (version >= 2) {
        for (double& v : first_triple) {
            archive.read_double(v);
        }
    }
    if (version >= 3) {
        for (double& v : mount_angles) {
            archive.read_double(v);
        }
    }
    if (version >= 5) {
        archive.read_float(value);
    }
    int32_t count = 0;
    archive.read_int32(count);
    if (version <= 5) {
        // kMinPingBytes adds up to 43. The count is held against it before resize, since a damaged
        // count could otherwise claim memory for pings that cannot be there.
        pings.resize(CheckedCount(archive, count, kMinPingBytes, kTransducerTag));
        for (CPing& ping : pings) {
            ping.serialize_from(archive);
        }
    }
    // Only the two ends are tested, so any ids between them are replaced too. Three pings with id
    // 0 become 0, 1 and 2; left alone, they would share one entry in the ping map. This has to
    // come before the indexes are built from the ids.
    if (!pings.empty() && pings.front().GetPingId() == 0 && pings.back().GetPingId() == 0) {
        for (size_t i = 0; i < pings.size(); ++i) {
            pings[i].SetPingId(static_cast<uint32_t>(i));
        }
    }
    RebuildIndexes();
}

CTransducer CTransducer::CopyHeader() const
{
    // Starting from a default object avoids copying the pings only to drop them again.
    CTransducer header;
    header.system_id = system_id;
    header.transducer_id = transducer_id;
    header.vehicle_id = vehicle_id;
    header.setup_transducer_id = setup_transducer_id;
    header.node_id = node_id;
    std::copy(std::begin(first_triple), std::end(first_triple), header.first_triple);
    std::copy(std::begin(mount_angles), std::end(mount_angles), header.mount_angles);
    header.value = value;
    return header;
}

void CTransducer::SetMountAngles(double pitch, double roll, double heading)
{
    mount_angles[0] = roll;
    mount_angles[1] = pitch;
    mount_angles[2] = heading;
}

void CTransducer::GetMountAngles(double& pitch, double& roll, double& heading) const
{
    roll = mount_angles[0];
    pitch = mount_angles[1];
    heading = mount_angles[2];
}

void CTransducer::SetFirstTriple(double a, double b, double c)
{
    // Code that reads the array directly has to swap the first two values as the getter does:
    // SetFirstTriple(1, 2, 3) stores 2, 1, 3.
    first_triple[0] = b;
    first_triple[1] = a;
    first_triple[2] = c;
}

void CTransducer::GetFirstTriple(double& a, double& b, double& c) const
{
    b = first_triple[0];
    a = first_triple[1];
    c = first_triple[2];
}

void CTransducer::remap_beams()
{
    // Rebuilt from nothing because the map stores table positions, which go stale when the table
    // is refilled or reordered.
    beam_map_.clear();
    for (size_t k = 0; k < beam_table_.size(); ++k) {
        beam_map_[beam_table_[k].beam_id] = static_cast<int32_t>(k);
    }
}

void CTransducer::RebuildIndexes()
{
    Indexer(*this).Finish();
}

// seen_ has 65536 flags, one per 16-bit beam id. They start false just as beam_set_ is emptied,
// and the two must agree: a flag set for an id missing from the set would keep that id out of the
// beam table.
CTransducer::Indexer::Indexer(CTransducer& transducer, size_t expected)
    : transducer_(transducer), seen_(size_t{1} << 16)
{
    transducer_.ping_map_.clear();
    transducer_.ping_map_.reserve(std::max(transducer_.pings.size(), expected));
    transducer_.beam_set_.clear();
    for (const CPing& ping : transducer_.pings) {
        enter(ping);
    }
}

void CTransducer::Indexer::Add()
{
    enter(transducer_.pings.back());
}

void CTransducer::Indexer::enter(const CPing& ping)
{
    // The map's size serves as the ping's position. That holds while each ping adds one entry,
    // duplicates included; once Finish has merged duplicates the size falls behind the list, so
    // Add must not follow it.
    transducer_.ping_map_.Add(static_cast<int32_t>(ping.GetPingId()),
                              static_cast<int32_t>(transducer_.ping_map_.size()));
    for (const BeamFootprint& beam : ping.beams) {
        // The cast makes negative ids valid indexes: -1 becomes 65535.
        const auto slot = static_cast<uint16_t>(beam.BeamId());
        if (!seen_[slot]) {
            seen_[slot] = true;
            transducer_.beam_set_.insert(beam.BeamId());
        }
    }
}

void CTransducer::Indexer::Finish()
{
    transducer_.ping_map_.Finish(); // a later ping of an id wins
    transducer_.beam_table_.clear();
    // The set iterates in ascending order, which gives the table its order. The beam map comes
    // after, as it needs the filled table.
    for (int32_t id : transducer_.beam_set_) {
        transducer_.beam_table_.push_back({static_cast<int16_t>(id), 0});
    }
    transducer_.remap_beams();
}

void CTransducer::MergeBeamTable(const std::vector<BeamTableEntry>& other)
{
    for (const BeamTableEntry& entry : other) {
        // A known id keeps its present flag, and if other repeats a new id its first entry counts.
        // New entries go at the end, so the table may no longer be in ascending order.
        if (beam_set_.insert(entry.beam_id).second) {
            beam_table_.push_back(entry);
        }
    }
    remap_beams();
}

uint32_t CTransducer::AddPingBeams(const CPing* ping)
{
    if (ping == nullptr) {
        return 0;
    }
    for (const BeamFootprint& beam : ping->beams) {
        // The table size is read before push_back and so is the position the entry is about to
        // get: with 4 entries the new id maps to 4. Earlier positions stay put, so no full remap
        // is needed.
        if (beam_set_.insert(beam.BeamId()).second) {
            beam_map_[beam.BeamId()] = static_cast<int32_t>(beam_table_.size());
            beam_table_.push_back({beam.BeamId(), 0});
        }
    }
    return ping->GetBeamCount();
}

void CTransducer::SetBeamFlag(int16_t beam_id, uint8_t flag)
{
    const auto found = beam_map_.find(beam_id);
    if (found != beam_map_.end() && static_cast<size_t>(found->second) < beam_table_.size()) {
        beam_table_[static_cast<size_t>(found->second)].flag = flag;
    }
}

void CTransducer::Clear()
{
    system_id = 0;
    transducer_id = 0;
    vehicle_id = 0;
    setup_transducer_id = 0;
    node_id = 0;
    std::fill(std::begin(first_triple), std::end(first_triple), 0.0);
    std::fill(std::begin(mount_angles), std::end(mount_angles), 0.0);
    value = 0.0f;
    pings.clear();
    beam_table_.clear();
    beam_map_.clear();
    ping_map_.clear();
    beam_set_.clear();
    // Reading also starts with Clear, so it drops the owner as well.
    owner_ = nullptr;
}

int32_t CTransducer::CountActivePings(int32_t first, int32_t last) const
{
    const int32_t size = static_cast<int32_t>(pings.size());
    // With 10 pings, first -3 and last 50 cover positions 0 to 9. A last below -1 is not adjusted
    // and gives 0, as does an empty list, where last becomes -1.
    if (last == -1 || last >= size) {
        last = size - 1;
    }
    first = std::max(first, 0);
    int32_t n = 0;
    for (int32_t i = first; i <= last; ++i) {
        if (active(pings[static_cast<size_t>(i)])) {
            ++n;
        }
    }
    return n;
}

uint64_t CTransducer::GetBeamCount() const
{
    uint64_t n = 0;
    for (const CPing& ping : pings) {
        n += ping.GetBeamCount();
    }
    return n;
}

uint64_t CTransducer::GetActiveBeamCount() const
{
    uint64_t n = 0;
    for (const CPing& ping : pings) {
        n += ping.CountActiveBeams();
    }
    return n;
}

// The pointer leads into pings, so it can dangle once pings are added or removed.
const CPing* CTransducer::FirstPing(bool active_only) const
{
    for (const CPing& ping : pings) {
        if (!active_only || usable(ping)) {
            return &ping;
        }
    }
    return nullptr;
}

const CPing* CTransducer::LastPing(bool active_only) const
{
    for (auto it = pings.rbegin(); it != pings.rend(); ++it) {
        if (!active_only || usable(*it)) {
            return &*it;
        }
    }
    return nullptr;
}

int32_t CTransducer::FindPingAtOrBefore(double t, int32_t start) const
{
    const int32_t size = static_cast<int32_t>(pings.size());
    if (start == -1) {
        start = size - 1;
    }
    if (start < 0 || start >= size) {
        return -1;
    }
    for (int32_t i = start; i >= 0; --i) {
        // A linear scan that needs no sorted times: with times 10, 30, 20 and t 25, a start at the
        // end returns position 2. The negated comparison also accepts a NaN time.
        if (!(pings[static_cast<size_t>(i)].GetTotalSeconds() > t)) {
            return i;
        }
    }
    return -1;
}

int32_t CTransducer::FindPingAtOrAfter(double t, int32_t start) const
{
    const int32_t size = static_cast<int32_t>(pings.size());
    if (start == -1) {
        start = 0;
    }
    if (start < 0) {
        return -1;
    }
    for (int32_t i = start; i < size; ++i) {
        // A start at or past the end skips the loop and gives -1. With times 10, 20, 30 and t 15,
        // the scan from 0 returns 1.
        if (!(pings[static_cast<size_t>(i)].GetTotalSeconds() < t)) {
            return i;
        }
    }
    return -1;
}

std::vector<double> CTransducer::GetRecentBearings(int32_t position, int32_t count) const
{
    std::vector<double> bearings;
    // One bearing takes two pings, hence the minimum of 2; the size test below uses the raised
    // count.
    count = std::max(count, 2);
    const int32_t size = static_cast<int32_t>(pings.size());
    if (position < 0 || position >= size || size < count) {
        return bearings;
    }
    auto bearing = [this](int32_t from, int32_t to) {
        const Position3 a = pings[static_cast<size_t>(from)].GetValidatedPosition();
        const Position3 b = pings[static_cast<size_t>(to)].GetValidatedPosition();
        return BearingDegrees(a.x, a.y, b.x, b.y, 0.0, true);
    };
    // Pairs are chained across inactive pings. For position 5 and count 3, with 4 inactive and 3
    // and 2 active, the result is the bearing from 3 to 5, then from 2 to 3. The ping at position
    // is used whether active or not.
    int32_t later = position;
    for (int32_t i = position - 1; i >= 0 && static_cast<int32_t>(bearings.size()) < count - 1; --i) {
        if (active(pings[static_cast<size_t>(i)])) {
            bearings.push_back(bearing(i, later));
            later = i;
        }
    }
    // The fallback runs from position to the later ping, so here too the bearing points from the
    // earlier ping to the later one.
    if (bearings.empty()) {
        for (int32_t i = position + 1; i < size; ++i) {
            if (active(pings[static_cast<size_t>(i)])) {
                bearings.push_back(bearing(position, i));
                break;
            }
        }
    }
    return bearings;
}

void CTransducer::ResetFirstTriple()
{
    std::fill(std::begin(first_triple), std::end(first_triple), 0.0);
    for (CPing& ping : pings) {
        ping.flags |= PingFlags::kPointsReset;
        ping.RecomputeFlags();
    }
}

void CTransducer::MarkPings()
{
    for (CPing& ping : pings) {
        ping.SetMark();
    }
}

void CTransducer::UnmarkPings()
{
    for (CPing& ping : pings) {
        ping.ClearMark();
    }
}

bool CTransducer::operator==(const CTransducer& other) const
{
    // The two maps are left out because they are derived from the pings and the beam table. The
    // doubles compare by value: 0.0 equals -0.0, and a NaN makes a transducer unequal to its own
    // copy.
    return system_id == other.system_id && transducer_id == other.transducer_id && vehicle_id == other.vehicle_id &&
           setup_transducer_id == other.setup_transducer_id && node_id == other.node_id &&
           std::equal(std::begin(first_triple), std::end(first_triple), std::begin(other.first_triple)) &&
           std::equal(std::begin(mount_angles), std::end(mount_angles), std::begin(other.mount_angles)) &&
           value == other.value && pings == other.pings && beam_table_ == other.beam_table_ &&
           beam_set_ == other.beam_set_;
}

// ---- CTransducerData ------------------------------------------------------------------------

void CTransducerData::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(2);
    archive.write_double(time);
    archive.write_uint8(system_number).write_uint8(transducer_number);
    archive.write_int32(x).write_int32(y).write_int32(z);
}

void CTransducerData::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version == 2) {
        archive.read_double(time);
        archive.read_uint8(system_number).read_uint8(transducer_number);
        archive.read_int32(x).read_int32(y).read_int32(z);
        return;
    }
    if (version != 1) {
        archive.fail(7, kDataTag);
    }
    uint8_t unused[3] = {};
    archive.read_uint8(unused[0]).read_uint8(unused[1]).read_uint8(unused[2]);
    CVEXLOTime t;
    t.serialize_from(archive);
    int32_t system = 0;
    uint32_t transducer = 0;
    double position[3] = {};
    archive.read_int32(system).read_uint32(transducer);
    archive.read_double(position[0]).read_double(position[1]).read_double(position[2]);
    time = t.GetTotalSeconds();
    // Version 1 has wider ids, which are cut to one byte: system 258 becomes 2, transducer 20003
    // becomes 3, and 10300 becomes 300 and then 44.
    system_number = static_cast<uint8_t>(system & 0xFF);
    transducer_number = static_cast<uint8_t>((transducer % 10000) & 0xFF);
    SetPosition(position[0], position[1], position[2]);
}

void CTransducerData::SetPosition(double x_, double y_, double z_)
{
    // Digits past the hundredths are lost toward zero on both sides: 1.239 becomes 123 and -1.239
    // becomes -123.
    x = TruncToInt32(x_ * 100.0);
    y = TruncToInt32(y_ * 100.0);
    z = TruncToInt32(z_ * 100.0);
}

bool CTransducerData::operator==(const CTransducerData& other) const
{
    return time == other.time && system_number == other.system_number &&
           transducer_number == other.transducer_number && x == other.x && y == other.y && z == other.z;
}

} // namespace Vexlo::Spd2
