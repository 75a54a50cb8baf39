// What a reader of stored pings hands to the ping record: the stored packets of one ping as
// fetched from a file, and the per-file information that all pings of the file share.
#pragma once

#include "serialization/byte_vector.h"
#include "spd2/records/attributes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vexlo::Spd2 {

// One entry of a file's attribute table, by attribute packet index: the attribute a stream
// holds and whether the reader wants it decoded.
struct FileAttribute {
    AttributeDefinition definition;
    bool wanted = false;
};

struct SharedFileInfo {
    int32_t format_version = 0; // of the stream file the pings came from (picks the ping view)
    int32_t file_index = -1;    // in the reader's file pool; -1 when the ping record made it
    std::vector<FileAttribute> attributes;
};

struct StoredPacket {
    uint32_t position = 0;         // file offset of the packet
    uint32_t stream_id = 0;        // the container's stream number, checked when written back
    uint32_t packet_type = 0;
    uint32_t packet_version = 0;
    int32_t attribute_index = -1;  // attribute packets: index into the file's attribute table
    ByteVector bytes;
};

// The stored packets of one ping, shared between the pings made from them.
struct RawPingMemory {
    uint32_t system_id = 0;
    uint32_t transducer_id = 0;
    std::vector<StoredPacket> packets;
    std::shared_ptr<SharedFileInfo> file_info;
};

} // namespace Vexlo::Spd2
