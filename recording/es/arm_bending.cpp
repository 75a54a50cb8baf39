/*
 * Turns the flat arm-bending records of one system into a sorted table per transducer, and back.
 * Build leaves all tables equally long, which is why GetPairCount can take the length of the
 * longest as the length of all. Resize and Assign keep the tables level too, and Export writes out
 * whatever they hold at that moment. Editing a table's pairs directly can break the equal length
 * and the key order until the next Build.
 */
#include "recording/es/arm_bending.h"

#include <algorithm>
#include <cstring>

namespace Vexlo::Es {

namespace {

int32_t read_int(std::span<const uint8_t> record, size_t at)
{
    int32_t v = 0;
    // The whole integer has to fit. With a 180-byte record the setting at 176 is read (176 + 4 =
    // 180), while those at 180, 184 and 188 stay 0.
    if (at + sizeof v <= record.size()) {
        std::memcpy(&v, record.data() + at, sizeof v);
    }
    return v;
}

void write_int(std::span<uint8_t> record, size_t at, int32_t v)
{
    if (at + sizeof v <= record.size()) {
        std::memcpy(record.data() + at, &v, sizeof v);
    }
}

} // namespace

void ArmBendingCorrection::Build(std::span<const uint8_t> system_record, const std::vector<int32_t>& transducer_ids,
                                 const std::vector<sArmBendingRecord>& records)
{
    Clear();
    system_id = read_int(system_record, kSystemIdAt);
    for (size_t i = 0; i < 4; ++i) {
        settings[i] = read_int(system_record, kSettingsAt[i]);
    }
    for (const int32_t id : transducer_ids) {
        // A repeated id lands on the same map entry, so it yields one table.
        transducers[id].transducer_id = id;
    }
    for (const sArmBendingRecord& r : records) {
        if (r.system_id != system_id) {
            continue;
        }
        // Looked up with find, because operator[] would create a table for a transducer that is
        // not listed.
        const auto table = transducers.find(r.transducer_id);
        if (table != transducers.end()) {
            table->second.pairs.push_back({r.key, r.correction});
        }
    }
    if (const TransducerCorrections* longest = GetLongestTable()) {
        const std::vector<Pair> keys = longest->pairs;
        for (auto& [id, table] : transducers) {
            // A shorter table takes over the whole key column, not just the new rows; its
            // corrections keep their positions and the added ones are 0.
            if (table.pairs.size() != keys.size()) {
                table.pairs.resize(keys.size());
                for (size_t i = 0; i < keys.size(); ++i) {
                    table.pairs[i].key = keys[i].key;
                }
            }
        }
    }
    for (auto& [id, table] : transducers) {
        // Stable, so pairs with equal keys stay in the order in which the records came.
        std::stable_sort(table.pairs.begin(), table.pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
    }
}

const ArmBendingCorrection::TransducerCorrections* ArmBendingCorrection::FindTransducer(int32_t id) const
{
    const auto it = transducers.find(id);
    return it == transducers.end() ? nullptr : &it->second;
}

const ArmBendingCorrection::TransducerCorrections* ArmBendingCorrection::GetLongestTable() const
{
    const TransducerCorrections* longest = nullptr;
    for (const auto& [id, table] : transducers) {
        // The strict comparison lets the lowest id win among equally long tables.
        if (longest == nullptr || table.pairs.size() > longest->pairs.size()) {
            longest = &table;
        }
    }
    return longest;
}

size_t ArmBendingCorrection::GetPairCount() const
{
    const TransducerCorrections* longest = GetLongestTable();
    return longest == nullptr ? 0 : longest->pairs.size();
}

void ArmBendingCorrection::Export(std::span<uint8_t> system_record, std::vector<sArmBendingRecord>& records) const
{
    for (size_t i = 0; i < 4; ++i) {
        write_int(system_record, kSettingsAt[i], settings[i]);
    }
    records.clear();
    for (const auto& [id, table] : transducers) {
        for (size_t i = 0; i < table.pairs.size(); ++i) {
            sArmBendingRecord r{};
            r.system_id = system_id;
            r.transducer_id = id;
            // The index is the current position in the table, so after the sort in Build it can
            // differ from the index in the record read.
            r.index = static_cast<int32_t>(i);
            r.key = table.pairs[i].key;
            r.correction = table.pairs[i].correction;
            records.push_back(r);
        }
    }
}

void ArmBendingCorrection::Clear()
{
    system_id = 0;
    std::fill(std::begin(settings), std::end(settings), 0);
    transducers.clear();
}

void ArmBendingCorrection::Resize(size_t count)
{
    for (auto& [id, table] : transducers) {
        table.pairs.resize(count);
    }
}

void ArmBendingCorrection::Assign(const std::vector<int32_t>& transducer_ids, size_t count)
{
    // Only the tables are replaced; the system id and the settings stay, unlike in Clear.
    transducers.clear();
    for (const int32_t id : transducer_ids) {
        TransducerCorrections& t = transducers[id];
        t.transducer_id = id;
        t.pairs.assign(count, Pair{});
    }
}

} // namespace Vexlo::Es
