// The transducers (sonar heads) of a survey system: how each is mounted and which node it sits
// at, and, in memory, its pings with lookup tables built from them; and the small time-stamped
// position record of a single-beam transducer.
//
// CTransducer, version 6 (written for version 0 or 6):
//   uint8 6; int32 system id; int32 transducer id; uint32 node id; int32 vehicle id; uint32
//   setup transducer id; 3 doubles first triple; 3 doubles mount angles roll, pitch, heading;
//   float value; int32 0 (the pings travel in the ping streams, not here)
// Version 5 (written only on request): uint8 5; int32 system id; int32 transducer id; uint32
//   node id; first triple; mount angles; float value; int32 n; n pings of version 5 (ping.h)
// Read only:
//   1  uint8 system id; uint8 transducer id; int32 n; n pings
//   2  as 1 with the first triple before n
//   3  as 2 with the mount angles after the first triple
//   4  as 3 with uint32 node id after the transducer id
// Every embedded ping carries its own version byte. A version 6 count is read and ignored.
//
// CTransducerData, version 2 (always written, 22 bytes): uint8 2; double time (total seconds);
//   uint8 system number; uint8 transducer number; int32 x, y, z (hundredths of the unit)
// Version 1 (read only): uint8 1; three bytes not used; the time record (int32 1, int32 day,
//   double seconds of day); int32 system (its low byte); uint32 transducer id (mod 10000,
//   low byte); 3 doubles x, y, z (times 100, truncated toward zero)
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/ping.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Vexlo::Spd2 {

class CSystem;

struct BeamTableEntry {
    int16_t beam_id = 0;
    uint8_t flag = 0;
    bool operator==(const BeamTableEntry&) const = default;
};

// Ping id to position in the transducer's ping list, one entry per id, in id order: the
// read side of an ordered map, held as one sorted array (a model of a million pings keeps 8 MB
// here rather than a million tree nodes).
class PingIdMap {
public:
    using value_type = std::pair<int32_t, int32_t>; // id, position
    using const_iterator = std::vector<value_type>::const_iterator;

    // The position of the id; throws std::out_of_range when it is not there.
    int32_t at(int32_t id) const;
    const_iterator find(int32_t id) const;
    size_t count(int32_t id) const { return find(id) != end() ? 1 : 0; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const PingIdMap& other) const { return entries_ == other.entries_; }

    void clear();
    void reserve(size_t n) { entries_.reserve(n); }
    // Adds the pair; a later Add of an id replaces the position once Finish has run. Lookups
    // wait for Finish.
    void Add(int32_t id, int32_t position);
    // Back in id order with one entry per id, the position added last for each.
    void Finish();

private:
    std::vector<value_type> entries_;
    bool ordered_ = true; // ids strictly rising in add order
};

class CTransducer : public ISerializable {
public:
    CTransducer() = default;
    // Copies every member but the owner: a copy belongs to no system until one adopts it.
    CTransducer(const CTransducer& other);
    CTransducer& operator=(const CTransducer& other);
    ~CTransducer() override = default;

    // Version 0 or 6, or 5; another fails the archive with code 7, "SPD TRANSDUCER", writing
    // nothing.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Versions 1 to 6; another fails with code 7, "SPD TRANSDUCER". Everything is reset first;
    // pings whose first and last ping id are 0 are numbered by position; the indexes are
    // rebuilt. A ping count the packet cannot hold fails with code 7 before allocating.
    void serialize_from(IArchive& archive) override;

    // Ids, doubles and float value of this transducer; no pings, tables or owner.
    CTransducer CopyHeader() const;

    // Stored as roll, pitch, heading.
    void SetMountAngles(double pitch, double roll, double heading);
    void GetMountAngles(double& pitch, double& roll, double& heading) const;
    // Stored as b, a, c.
    void SetFirstTriple(double a, double b, double c);
    void GetFirstTriple(double& a, double& b, double& c) const;

    // Ping map (ping id -> last position holding it), beam set and beam table (ascending ids,
    // flags 0) and beam map from the pings.
    void RebuildIndexes();
    // The same indexes built while pings are appended one by one (a loader's walk, where each
    // ping is in the cache just after it is decoded), instead of a second walk over them all:
    // made, it enters the pings held so far (room for expected pings in all); Add enters the
    // ping at the end of the list, once per appended ping; Finish completes the indexes as
    // RebuildIndexes leaves them. Pings must not change place, id or beam ids in between.
    class Indexer {
    public:
        explicit Indexer(CTransducer& transducer, size_t expected = 0);
        void Add();
        void Finish();

    private:
        void enter(const CPing& ping);

        CTransducer& transducer_;
        // Pings mostly repeat the beam ids of the ping before: a flag per 16-bit id sends
        // only the first beam of each id to the set's search.
        std::vector<bool> seen_;
    };
    // Appends the entries of other whose ids are new (with their flags) and remaps.
    void MergeBeamTable(const std::vector<BeamTableEntry>& other);
    // Enters the ping's beam ids that the table lacks (flag 0); the ping's beam count.
    uint32_t AddPingBeams(const CPing* ping);
    // The flag of a known beam id; an unknown id changes nothing.
    void SetBeamFlag(int16_t beam_id, uint8_t flag);
    // Every number 0, no pings, tables or owner.
    void Clear();

    // Pings with the active bit among positions first..last (-1 or beyond the end: the last;
    // below 0: 0).
    int32_t CountActivePings(int32_t first, int32_t last) const;
    uint64_t GetBeamCount() const;
    uint64_t GetActiveBeamCount() const;
    // The first or last ping; with active_only the first or last whose flags are not all ones,
    // that is active and has an active beam. Null for none.
    const CPing* FirstPing(bool active_only) const;
    const CPing* LastPing(bool active_only) const;
    // From start (-1: the last) backwards, the position of the first ping not later than
    // the time; -1 when none or start is outside the list.
    int32_t FindPingAtOrBefore(double total_seconds, int32_t start) const;
    // From start (-1: 0) forwards, the first ping not earlier than the time; -1 when none or
    // start is beyond the list.
    int32_t FindPingAtOrAfter(double total_seconds, int32_t start) const;
    // Bearings (degrees clockwise from north) between the validated positions of the ping at
    // position and the active pings before it, newest pair first, at most count - 1 (count
    // at least 2); without an active ping before it the bearing to the next active ping
    // after it. Empty for a position outside the list, a list shorter than count, or no
    // second ping.
    std::vector<double> GetRecentBearings(int32_t position, int32_t count) const;
    // The first triple becomes 0; every ping gets the bit 0x2000000 and recomputes its flags.
    void ResetFirstTriple();
    void MarkPings();
    void UnmarkPings();

    // Every stored member, the pings, the beam table and the beam set; not the owner.
    bool operator==(const CTransducer& other) const;
    bool operator!=(const CTransducer& other) const { return !(*this == other); }

    const std::vector<BeamTableEntry>& BeamTable() const { return beam_table_; }
    const std::map<int16_t, int32_t>& BeamMap() const { return beam_map_; }
    const PingIdMap& PingMap() const { return ping_map_; }
    const std::set<int32_t>& BeamSet() const { return beam_set_; }
    // The system holding this transducer; kept by that system, null for any other copy.
    const CSystem* Owner() const { return owner_; }

    int32_t system_id = 0;
    int32_t transducer_id = 0; // within its system
    int32_t vehicle_id = 0;
    uint32_t setup_transducer_id = 0;
    uint32_t node_id = 0;
    std::vector<CPing> pings; // in recording order
    double first_triple[3] = {0.0, 0.0, 0.0};
    double mount_angles[3] = {0.0, 0.0, 0.0}; // roll, pitch, heading as the setup gives them
    float value = 0.0f;

private:
    friend class CSystem;

    void remap_beams();

    std::vector<BeamTableEntry> beam_table_;
    std::map<int16_t, int32_t> beam_map_;
    PingIdMap ping_map_;
    const CSystem* owner_ = nullptr;
    std::set<int32_t> beam_set_;
};

class CTransducerData : public ISerializable {
public:
    // Version 2 whatever version is asked for.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Version 1 or 2; another fails with code 7, "SPD Transducer Data".
    void serialize_from(IArchive& archive) override;

    // Each value times 100, truncated toward zero (clamped to the int32 range, NaN as 0).
    void SetPosition(double x_, double y_, double z_);
    void Clear() { *this = CTransducerData(); }

    bool operator==(const CTransducerData& other) const;
    bool operator!=(const CTransducerData& other) const { return !(*this == other); }

    double time = 0.0; // total seconds
    uint8_t system_number = 0;
    uint8_t transducer_number = 0;
    int32_t x = 0; // hundredths of the coordinate unit
    int32_t y = 0;
    int32_t z = 0;
};

} // namespace Vexlo::Spd2
