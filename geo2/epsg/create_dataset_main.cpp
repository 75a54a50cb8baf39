// Builds the EPSG dataset file from IOGP's SQL scripts with the EPSG manager's own dataset
// creation: epsg_create_dataset <table script> <data script> <dataset file>.
#include "geo2/epsg/epsg_manager.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <table script> <data script> <dataset file>\n", argv[0]);
        return 2;
    }
    try {
        Vexlo::geo2::epsg_db::epsg_manager manager{std::string()};
        manager.database_path = argv[3];
        if (!manager.create_database(argv[1], argv[2])) {
            std::fprintf(stderr, "%s: the dataset %s could not be built: %s\n", argv[0], argv[3],
                         manager.last_error.c_str());
            return 1;
        }
        manager.reopen(argv[3]);
        std::string version;
        if (manager.get_version(version) <= 0.0) {
            std::fprintf(stderr, "%s: the dataset %s holds no version: %s\n", argv[0], argv[3],
                         manager.last_error.c_str());
            return 1;
        }
        std::printf("%s\n", version.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
