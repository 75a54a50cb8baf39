// The WKT text of a coordinate system stored with a set-up's header records as a chunked blob:
// RecId 272 names the blob, RecId 269 records index it (blob id, chunk count, size) and RecId
// 270 records carry its chunks (blob id, chunk index, byte count, 2048 data bytes). The blob is
// an archive stream: the content type as a length-prefixed string, the payload size, the text
// length and the text.
#pragma once

#include "geo2/setup_records/record_map.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2::db {

inline constexpr int32_t rec_blob_index = 269;  // 12 bytes
inline constexpr int32_t rec_blob_chunk = 270;  // 2060 bytes
inline constexpr int32_t rec_wkt_blob = 272;    // 4 bytes
inline constexpr size_t blob_chunk_data = 2048;
inline constexpr const char* wkt_content_type = "application/vnd.vexlo.wkt1";

using index_entry_bytes = std::array<uint8_t, 12>;
using chunk_bytes = std::array<uint8_t, 2060>;

// Record n of the id, zero-extended to the value's width; false when the id or record is
// absent or the record is empty or wider than the value.
bool record_int_at(const geodetic_record_map& map, int32_t rec_id, size_t n, int32_t& out);
bool record_index_entry_at(const geodetic_record_map& map, int32_t rec_id, size_t n, index_entry_bytes& out);
bool record_chunk_at(const geodetic_record_map& map, int32_t rec_id, size_t n, chunk_bytes& out);
// Every qualifying record of the id, in order.
std::vector<int32_t> records_as_ints(const geodetic_record_map& map, int32_t rec_id);
std::vector<index_entry_bytes> records_as_index_entries(const geodetic_record_map& map, int32_t rec_id);
std::vector<chunk_bytes> records_as_chunks(const geodetic_record_map& map, int32_t rec_id);

// The stored WKT text; empty when there is none. A blob that cannot be assembled or decoded
// (missing chunk, chunk byte count outside 0..2048, wrong content type, lengths beyond the
// blob) also gives an empty text, and `error`, when given, says why; an error text is never
// returned as the WKT.
std::string read_stored_wkt(const geodetic_record_map& map, std::string* error = nullptr);

// The records that carry `text` as a stored blob with the given id (the inverse of the reader;
// used to build set-ups and test data).
geodetic_record_map make_stored_wkt_records(const std::string& text, int32_t blob_id);

} // namespace Vexlo::geo2::db
