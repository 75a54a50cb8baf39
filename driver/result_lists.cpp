#include "driver/result_lists.h"

#include "setup/blocks/block_file.h"

#include <cstring>

namespace {

template <class T> void put(T& target, const uint8_t* source, size_t offset)
{
    std::memcpy(&target, source + offset, sizeof target);
}

} // namespace

void FillAdjStoreRecord(sAdjStoreRecord& r, const uint8_t* s)
{
    std::memcpy(r.aby24, s + 4, 4);
    std::memcpy(r.aby28, s + 8, 4);
    std::memcpy(r.aby32, s + 48, 4);
    std::memcpy(r.aby36, s + 56, 4);
    std::memcpy(r.aby40, s + 64, 4);
    std::memcpy(r.aby44, s + 68, 4);
    std::memcpy(r.aby48, s + 72, 4);
    std::memcpy(r.aby52, s + 80, 4);
}

void FillObsStoreRecord(sObsStoreRecord& r, const uint8_t* s) { std::memcpy(r.abyValues, s + 4, sizeof r.abyValues); }

void FillNodeStoreRecord(sNodeStoreRecord& r, const uint8_t* s)
{
    put(r.nStatus, s, 12);
    put(r.d32, s, 160);
    put(r.d40, s, 168);
    put(r.d48, s, 296);
    put(r.d56, s, 176);
    put(r.d64, s, 184);
    std::memcpy(r.aby72, s + 192, sizeof r.aby72);
    put(r.d120, s, 312);
    put(r.d128, s, 320);
    put(r.d136, s, 328);
    put(r.d144, s, 336);
    put(r.n152, s, 368);
    put(r.n156, s, 364);
    put(r.n160, s, 376);
    put(r.n164, s, 384);
    put(r.n168, s, 380);
}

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
