/*
 * Keeps one record per ping, holding its footprint rectangle, system, number, time and file
 * position, and can store, reload and group these records by time. Adding a ping gets the
 * footprint from MakePingRegion, copies it into a record and appends that to records; a ping
 * without a footprint is left out. The two serialization methods walk the records one field at a
 * time and must keep the same field order. GetTimeSlices reads the same list and relies on each
 * system's records standing in time order.
 */
#include "spd2/records/ping_index.h"

#include "foundation/time/vexlo_time.h"
#include "spd2/records/ping_geometry.h"
#include "spd2/records/record_io.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kPingIndexTag = "SPD PING INDEX";
constexpr double kTolerance = 0.0015;
// Stored size of one record, 68 bytes: six rectangle doubles, system id, ping number, time and
// file offset. It must change together with the columns that are written and read.
constexpr uint64_t kRecordBytes = 6 * 8 + 4 + 4 + 8 + 4;

// Fills the rectangle part only; the caller sets system, ping number, time and file offset.
PingIndex::PingIndexRecord record_of(const cg::rectangle& r)
{
    PingIndex::PingIndexRecord record;
    record.origin_x = r.origin_x;
    record.origin_y = r.origin_y;
    record.length = r.length;
    record.width = r.width;
    record.direction_x = r.direction_x;
    record.direction_y = r.direction_y;
    return record;
}

} // namespace

void PingIndex::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_int32(version);
    archive.write_uint32(static_cast<uint32_t>(records.size()));
    // The layout is by column: all origin_x values, then all origin_y values and so on, not record
    // after record.
    for (double PingIndexRecord::*column : {&PingIndexRecord::origin_x, &PingIndexRecord::origin_y,
                                            &PingIndexRecord::length, &PingIndexRecord::width,
                                            &PingIndexRecord::direction_x, &PingIndexRecord::direction_y}) {
        for (const PingIndexRecord& r : records) {
            archive.write_double(r.*column);
        }
    }
    for (const PingIndexRecord& r : records) {
        archive.write_uint32(r.system_id);
    }
    for (const PingIndexRecord& r : records) {
        archive.write_uint32(r.ping_number);
    }
    for (const PingIndexRecord& r : records) {
        archive.write_double(r.time);
    }
    for (const PingIndexRecord& r : records) {
        archive.write_uint32(r.file_offset);
    }
}

void PingIndex::serialize_from(IArchive& archive)
{
    int32_t stored_version = 0;
    uint32_t count = 0;
    archive.read_int32(stored_version).read_uint32(count);
    // The count is checked before records and version are touched, so an exception here leaves the
    // index as it was. One thrown by a later read leaves it partly filled.
    const size_t n = CheckedCount(archive, count, kRecordBytes, kPingIndexTag);
    records.clear();
    version = stored_version;
    records.resize(n);
    for (double PingIndexRecord::*column : {&PingIndexRecord::origin_x, &PingIndexRecord::origin_y,
                                            &PingIndexRecord::length, &PingIndexRecord::width,
                                            &PingIndexRecord::direction_x, &PingIndexRecord::direction_y}) {
        for (PingIndexRecord& r : records) {
            archive.read_double(r.*column);
        }
    }
    for (PingIndexRecord& r : records) {
        archive.read_uint32(r.system_id);
    }
    for (PingIndexRecord& r : records) {
        archive.read_uint32(r.ping_number);
    }
    for (PingIndexRecord& r : records) {
        archive.read_double(r.time);
    }
    for (PingIndexRecord& r : records) {
        archive.read_uint32(r.file_offset);
    }
}

bool PingIndex::AddPing(uint32_t system_id, uint32_t transducer_id, uint64_t file_offset, const CPing& ping)
{
    BeamPositions positions;
    positions.Fill(ping);
    return AddPing(system_id, transducer_id, file_offset, ping, positions);
}

bool PingIndex::AddPing(uint32_t system_id, uint32_t, uint64_t file_offset, const CPing& ping,
                        const BeamPositions& positions)
{
    // Offset 4294967295 still fits and 4294967296 throws. The test comes first, so the narrowing
    // cast below loses nothing and a throw leaves records unchanged.
    if (file_offset > std::numeric_limits<uint32_t>::max()) {
        throw std::out_of_range("ping index: the packet at file position " + std::to_string(file_offset) +
                                " lies beyond the 4 GiB that the index's 32-bit offsets can address");
    }
    if (ping.GetBeamCount() == 0) {
        return false;
    }
    const std::optional<cg::rectangle> region = MakePingRegion(positions.validated);
    if (!region) {
        return false;
    }
    PingIndexRecord record = record_of(*region);
    record.system_id = system_id;
    record.ping_number = ping.GetPingNumber();
    // Moves the zero point to the Unix epoch, given in days and so multiplied by 86400 seconds, to
    // match the Unix time that Add stores.
    record.time = ping.GetTotalSeconds() - kMjdUnixEpoch * 86400.0;
    record.file_offset = static_cast<uint32_t>(file_offset);
    records.push_back(record);
    return true;
}

bool PingIndex::Add(const IPing& ping)
{
    if (ping.GetBeamCount() == 0) {
        return false;
    }
    const std::optional<cg::rectangle> region = MakePingRegion(ping);
    if (!region) {
        return false;
    }
    PingIndexRecord record = record_of(*region);
    record.system_id = ping.GetSystemId();
    record.ping_number = ping.GetPingNumber();
    record.time = ping.GetUnixTime();
    record.file_offset = ping.GetFileOffset();
    records.push_back(record);
    return true;
}

std::vector<std::vector<PingIndex::PingIndexRecord>> PingIndex::GetTimeSlices(
    double step, const std::set<uint32_t>& systems) const
{
    std::vector<std::vector<PingIndexRecord>> slices;
    // Written as a negation so that a NaN step is turned down along with zero and negative ones.
    if (!(step > 0.0) || !std::isfinite(step)) {
        return slices;
    }
    std::map<uint32_t, std::vector<const PingIndexRecord*>> by_system;
    // The lists point into records, which stays unchanged during this const call; the slices
    // receive copies.
    for (const PingIndexRecord& r : records) {
        if (std::isfinite(r.time) && (systems.empty() || systems.count(r.system_id) != 0)) {
            by_system[r.system_id].push_back(&r);
        }
    }
    if (by_system.empty()) {
        return slices;
    }
    struct Group {
        std::vector<const PingIndexRecord*> records;
        size_t cursor = 0;
    };
    std::vector<Group> groups;
    double start = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    // Front and back count as a system's earliest and latest times, which holds only for lists in
    // time order. The map yields systems by ascending id, and slices follow that order.
    for (auto& [id, list] : by_system) {
        start = std::min(start, list.front()->time);
        end = std::max(end, list.back()->time);
        groups.push_back({std::move(list), 0});
    }
    for (double t = start;;) {
        // Taken before the cursors move, so one more pass runs after the last record is consumed.
        bool all_passed = true;
        for (const Group& g : groups) {
            all_passed = all_passed && g.cursor >= g.records.size();
        }
        std::vector<PingIndexRecord> slice;
        for (Group& g : groups) {
            // Moves past everything up to t plus the tolerance but keeps only what lies close to
            // t. At t = 5, a record at 5.001 is taken, one at 4.9 is skipped for good and one at
            // 5.002 waits.
            while (g.cursor < g.records.size() && g.records[g.cursor]->time <= t + kTolerance) {
                if (std::fabs(g.records[g.cursor]->time - t) <= kTolerance) {
                    slice.push_back(*g.records[g.cursor]);
                }
                ++g.cursor;
            }
        }
        if (!slice.empty()) {
            slices.push_back(std::move(slice));
        } else if (!slices.empty() && std::fabs(slices.back().back().time - end) > kTolerance) {
            // Fill the gap with the records nearest in time to t.
            const PingIndexRecord* nearest = nullptr;
            // Only the records on either side of the cursor can be nearest. At cursor 0, cursor -
            // 1 wraps to the largest size_t and fails the bounds test. A tie keeps the first
            // found, so records may repeat: with times 0 and 10 and step 1, the passes at t = 1 to
            // 5 each give the record at 0 again.
            for (const Group& g : groups) {
                for (size_t i : {g.cursor - 1, g.cursor}) {
                    if (i < g.records.size() &&
                        (nearest == nullptr || std::fabs(g.records[i]->time - t) < std::fabs(nearest->time - t))) {
                        nearest = g.records[i];
                    }
                }
            }
            if (nearest != nullptr) {
                const double h = nearest->time;
                // Gathers the neighbours that share the nearest record's time, so that other
                // systems' simultaneous pings join the slice.
                for (const Group& g : groups) {
                    for (size_t i : {g.cursor - 1, g.cursor}) {
                        if (i < g.records.size() && std::fabs(g.records[i]->time - h) <= kTolerance) {
                            slice.push_back(*g.records[i]);
                        }
                    }
                }
                if (!slice.empty()) {
                    slices.push_back(std::move(slice));
                }
            }
        }
        if (all_passed) {
            break;
        }
        const double next = t + step;
        // Near t = 1.7e9 doubles lie about 2.4e-7 apart, so adding a step of 1e-8 gives t back.
        if (next > t) {
            t = next;
        } else {
            // The step is lost in t's precision (a step far below the times' resolution):
            // go on at the earliest record not yet visited instead of repeating t forever.
            double earliest = std::numeric_limits<double>::infinity();
            for (const Group& g : groups) {
                if (g.cursor < g.records.size()) {
                    earliest = std::min(earliest, g.records[g.cursor]->time);
                }
            }
            // With no record left, earliest is infinity: t goes up by one representable value and
            // the next pass ends the loop.
            t = std::isfinite(earliest) && earliest > t ? earliest : std::nextafter(t, earliest);
        }
    }
    return slices;
}

} // namespace Vexlo::Spd2
