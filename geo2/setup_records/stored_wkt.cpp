/*
 * Reads and writes a coordinate system's text as a blob cut into chunks across three kinds of
 * header record. Reading takes the blob id from the first naming record, finds the index entries
 * with that id, joins their chunks in index order and then decodes the joined bytes as a stream of
 * length-prefixed parts. Writing builds the same stream and cuts it up again. Integers are copied
 * in the machine's own byte order in both directions, so the two halves must keep the same layout.
 */
#include "geo2/setup_records/stored_wkt.h"

#include <algorithm>
#include <cstring>

namespace Vexlo::geo2::db {

namespace {

// Copies a record into a fixed-width value and zeroes the rest, so a chunk record stored with 100
// bytes still yields 2060. On failure the output is left untouched.
template <size_t N>
bool record_bytes_at(const geodetic_record_map& map, int32_t rec_id, size_t n, std::array<uint8_t, N>& out)
{
    const auto* list = records_of(map, rec_id);
    if (list == nullptr || n >= list->size()) {
        return false;
    }
    const std::string& r = (*list)[n];
    if (r.empty() || r.size() > N) {
        return false;
    }
    out.fill(0);
    std::memcpy(out.data(), r.data(), r.size());
    return true;
}

// Skips records that are empty or too wide, so a position in the result may differ from the
// record's number in the map.
template <size_t N>
std::vector<std::array<uint8_t, N>> records_as(const geodetic_record_map& map, int32_t rec_id)
{
    std::vector<std::array<uint8_t, N>> values;
    const auto* list = records_of(map, rec_id);
    for (size_t n = 0; list != nullptr && n < list->size(); ++n) {
        std::array<uint8_t, N> v{};
        if (record_bytes_at(map, rec_id, n, v)) {
            values.push_back(v);
        }
    }
    return values;
}

// Copying the bytes avoids an unaligned read. The caller must keep offset + 4 within N.
template <size_t N>
int32_t int_in(const std::array<uint8_t, N>& bytes, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

std::string fail(std::string* error, const char* why)
{
    if (error) {
        *error = why;
    }
    return {};
}

// A bounded reader over the blob.
class blob_reader {
public:
    // Keeps a reference, so the blob must outlive the reader and stay unchanged while it is used.
    explicit blob_reader(const std::string& blob) : blob_(blob) {}
    bool read_int(int32_t& v)
    {
        // The subtraction cannot wrap, because the position moves forward only after a check that
        // the bytes are there.
        if (blob_.size() - place_ < sizeof v) {
            return false;
        }
        std::memcpy(&v, blob_.data() + place_, sizeof v);
        place_ += sizeof v;
        return true;
    }
    // The count is 64 bits wide so that it is compared in full before being narrowed. A failed
    // read leaves the position where it was.
    bool read_bytes(uint64_t n, std::string& out)
    {
        if (blob_.size() - place_ < n) {
            return false;
        }
        out.assign(blob_.data() + place_, static_cast<size_t>(n));
        place_ += static_cast<size_t>(n);
        return true;
    }

private:
    const std::string& blob_;
    size_t place_ = 0;
};

} // namespace

bool record_int_at(const geodetic_record_map& map, int32_t rec_id, size_t n, int32_t& out)
{
    std::array<uint8_t, 4> bytes{};
    if (!record_bytes_at(map, rec_id, n, bytes)) {
        return false;
    }
    out = int_in(bytes, 0);
    return true;
}

bool record_index_entry_at(const geodetic_record_map& map, int32_t rec_id, size_t n, index_entry_bytes& out)
{
    return record_bytes_at(map, rec_id, n, out);
}

bool record_chunk_at(const geodetic_record_map& map, int32_t rec_id, size_t n, chunk_bytes& out)
{
    return record_bytes_at(map, rec_id, n, out);
}

std::vector<int32_t> records_as_ints(const geodetic_record_map& map, int32_t rec_id)
{
    std::vector<int32_t> values;
    for (const auto& v : records_as<4>(map, rec_id)) {
        values.push_back(int_in(v, 0));
    }
    return values;
}

std::vector<index_entry_bytes> records_as_index_entries(const geodetic_record_map& map, int32_t rec_id)
{
    return records_as<12>(map, rec_id);
}

std::vector<chunk_bytes> records_as_chunks(const geodetic_record_map& map, int32_t rec_id)
{
    return records_as<2060>(map, rec_id);
}

std::string read_stored_wkt(const geodetic_record_map& map, std::string* error)
{
    // A set-up without a usable record of each of the three kinds simply has no stored text, so no
    // error is reported.
    if (records_as_ints(map, rec_wkt_blob).empty() || records_as_index_entries(map, rec_blob_index).empty() ||
        records_as_chunks(map, rec_blob_chunk).empty()) {
        return {};
    }
    int32_t id = 0;
    if (!record_int_at(map, rec_wkt_blob, 0, id)) {
        return {};
    }
    // These are counts of the raw records, including those the vectors above skip, because the
    // loops below address records by number. The check above has shown that both lists exist.
    const size_t entry_count = records_of(map, rec_blob_index)->size();
    const size_t chunk_count = records_of(map, rec_blob_chunk)->size();
    std::string blob;
    for (size_t i = 0; i < entry_count; ++i) {
        index_entry_bytes e{};
        if (!record_index_entry_at(map, rec_blob_index, i, e)) {
            // The id of such a record cannot be read, so it cannot be ruled out as part of this
            // blob and the whole read fails.
            return fail(error, "unreadable blob index record");
        }
        if (int_in(e, 0) != id) {
            continue;
        }
        const int32_t chunks = int_in(e, 4);
        // Looks for each chunk by its index, so the records may be in any order and the first
        // match wins if one is repeated. An overlarge chunk count ends at the first index not
        // found.
        for (int32_t k = 0; k < chunks; ++k) {
            bool found = false;
            for (size_t c = 0; c < chunk_count && !found; ++c) {
                chunk_bytes chunk{};
                if (!record_chunk_at(map, rec_blob_chunk, c, chunk)) {
                    return fail(error, "unreadable blob chunk record");
                }
                if (int_in(chunk, 0) != id || int_in(chunk, 4) != k) {
                    continue;
                }
                const int32_t length = int_in(chunk, 8);
                // Must come before the append: 12 header bytes plus at most 2048 data bytes is
                // exactly the 2060 of the array.
                if (length < 0 || static_cast<size_t>(length) > blob_chunk_data) {
                    return fail(error, "blob chunk byte count out of range");
                }
                blob.append(reinterpret_cast<const char*>(chunk.data()) + 12, static_cast<size_t>(length));
                found = true;
            }
            if (!found) {
                return fail(error, "blob chunk missing");
            }
        }
    }
    // From here on the lengths inside the stream set the bounds. The size at offset 8 of the index
    // entry is not consulted.
    blob_reader reader(blob);
    int32_t type_length = 0;
    std::string type;
    // The content type's length is an unsigned 32-bit count.
    if (!reader.read_int(type_length) || !reader.read_bytes(static_cast<uint32_t>(type_length), type)) {
        return fail(error, "blob ends inside its content type");
    }
    if (type != wkt_content_type) {
        return fail(error, "blob is not stored WKT");
    }
    int32_t payload = 0;
    if (!reader.read_int(payload)) {
        return fail(error, "blob ends before its payload size");
    }
    // A zero payload means that no text length follows, so this is an empty text and not an error.
    if (payload == 0) {
        return {};
    }
    int32_t text_length = 0;
    if (!reader.read_int(text_length)) {
        return fail(error, "blob ends before its text length");
    }
    // Reached for a blob written from an empty text, whose payload size is 4 for the length field
    // alone.
    if (text_length == 0) {
        return {};
    }
    std::string text;
    if (text_length < 0 || !reader.read_bytes(static_cast<uint64_t>(text_length), text)) {
        return fail(error, "blob ends inside its text");
    }
    return text;
}

geodetic_record_map make_stored_wkt_records(const std::string& text, int32_t blob_id)
{
    std::string blob;
    const auto append_int = [&blob](int32_t v) { blob.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const std::string type = wkt_content_type;
    append_int(static_cast<int32_t>(type.size()));
    blob += type;
    // The payload size covers the 4-byte text length as well as the text.
    append_int(static_cast<int32_t>(text.size() + 4));
    append_int(static_cast<int32_t>(text.size()));
    blob += text;

    geodetic_record_map map;
    std::string id_record(4, '\0');
    put_field(id_record, 0, blob_id);
    map[rec_wkt_blob].push_back(id_record);
    // Rounds up. The stream adds 38 bytes to the text (three 4-byte counts and the 26-character
    // content type), so 3000 characters make 3038 bytes and two chunks, of 2048 and 990 bytes.
    // Even an empty text gives one chunk.
    const int32_t chunks = static_cast<int32_t>((blob.size() + blob_chunk_data - 1) / blob_chunk_data);
    std::string index(12, '\0');
    put_field(index, 0, blob_id);
    put_field(index, 4, chunks);
    put_field(index, 8, static_cast<int32_t>(blob.size()));
    map[rec_blob_index].push_back(index);
    for (int32_t k = 0; k < chunks; ++k) {
        // Chunk records have the full width whatever they carry; the unused tail of the last one
        // stays zero and its byte count tells the reader where to stop.
        std::string chunk(2060, '\0');
        const size_t begin = static_cast<size_t>(k) * blob_chunk_data;
        const size_t n = std::min(blob_chunk_data, blob.size() - begin);
        put_field(chunk, 0, blob_id);
        put_field(chunk, 4, k);
        put_field(chunk, 8, static_cast<int32_t>(n));
        std::memcpy(chunk.data() + 12, blob.data() + begin, n);
        map[rec_blob_chunk].push_back(chunk);
    }
    return map;
}

} // namespace Vexlo::geo2::db
