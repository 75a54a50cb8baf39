// Outside coordinate-system catalogue files through the collection's reader: the bytes are read
// as the common catalogue and as the user catalogue (folders opened and closed in any order,
// stray closing lines, definitions that do not parse, trivial user lines, any header), the
// collection is searched and written back, and the written user catalogue reads again. No EPSG
// dataset is open, so name-only definitions keep their own text.
#include "geo2/chains/collection.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz_collection_catalogue {

std::filesystem::path scratch(const char* name)
{
    return std::filesystem::temp_directory_path() /
           ("fuzz_collection_catalogue_" + std::to_string(::getpid()) + "_" + name);
}

Vexlo::geo2::epsg_db::epsg_manager& no_dataset()
{
    static Vexlo::geo2::epsg_db::epsg_manager manager((scratch("missing.sqlite3")).string());
    return manager;
}

} // namespace fuzz_collection_catalogue

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fz = fuzz_collection_catalogue;
    const std::string common = fz::scratch("common.cat").string();
    const std::string user = fz::scratch("user.cat").string();
    {
        std::ofstream file(common, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::filesystem::copy_file(common, user, std::filesystem::copy_options::overwrite_existing);

    Vexlo::geo2::GeoCollection collection(fz::no_dataset(), nullptr, common, user);
    (void)collection.initialise();
    std::vector<Vexlo::geo2::GeoCollection::entry*> hits;
    (void)collection.search("a b", hits);
    (void)collection.find_by_name("FG_WGS 84");
    (void)collection.find_by_code(4326, nullptr);
    (void)collection.save();
    // What was written reads again as a user catalogue.
    (void)collection.set_catalogue_paths(common, user);
    std::filesystem::remove(common);
    std::filesystem::remove(user);
    return 0;
}
