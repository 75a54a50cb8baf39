#include "foundation/files/c_stream.h"
#include "foundation/files/file_open_error.h"
#include "foundation/base/unicode.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

struct Mark {
    text_encoding encoding;
    std::array<unsigned char, 4> bytes;
    size_t length;
};

// In the order a probe is tested: the UTF-32 little-endian mark begins with the UTF-16 one.
constexpr std::array<Mark, 6> marks = {{
    {text_encoding_utf8, {0xEF, 0xBB, 0xBF, 0}, 3},
    {text_encoding_utf32be, {0x00, 0x00, 0xFE, 0xFF}, 4},
    {text_encoding_utf32le, {0xFF, 0xFE, 0x00, 0x00}, 4},
    {text_encoding_utf16be, {0xFE, 0xFF, 0, 0}, 2},
    {text_encoding_utf16le, {0xFF, 0xFE, 0, 0}, 2},
    {text_encoding_none, {0, 0, 0, 0}, 0},
}};

}  // namespace

text_encoding detect_text_encoding(const unsigned char probe[4])
{
    for (const Mark& mark : marks) {
        if (std::equal(mark.bytes.begin(), mark.bytes.begin() + static_cast<std::ptrdiff_t>(mark.length), probe)) {
            return mark.encoding;
        }
    }
    return text_encoding_none;
}

size_t byte_order_mark_length(int encoding)
{
    for (const Mark& mark : marks) {
        if (mark.encoding == encoding) {
            return mark.length;
        }
    }
    return 0;
}

std::string read_text_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Vexlo::file_open_error(path);
    }
    return read_text(in);
}

std::string read_text(std::istream& stream)
{
    if (!stream.good()) {
        throw std::runtime_error("cannot read text from stream");
    }
    const std::streamoff start = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(start, std::ios::beg);
    if (start < 0 || end < start || !stream) {
        throw std::runtime_error("cannot read text from stream");
    }

    unsigned char probe[4] = {0x01, 0x01, 0x01, 0x01};
    stream.read(reinterpret_cast<char*>(probe), 4);
    stream.clear();
    const text_encoding encoding = detect_text_encoding(probe);
    const size_t mark = byte_order_mark_length(encoding);
    const size_t available = static_cast<size_t>(end - start);
    if (available <= mark) {
        return std::string();
    }
    const size_t n = available - mark;

    if (encoding == text_encoding_utf32le || encoding == text_encoding_utf32be) {
        throw std::runtime_error("UTF32 is not supported yet");
    }
    std::string bytes(n, '\0');
    const size_t from_probe = std::min(4 - mark, n);
    std::copy(probe + mark, probe + mark + from_probe, bytes.begin());
    if (n > from_probe) {
        // A short read leaves zero bytes.
        stream.read(bytes.data() + from_probe, static_cast<std::streamsize>(n - from_probe));
    }

    if (encoding == text_encoding_utf16le || encoding == text_encoding_utf16be) {
        std::u16string units(n / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const auto lo = static_cast<unsigned char>(bytes[2 * i + (encoding == text_encoding_utf16be ? 1 : 0)]);
            const auto hi = static_cast<unsigned char>(bytes[2 * i + (encoding == text_encoding_utf16be ? 0 : 1)]);
            units[i] = static_cast<char16_t>(lo | (hi << 8));
        }
        return utf16_to_utf8(units);
    }
    return bytes;
}
