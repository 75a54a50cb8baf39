// The record formatter a stream file's owner supplies: it names the format and turns record
// objects into payload bytes and back. The file knows nothing of record contents.
#pragma once

#include "serialization/genbin2/types.h"

#include <json/value.h>

#include <cstdint>
#include <string>

namespace Vexlo::GenBin2 {

class IFileFormat {
public:
    virtual ~IFileFormat() = default;
    virtual std::string format_id() const = 0;
    virtual int32_t format_version() const = 0;
    virtual std::string stream_name(uint32_t key1) const = 0;
    virtual std::string packet_name(uint32_t key1) const = 0;
    // Stored in container-version-2 record headers; its meaning is the format's business.
    virtual uint16_t type_code(uint32_t key1) const = 0;
    virtual void* create_object(uint32_t key1) = 0;
    virtual void delete_object(uint32_t key1, void* object) = 0;
    virtual std::string describe(const RecordHeader& header, const ByteVector& payload, int32_t detail) const = 0;
    virtual bool decode(void* object, const RecordHeader& header, const ByteVector& payload, ::Json::Value& meta) = 0;
    virtual bool encode(const void* object, uint32_t key1, uint32_t version, ByteVector& out, ::Json::Value& meta) = 0;
};

// Objects are ByteVector; decode and encode copy the bytes. A file using its own
// DummyFormatter accepts any stored format name.
class DummyFormatter final : public IFileFormat {
public:
    std::string format_id() const override { return "DUMMY"; }
    int32_t format_version() const override { return 0; }
    std::string stream_name(uint32_t) const override { return {}; }
    std::string packet_name(uint32_t) const override { return {}; }
    uint16_t type_code(uint32_t key1) const override { return static_cast<uint16_t>(key1); }
    void* create_object(uint32_t) override { return new ByteVector(); }
    void delete_object(uint32_t, void* object) override { delete static_cast<ByteVector*>(object); }
    std::string describe(const RecordHeader&, const ByteVector&, int32_t) const override
    {
        return "Unknown Packet Details";
    }
    bool decode(void* object, const RecordHeader&, const ByteVector& payload, ::Json::Value&) override
    {
        *static_cast<ByteVector*>(object) = payload;
        return true;
    }
    bool encode(const void* object, uint32_t, uint32_t, ByteVector& out, ::Json::Value&) override
    {
        out = *static_cast<const ByteVector*>(object);
        return true;
    }
};

} // namespace Vexlo::GenBin2
