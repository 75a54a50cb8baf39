#include "driver/result_lists.h"

#include "setup/blocks/block_file.h"

#include <cstring>

namespace {

// Copies the table's runs from the host's record into the storage record's bytes.
template <class Record, size_t N>
void fill_carried(Record& record, const uint8_t* source, const CarriedBytes (&runs)[N])
{
    auto* target = reinterpret_cast<uint8_t*>(&record);
    for (const CarriedBytes& run : runs) {
        std::memcpy(target + run.target, source + run.source, run.size);
    }
}

// Every run lies inside both records.
template <size_t N> constexpr bool runs_fit(const CarriedBytes (&runs)[N], size_t target_size, size_t source_size)
{
    for (const CarriedBytes& run : runs) {
        if (run.target < sizeof(sStoreHeader) || run.target + run.size > target_size ||
            run.source + run.size > source_size) {
            return false;
        }
    }
    return true;
}
static_assert(runs_fit(kAdjCarried, sizeof(sAdjStoreRecord), kAdjResultSourceSize));
static_assert(runs_fit(kNodeCarried, sizeof(sNodeStoreRecord), kNodeResultSourceSize));

} // namespace

void FillAdjStoreRecord(sAdjStoreRecord& r, const uint8_t* s) { fill_carried(r, s, kAdjCarried); }

void FillObsStoreRecord(sObsStoreRecord& r, const uint8_t* s) { std::memcpy(r.abyValues, s + 4, sizeof r.abyValues); }

void FillNodeStoreRecord(sNodeStoreRecord& r, const uint8_t* s) { fill_carried(r, s, kNodeCarried); }

namespace {

template <class Entry> void write_key_entries(CFile& file, const std::vector<std::unique_ptr<Entry>>& entries, int32_t id)
{
    const ULONGLONG start = BeginFileBlock(file);
    for (const auto& e : entries) {
        const sResKeyEntryFile f{e->nAdjId, e->nKey, e->chain.nFirst, e->chain.nLast, 0};
        file.Write(&f, sizeof f);
    }
    EndFileBlock(file, start, entries.size() * sizeof(sResKeyEntryFile), id);
}

} // namespace

int CResAdjList::WriteBlock(CFile& file) const
{
    const ULONGLONG start = BeginFileBlock(file);
    for (const auto& e : m_entries) {
        sResAdjEntryFile f{};
        f.nAdjId = e->nAdjId;
        std::memcpy(f.szName, e->szName, sizeof f.szName);
        f.szName[sizeof f.szName - 1] = '\0';
        f.nFirst = e->chain.nFirst;
        f.nLast = e->chain.nLast;
        file.Write(&f, sizeof f);
    }
    EndFileBlock(file, start, m_entries.size() * sizeof(sResAdjEntryFile), result_block::kAdjIndex);
    return 1;
}

int CResObsList::WriteBlock(CFile& file) const
{
    write_key_entries(file, m_entries, result_block::kObsIndex);
    return 1;
}

int CResNodeList::WriteBlock(CFile& file) const
{
    write_key_entries(file, m_entries, result_block::kNodeIndex);
    return 1;
}

int CResFix::WriteBlock(CFile& file) const
{
    const ULONGLONG start = BeginFileBlock(file);
    sResFixStateFile f{-1, -1, 0};
    if (m_state) {
        f.nFirst = m_state->chain.nFirst;
        f.nLast = m_state->chain.nLast;
    }
    file.Write(&f, sizeof f);
    EndFileBlock(file, start, sizeof f, result_block::kFixIndex);
    return 1;
}
