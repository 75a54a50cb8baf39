// Whole first-generation processed-data files: any bytes load into a model or end in a reported
// load error (never a crash, a hang or an allocation the file cannot back). A model that loads
// is stored again, and what was stored must load again with the same pings.
#include "platform/mfc/archive.h"
#include "platform/mfc/file.h"
#include "spd/spd_file.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace spd_file {

// Loads the bytes into the model; false when the load failed.
bool load(CSPD& spd, const uint8_t* data, size_t size)
{
    CMemFile file;
    if (size > 0) {
        file.Write(data, static_cast<UINT>(size));
        file.Seek(0, CFile::begin);
    }
    CArchive ar(&file, CArchive::load);
    spd.m_nSectionMask = 0xFFFF;
    spd.Serialize(ar);
    return !spd.HasFailed();
}

} // namespace spd_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) {
        return 0;
    }
    CSPD spd;
    if (!spd_file::load(spd, data, size)) {
        return 0;
    }
    const int pings = spd.GetTotalPingCount();
    const size_t fixes = spd.m_Fixes.size();
    std::vector<uint8_t> again;
    {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            spd.m_bHeaderChanged = 1;
            spd.Serialize(ar);
            ar << static_cast<int32_t>(0);
            ar.Close();
        }
        if (spd.HasFailed()) {
            std::abort();
        }
        again.resize(static_cast<size_t>(file.GetLength()));
        file.Seek(0, CFile::begin);
        file.Read(again.data(), static_cast<UINT>(again.size()));
    }
    CSPD back;
    if (!spd_file::load(back, again.data(), again.size()) || back.GetTotalPingCount() != pings ||
        back.m_Fixes.size() != fixes) {
        std::abort();
    }
    return 0;
}
