#include "serialization/mfc_archive_wrapper.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/cstring.h"

#include <cstring>
#include <stdexcept>

namespace Vexlo {

namespace {

// Widths must match the byte-vector archive: the classic archive inserts each C type with its
// own size, so the wrapper picks the type of the same width.
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long long) == 8);

} // namespace

IArchive& MFCArchiveWrapper::write_string(const std::string& value)
{
    // Through a CString, which ends at the first NUL byte.
    *archive_ << CString(value.c_str());
    return *this;
}

IArchive& MFCArchiveWrapper::write_bool(bool value)
{
    *archive_ << static_cast<unsigned char>(value ? 1 : 0);
    return *this;
}

IArchive& MFCArchiveWrapper::write_double(double value) { *archive_ << value; return *this; }
IArchive& MFCArchiveWrapper::write_float(float value) { *archive_ << value; return *this; }
IArchive& MFCArchiveWrapper::write_int64(int64_t value) { *archive_ << static_cast<long long>(value); return *this; }
IArchive& MFCArchiveWrapper::write_uint64(uint64_t value) { *archive_ << static_cast<unsigned long long>(value); return *this; }
IArchive& MFCArchiveWrapper::write_int32(int32_t value) { *archive_ << static_cast<int>(value); return *this; }
IArchive& MFCArchiveWrapper::write_uint32(uint32_t value) { *archive_ << static_cast<unsigned int>(value); return *this; }
IArchive& MFCArchiveWrapper::write_int16(int16_t value) { *archive_ << static_cast<short>(value); return *this; }
IArchive& MFCArchiveWrapper::write_uint16(uint16_t value) { *archive_ << static_cast<unsigned short>(value); return *this; }
IArchive& MFCArchiveWrapper::write_int8(int8_t value) { *archive_ << static_cast<signed char>(value); return *this; }
IArchive& MFCArchiveWrapper::write_uint8(uint8_t value) { *archive_ << static_cast<unsigned char>(value); return *this; }

void MFCArchiveWrapper::write_bytes(const void* data, int32_t count)
{
    if (count < 0) {
        throw std::length_error("MFCArchiveWrapper::write_bytes: negative count");
    }
    if (data != nullptr && count > 0) {
        archive_->Write(data, static_cast<UINT>(count));
    }
}

IArchive& MFCArchiveWrapper::read_string(std::string& value)
{
    CString text;
    *archive_ >> text;
    value = text.GetString(); // up to the first NUL byte
    return *this;
}

IArchive& MFCArchiveWrapper::read_bool(bool& value)
{
    unsigned char byte = 0;
    *archive_ >> byte;
    value = byte != 0;
    return *this;
}

namespace {

template <typename Wire, typename T>
void extract(CArchive& archive, T& value)
{
    static_assert(sizeof(Wire) == sizeof(T));
    Wire wire{};
    archive >> wire;
    value = static_cast<T>(wire);
}

} // namespace

IArchive& MFCArchiveWrapper::read_double(double& value) { extract<double>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_float(float& value) { extract<float>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_int64(int64_t& value) { extract<long long>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_uint64(uint64_t& value) { extract<unsigned long long>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_int32(int32_t& value) { extract<int>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_uint32(uint32_t& value) { extract<unsigned int>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_int16(int16_t& value) { extract<short>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_uint16(uint16_t& value) { extract<unsigned short>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_int8(int8_t& value) { extract<signed char>(*archive_, value); return *this; }
IArchive& MFCArchiveWrapper::read_uint8(uint8_t& value) { extract<unsigned char>(*archive_, value); return *this; }

void MFCArchiveWrapper::read_bytes(void* data, int32_t count)
{
    if (count < 0) {
        throw std::length_error("MFCArchiveWrapper::read_bytes: negative count");
    }
    if (count > 0) {
        archive_->Read(data, static_cast<UINT>(count));
    }
}

} // namespace Vexlo

uint64_t Vexlo::MFCArchiveWrapper::bytes_left() const
{
    return archive_->GetBytesLeft();
}
