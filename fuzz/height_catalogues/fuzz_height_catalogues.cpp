// The text catalogues of the classic height code. The first byte picks the file, the rest is it:
//   even: the ellipsoid list ("SPHEROID.DAT"), looked up by id, name and axes of each entry;
//   odd: the height-model catalogue ("GEOIDMODELS.xml"), each model id the input names loaded
//        (the ids of bytes 1-4 and a fixed set), and a user model inserted into its text.
// Only the catalogue entries are read: the model files they name are the grid readers' concern.
#include "../grid_formats/scratch_file.h"

#include "geodesy/heights/geoid_catalogue_file.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/spheroid_list.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz_height_catalogues {

void spheroids(const std::string& path)
{
    CSpheroidList list;
    if (!list.LoadFile(path)) {
        return;
    }
    for (const auto& entry : list.Entries()) {
        list.FindById(entry->m_nId);
        list.FindById(entry->m_nAltId);
        list.FindByName(entry->m_sName);
        list.FindByAxes(entry->m_dSemiMajorAxis, entry->m_dInvFlattening);
        entry->Matches(entry->m_dSemiMajorAxis, entry->m_dInvFlattening, 0.3048);
    }
}

void models(const uint8_t* data, size_t size, const std::string& path)
{
    int32_t from_input = 0;
    if (size >= 5) {
        std::memcpy(&from_input, data + 1, sizeof from_input);
    }
    for (const int32_t id : {from_input, 0, 1, 5, 6, 99, 100, 150, 199, 900, 1100, 1150, 1199, -1}) {
        CGeoidInfo info;
        ReadCatalogueFileEntry(path, id, info);
    }
    CGeoidInfo added;
    added.m_nId = 150;
    added.m_sShortName = "user <model> & \"co\"";
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    InsertIntoCatalogueText(added, text);
    added.m_nId = 1150;
    InsertIntoCatalogueText(added, text);
}

} // namespace fuzz_height_catalogues

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string& path = fuzz_scratch::write(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        fuzz_height_catalogues::spheroids(path);
    } else {
        fuzz_height_catalogues::models(data, size, path);
    }
    return 0;
}
