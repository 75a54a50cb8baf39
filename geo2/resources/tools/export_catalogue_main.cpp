// Writes the common coordinate-system catalogue that the library's collection reads
// ("ogc_names_directory" among the setup resources) from the EPSG dataset, with the EPSG manager's
// own export: geo2_export_catalogue <dataset file> <catalogue file>.
#include "geo2/epsg/epsg_manager.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <dataset file> <catalogue file>\n", argv[0]);
        return 2;
    }
    try {
        Vexlo::geo2::epsg_db::epsg_manager manager{std::string(argv[1])};
        if (!manager.is_open()) {
            std::fprintf(stderr, "%s: the dataset %s cannot be opened: %s\n", argv[0], argv[1],
                         manager.last_error.c_str());
            return 1;
        }
        manager.last_error.clear();
        if (!manager.export_coordinate_system_file(argv[2]) || !manager.last_error.empty()) {
            std::fprintf(stderr, "%s: the catalogue %s could not be written: %s\n", argv[0], argv[2],
                         manager.last_error.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
