/*
 * Parses the bytes of a result file into a summary, then checks that summary against the epochs a
 * publisher made. Reading splits the bytes into blocks, requires a fixed sequence of block ids,
 * and follows the record chains from the index blocks into the storage blocks, noting where each
 * record lies. The comparer puts a cursor on each chain, rebuilds the storage record expected for
 * each published record and compares it with the next one in its chain. Epochs must therefore be
 * compared in the order they were recorded, with the leftover check last. Both halves share one
 * layout: a 4-byte link, a 16-byte time and a fix number at byte 20, with values from byte 24.
 */
#include "tools/host_simulator/result_reader.h"

#include "tools/host_simulator/read_back_file.h"
#include "tools/host_simulator/result_publisher.h"

#include <cstdio>
#include <cstring>
#include <span>

namespace host_sim {

namespace {

// Both tables are indexed by kind: fix, adjustment, observation, node, IE node.
constexpr int32_t kRecordSizes[5] = {24, 56, 60, 176, 176};
// An entry is its keys followed by first, last and a reserved word of 4 bytes each: 12 bytes alone
// for the fix, 8 + 12 = 20 with two ids, and 4 + 50 + 2 + 12 = 68 for an adjustment with its name
// and padding.
constexpr int32_t kEntrySizes[5] = {12, 68, 20, 20, 20};

// The offset is that of the block's contents in the file, past its 8-byte header, and the length
// does not count the header.
struct Block {
    int32_t id;
    size_t offset;
    uint32_t length;
};

// Copies instead of casting the pointer, because block lengths can leave a value at an unaligned
// address. The caller must have checked that sizeof(T) bytes are there.
template <class T> T get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Days since 1970-01-01 of a civil date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so that a leap day is the last day of its year and shifts no month
    // after it.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 14 December 2026: era 5, yoe 26, doy 275 + 13 = 288, doe 9490 + 6 - 0 + 288 = 9784, so
    // 730485 + 9784 - 719468 = 20801 days.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Turns the eight 16-bit words of a SYSTEMTIME into seconds since 1970. Word 2, the day of the
// week, is not used.
double system_time_seconds(const uint8_t* p)
{
    const auto w = [&](int i) { return get<uint16_t>(p + 2 * i); };
    // An all-zero date gives a negative value, which the caller takes as "no time" and leaves out
    // of the first and last times.
    if (w(0) == 0 && w(1) == 0 && w(3) == 0) {
        return -1.0;
    }
    const unsigned month = w(1) >= 1 && w(1) <= 12 ? w(1) : 1;
    return static_cast<double>(days_from_civil(w(0), month, w(3))) * 86400.0 + w(4) * 3600.0 + w(5) * 60.0 + w(6) +
           w(7) * 0.001;
}

// Follows every chain of one storage block from its index entries.
void check_chains(const std::vector<uint8_t>& bytes, const Block& index, const Block& storage, int kind,
                  int64_t first_offset_in_entry, ChainStats& stats, std::vector<ResultChainRecords>& chains)
{
    const int32_t rs = kRecordSizes[kind];
    const int32_t es = kEntrySizes[kind];
    // Only whole entries are walked; a remainder at the end is not read but marks the chains
    // inconsistent.
    stats.keys = index.length / es;
    if (index.length % es != 0) {
        stats.consistent = false;
    }
    // No chain without a loop can visit more records than the block holds, so this bound ends the
    // walk when links form a circle.
    const int64_t capacity = storage.length / rs;
    for (int64_t k = 0; k < stats.keys; ++k) {
        const uint8_t* entry = bytes.data() + index.offset + k * es;
        const int32_t first = get<int32_t>(entry + first_offset_in_entry);
        const int32_t last = get<int32_t>(entry + first_offset_in_entry + 4);
        int32_t position = first;
        int32_t previous = -1;
        int64_t steps = 0;
        ResultChainRecords& chain = chains.emplace_back();
        // The keys: the adjustment id first in every entry but the fix state's, then the
        // observation's or node's id.
        if (kind > 0) {
            chain.adjId = get<int32_t>(entry);
        }
        if (kind > 1) {
            chain.key = get<int32_t>(entry + 4);
        }
        // Links are byte offsets within the storage block, and -1 ends a chain. An empty chain has
        // -1 as both first and last, so it passes the check after the loop, where previous is
        // still -1.
        while (position != -1) {
            if (position < 0 || position % rs != 0 || static_cast<int64_t>(position) + rs > storage.length ||
                ++steps > capacity) {
                stats.consistent = false;
                break;
            }
            // Kept as an offset in the whole file, so the comparer can use it without knowing the
            // block.
            chain.offsets.push_back(storage.offset + static_cast<size_t>(position));
            ++stats.records;
            previous = position;
            position = get<int32_t>(bytes.data() + storage.offset + position);
        }
        if (previous != last) {
            stats.consistent = false;
        }
        // After first and last the entry's reserved word; in an adjustment's entry its name
        // (50 bytes, ending in zeros) and two padding bytes before first. The driver leaves the
        // reserved word and the padding zero.
        if (get<uint32_t>(entry + first_offset_in_entry + 8) != 0 ||
            (kind == 1 && (entry[54] != 0 || entry[55] != 0))) {
            // Keeps the first such entry only, and leaves the consistent flag as it is: the links
            // may still be sound.
            if (stats.entryProblem.empty()) {
                stats.entryProblem = "its index entry " + std::to_string(k + 1) + " holds bytes other than zero in its " +
                                     (kind == 1 ? "padding or reserved word" : "reserved word");
            }
        }
        if (kind == 1) {
            chain.name.assign(reinterpret_cast<const char*>(entry + 4), 50);
        }
    }
}

} // namespace

// Stops at the first structural error, with valid still false and the reason in error. Broken
// chains do not make the summary invalid; they show only in the consistent flag of each kind, so a
// caller has to look at both.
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
        // The subtraction cannot wrap, because the check above ensures that the 8 header bytes
        // fit. Adding offset and length first would lose that guarantee where size_t is 32 bits.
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
    // Ids 12 and 16 each occur twice, so an id alone does not identify a block. After this check
    // the code goes by position.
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
    // Exactly one entry, so there is a single fix chain for the whole file.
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
        // This count comes from the block's size, while check_chains counts the records it
        // reaches; the two differ when a record is on no chain.
        s.records[k] = storage.length / kRecordSizes[k];
        check_chains(bytes, blocks[index_of[k]], storage, k, first_at[k], s.chains[k], s.chainRecords[k]);
    }
    const Block& fixes = blocks[10];
    // Goes through the records in storage order, linked or not, and finds the extremes by time. Of
    // records with equal times, the first one met gives the fix number.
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
    // The chain offsets point into these bytes, so the summary keeps its own copy of them.
    s.bytes = bytes;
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

namespace {

// Where a storage record takes its values from the host's record: `size` bytes from `source`
// (offset in the host's record) to `target` (offset in the storage record). Bytes of a storage
// record beyond its 24-byte header that no run covers are zero.
struct Carried {
    // For example, {24, 4, 36} copies the host's bytes 4 to 39 to bytes 24 to 59, which fills a
    // 60-byte observation record.
    size_t target;
    size_t source;
    size_t size;
};

// The adjustment record: eight 4-byte values of the host's adjustment result (its fix number,
// observation count, unit variance, ...).
constexpr Carried kAdjustmentValues[] = {{24, 4, 4},  {28, 8, 4},  {32, 48, 4}, {36, 56, 4},
                                         {40, 64, 4}, {44, 68, 4}, {48, 72, 4}, {52, 80, 4}};
// The observation record: the observation result after its id.
constexpr Carried kObservationValues[] = {{24, 4, 36}};
// The node record: the status word, the position (easting, northing, height), its deviations,
// a run of values, four doubles and five 4-byte values.
constexpr Carried kNodeValues[] = {{24, 12, 4},   {32, 160, 8},  {40, 168, 8},  {48, 296, 8},  {56, 176, 8},
                                   {64, 184, 8},  {72, 192, 48}, {120, 312, 8}, {128, 320, 8}, {136, 328, 8},
                                   {144, 336, 8}, {152, 368, 4}, {156, 364, 4}, {160, 376, 4}, {164, 384, 4},
                                   {168, 380, 4}};

const char* const kKindNames[5] = {"fix", "adjustment", "observation", "node", "IE node"};

// Builds the record as it should be stored, except for its link, which stays zero and is not
// compared. The copies are unchecked: `host` must reach to the end of the furthest source run,
// byte 388 for a node.
std::vector<uint8_t> storage_record(int kind, const SYSTEMTIME& time, int32_t fix, const void* host,
                                    std::span<const Carried> values)
{
    std::vector<uint8_t> r(static_cast<size_t>(kRecordSizes[kind]), 0);
    std::memcpy(r.data() + 4, &time, sizeof time);
    std::memcpy(r.data() + 20, &fix, sizeof fix);
    for (const Carried& c : values) {
        std::memcpy(r.data() + c.target, static_cast<const uint8_t*>(host) + c.source, c.size);
    }
    return r;
}

std::string record_time_text(const uint8_t* p)
{
    const auto w = [&](int i) { return static_cast<int>(get<uint16_t>(p + 2 * i)); };
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", w(0), w(1), w(3), w(4), w(5), w(6), w(7));
    return text;
}

} // namespace

// Keeps a reference to the summary and pointers to its chains, so the summary must outlive the
// comparer and its chain lists must not change meanwhile.
ResultRecordComparer::ResultRecordComparer(const ResultFileSummary& file) : m_file(file)
{
    for (int k = 0; k < 5; ++k) {
        for (const ResultChainRecords& chain : file.chainRecords[k]) {
            m_cursors[k].push_back({&chain, 0});
        }
    }
}

void ResultRecordComparer::Differ(const std::string& what)
{
    if (m_differing++ == 0) {
        m_first = what;
    }
}

// Each call uses up one stored record of the matching chain and reports at most one difference:
// missing, wrong fix, wrong time or differing values, in that order.
void ResultRecordComparer::Expect(int kind, int32_t adj, int32_t key, const std::vector<uint8_t>& record, int32_t fix)
{
    const std::string name = std::string(kKindNames[kind]) +
                             (kind >= 2 ? " " + std::to_string(key) : std::string()) + " record of fix " +
                             std::to_string(fix);
    Cursor* cursor = nullptr;
    for (Cursor& c : m_cursors[kind]) {
        if ((kind == 0 || c.chain->adjId == adj) && (kind < 2 || c.chain->key == key)) {
            cursor = &c;
            break;
        }
    }
    if (cursor == nullptr || cursor->next >= cursor->chain->offsets.size()) {
        Differ("the " + name + " is missing");
        return;
    }
    ++m_compared;
    // The cursor moves on even when the record differs. If a chain holds fixes 1 and 3 and 1, 2, 3
    // were published, fix 2 is compared with 3 and fix 3 is then missing: two differences.
    const uint8_t* stored = m_file.bytes.data() + cursor->chain->offsets[cursor->next++];
    const int32_t stored_fix = get<int32_t>(stored + 20);
    if (stored_fix != fix) {
        Differ("the " + name + " holds fix " + std::to_string(stored_fix));
        return;
    }
    if (std::memcmp(stored + 4, record.data() + 4, 16) != 0) {
        Differ("the " + name + " holds the time " + record_time_text(stored + 4) + ", published " +
               record_time_text(record.data() + 4));
        return;
    }
    // Also covers bytes that no run fills, such as 28 to 31 and 172 to 175 of a node record, which
    // must be zero in the file.
    for (size_t b = 24; b < record.size(); ++b) {
        if (stored[b] != record[b]) {
            Differ("the " + name + " differs from what was published from its byte " + std::to_string(b) + " on");
            return;
        }
    }
}

void ResultRecordComparer::Compare(const PublishedEpoch& e)
{
    const SYSTEMTIME& time = e.header.tTime;
    const int32_t adj = e.adjustment.nAdjId;
    // The fix record is its header alone.
    Expect(0, adj, 0, storage_record(0, time, e.fixNumber, &e.header, {}), e.fixNumber);
    Expect(1, adj, 0, storage_record(1, time, e.fixNumber, &e.adjustment, kAdjustmentValues), e.fixNumber);
    for (const sAdjObsResult& o : e.observations) {
        Expect(2, adj, o.nValue0, storage_record(2, time, e.fixNumber, &o, kObservationValues), e.fixNumber);
    }
    for (size_t k = 0; k < e.nodes.size(); ++k) {
        const sFiltNodeResult& n = e.nodes[k];
        // A node result that is not stored uses up no record, so one found in the file anyway
        // shows up as a difference.
        if (e.nodeStored[k]) {
            Expect(3, adj, n.nNodeId, storage_record(3, time, e.fixNumber, &n, kNodeValues), e.fixNumber);
        }
    }
    for (const sFiltNodeResult& n : e.ieNodes) {
        // IE node records carry the time of the IE record, not that of the fix header.
        Expect(4, adj, n.nNodeId, storage_record(4, e.ie.tTime, e.fixNumber, &n, kNodeValues), e.fixNumber);
    }
}

// Call once, after the last epoch: leftovers are added to the running count, one difference per
// chain however many records remain in it.
std::string ResultRecordComparer::Finish()
{
    for (int k = 0; k < 5; ++k) {
        for (const Cursor& c : m_cursors[k]) {
            if (c.next < c.chain->offsets.size()) {
                const uint8_t* stored = m_file.bytes.data() + c.chain->offsets[c.next];
                Differ(std::to_string(c.chain->offsets.size() - c.next) + " " + kKindNames[k] +
                       " record(s) beyond the published ones, the first of fix " +
                       std::to_string(get<int32_t>(stored + 20)));
            }
        }
    }
    if (m_differing == 0) {
        return {};
    }
    return m_first + (m_differing > 1 ? " (" + std::to_string(m_differing) + " differences)" : std::string());
}

} // namespace host_sim
