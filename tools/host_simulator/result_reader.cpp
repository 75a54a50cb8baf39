#include "tools/host_simulator/result_reader.h"

#include "tools/host_simulator/read_back_file.h"

#include <cstring>

namespace host_sim {

namespace {

constexpr int32_t kRecordSizes[5] = {24, 56, 60, 176, 176};
constexpr int32_t kEntrySizes[5] = {12, 68, 20, 20, 20};

struct Block {
    int32_t id;
    size_t offset;
    uint32_t length;
};

template <class T> T get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Days since 1970-01-01 of a civil date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

double system_time_seconds(const uint8_t* p)
{
    const auto w = [&](int i) { return get<uint16_t>(p + 2 * i); };
    if (w(0) == 0 && w(1) == 0 && w(3) == 0) {
        return -1.0;
    }
    const unsigned month = w(1) >= 1 && w(1) <= 12 ? w(1) : 1;
    return static_cast<double>(days_from_civil(w(0), month, w(3))) * 86400.0 + w(4) * 3600.0 + w(5) * 60.0 + w(6) +
           w(7) * 0.001;
}

// Follows every chain of one storage block from its index entries.
void check_chains(const std::vector<uint8_t>& bytes, const Block& index, const Block& storage, int kind,
                  int64_t first_offset_in_entry, ChainStats& stats)
{
    const int32_t rs = kRecordSizes[kind];
    const int32_t es = kEntrySizes[kind];
    stats.keys = index.length / es;
    if (index.length % es != 0) {
        stats.consistent = false;
    }
    const int64_t capacity = storage.length / rs;
    for (int64_t k = 0; k < stats.keys; ++k) {
        const uint8_t* entry = bytes.data() + index.offset + k * es;
        const int32_t first = get<int32_t>(entry + first_offset_in_entry);
        const int32_t last = get<int32_t>(entry + first_offset_in_entry + 4);
        int32_t position = first;
        int32_t previous = -1;
        int64_t steps = 0;
        while (position != -1) {
            if (position < 0 || position % rs != 0 || static_cast<int64_t>(position) + rs > storage.length ||
                ++steps > capacity) {
                stats.consistent = false;
                break;
            }
            ++stats.records;
            previous = position;
            position = get<int32_t>(bytes.data() + storage.offset + position);
        }
        if (previous != last) {
            stats.consistent = false;
        }
    }
}

} // namespace

ResultFileSummary ReadResultFile(const std::vector<uint8_t>& bytes)
{
    ResultFileSummary s;
    if (bytes.size() < 4) {
        s.error = "shorter than its block count";
        return s;
    }
    s.blockCount = get<uint32_t>(bytes.data());
    std::vector<Block> blocks;
    size_t offset = 4;
    for (uint32_t i = 0; i < s.blockCount; ++i) {
        if (offset + 8 > bytes.size()) {
            s.error = "block header " + std::to_string(i + 1) + " is cut off";
            return s;
        }
        Block b{get<int32_t>(bytes.data() + offset), offset + 8, get<uint32_t>(bytes.data() + offset + 4)};
        if (b.length > bytes.size() - b.offset) {
            s.error = "block " + std::to_string(i + 1) + " runs past the end of the file";
            return s;
        }
        blocks.push_back(b);
        s.blockIds.push_back(b.id);
        offset = b.offset + b.length;
    }
    if (offset != bytes.size()) {
        s.error = "bytes after the last block";
        return s;
    }
    static const int32_t expected[15] = {40, 38, 43, 5, 9, 10, 11, 12, 12, 26, 13, 14, 15, 16, 16};
    if (blocks.size() != 15) {
        s.error = "not 15 blocks";
        return s;
    }
    for (size_t i = 0; i < 15; ++i) {
        if (blocks[i].id != expected[i]) {
            s.error = "block " + std::to_string(i + 1) + " has id " + std::to_string(blocks[i].id);
            return s;
        }
    }
    for (size_t i = 0; i < 4; ++i) {
        s.definitionBytes += blocks[i].length;
    }
    if (blocks[9].length != 4) {
        s.error = "version block is not 4 bytes";
        return s;
    }
    s.version = get<int32_t>(bytes.data() + blocks[9].offset);
    if (blocks[4].length != 12) {
        s.error = "fix index is not 12 bytes";
        return s;
    }
    // Index block and storage block of each kind, and where first/last sit in an index entry.
    const size_t index_of[5] = {4, 5, 6, 7, 8};
    const size_t storage_of[5] = {10, 11, 12, 13, 14};
    const int64_t first_at[5] = {0, 56, 8, 8, 8};
    for (int k = 0; k < 5; ++k) {
        const Block& storage = blocks[storage_of[k]];
        if (storage.length % kRecordSizes[k] != 0) {
            s.error = "storage block " + std::to_string(storage.id) + " is not whole records";
            return s;
        }
        s.records[k] = storage.length / kRecordSizes[k];
        check_chains(bytes, blocks[index_of[k]], storage, k, first_at[k], s.chains[k]);
    }
    const Block& fixes = blocks[10];
    for (int64_t r = 0; r < s.records[0]; ++r) {
        const uint8_t* rec = bytes.data() + fixes.offset + r * 24;
        const double t = system_time_seconds(rec + 4);
        const int32_t fix = get<int32_t>(rec + 20);
        if (t < 0) {
            continue;
        }
        if (!s.hasTimes || t < s.firstSeconds) {
            s.firstSeconds = t;
            s.firstFix = fix;
        }
        if (!s.hasTimes || t > s.lastSeconds) {
            s.lastSeconds = t;
            s.lastFix = fix;
        }
        s.hasTimes = true;
    }
    s.valid = true;
    return s;
}

ResultFileSummary ReadResultFile(const std::string& path)
{
    // Through the regular-file open: a folder, a FIFO or a device in the file's place is named,
    // not read (a read of a FIFO waits for a writer for good).
    const ReadBackFile file(path);
    std::string bytes;
    if (!file.IsOpen() || !file.ReadAll(bytes)) {
        ResultFileSummary s;
        s.error = file.IsOpen() ? "cannot read " + path : file.Refusal();
        return s;
    }
    return ReadResultFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace host_sim
