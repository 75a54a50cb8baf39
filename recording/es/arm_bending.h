// Arm-bending corrections of a multi-transducer system: per transducer a table of (key,
// correction) pairs read from the database setup's arm-bending records. The system only holds
// the tables; applying them to soundings is not its job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace Vexlo::Es {

// One pair of one transducer's table as the setup stores it (header record type 253, 48 bytes).
struct sArmBendingRecord {
    int32_t system_id;
    int32_t transducer_id; // the transducer's node id
    int32_t index;         // of the pair within the transducer's table
    float key;
    float correction;
    uint8_t zero[28];
};
static_assert(sizeof(sArmBendingRecord) == 48);
static_assert(offsetof(sArmBendingRecord, key) == 12 && offsetof(sArmBendingRecord, correction) == 16);

class ArmBendingCorrection {
public:
    struct Pair {
        float key = 0.0f;
        float correction = 0.0f;
        bool operator==(const Pair&) const = default;
    };
    class TransducerCorrections {
    public:
        virtual ~TransducerCorrections() = default;
        std::vector<Pair> pairs;
        int32_t transducer_id = 0;
    };

    // Positions in the kind-73 system record: the system id, and the four settings in order.
    static constexpr size_t kSystemIdAt = 4;
    static constexpr size_t kSettingsAt[4] = {180, 184, 176, 188};

    // Clears, takes the system id and settings from the system record (fields beyond a short
    // record read as 0), makes an empty table per transducer id, appends the pairs of the
    // records of this system and of a listed transducer (others are dropped), gives every
    // table the length and, where it grew, the keys of the longest one, and sorts each table
    // by key.
    void Build(std::span<const uint8_t> system_record, const std::vector<int32_t>& transducer_ids,
               const std::vector<sArmBendingRecord>& records);
    const TransducerCorrections* FindTransducer(int32_t id) const;
    // The table with the most pairs (the first in id order of equal ones); null without tables.
    const TransducerCorrections* GetLongestTable() const;
    size_t GetPairCount() const;
    // Writes the settings back into the system record (fields beyond a short record are left
    // out) and replaces the list by one record per pair, transducers in id order.
    void Export(std::span<uint8_t> system_record, std::vector<sArmBendingRecord>& records) const;
    void Clear();
    // Cuts or pads every table with zero pairs.
    void Resize(size_t count);
    // One table of count zero pairs per id, replacing all tables.
    void Assign(const std::vector<int32_t>& transducer_ids, size_t count);

    int32_t system_id = 0;
    int32_t settings[4] = {0, 0, 0, 0};
    std::map<int32_t, TransducerCorrections> transducers;
};

} // namespace Vexlo::Es
