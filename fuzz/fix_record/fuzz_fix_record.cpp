// Reads arbitrary bytes as the fix definition's exchange record: the first byte says whether a
// version byte comes first, the rest is the file. A short record must be refused with the
// definition unchanged; an accepted one must write and read back to the same definition.
#include "foundation/files/byte_array_file.h"
#include "session/definitions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool with_version = (data[0] & 1) != 0;
    std::vector<unsigned char> bytes(data + 1, data + size);
    ByteVectorFile file(4096);
    file.Attach(bytes, false);
    CFixDef fix;
    if (fix.ReadRecord(file, with_version) == 0) {
        if (!(fix == CFixDef())) {
            std::abort();
        }
        return 0;
    }
    std::vector<unsigned char> stored;
    {
        ByteVectorFile out(stored, 4096);
        fix.WriteRecord(out);
        out.Detach();
    }
    ByteVectorFile again(4096);
    again.Attach(stored, false);
    CFixDef back;
    back.m_nFlags = fix.m_nFlags & ~31; // the bits the record does not carry
    if (back.ReadRecord(again, true) != 1) {
        std::abort();
    }
    // NaN floats compare unequal; compare the record bytes instead.
    sFixDefRecord a;
    sFixDefRecord b;
    fix.ToRecord(a);
    back.ToRecord(b);
    if (std::memcmp(&a, &b, sizeof a) != 0 || back.m_nFlags != fix.m_nFlags) {
        std::abort();
    }
    return 0;
}
