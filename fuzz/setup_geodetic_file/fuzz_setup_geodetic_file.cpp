// Outside bytes as a database set-up file: the header list is found and indexed within the
// bytes, its stored WKT blob is decoded (an error is never returned as text), and whatever
// geodetic records it holds are read into a coordinate set-up and written back as records
// without reading past any record.
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/sdb_reader.h"
#include "geo2/setup_records/sdb_parser.h"
#include "geo2/setup_records/stored_wkt.h"

#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace setup_geodetic_file {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace setup_geodetic_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace db = Vexlo::geo2::db;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static Vexlo::geo2::wkt::geoid_model_list geoids(nullptr);
    static Vexlo::geo2::wkt::shift_model_list shifts;
    // The parser's lines about the empty model lists are expected here.
    std::cerr.setstate(std::ios::failbit);
    std::clog.setstate(std::ios::failbit);

    // The bytes as a whole file, and as a header list of their own.
    for (const bool whole_file : {true, false}) {
        db::geodetic_record_map records;
        if (whole_file) {
            std::istringstream stream(bytes);
            try {
                const db::sdb_parser parser = db::sdb_parser::parse_stream(stream, size, false, geoids, shifts);
                (void)parser.manager().datum_count();
            } catch (const std::exception&) {
            }
            continue;
        }
        records = db::sdb_parser::index_header_list(bytes);
        std::string error;
        const std::string text = db::read_stored_wkt(records, &error);
        setup_geodetic_file::require(text.empty() || error.empty());
        try {
            Vexlo::geo2::coordinate_manager manager;
            db::init(geoids, shifts, records, manager, false);
            db::sdb_formatter formatter(geoids, shifts);
            db::geodetic_record_map out;
            formatter.convert_geo_hdrlist(manager, out);
            for (const auto& [id, list] : out) {
                for (const std::string& r : list) {
                    setup_geodetic_file::require(db::geodetic_record_size(id) == 0 || r.size() == db::geodetic_record_size(id));
                }
            }
        } catch (const std::exception&) {
        }
    }
    std::cerr.clear();
    std::clog.clear();
    return 0;
}
