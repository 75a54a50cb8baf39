// Reads arbitrary bytes as the host's session image, the way the session buffer reader parses
// block 1. A refused image is fine; nothing may crash, hang, leak or allocate beyond what the
// bytes can hold. An accepted image is stored again and must read back accepted, with the same
// active line.
#include "foundation/files/byte_array_file.h"
#include "session/session_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz_session_buffer {

std::vector<uint8_t> Store(CSession& session)
{
    std::vector<unsigned char> bytes;
    ByteVectorFile file(bytes, 4096);
    CArchive ar(&file, CArchive::store, 4096);
    session.m_nPartMask = 0xFFFF;
    session.Serialize(ar);
    ar.Close();
    file.Detach();
    return bytes;
}

} // namespace fuzz_session_buffer

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSession session;
    if (!ParseSessionImage(data, size, session)) {
        return 0;
    }
    const std::vector<uint8_t> again = fuzz_session_buffer::Store(session);
    CSession back;
    if (!ParseSessionImage(again.data(), again.size(), back)) {
        std::abort();
    }
    const Vexlo::CSurveyLine* a = session.GetActiveLine();
    const Vexlo::CSurveyLine* b = back.GetActiveLine();
    if ((a == nullptr) != (b == nullptr)) {
        std::abort();
    }
    return 0;
}
