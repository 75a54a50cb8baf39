// The serialised-object forms of shared-buffer blocks from outside: the input is a block's
// bytes, read as an MFC object (its fields, a text and an embedded object through the class-tag
// protocol), as a data record behind its header (the header's payload length checked against the
// block) and as a ring slot (everything after the header).
#include "setup/observations/buffer_objects.h"
#include "setup/observations/tests/test_records.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"

#include <cstdint>
#include <vector>

namespace fuzz_setup_buffer_objects {

// Reads: int32 count, a text, a byte array object (or a null or back reference), then count
// int32 values.
class FuzzSettings : public CObject {
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            return;
        int n = 0;
        ar >> n;
        ar >> name;
        // A byte array, which owns what it holds (a list of objects would not, and its
        // elements would be the reader's to free).
        delete ar.ReadObject(RUNTIME_CLASS(CByteArray));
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_setup_buffer_objects;
    if (size > (1u << 20))
        return 0;
    CByteArray bytes;
    bytes.SetSize(static_cast<INT_PTR>(size));
    for (size_t i = 0; i < size; ++i)
        bytes[static_cast<INT_PTR>(i)] = data[i];
    FuzzSettings settings;
    LoadObjectFromBytes(settings, bytes);

    setup_test::TestEventData record;
    LoadDataRecord(record, data, size);
    setup_test::TestEventData slot;
    LoadDataRecordPayload(slot, data, size);
    return 0;
}
