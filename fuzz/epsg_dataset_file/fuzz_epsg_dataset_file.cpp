// Outside bytes as the EPSG dataset file: the manager opens them (a file that is not a dataset
// is refused), loads its caches from whatever tables they hold, and answers look-ups of codes,
// names, units, vertical systems, base-system links and extents, writes systems and
// transformations as WKT, chooses transformations, identifies WKT systems and exports the
// catalogue; the last line of the input also serves as a name from outside WKT and the whole
// input as an outside WKT text.
#include "geo2/epsg/epsg_manager.h"
#include "geo2/wkt/wkt_object.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_epsg_dataset_file {

// The process id keeps fuzzing processes that run side by side off each other's file; within one
// process every input reuses the same path.
std::string scratch_path()
{
    return (std::filesystem::temp_directory_path() / ("fuzz_epsg_dataset." + std::to_string(::getpid()))).string();
}

// Return values are thrown away on purpose: with arbitrary tables no particular answer can be
// expected, so a run fails only by crashing or by an exception that escapes. The fixed codes reach
// the same look-ups for every input, while `name` varies with the input.
void exercise(Vexlo::geo2::epsg_db::epsg_manager& m, const std::string& name)
{
    std::string version;
    (void)m.get_version(version);
    Vexlo::geo2::area_of_use<double> area;
    (void)m.extent_contains(name, area, 10.0, 50.0);
    (void)m.extent_contains("Earth", area, -170.0, 0.0);
    (void)m.get_area_of_use(1262, area);
    (void)m.coverage(1262, 3001);
    (void)m.identify_vertical_datum_by_name(name);
    (void)m.identify_vertical_crs_by_name(name);
    (void)m.find_crs_code_by_name(name);
    // The name is const here, so the expansion works on a copy, and the look-up after it takes the
    // expanded copy.
    std::string datum = name;
    m.expand_datum_name(datum);
    (void)m.find_code_by_name(m.geodetic_datum_codes, datum);
    std::string short_name = name;
    m.replace_crs_short_name(short_name);
    (void)m.find_zone_crs_code("31N", 4326, "UTM", "ftUS");
    (void)m.display_projection_name(9807);
    (void)m.check_parameters(9807, {{8801, 0.0}}, 1);
    for (const int64_t code : {4326, 27700, 32631, 9903, 4978}) {
        const std::string kind = m.get_crs_kind(code);
        // Fresh for each code, but shared by the two calls that take it: the second one receives
        // whatever the first left in it.
        std::vector<std::pair<int64_t, int64_t>> pairs;
        (void)m.geocentric_crs_of(code, kind, pairs);
        (void)m.geographic_3d_crs_of(code, kind, pairs);
        (void)m.geographic_2d_crs_of(code, kind);
        (void)m.get_crs_datum_code(code);
        (void)m.get_crs_extent_code(code);
    }
    (void)m.get_datum_ellipsoid_code(6326);
    (void)m.find_vertical_crs(5103, "DOWN", 9001);
    // The name goes in unescaped, so a quote in it ends the string early: the name a"] gives
    // UNIT["a"]",0.3048], and the parser meets malformed text as well as odd names.
    const std::string unit_text = "UNIT[\"" + name + "\",0.3048]";
    const Vexlo::geo2::wkt::wkt_object unit(unit_text.c_str(), unit_text.size());
    (void)m.find_unit(&unit);

    std::string errors;
    for (const int64_t code : {4326, 4979, 4978, 27700, 32631, 7415, 5714, 9999}) {
        (void)m.get_crs_wkt(code, false, 0, errors);
        (void)m.get_crs_wkt(code, true, 1, errors);
    }
    for (const int64_t operation : {1112, -1112, 5822, -5822, 15851, 9999}) {
        (void)m.get_transformation_wkt(operation, 0, 0, errors, 0);
        (void)m.get_transformation_wkt(operation, 1, 1, errors, 4326);
    }
    (void)m.get_vertical_transformation_wkt(7001, 0, true, 0, errors);
    (void)m.get_vertical_transformation_wkt(-4441, 1, false, 1, errors);
    (void)m.get_null_transformation_wkt(0, 4269, 4326, 0, errors);
    (void)m.find_transformation_by_coverage(4267, 4326, 1077, 1);
    (void)m.get_towgs84(4277, 0, errors);
    std::string operation_name;
    (void)m.get_projection_method(32631, operation_name);
    // The same name stands in six places, so one input drives the matching of system, datum,
    // projection, parameter and unit names together. The spheroid keeps fixed numbers.
    const std::string projected = "PROJCS[\"" + name + "\",GEOGCS[\"" + name + "\",DATUM[\"" + name +
                                  "\",SPHEROID[\"x\",6378137,298.257223563]]],PROJECTION[\"" + name +
                                  "\"],PARAMETER[\"" + name + "\",1],UNIT[\"" + name + "\",1]]";
    Vexlo::geo2::epsg_db::crs_identification result;
    (void)m.identify_crs_text(projected, result);
}

// The whole input as a WKT text to identify.
void identify_text(Vexlo::geo2::epsg_db::epsg_manager& m, const std::string& text)
{
    // Filled from the text first, because the last step below adds authorities to the tree from
    // this result, after the tree's names have been replaced.
    Vexlo::geo2::epsg_db::crs_identification result;
    (void)m.identify_crs_text(text, result);
    Vexlo::geo2::wkt::wkt_object tree(text.c_str(), text.size());
    Vexlo::geo2::epsg_db::rename_map renames;
    (void)m.collect_epsg_renames(tree, renames);
    (void)Vexlo::geo2::epsg_db::rename_tree(&tree, renames);
    (void)Vexlo::geo2::epsg_db::add_epsg_authorities(&tree, result);
}

} // namespace fuzz_epsg_dataset_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fuzz = fuzz_epsg_dataset_file;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t line = bytes.rfind('\n');
    // With "ab\ncd" the newline is at 2 and the name is "cd". After a trailing newline the start
    // equals the size, which substr allows, and the name is empty. Without a newline the first 64
    // bytes serve.
    const std::string name = line == std::string::npos ? bytes.substr(0, 64) : bytes.substr(line + 1, 64);
    const std::string path = fuzz::scratch_path();
    {
        // The inner scope closes the stream, so the bytes are flushed before the manager opens the
        // path; trunc drops what an earlier input left.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    {
        // This scope ends the manager's life before the dataset file is removed.
        Vexlo::geo2::epsg_db::epsg_manager manager(path);
        fuzz::exercise(manager, name);
        manager.load_extents();
        // The second pass repeats the same queries after load_extents, so they run both before and
        // after that call.
        fuzz::exercise(manager, name);
        fuzz::identify_text(manager, bytes.substr(0, 4096));
        (void)manager.export_coordinate_system_file(path + ".catalogue");
        std::filesystem::remove(path + ".catalogue");
    }
    std::filesystem::remove(path);
    return 0;
}
