// A reader of the driver's ".res" result file, for the host simulator's report: the block
// directory, the five index blocks and the record chains of the four storage-file blocks.
// It trusts nothing in the file: every length, position and link is checked against the
// bytes present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host_sim {

struct PublishedEpoch;

struct ChainStats {
    int64_t records = 0;       // records reached by following the chains
    int64_t keys = 0;          // index entries
    bool consistent = true;    // every chain ends at its index's last record, no link out of range
    std::string entryProblem;  // an index entry whose reserved or padding bytes are not zero
};

// One chain of a storage block: the keys of its index entry and where its records lie in the
// file's bytes, in chain order.
struct ResultChainRecords {
    int32_t adjId = 0;
    int32_t key = 0;          // observation or node id; 0 for the fix and adjustment chains
    std::string name;         // an adjustment's entry: its 50 name bytes as stored
    std::vector<size_t> offsets;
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
    // The file's bytes and the chains of the five kinds (fix, adj, obs, node, IE node), for the
    // comparison of every record with what was published.
    std::vector<uint8_t> bytes;
    std::vector<ResultChainRecords> chainRecords[5];
};

// Compares every record of a result file's chains with the epochs published while it recorded,
// given in their order: each epoch's fix, adjustment, observation, node (of a good status) and
// IE node records, by their keys, with its time, fix number and the values the record kind
// carries from the host's record (byte for byte). Records left over after the last epoch are a
// difference too.
class ResultRecordComparer {
public:
    explicit ResultRecordComparer(const ResultFileSummary& file);
    void Compare(const PublishedEpoch& epoch);
    // Empty when every record agrees and none is left over; otherwise the first difference (and
    // how many records differ).
    std::string Finish();
    int64_t Compared() const { return m_compared; }

private:
    struct Cursor {
        const ResultChainRecords* chain = nullptr;
        size_t next = 0;
    };
    void Expect(int kind, int32_t adj, int32_t key, const std::vector<uint8_t>& record, int32_t fix);
    void Differ(const std::string& what);

    const ResultFileSummary& m_file;
    std::vector<Cursor> m_cursors[5];
    int64_t m_compared = 0;
    int64_t m_differing = 0;
    std::string m_first;
};

ResultFileSummary ReadResultFile(const std::vector<uint8_t>& bytes);
ResultFileSummary ReadResultFile(const std::string& path);

} // namespace host_sim
