// Helpers shared by the event tests: an object's classic archive bytes and loading them back
// with the archive exception's cause and text kept.
#pragma once

#include "foundation/files/byte_array_file.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace event_test {

inline std::vector<uint8_t> stored_bytes(CObject& object)
{
    std::vector<unsigned char> bytes;
    ByteVectorFile file(bytes, 1024);
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    }
    file.Detach();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct LoadResult {
    bool ok = false;
    int cause = 0;      // CArchiveException cause when not ok
    std::string text;   // its file-name field
};

template <class T> LoadResult load_bytes(T& object, std::vector<uint8_t> bytes)
{
    LoadResult r;
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    ByteVectorFile file(1024);
    file.Attach(data, false);
    try {
        CArchive ar(&file, CArchive::load);
        object.Serialize(ar);
        r.ok = true;
    } catch (CArchiveException* e) {
        r.cause = e->m_cause;
        r.text = e->m_strFileName;
        e->Delete();
    } catch (CException* e) {
        r.cause = -1;
        e->Delete();
    }
    file.Detach();
    return r;
}

// Little-endian pieces of expected archive bytes.
inline void put_i32(std::vector<uint8_t>& b, int32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
}
inline void put_text(std::vector<uint8_t>& b, const std::string& s)
{
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace event_test
