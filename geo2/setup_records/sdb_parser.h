// Reads the geodetic set-up of a database set-up file (a block file: a uint32 block count, then
// blocks of int32 id, uint32 length and data; block 33 is the header-record list, entries of
// uint32 size, uint8 version, int32 RecId, data and int32 link) and converts it into a
// coordinate set-up or WKT text. Every size is checked in 64 bits against the bytes left before
// anything is allocated or read; the record index of a parse belongs to that parse.
#pragma once

#include "geo2/setup_records/record_map.h"

#include "geo2/manager/coordinate_manager.h"
#include "serialization/sgf/errors.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>

namespace Vexlo {

class end_of_stream_read_error : public std::runtime_error {
public:
    end_of_stream_read_error() : std::runtime_error("read_stream: read past end of stream") {}
};

} // namespace Vexlo

namespace Vexlo::geo2::wkt {
class geoid_model_list;
class shift_model_list;
} // namespace Vexlo::geo2::wkt

namespace Vexlo::geo2 {
class GeoCollection;
} // namespace Vexlo::geo2

namespace Vexlo::geo2::db {

inline constexpr int32_t header_list_block = 33;

class sdb_parser {
public:
    sdb_parser() = default;
    sdb_parser(const sdb_parser&) = default;
    sdb_parser& operator=(const sdb_parser&) = default;
    sdb_parser(sdb_parser&&) = default;
    sdb_parser& operator=(sdb_parser&&) = default;
    virtual ~sdb_parser() = default;

    const coordinate_manager& manager() const { return manager_; }

    // The file's set-up; throws geo_error "sdb parser - could not open file stream" or "sdb
    // parser - no P2/94 record available", and array_read_error for a header list longer than
    // the file.
    static sdb_parser parse_file(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                 const std::filesystem::path& path, bool build);
    // The same from a stream of `size` bytes.
    static sdb_parser parse_stream(std::istream& stream, uint64_t size, bool build,
                                   const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts);
    // The header list's records, copied; false when the file has no complete header list.
    static bool read_header_block(const std::filesystem::path& path, geodetic_record_map& records);
    // The WKT stored with the header list; empty when there is none or the file is unreadable.
    static std::string stored_wkt(const std::filesystem::path& path);
    // The WKT of the converted set-up; empty when the file cannot be parsed.
    static std::string to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                              const std::filesystem::path& path);
    // The stored WKT when it holds a "[", else the converted set-up's; empty for no file.
    static std::string file_to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                   const std::filesystem::path& path);
    // The file's WKT (as file_to_wkt) added to the collection with the name update and the
    // caller's flag (persist: listed under a unique name and saved); the text the collection
    // answers, empty when the file has no usable text or the collection refuses it.
    static std::string file_to_collection(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                          GeoCollection& collection, const std::filesystem::path& path, bool flag);

    // Indexes the entries of a header-list block: entries whose head and data lie within the
    // block, in file order; a RecId-0 entry is passed over. An entry cut short ends the list.
    static geodetic_record_map index_header_list(const std::string& block);

private:
    coordinate_manager manager_;
};

} // namespace Vexlo::geo2::db
