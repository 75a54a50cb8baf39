#include "spd2/file/file_format.h"

#include "serialization/byte_vector_archive.h"
#include "session/survey_line.h"
#include "spd2/records/coverage.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/history.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/raw_footprint_collection.h"
#include "spd2/records/system_extents.h"

#include <type_traits>

namespace Vexlo::Spd2 {

namespace {

struct TypeRow {
    uint32_t type;
    const char* stream;
    const char* packet;
    uint16_t code;
};

constexpr const char* kUnnamed = "????";

// Names and legacy record codes; "????" is part of the format, not a placeholder.
constexpr TypeRow kTypes[] = {
    {kStreamMetaData, "Meta Data", "Meta Data", 11},
    {kStreamSystemExtents, "System Extents", "Extents", 12},
    {kStreamHistory, "History", "History Item", 15},
    {kStreamSurveyLine, "Survey Line", "Survey Line", 16},
    {kStreamCoverage, "Coverage", "Coverage", 17},
    {kStreamSystemsInformation, "Systems Information", kUnnamed, 0},
    {kStreamQuadTreeIndex, "Quad Tree Index", "Quad Tree Index", 18},
    {kStreamPingIndex, "Ping Index", "Ping Index", 24},
    {kStreamFixes, "Fixes", "Fix Data", 13},
    {kStreamRefNodes, "Ref Nodes", "Node Data", 14},
    {kStreamPings, "Validated Pings", "Validated Ping Data", 19},
    {kStreamRawPings, "Raw Ping Data", "Raw Ping Data", 20},
    {kStreamTpu, "TPU", "TPU Data", 21},
    {kStreamLaunchAngles, kUnnamed, "Launch Angle Data", 22},
};

const TypeRow* FindType(uint32_t type)
{
    for (const TypeRow& row : kTypes) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// Calls f with a typed null pointer of the record class of type; false for a type without one.
// The objects travel as void* pointing at that class, so every cast goes through it.
template <typename F>
bool WithClass(uint32_t type, F&& f)
{
    switch (type) {
    case kStreamMetaData: f(static_cast<MetaData*>(nullptr)); return true;
    case kStreamSystemExtents: f(static_cast<SystemExtentsContainer*>(nullptr)); return true;
    case kStreamHistory: f(static_cast<CHistoryItem*>(nullptr)); return true;
    case kStreamSurveyLine: f(static_cast<CSurveyLine*>(nullptr)); return true;
    case kStreamCoverage: f(static_cast<CSPDCoverageContainer*>(nullptr)); return true;
    case kStreamPingIndex: f(static_cast<PingIndex*>(nullptr)); return true;
    case kStreamFixes: f(static_cast<CFixData*>(nullptr)); return true;
    case kStreamRefNodes: f(static_cast<CSPDNodeData*>(nullptr)); return true;
    case kStreamPings: f(static_cast<CPing*>(nullptr)); return true;
    case kStreamRawPings: f(static_cast<CRawFootPrintCollection*>(nullptr)); return true;
    case kStreamTpu: f(static_cast<CTpuContainer*>(nullptr)); return true;
    case kStreamLaunchAngles: f(static_cast<LaunchAngles*>(nullptr)); return true;
    default: return false;
    }
}

// The record behind an object of the stream type; attribute columns and pipe markers, which
// callers supply themselves, included. Null for a type without a class.
template <typename Object>
auto* AsRecord(uint32_t type, Object* object)
{
    using Base = std::conditional_t<std::is_const_v<Object>, const ISerializable, ISerializable>;
    using Byte = std::conditional_t<std::is_const_v<Object>, const void, void>;
    Base* record = nullptr;
    if (type >= kStreamFirstAttribute) {
        using Target = std::conditional_t<std::is_const_v<Object>, const AttributeContainer, AttributeContainer>;
        return static_cast<Base*>(static_cast<Target*>(static_cast<Byte*>(object)));
    }
    if (type == kStreamPipeMarkers) {
        using Target = std::conditional_t<std::is_const_v<Object>, const PipeMarkerSourceDataContainer,
                                          PipeMarkerSourceDataContainer>;
        return static_cast<Base*>(static_cast<Target*>(static_cast<Byte*>(object)));
    }
    WithClass(type, [&](auto* tag) {
        using Class = std::remove_pointer_t<decltype(tag)>;
        using Target = std::conditional_t<std::is_const_v<Object>, const Class, Class>;
        record = static_cast<Target*>(static_cast<Byte*>(object));
    });
    return record;
}

} // namespace

std::string FileFormat::stream_name(uint32_t type) const
{
    const TypeRow* row = FindType(type);
    return row != nullptr ? row->stream : kUnnamed;
}

std::string FileFormat::packet_name(uint32_t type) const
{
    const TypeRow* row = FindType(type);
    return row != nullptr ? row->packet : kUnnamed;
}

uint16_t FileFormat::type_code(uint32_t type) const
{
    if (type >= kStreamFirstAttribute) {
        return 23;
    }
    const TypeRow* row = FindType(type);
    return row != nullptr ? row->code : 0;
}

void* FileFormat::create_object(uint32_t type)
{
    void* object = nullptr;
    WithClass(type, [&](auto* tag) { object = new std::remove_pointer_t<decltype(tag)>(); });
    return object;
}

void FileFormat::delete_object(uint32_t type, void* object)
{
    if (object == nullptr) {
        return;
    }
    WithClass(type, [&](auto* tag) { delete static_cast<decltype(tag)>(object); });
}

std::string FileFormat::describe(const GenBin2::RecordHeader& header, const ByteVector& payload, int32_t) const
{
    // The view decodes with this formatter's caches; decoding changes nothing a reader sees.
    auto& self = const_cast<FileFormat&>(*this);
    const uint32_t type = header.key1;
    void* object = self.create_object(type);
    if (object == nullptr) {
        return "Unknown packet type";
    }
    std::string text;
    try {
        ::Json::Value meta;
        if (!self.decode(object, header, payload, meta)) {
            text = "Packet type failed to decode";
        } else {
            text = PacketText(type, object);
        }
    } catch (...) {
        self.delete_object(type, object);
        throw;
    }
    self.delete_object(type, object);
    return text;
}

bool FileFormat::encode(const void* object, uint32_t type, uint32_t version, ByteVector& out, ::Json::Value& meta)
{
    const ISerializable* record = object != nullptr ? AsRecord(type, object) : nullptr;
    if (record == nullptr) {
        return false;
    }
    // Serialise first: a version the record cannot write throws before the description is set
    // and before out changes. The bytes go into a buffer kept between calls and trade places
    // with out's storage, so neither grows again once both have held a ping.
    ByteVector& bytes = encoded_;
    bytes.clear();
    ByteVectorArchive archive(bytes);
    record->serialize_to(archive, static_cast<int32_t>(version));
    if (meta.isNull()) {
        if (type == kStreamRefNodes) {
            meta = WriteNodeAttributeLayout(static_cast<const CSPDNodeData*>(object)->attributes.Set());
        } else if (type >= kStreamFirstAttribute && !static_cast<const AttributeContainer*>(object)->table.Set().Empty()) {
            meta = DescribeAttribute(static_cast<const AttributeContainer*>(object)->table.Set().At(0));
        }
    }
    out.swap(bytes);
    return true;
}

bool FileFormat::decode(void* object, const GenBin2::RecordHeader& header, const ByteVector& payload, ::Json::Value& meta)
{
    if (object == nullptr) {
        return false;
    }
    // Reading never changes the vector, so the archive may look at the payload itself (no copy
    // per packet).
    ByteVectorArchive archive(const_cast<ByteVector&>(payload));
    const uint32_t type = header.key1;
    const auto version = static_cast<int32_t>(header.version);
    if (type == kStreamRefNodes) {
        auto found = node_layouts_.find(header.stream_id);
        if (found == node_layouts_.end()) {
            found = node_layouts_.emplace(header.stream_id, NodeLayout{ReadNodeAttributeLayout(meta), {}}).first;
        }
        static_cast<CSPDNodeData*>(object)->Read(archive, version, found->second.set, found->second.row);
        return true;
    }
    if (type >= kStreamFirstAttribute) {
        auto found = attribute_definitions_.find(header.stream_id);
        if (found == attribute_definitions_.end()) {
            found = attribute_definitions_.emplace(header.stream_id, MatchAttributeDescription(meta)).first;
        }
        if (!found->second) {
            // A column of an attribute the description does not name cannot be read safely.
            return false;
        }
        static_cast<AttributeContainer*>(object)->Read(archive, version, *found->second);
        return true;
    }
    ISerializable* record = AsRecord(type, object);
    if (record == nullptr) {
        return false;
    }
    if (type == kStreamPings) {
        auto* ping = static_cast<CPing*>(object);
        ping->serialize_from(archive);
        if (ping->RawMemory()) {
            ping->SetStreamKeys(header.key2, header.key3); // a ping with stored packets keeps them
            return true;
        }
        if (!ping_file_info_) {
            ping_file_info_ = std::make_shared<SharedFileInfo>();
        }
        if (!ping_stream_memory_ || ping_stream_memory_->system_id != header.key2 ||
            ping_stream_memory_->transducer_id != header.key3) {
            // Streams walked side by side take turns: each keeps its own memory.
            std::shared_ptr<RawPingMemory>& memory = ping_stream_memories_[{header.key2, header.key3}];
            if (!memory) {
                memory = std::make_shared<RawPingMemory>();
                memory->system_id = header.key2;
                memory->transducer_id = header.key3;
                memory->file_info = ping_file_info_;
            }
            ping_stream_memory_ = memory;
        }
        ping->ShareStreamMemory(ping_stream_memory_);
        return true;
    }
    if (!payload.empty()) {
        record->serialize_from(archive);
    }
    return true;
}

} // namespace Vexlo::Spd2
