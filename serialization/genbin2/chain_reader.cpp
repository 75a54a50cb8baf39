/*
 * Serves a record's header and then its payload either from a block held in memory or from the
 * file. read_header picks the route and leaves it in payload_at_, which read_payload follows, so
 * each header must be read before its payload. Only read_header refills the block.
 */
#include "serialization/genbin2/chain_reader.h"

#include <algorithm>
#include <cstring>

namespace Vexlo::GenBin2 {

bool ChainReader::fill(int64_t position)
{
    // Emptied first, so after a failed read in_block refuses every header instead of serving
    // half-overwritten bytes.
    block_length_ = 0;
    const int64_t left = file_.known_size() - position;
    if (left <= 0) {
        return false;
    }
    const size_t length = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block_size_)));
    if (block_.size() < length) {
        block_.resize(block_size_);
    }
    ++file_reads_;
    if (!file_.seek_to(position) || !file_.read_raw(block_.data(), length)) {
        return false;
    }
    block_from_ = position;
    block_length_ = length;
    return true;
}

bool ChainReader::read_header(int64_t position, RecordHeader& header)
{
    const uint32_t size = file_.record_header_size();
    const int64_t step = last_header_ >= 0 ? position - last_header_ : 0;
    last_header_ = position;
    payload_at_ = -1;
    if (size != 0 && position >= 0 && !file_.reads_through_window()) {
        // A record of a chain stepping forward by little: from the block, read anew when the
        // header is not inside it.
        bool held = in_block(position, size);
        // The first record gives step 0 and so never fills; a step of 300 does, one of 40000
        // exceeds kNearStep and goes to the file.
        if (!held && step > 0 && step <= kNearStep) {
            held = fill(position) && in_block(position, size);
        }
        if (held) {
            ++served_;
            payload_at_ = position + size;
            const uint8_t* bytes = block_.data() + (position - block_from_);
            return file_.is_open() && file_.parse_record_header(bytes, position, header);
        }
    }
    ++file_reads_;
    return file_.seek_to(position) && file_.read_record_header(header);
}

bool ChainReader::read_payload(void* bytes, size_t length)
{
    if (length == 0 || bytes == nullptr) {
        return false;
    }
    if (payload_at_ < 0) {
        ++file_reads_;
        return file_.read_raw(bytes, length);
    }
    const int64_t at = payload_at_;
    // Advanced on both routes, so a payload can be read in pieces: from 1014, reading 100 bytes
    // leaves 1114.
    payload_at_ += static_cast<int64_t>(length);
    if (in_block(at, length)) {
        ++served_;
        std::memcpy(bytes, block_.data() + (at - block_from_), length);
        return file_.is_open();
    }
    // Reaching past the block (a large payload): read from the file where it stands.
    ++file_reads_;
    // The seek is needed because fill left the file at the block's end, not at this payload.
    return file_.seek_to(at) && file_.read_raw(bytes, length);
}

} // namespace Vexlo::GenBin2
