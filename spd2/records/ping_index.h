// The list of every ping of a file with the footprint of its beams (ping_geometry.h), its
// system, ping number, time and the position of its packet in the file; the only packet of the
// "Ping Index" stream.
//
// Layout (little-endian, column by column, each column in record order):
//   int32 version number (1 when written here; read and kept, never tested); uint32 N;
//   N doubles origin x; N origin y; N length; N width; N direction x; N direction y;
//   N uint32 system id; N uint32 ping number; N doubles time (seconds since 1970-01-01);
//   N uint32 file offset
// File offsets are 32-bit: a packet that begins at or beyond 4 GiB cannot be indexed.
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/ping.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Vexlo::Spd2 {

class PingIndex : public ISerializable {
public:
    struct PingIndexRecord {
        double origin_x = 0.0; // footprint region
        double origin_y = 0.0;
        double length = 0.0;
        double width = 0.0;
        double direction_x = 0.0;
        double direction_y = 0.0;
        uint32_t system_id = 0xFFFFFFFF;
        uint32_t ping_number = 0xFFFFFFFF;
        double time = 0.0; // seconds since 1970-01-01
        uint32_t file_offset = 0;
        bool operator==(const PingIndexRecord&) const = default;
    };

    // The version argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Replaces the records; a count the packet cannot hold fails the archive with code 7,
    // "SPD PING INDEX", before anything changes.
    void serialize_from(IArchive& archive) override;

    // Appends the record of a ping just written at file_offset (0 when the file's position
    // was not known); the transducer id is not kept. False, and nothing added, for a ping
    // without a beam of finite position. A file_offset beyond the 32 bits of the stored
    // offsets throws std::out_of_range: such a ping cannot be found again through the index.
    bool AddPing(uint32_t system_id, uint32_t transducer_id, uint64_t file_offset, const CPing& ping);
    // The same with the ping's positions already unpacked (positions.Fill(ping)).
    bool AddPing(uint32_t system_id, uint32_t transducer_id, uint64_t file_offset, const CPing& ping,
                 const BeamPositions& positions);
    // The record of a ping read from a file (ids, time and offset from the ping); false as
    // above.
    bool Add(const IPing& ping);

    // The records grouped into time slices across systems: a slice every step seconds from
    // the earliest first record, holding each system's records within 0.0015 s of the slice
    // time (a slice that would be empty before the end takes the records nearest in time);
    // systems outside a non-empty set are left out. Within a slice the records come system
    // by system, ascending ids. A step that is not a positive finite number gives nothing;
    // records whose time is not finite are left out. Where the step is too small to move the
    // slice time on (it is below the times' resolution), the next slice is at the earliest
    // record not yet visited.
    std::vector<std::vector<PingIndexRecord>> GetTimeSlices(double step, const std::set<uint32_t>& systems) const;

    std::vector<PingIndexRecord> records;
    int32_t version = 1;
};

} // namespace Vexlo::Spd2
