#include "foundation/files/c_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

int seek_c_file(FILE* stream, int64_t offset, int origin)
{
    return fseeko(stream, static_cast<off_t>(offset), origin);
}

int64_t tell_c_file(FILE* stream)
{
    return static_cast<int64_t>(ftello(stream));
}

size_t read_elements(void* buffer, size_t size, size_t count, FILE* stream, int byte_order)
{
    if (byte_order != 0 && byte_order != 1) {
        return 0;
    }
    const size_t read = fread(buffer, size, count, stream);
    if (byte_order == 0) {
        swap_byte_order(buffer, size, count);
    }
    return read;
}

size_t write_elements(const void* buffer, size_t size, size_t count, FILE* stream, int byte_order)
{
    if (byte_order == 1) {
        return fwrite(buffer, size, count, stream);
    }
    if (byte_order != 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::vector<unsigned char> copy(bytes, bytes + size * count);
    swap_byte_order(copy.data(), size, count);
    return fwrite(copy.data(), size, count, stream);
}

void swap_byte_order(void* buffer, size_t size, size_t count)
{
    if (size < 2) {
        return;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < count; ++i) {
        std::reverse(bytes + i * size, bytes + (i + 1) * size);
    }
}

namespace {

const char* const temp_variables[] = {"JRVTMP", "TMP", "TEMP", "TMPDIR"};

}  // namespace

char* first_temp_variable()
{
    for (const char* name : temp_variables) {
        if (std::getenv(name) != nullptr) {
            char* copy = new char[std::strlen(name) + 1];
            std::strcpy(copy, name);
            return copy;
        }
    }
    return nullptr;
}

std::string temp_file_name(const std::string& prefix)
{
    std::string folder;
    for (const char* name : temp_variables) {
        if (const char* value = std::getenv(name)) {
            folder = value;
            break;
        }
    }
    if (folder.empty()) {
        folder = "/tmp";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    // Created exclusively, so that no other process can take the name between making it and
    // using it.
    std::string name = folder + prefix + "XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return std::string();
    }
    close(fd);
    return name;
}

int stricmp_null_safe(const char* a, const char* b)
{
    if (a == nullptr) {
        return -1;
    }
    if (b == nullptr) {
        return 1;
    }
    return strcasecmp(a, b);
}
