// Feeds arbitrary bytes to the object definition's archive reader. The first byte picks the
// layout version (3.0, 4.0, 5.0 or an unknown one); a short stream must throw the archive
// exception and nothing else, and a record read as version 5.0 must write back to the bytes it
// was read from.
#include "serialization/byte_vector_archive.h"
#include "setup/records/obj_def_archive.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16)) {
        return 0;
    }
    static constexpr uint8_t kMajors[] = {3, 4, 5, 7};
    const uint8_t major = kMajors[data[0] % 4];
    Vexlo::ByteVector bytes(data + 1, data + size);
    Vexlo::ByteVectorArchive archive(bytes);
    sObjDef record;
    try {
        ReadObjectDefinition(archive, major, 0, record);
    } catch (const Vexlo::IArchiveException&) {
        return 0;
    }
    if (major == 5) {
        Vexlo::ByteVector out;
        Vexlo::ByteVectorArchive writer(out);
        WriteObjectDefinition(writer, record);
        if (out.size() != archive.cursor() || std::memcmp(out.data(), bytes.data(), out.size()) != 0) {
            std::abort();
        }
    }
    return 0;
}
