// The serialised-object forms of shared-buffer blocks from outside: the input is a block's
// bytes, read as an MFC object (its fields, a text and an embedded object of any registered
// class), as a data record behind its header (the header's payload length checked against the
// block) and as a ring slot (everything after the header).
#include "setup/buffer_objects.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Reads: int32 count, a text, an object of any registered class, then count int32 values.
class FuzzSettings : public CObject {
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            return;
        int n = 0;
        ar >> n;
        ar >> name;
        CObject* child = nullptr;
        ar >> child;
        delete child;
        if (n < 0)
            return;
        ar.CheckAvailable(static_cast<ULONGLONG>(n), 4);
        values.assign(static_cast<size_t>(n), 0);
        for (int& v : values)
            ar >> v;
    }
    CString name;
    std::vector<int> values;
};

// Version 1: id, time, text, uint32 count and that many doubles.
class FuzzRecord : public Vexlo::NIVRa::Data::NIVRaData {
public:
    void serialize_to(Vexlo::IArchive&, int32_t) const override {}
    void serialize_from(Vexlo::IArchive& a) override
    {
        int32_t version = 0;
        a.read_int32(version);
        if (version != 1)
            a.fail(7, "FuzzRecord - Version unknown");
        a.read_int32(id);
        time.serialize_from(a);
        a.read_string(text);
        uint32_t n = 0;
        a.read_uint32(n);
        if (n > a.bytes_left() / 8)
            a.fail(7, "FuzzRecord - count beyond the data");
        values.assign(n, 0.0);
        for (double& v : values)
            a.read_double(v);
    }
    void Clear() override {}
    CVEXLOTime GetTime() const override { return time; }
    int32_t GetType() const override { return 0; }
    int32_t GetVersion() const override { return 1; }
    int32_t GetId() const override { return id; }

    int32_t id = 0;
    CVEXLOTime time;
    std::string text;
    std::vector<double> values;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CByteArray bytes;
    bytes.SetSize(static_cast<INT_PTR>(size));
    for (size_t i = 0; i < size; ++i)
        bytes[static_cast<INT_PTR>(i)] = data[i];
    FuzzSettings settings;
    LoadObjectFromBytes(settings, bytes);

    FuzzRecord record;
    LoadDataRecord(record, data, size);
    FuzzRecord slot;
    LoadDataRecordPayload(slot, data, size);
    return 0;
}
