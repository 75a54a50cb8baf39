// Walks the tagged blocks of an SGF file.
//
// File: one byte 0x80 + format version (0..127), the seven bytes 'S' 'G' 'F' CR LF 0x1A LF,
// then the top-level blocks up to the end of the region. Block: a uint32 tag (little-endian;
// its most significant byte is the tag's first character, so "grup" is stored as p u r g),
// two flag bytes (bit 0 of the first: the payload is itself a sequence of blocks), a uint32
// payload length, the payload. The eight tags Colr, Data, Fill, Font, Idnr, Scmn, Size and
// Styl have neither flags nor length: their payloads have fixed sizes, and a Data payload runs
// to the end of its region.
//
// An iterator covers one region of a stream; copies and children share the stream. A walk
// over a region runs while the iterator's position differs from that of end(); per block the
// caller takes the header (the stream then stands at the first payload byte, ready for the
// caller to read the payload from stream()), then skip_block(). Each iterator serves one
// thread at a time.
#pragma once

#include "serialization/sgf/errors.h"

#include <cstdint>
#include <istream>
#include <string>

namespace Vexlo::sgf {

// A block's header as the iterator reports it. It is filled field by field from the file and
// never copied to or from the file as a whole, so it keeps natural alignment (a packed struct
// would make every reference to its fields misaligned).
struct block_header {
    uint32_t tag;
    uint16_t flags;  // only bit 0 of the first byte is used
    uint32_t length; // payload bytes
};

class file_iterator {
public:
    // Seeks to start and checks the 8-byte signature there (not_sgf_error when it is short or
    // wrong). The region ends at start + length when length is positive, else at the end of
    // the stream (or has no bound when the stream cannot tell its size). The stream is left
    // at the first block.
    file_iterator(std::istream& stream, int64_t start, int64_t length);
    file_iterator(const file_iterator&) = default;
    // Takes over the other iterator's place (not its file start); iterators over different
    // streams throw std::runtime_error("cross-file iterator assign").
    file_iterator& operator=(const file_iterator& other);
    virtual ~file_iterator() = default;

    // A copy positioned at the end of the region.
    file_iterator end() const;
    // Iterators stand at the same place of their streams.
    bool operator==(const file_iterator& other) const { return position_ == other.position_; }

    // The current block's header (loaded from the stream when not yet loaded). Throws
    // unexpected_eof_error when the stream ends inside the header or the payload would pass
    // the region's end, and structure_error for a Data block in a region without an end.
    block_header header();
    uint32_t length();
    // Moves to the block after the current one, whatever was read of the payload.
    void skip_block();
    // An iterator over the current block's payload as a region of blocks; descend_error when
    // the block is not hierarchical. This iterator does not move.
    file_iterator descend();

    static bool is_hierarchical(const block_header& header) { return (header.flags & 1) != 0; }
    // The tag's four characters from its most significant byte; a byte that is no ASCII
    // letter or digit shows as a space.
    static std::string tag_text(uint32_t tag);

    // The offset of the next unread byte of the region: the current block's start before its
    // header is loaded, its payload's start afterwards.
    int64_t position() const { return position_; }
    int64_t region_end() const { return region_end_; }
    uint8_t version() const { return version_; }
    // The stream offset of the signature.
    int64_t file_start() const { return file_start_; }
    std::istream& stream() const { return *stream_; }

private:
    void load();

    std::istream* stream_;
    int64_t position_ = 0;
    int64_t region_end_ = 0; // 0: no bound
    bool loaded_ = false;
    block_header header_{};
    uint8_t version_ = 0;
    int64_t file_start_ = 0;
};

} // namespace Vexlo::sgf
