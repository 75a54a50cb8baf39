#include "serialization/sgf/file_iterator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace Vexlo::sgf {

namespace {

constexpr uint32_t make_tag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

struct fixed_size {
    uint32_t tag;
    uint32_t size; // 0: to the end of the region
};

// Sorted by tag value for the binary search.
constexpr std::array<fixed_size, 8> fixed_sizes{{
    {make_tag("Colr"), 4},
    {make_tag("Data"), 0},
    {make_tag("Fill"), 4},
    {make_tag("Font"), 6},
    {make_tag("Idnr"), 4},
    {make_tag("Scmn"), 8},
    {make_tag("Size"), 4},
    {make_tag("Styl"), 1},
}};
static_assert(std::is_sorted(fixed_sizes.begin(), fixed_sizes.end(),
                             [](const fixed_size& a, const fixed_size& b) { return a.tag < b.tag; }));

const fixed_size* find_fixed_size(uint32_t tag)
{
    const auto it = std::lower_bound(fixed_sizes.begin(), fixed_sizes.end(), tag,
                                     [](const fixed_size& entry, uint32_t t) { return entry.tag < t; });
    return it != fixed_sizes.end() && it->tag == tag ? &*it : nullptr;
}

constexpr unsigned char signature[7] = {'S', 'G', 'F', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t little_endian32(const unsigned char* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Puts a stream that may have failed back at an offset.
void seek_back(std::istream& stream, int64_t offset)
{
    stream.clear();
    stream.seekg(offset);
}

} // namespace

file_iterator::file_iterator(std::istream& stream, int64_t start, int64_t length)
    : stream_(&stream), file_start_(start)
{
    unsigned char head[8] = {};
    stream.seekg(start);
    stream.read(reinterpret_cast<char*>(head), sizeof head);
    if (stream.gcount() != static_cast<std::streamsize>(sizeof head) || (head[0] & 0x80) == 0 ||
        std::memcmp(head + 1, signature, sizeof signature) != 0) {
        throw not_sgf_error();
    }
    version_ = head[0] & 0x7F;
    position_ = start + static_cast<int64_t>(sizeof head);
    if (length > 0) {
        if (__builtin_add_overflow(start, length, &region_end_)) {
            region_end_ = std::numeric_limits<int64_t>::max();
        }
    } else {
        stream.seekg(0, std::ios::end);
        const auto size = static_cast<int64_t>(stream.tellg());
        stream.clear();
        region_end_ = size > 0 ? size : 0;
        stream.seekg(position_);
    }
}

file_iterator& file_iterator::operator=(const file_iterator& other)
{
    if (other.stream_ != stream_) {
        throw std::runtime_error("cross-file iterator assign");
    }
    position_ = other.position_;
    region_end_ = other.region_end_;
    loaded_ = other.loaded_;
    header_ = other.header_;
    version_ = other.version_;
    return *this;
}

file_iterator file_iterator::end() const
{
    file_iterator copy(*this);
    copy.position_ = region_end_;
    copy.loaded_ = false;
    return copy;
}

void file_iterator::load()
{
    stream_->seekg(position_);
    if (loaded_) {
        return;
    }
    const int64_t block_start = position_;
    unsigned char tag_bytes[4];
    stream_->read(reinterpret_cast<char*>(tag_bytes), sizeof tag_bytes);
    if (stream_->gcount() != static_cast<std::streamsize>(sizeof tag_bytes)) {
        seek_back(*stream_, block_start);
        throw unexpected_eof_error();
    }
    position_ += 4;
    header_.tag = little_endian32(tag_bytes);

    const fixed_size* fixed = find_fixed_size(header_.tag);
    if (fixed == nullptr) {
        unsigned char rest[6] = {};
        stream_->read(reinterpret_cast<char*>(rest), sizeof rest);
        header_.flags = static_cast<uint16_t>(rest[0] | rest[1] << 8);
        header_.length = little_endian32(rest + 2);
        position_ += 6;
    } else if (fixed->size != 0) {
        header_.flags = 0;
        header_.length = fixed->size;
    } else {
        if (region_end_ == 0) {
            throw structure_error();
        }
        // The tag itself may already pass the end of a child region.
        const int64_t rest = region_end_ - position_;
        if (rest < 0) {
            throw unexpected_eof_error();
        }
        if (rest > std::numeric_limits<uint32_t>::max()) {
            throw structure_error();
        }
        header_.flags = 0;
        header_.length = static_cast<uint32_t>(rest);
    }

    if (stream_->good() && (region_end_ == 0 || position_ + int64_t{header_.length} <= region_end_)) {
        loaded_ = true;
        return;
    }
    if (fixed == nullptr) {
        seek_back(*stream_, block_start);
    }
    throw unexpected_eof_error();
}

block_header file_iterator::header()
{
    load();
    return header_;
}

uint32_t file_iterator::length()
{
    load();
    return header_.length;
}

void file_iterator::skip_block()
{
    load();
    position_ += header_.length;
    stream_->seekg(position_);
    loaded_ = false;
}

file_iterator file_iterator::descend()
{
    load();
    if (!is_hierarchical(header_)) {
        throw descend_error();
    }
    file_iterator child(*this);
    child.region_end_ = position_ + header_.length;
    child.loaded_ = false;
    return child;
}

std::string file_iterator::tag_text(uint32_t tag)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(tag >> (24 - 8 * i));
        const bool letter_or_digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter_or_digit) {
            text[static_cast<size_t>(i)] = static_cast<char>(c);
        }
    }
    return text;
}

} // namespace Vexlo::sgf
