// Shared by the file-loading benchmarks: the least any load that keeps a file's content in memory
// pays, whatever it decodes. It reads the file with stdio, in reads of `chunk` bytes, into memory
// taken fresh from the system for the purpose and given back afterwards, as a load's model is made
// and destroyed. Against a read into one reused buffer, this shows what faulting in fresh pages
// costs on the machine at hand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>

#include <sys/mman.h>

namespace vexlo_bench {

// The number of bytes read, or 0 where the file or the memory could not be had.
inline size_t read_into_fresh_memory(const std::filesystem::path& path, size_t chunk)
{
    std::error_code error;
    const size_t size = static_cast<size_t>(std::filesystem::file_size(path, error));
    if (error || size == 0 || chunk == 0) {
        return 0;
    }
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return 0;
    }
    char* bytes = static_cast<char*>(memory);
    size_t total = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        size_t n = 0;
        while (total < size && (n = std::fread(bytes + total, 1, std::min(chunk, size - total), f)) > 0) {
            total += n;
        }
        std::fclose(f);
    }
    ::munmap(memory, size);
    return total;
}

} // namespace vexlo_bench
