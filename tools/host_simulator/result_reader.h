// A reader of the driver's ".res" result file, for the host simulator's report: the block
// directory, the five index blocks and the record chains of the four storage-file blocks.
// It trusts nothing in the file: every length, position and link is checked against the
// bytes present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host_sim {

struct ChainStats {
    int64_t records = 0;       // records reached by following the chains
    int64_t keys = 0;          // index entries
    bool consistent = true;    // every chain ends at its index's last record, no link out of range
};

struct ResultFileSummary {
    bool valid = false;
    std::string error;
    uint32_t blockCount = 0;
    std::vector<int32_t> blockIds;
    int64_t definitionBytes = 0;        // blocks 40, 38, 43, 5
    int32_t version = 0;                // block 26
    // Record counts by block size of each storage block: fix, adj, obs, node, IE node.
    int64_t records[5] = {};
    ChainStats chains[5];
    // Epoch times of the fix records (seconds of the day of the first and last, and the day).
    bool hasTimes = false;
    double firstSeconds = 0.0;
    double lastSeconds = 0.0;
    int32_t firstFix = 0;
    int32_t lastFix = 0;
};

ResultFileSummary ReadResultFile(const std::vector<uint8_t>& bytes);
ResultFileSummary ReadResultFile(const std::string& path);

} // namespace host_sim
