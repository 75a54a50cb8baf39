// Reads arbitrary bytes as a project settings file through a loading archive over a memory
// file, once as the file says and once forced to the current schema; whatever loaded is written
// again. Every failure must be an archive exception; nothing may crash or allocate without
// bound (text lengths come from the input).
#include "foundation/settings/project_settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> bytes(data, data + size);
    for (const bool force : {false, true}) {
        ProjectSettingsData d;
        ResetProjectSettingsData(d, 0, false);
        CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
        try {
            CArchive ar(&file, CArchive::load);
            ar.m_strFileName = "fuzz.scn";
            SerializeProjectSettings(ar, d, force);
        } catch (CArchiveException* e) {
            e->Delete();
            continue;
        } catch (CFileException* e) {
            e->Delete();
            continue;
        }
        CMemFile out;
        CArchive store(&out, CArchive::store);
        SerializeProjectSettings(store, d, false);
        store.Close();
    }
    return 0;
}
