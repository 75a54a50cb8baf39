/*
 * Extracts the geodetic header list from a database file and turns it into a coordinate_manager or
 * into WKT text. The stream's blocks are walked until the header list is found, that block is
 * loaded whole, and its records are grouped by RecId for the steps that follow. parse_stream and
 * parse_file throw when the list is missing or cut short, while read_header_block reports such
 * failures as false and to_wkt as an empty string. file_to_wkt prefers the text stored in the
 * records and converts the set-up only as a fallback.
 */
#include "geo2/setup_records/sdb_parser.h"

#include "geo2/chains/collection.h"

#include "geo2/setup_records/sdb_reader.h"
#include "geo2/setup_records/stored_wkt.h"

#include "geo2/operations/geo_error.h"
#include "geo2/wkt/wkt_writer.h"

#include <cstring>
#include <fstream>

namespace Vexlo::geo2::db {

namespace {

// A stream read with a count of the bytes consumed and the file's length.
class read_stream {
public:
    read_stream(std::istream& stream, uint64_t size) : stream_(stream), size_(size) {}

    uint64_t left() const { return position_ <= size_ ? size_ - position_ : 0; }
    uint64_t position() const { return position_; }

    uint32_t read_u32()
    {
        uint32_t v = 0;
        read_bytes(&v, sizeof v);
        return v;
    }
    void read_bytes(void* out, uint64_t n)
    {
        // Lengths come from the file itself, so they are checked against the remaining size before
        // the stream is touched.
        if (n > left()) {
            throw end_of_stream_read_error();
        }
        stream_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!stream_ || static_cast<uint64_t>(stream_.gcount()) != n) {
            throw end_of_stream_read_error();
        }
        position_ += n;
    }
    void skip(uint64_t n)
    {
        if (n > left()) {
            throw end_of_stream_read_error();
        }
        // A seek beyond the end of a file can succeed, so the check above is what catches an
        // oversized length.
        stream_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        if (!stream_) {
            throw end_of_stream_read_error();
        }
        position_ += n;
    }

private:
    std::istream& stream_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// Finds block 33 and returns its length (0 when there is none), leaving the stream at its data.
uint64_t find_header_list(read_stream& in)
{
    // A block table that ends early gives the same result as one without the block: 0, which
    // read_header_list turns into its own error.
    try {
        const uint32_t blocks = in.read_u32();
        for (uint32_t i = 0; i < blocks; ++i) {
            int32_t id = 0;
            uint32_t length = 0;
            in.read_bytes(&id, sizeof id);
            in.read_bytes(&length, sizeof length);
            if (id == header_list_block) {
                return length;
            }
            in.skip(length);
        }
    } catch (const std::exception&) {
    }
    return 0;
}

// Rewinds to the start, where find_header_list expects the block count. A failed tellg gives -1,
// which becomes size 0.
uint64_t stream_size(std::istream& s)
{
    s.seekg(0, std::ios::end);
    const std::streamoff end = s.tellg();
    s.seekg(0, std::ios::beg);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// The header list's data, read whole; throws as parse_stream documents.
std::string read_header_list(std::istream& stream, uint64_t size)
{
    read_stream in(stream, size);
    const uint64_t length = find_header_list(in);
    if (length == 0) {
        throw geo_error("sdb parser - no P2/94 record available");
    }
    // Checked before the allocation, as a damaged 32-bit length could otherwise request up to 4
    // GB.
    if (length > in.left()) {
        throw array_read_error();
    }
    std::string block(static_cast<size_t>(length), '\0');
    in.read_bytes(block.data(), length);
    return block;
}

} // namespace

// Each record is a 9-byte head, its data and a 4-byte link. With 20 data bytes at place 0, the
// data starts at 9 and the next head at 9 + 20 + 4 = 33. Only the data is kept, in file order
// within a RecId.
geodetic_record_map sdb_parser::index_header_list(const std::string& block)
{
    geodetic_record_map records;
    uint64_t place = 0;
    const uint64_t size = block.size();
    constexpr uint64_t head = 9;  // uint32 size, uint8 version, int32 RecId
    // The subtraction cannot wrap, because place advances only over bytes already known to lie
    // within the block.
    while (size - place >= head) {
        uint32_t length = 0;
        int32_t rec_id = 0;
        std::memcpy(&length, block.data() + place, sizeof length);
        // The RecId follows the 4-byte size and 1-byte version; memcpy is used because these
        // offsets need not be aligned.
        std::memcpy(&rec_id, block.data() + place + 5, sizeof rec_id);
        place += head;
        // The data and the link must lie within the block; sums are 64-bit.
        if (uint64_t{length} + 4 > size - place) {
            // Records indexed before a truncated one are kept.
            break;
        }
        // Records with RecId 0 are left out, but their length still counts towards the next place.
        if (rec_id != 0) {
            records[rec_id].emplace_back(block.data() + place, length);
        }
        place += uint64_t{length} + 4;
    }
    return records;
}

// The stream must stand at the block count, with size counted from there. Without a datum record
// init is not run, and the parser is returned without an exception.
sdb_parser sdb_parser::parse_stream(std::istream& stream, uint64_t size, bool build,
                                    const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts)
{
    const geodetic_record_map records = index_header_list(read_header_list(stream, size));
    sdb_parser parser;
    if (records.count(rec_datum) != 0) {
        init(geoids, shifts, records, parser.manager_, build);
    }
    return parser;
}

sdb_parser sdb_parser::parse_file(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                  const std::filesystem::path& path, bool build)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        throw geo_error("sdb parser - could not open file stream");
    }
    const uint64_t size = stream_size(file);
    return parse_stream(file, size, build, geoids, shifts);
}

// On failure, records keeps its previous content.
bool sdb_parser::read_header_block(const std::filesystem::path& path, geodetic_record_map& records)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    try {
        records = index_header_list(read_header_list(file, stream_size(file)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string sdb_parser::stored_wkt(const std::filesystem::path& path)
{
    geodetic_record_map records;
    // The result can be ignored: after a failure the map is still empty.
    read_header_block(path, records);
    return read_stored_wkt(records);
}

std::string sdb_parser::to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                               const std::filesystem::path& path)
{
    coordinate_manager manager;
    try {
        manager = parse_file(geoids, shifts, path, false).manager();
    } catch (const std::exception&) {
        return {};
    }
    manager.prepare();
    wkt_writer writer(1);
    return writer.write_string(manager, false);
}

std::string sdb_parser::file_to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                    const std::filesystem::path& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error) || error) {
        return {};
    }
    std::string text = stored_wkt(path);
    // WKT objects are written as a keyword with brackets, so text without '[', including empty
    // text, is not taken as WKT.
    if (text.find('[') == std::string::npos) {
        text = to_wkt(geoids, shifts, path);
    }
    return text;
}

std::string sdb_parser::file_to_collection(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                          GeoCollection& collection, const std::filesystem::path& path, bool flag)
{
    const std::string text = file_to_wkt(geoids, shifts, path);
    // Empty text never reaches the collection.
    return text.empty() ? std::string() : collection.add_crs_update_name(text, flag ? 1 : 0);
}

} // namespace Vexlo::geo2::db
