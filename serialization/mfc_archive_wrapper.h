// The archive over a classic MFC CArchive, so that a newer class can live inside the classic
// serialised files. Each typed operation is the CArchive's own insertion or extraction of a
// value of the same width: the CArchive checks the direction (an insertion on a loading archive
// raises CArchiveException readOnly, an extraction on a storing one writeOnly) and the end of
// the file (endOfFile); those arrive as the CArchive's exceptions (thrown as pointers). Only
// fail throws IArchiveException.
//
// Strings travel in CString's archive form: write_string stops at the first NUL byte;
// read_string also takes the wide form and ends at the first NUL byte.
//
// A class that is both a CObject and an ISerializable bridges the two with
//     void Serialize(CArchive& ar) override
//     {
//         Vexlo::MFCArchiveWrapper wrapper(ar);
//         if (ar.IsLoading()) serialize_from(wrapper); else serialize_to(wrapper, 0);
//     }
#pragma once

#include "foundation/archive/archive.h"

class CArchive;

namespace Vexlo {

class MFCArchiveWrapper final : public IArchive {
public:
    // The archive is not owned and must outlive the wrapper.
    explicit MFCArchiveWrapper(CArchive& archive) : archive_(&archive) {}

    IArchive& write_string(const std::string& value) override;
    IArchive& write_bool(bool value) override;
    IArchive& write_double(double value) override;
    IArchive& write_float(float value) override;
    IArchive& write_int64(int64_t value) override;
    IArchive& write_uint64(uint64_t value) override;
    IArchive& write_int32(int32_t value) override;
    IArchive& write_uint32(uint32_t value) override;
    IArchive& write_int16(int16_t value) override;
    IArchive& write_uint16(uint16_t value) override;
    IArchive& write_int8(int8_t value) override;
    IArchive& write_uint8(uint8_t value) override;
    // A negative count is a caller error (std::length_error).
    void write_bytes(const void* data, int32_t count) override;

    IArchive& read_string(std::string& value) override;
    IArchive& read_bool(bool& value) override;
    IArchive& read_double(double& value) override;
    IArchive& read_float(float& value) override;
    IArchive& read_int64(int64_t& value) override;
    IArchive& read_uint64(uint64_t& value) override;
    IArchive& read_int32(int32_t& value) override;
    IArchive& read_uint32(uint32_t& value) override;
    IArchive& read_int16(int16_t& value) override;
    IArchive& read_uint16(uint16_t& value) override;
    IArchive& read_int8(int8_t& value) override;
    IArchive& read_uint8(uint8_t& value) override;
    // The CArchive's Read: at the end of the file it may deliver fewer bytes than asked,
    // without an error, and the rest of the destination stays as it was. A negative count is a
    // caller error (std::length_error).
    void read_bytes(void* data, int32_t count) override;
    // The CArchive's bytes left (so that readers refuse counts the file cannot hold).
    uint64_t bytes_left() const override;

private:
    CArchive* archive_;
};

} // namespace Vexlo
