// A test archive for the readers' paths that take numbers one typed call at a time.
#pragma once

#include "foundation/archive/archive.h"
#include "serialization/byte_vector.h"
#include "serialization/byte_vector_archive.h"

#include <cstdint>
#include <string>

namespace spd2_test {

using Vexlo::ByteVector;
using Vexlo::ByteVectorArchive;
using Vexlo::IArchive;

// A byte-vector archive that hides that its numbers are their bytes: every field is read by
// its own typed call, the way other archives read.
class FieldByFieldArchive final : public IArchive {
public:
    // All calls run through the one inner archive built here on the caller's vector, so typed
    // values and raw blocks follow one another in call order.
    explicit FieldByFieldArchive(ByteVector& bytes) : inner_(bytes) {}
    // The result must be *this and not what the inner call returns. In a chain such as
    // write_int32(a).write_int32(b) the second call would otherwise go to the inner archive and
    // slip past this class. The same holds for the other typed writes and reads.
    IArchive& write_string(const std::string& v) override { inner_.write_string(v); return *this; }
    IArchive& write_bool(bool v) override { inner_.write_bool(v); return *this; }
    IArchive& write_double(double v) override { inner_.write_double(v); return *this; }
    IArchive& write_float(float v) override { inner_.write_float(v); return *this; }
    IArchive& write_int64(int64_t v) override { inner_.write_int64(v); return *this; }
    IArchive& write_uint64(uint64_t v) override { inner_.write_uint64(v); return *this; }
    IArchive& write_int32(int32_t v) override { inner_.write_int32(v); return *this; }
    IArchive& write_uint32(uint32_t v) override { inner_.write_uint32(v); return *this; }
    IArchive& write_int16(int16_t v) override { inner_.write_int16(v); return *this; }
    IArchive& write_uint16(uint16_t v) override { inner_.write_uint16(v); return *this; }
    IArchive& write_int8(int8_t v) override { inner_.write_int8(v); return *this; }
    IArchive& write_uint8(uint8_t v) override { inner_.write_uint8(v); return *this; }
    // Raw blocks return nothing, so there is no chain to protect, and they pass through whole.
    void write_bytes(const void* data, int32_t count) override { inner_.write_bytes(data, count); }
    // Virtuals of IArchive that aren't overridden here keep their base behaviour, so a shortcut
    // the inner archive offers through one of them stays unseen by the reader.
    IArchive& read_string(std::string& v) override { inner_.read_string(v); return *this; }
    IArchive& read_bool(bool& v) override { inner_.read_bool(v); return *this; }
    IArchive& read_double(double& v) override { inner_.read_double(v); return *this; }
    IArchive& read_float(float& v) override { inner_.read_float(v); return *this; }
    IArchive& read_int64(int64_t& v) override { inner_.read_int64(v); return *this; }
    IArchive& read_uint64(uint64_t& v) override { inner_.read_uint64(v); return *this; }
    IArchive& read_int32(int32_t& v) override { inner_.read_int32(v); return *this; }
    IArchive& read_uint32(uint32_t& v) override { inner_.read_uint32(v); return *this; }
    IArchive& read_int16(int16_t& v) override { inner_.read_int16(v); return *this; }
    IArchive& read_uint16(uint16_t& v) override { inner_.read_uint16(v); return *this; }
    IArchive& read_int8(int8_t& v) override { inner_.read_int8(v); return *this; }
    IArchive& read_uint8(uint8_t& v) override { inner_.read_uint8(v); return *this; }
    void read_bytes(void* data, int32_t count) override { inner_.read_bytes(data, count); }
    // Readers that check the remaining length get the inner archive's own count.
    uint64_t bytes_left() const override { return inner_.bytes_left(); }

private:
    // Held as a member and not inherited from, so a dynamic_cast of this archive to
    // ByteVectorArchive fails and a reader has to take the field-by-field path.
    ByteVectorArchive inner_;
};

} // namespace spd2_test
