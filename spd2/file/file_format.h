// The record formatter of processed-sounding stream files: names the format, its streams and
// packets, makes the packet object of each stream type and turns packets into payload bytes
// and back through a byte-vector archive.
//
// Stream types (the first key part): 1000 metadata, 1005 system extents, 1010 history items,
// 1020 survey line, 1025 coverage, 1030 and 1035 named but without a packet class, 1036 ping
// index, 2000 fixes, 2005 reference-node samples (key: node id, sub key), 2010 validated pings,
// 2011 raw footprints, 2012 TPU, 2013 launch angles (key: system id, transducer id), 2014 pipe
// markers, 3000 + n the n-th attribute column of a system's pings. Types 2014 and 3000 up have
// no factory entry: their readers pass an object of their own.
//
// One file object owns one formatter and uses it from one thread.
#pragma once

#include "serialization/genbin2/file_format.h"
#include "spd2/records/attributes.h"
#include "spd2/records/raw_ping_memory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Vexlo::Spd2 {

inline constexpr uint32_t kStreamMetaData = 1000;
inline constexpr uint32_t kStreamSystemExtents = 1005;
inline constexpr uint32_t kStreamHistory = 1010;
inline constexpr uint32_t kStreamSurveyLine = 1020;
inline constexpr uint32_t kStreamCoverage = 1025;
inline constexpr uint32_t kStreamSystemsInformation = 1030;
inline constexpr uint32_t kStreamQuadTreeIndex = 1035;
inline constexpr uint32_t kStreamPingIndex = 1036;
inline constexpr uint32_t kStreamFixes = 2000;
inline constexpr uint32_t kStreamRefNodes = 2005;
inline constexpr uint32_t kStreamPings = 2010;
inline constexpr uint32_t kStreamRawPings = 2011;
inline constexpr uint32_t kStreamTpu = 2012;
inline constexpr uint32_t kStreamLaunchAngles = 2013;
inline constexpr uint32_t kStreamPipeMarkers = 2014;
inline constexpr uint32_t kStreamFirstAttribute = 3000;

inline constexpr const char* kFormatId = "NIVRA_RESULTS";
inline constexpr int32_t kFormatVersion = 12;

class FileFormat final : public GenBin2::IFileFormat {
public:
    std::string format_id() const override { return kFormatId; }
    int32_t format_version() const override { return kFormatVersion; }
    // "????" for a type the format does not name.
    std::string stream_name(uint32_t type) const override;
    std::string packet_name(uint32_t type) const override;
    // The record code of older record headers: 11 to 24 for the listed types, 23 from 3000
    // up, 0 otherwise.
    uint16_t type_code(uint32_t type) const override;
    // A default packet of the type's class, null for a type without one.
    void* create_object(uint32_t type) override;
    // Destroys an object made by create_object for the same type; null does nothing.
    void delete_object(uint32_t type, void* object) override;
    // The text view of one stored record (packet_text.cpp).
    std::string describe(const GenBin2::RecordHeader& header, const ByteVector& payload, int32_t detail) const override;
    // Fills object from one record, read in the layout the record carries: the version byte
    // of its bytes, or for node samples and attribute columns, which carry none, the record
    // version the container keeps with it. False for a null object and for an attribute
    // column whose stream description names no known attribute. An empty record leaves the
    // object as it was, except a ping, which like bytes that end early or an unknown layout
    // throws the archive's exception.
    bool decode(void* object, const GenBin2::RecordHeader& header, const ByteVector& payload, ::Json::Value& meta) override;
    // Serialises object into out in the layout of the given version (0: the record's current
    // one) and, while the stream has none, stores the stream description of node-sample and
    // attribute streams. False for a null object; a version the record cannot write throws
    // the archive's exception before anything is stored.
    bool encode(const void* object, uint32_t type, uint32_t version, ByteVector& out, ::Json::Value& meta) override;

    // The text of a decoded packet of the type (packet_text.cpp).
    std::string PacketText(uint32_t type, const void* object) const;

private:
    // The bytes being encoded (storage reused from call to call).
    ByteVector encoded_;
    // Decode caches by stream number.
    // Per reference-node stream: its attribute set and the packed row its samples share.
    struct NodeLayout {
        AttributeSet set;
        AttributeTable row;
    };
    std::map<uint32_t, NodeLayout> node_layouts_;
    std::map<uint32_t, std::optional<AttributeDefinition>> attribute_definitions_;
    // The file information every ping decoded here shares (made on the first ping), the raw
    // memory each (system, transducer) stream's pings share (never changed while shared: a
    // ping copies it before its ids change), and that of the stream decoded last.
    std::shared_ptr<SharedFileInfo> ping_file_info_;
    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<RawPingMemory>> ping_stream_memories_;
    std::shared_ptr<RawPingMemory> ping_stream_memory_;
};

} // namespace Vexlo::Spd2
