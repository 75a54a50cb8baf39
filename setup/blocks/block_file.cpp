/*
 * Walks, edits and copies a sequence of length-prefixed blocks in an open file. Each step reads an
 * 8-byte header and uses its length to reach the next one, so the file position is the state the
 * functions share. Some walks are bounded by the count at offset 0, others run until a header read
 * comes short. Writing goes the other way: a placeholder header goes out first and is patched once
 * the data length is known. Retiring a block changes its header in place and moves no data.
 */
#include "setup/blocks/block_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads a header; a short read leaves the header zeroed and returns false.
bool read_header(CFile& file, sFileBlockHeader& header)
{
    sFileBlockHeader h{};
    if (!ReadExact(file, &h, sizeof h)) {
        header = sFileBlockHeader{};
        return false;
    }
    header = h;
    return true;
}

void skip_data(CFile& file, const sFileBlockHeader& header)
{
    // The length is widened to 64 bits before the seek, so a block of 2 GiB or more still moves
    // the file forward and not back.
    file.Seek(static_cast<LONGLONG>(header.nLength), CFile::current);
}

// Walks every whole header from the first one and calls visit(header, header position).
template <typename Visit> void walk_headers(CFile& file, Visit visit)
{
    file.Seek(0, CFile::begin);
    int32_t count = 0;
    // The count only decides whether to walk at all. The loop below ignores its value and also
    // visits blocks beyond it, which is what lets RecountBlocks correct a wrong count.
    if (!ReadExact(file, &count, sizeof count) || count <= 0) {
        return;
    }
    for (;;) {
        const ULONGLONG at = file.GetPosition();
        sFileBlockHeader h{};
        if (!read_header(file, h)) {
            return;
        }
        visit(h, at);
        // The seek is absolute, from the saved header position, because visit may have moved the
        // file. A header at 4 with length 100 puts the next one at 4 + 8 + 100 = 112.
        file.Seek(static_cast<LONGLONG>(at + sizeof h + h.nLength), CFile::begin);
    }
}

template <typename Retire> void retire_where(CFile& file, Retire retire)
{
    const ULONGLONG entry = file.GetPosition();
    if (file.GetLength() <= 4) {
        return;
    }
    walk_headers(file, [&](const sFileBlockHeader& h, ULONGLONG at) {
        if (retire(h.nId)) {
            // The old length is kept, since walks need it to step over the data that stays behind.
            const sFileBlockHeader retired{setup_block::kRetired, h.nLength};
            file.Seek(static_cast<LONGLONG>(at), CFile::begin);
            file.Write(&retired, sizeof retired);
        }
    });
    file.Seek(static_cast<LONGLONG>(entry), CFile::begin);
}

// Appends up to `length` bytes from the file to out, in bounded chunks; stops at a short read.
void append_data(CFile& file, uint32_t length, CByteArray& out)
{
    uint8_t chunk[65536];
    uint32_t left = length;
    while (left > 0) {
        const UINT want = std::min<uint32_t>(left, sizeof chunk);
        const UINT got = file.Read(chunk, want);
        for (UINT i = 0; i < got; ++i) {
            out.Add(chunk[i]);
        }
        // Fewer bytes than asked for is taken as the end of the file; the bytes that did arrive
        // are already in out.
        if (got < want) {
            return;
        }
        left -= got;
    }
}

} // namespace

bool ReadExact(CFile& file, void* buffer, UINT count)
{
    UINT done = 0;
    while (done < count) {
        // Read may deliver less than asked, so the loop continues after the bytes already stored.
        // Only a read of 0 bytes counts as the end.
        const UINT n = file.Read(static_cast<uint8_t*>(buffer) + done, count - done);
        if (n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

ULONGLONG BeginFileBlock(CFile& file)
{
    const sFileBlockHeader placeholder{};
    // This reserves the 8 bytes that EndFileBlock later overwrites. Until then the header reads as
    // a retired block of length 0.
    file.Write(&placeholder, sizeof placeholder);
    return file.GetPosition();
}

ULONGLONG EndFileBlock(CFile& file, ULONGLONG data_start, ULONGLONG length, int32_t id)
{
    const sFileBlockHeader header{id, static_cast<uint32_t>(length)};
    // data_start must be the value BeginFileBlock returned, because the header is found by
    // stepping back 8 bytes from it.
    file.Seek(static_cast<LONGLONG>(data_start - sizeof header), CFile::begin);
    file.Write(&header, sizeof header);
    return file.Seek(static_cast<LONGLONG>(data_start + length), CFile::begin);
}

BOOL SeekFileBlock(CFile& file, int32_t id)
{
    file.Seek(0, CFile::begin);
    int32_t count = 0;
    if (!ReadExact(file, &count, sizeof count)) {
        file.Seek(0, CFile::begin);
        return FALSE;
    }
    if (count > kMaxFileBlockCount) {
        return FALSE;
    }
    // A negative count passes the check above but makes no pass here, so the search ends as not
    // found. Retired blocks use up a step like others.
    for (int32_t i = 0; i < count; ++i) {
        const ULONGLONG at = file.GetPosition();
        sFileBlockHeader h{};
        if (!read_header(file, h)) {
            break; // a count larger than the blocks present: the block is absent
        }
        skip_data(file, h);
        if (h.nId == id) {
            // The data was already skipped, so a match has to go back to the saved header
            // position.
            file.Seek(static_cast<LONGLONG>(at), CFile::begin);
            return TRUE;
        }
    }
    file.Seek(0, CFile::begin);
    return FALSE;
}

bool SkipFileBlock(CFile& file, int32_t id)
{
    if (!SeekFileBlock(file, id)) {
        return false;
    }
    sFileBlockHeader h{};
    // SeekFileBlock left the file at the header, so it is read again here to get the length to
    // skip.
    read_header(file, h);
    skip_data(file, h);
    return true;
}

int32_t ReadBlockCount(CFile& file)
{
    file.Seek(0, CFile::begin);
    int32_t count = 0;
    ReadExact(file, &count, sizeof count);
    return count;
}

bool ReadFirstBlockHeader(CFile& file, sFileBlockHeader& header)
{
    if (ReadBlockCount(file) <= 0) {
        return false;
    }
    // ReadBlockCount left the file at offset 4, where the first header begins. After this read the
    // file stands at that block's data, as ReadNextBlockHeader expects.
    return read_header(file, header);
}

bool ReadNextBlockHeader(CFile& file, sFileBlockHeader& header)
{
    // The file must still stand at the start of this header's data; a caller that read part of the
    // data has to seek back first. The block count is not consulted, so a loop over this function
    // ends at a short header read.
    skip_data(file, header);
    return read_header(file, header);
}

bool SkipBlock(CFile& file)
{
    sFileBlockHeader h{};
    const bool whole = read_header(file, h);
    // After a short read the header is zeroed, so this seek moves by 0.
    skip_data(file, h);
    return whole;
}

bool SeekEndOfBlocks(CFile& file)
{
    const int32_t count = ReadBlockCount(file);
    if (count < 0) {
        return false;
    }
    // Blocks lying beyond the count are not stepped over, unlike in RecountBlocks, which goes by
    // the headers present.
    for (int32_t i = 0; i < count; ++i) {
        if (!SkipBlock(file)) {
            break; // nothing more to step over
        }
    }
    return true;
}

void RecountBlocks(CFile& file)
{
    const ULONGLONG entry = file.GetPosition();
    int32_t found = 0;
    bool walked = false;
    walk_headers(file, [&](const sFileBlockHeader&, ULONGLONG) {
        walked = true;
        // Retired blocks are counted too, as they still occupy a place in the sequence.
        ++found;
    });
    if (walked) {
        file.Seek(0, CFile::begin);
        file.Write(&found, sizeof found);
    }
    file.Seek(static_cast<LONGLONG>(entry), CFile::begin);
}

void RetireBlocks(CFile& file, int32_t id)
{
    retire_where(file, [id](int32_t block) { return block == id; });
}

void KeepEventBlocks(CFile& file)
{
    // The predicate names the blocks to retire, so it is true for those that are not event blocks.
    retire_where(file, [](int32_t block) {
        return block != setup_block::kObservationEvents && block != setup_block::kObservationEventsOther;
    });
}

bool CollectBlocksAfterObservationEvents(CFile& file, CByteArray& out)
{
    out.RemoveAll();
    const int32_t count = ReadBlockCount(file);
    const int32_t steps = std::max(count, 1);
    bool passed = false;
    for (int32_t i = 0; i < steps; ++i) {
        sFileBlockHeader h{};
        if (!read_header(file, h)) {
            break;
        }
        if (!passed) {
            skip_data(file, h);
            // The flag is set after the skip, so the first block 7 itself is left out, while a
            // later block 7 is collected like the others.
            passed = h.nId == setup_block::kObservationEvents;
            continue;
        }
        // The header's raw bytes go in front of the data, so out holds a run of blocks in file
        // layout but without a leading count.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
        for (size_t k = 0; k < sizeof h; ++k) {
            out.Add(bytes[k]);
        }
        append_data(file, h.nLength, out);
    }
    return passed;
}

bool CopyFileBlock(CFile& file, CFile* target, int32_t id)
{
    if (!target || !SeekFileBlock(file, id)) {
        return false;
    }
    sFileBlockHeader h{};
    if (!read_header(file, h)) {
        return false;
    }
    target->Write(&h, sizeof h);
    uint8_t chunk[65536];
    uint32_t left = h.nLength;
    while (left > 0) {
        const UINT want = std::min<uint32_t>(left, sizeof chunk);
        const UINT got = file.Read(chunk, want);
        // Written before the short-read test, so that a partial last chunk still reaches the
        // target.
        target->Write(chunk, got);
        if (got < want) {
            break; // the file ends inside the block: copy what it has
        }
        left -= got;
    }
    return true;
}

int AppendChainedRecord(CFile& file, const void* record, uint32_t size, int32_t& first_offset, int32_t& last_offset,
                        ULONGLONG base)
{
    // Offsets count from base, not from the start of the file. With base 12, a first record of 100
    // bytes gets offset 0 and the next one, at file position 112, gets 100.
    const int32_t here = static_cast<int32_t>(file.GetPosition() - base);
    file.Write(record, size);
    // A first_offset of -1 means an empty chain, so the caller must start with it. In the example
    // the second call writes 100 at file position 12, over the first record's next field. The new
    // record's own next field is written as supplied, so it has to hold -1 already to end the
    // chain.
    if (first_offset != -1) {
        const ULONGLONG after = file.GetPosition();
        file.Seek(static_cast<LONGLONG>(base + static_cast<ULONGLONG>(static_cast<int64_t>(last_offset))),
                  CFile::begin);
        file.Write(&here, sizeof here);
        // Returns to the end of the new record, so the next append does not overwrite the chain.
        file.Seek(static_cast<LONGLONG>(after), CFile::begin);
    }
    last_offset = here;
    if (first_offset == -1) {
        first_offset = here;
    }
    return 1;
}

// Several ids can share one name, such as 7 and 15 for "Observation Events", so a name cannot be
// turned back into a single id.
CString GetBlockTypeName(int32_t id)
{
    switch (id) {
    case 0: return "Unused block type";
    case 1: return "Header Definitions (old)";
    case 2:
    case 27: return "System Definitions (old)";
    case 3: return "Adjustment Definitions (old)";
    case 4:
    case 37: return "Observation Definitions (old)";
    case 5: return "Object Definitions";
    case 6: return "Node Definitions (old)";
    case 7:
    case 15: return "Observation Events";
    case 8: return "History Information (old)";
    case 9: return "Fix Definition";
    case 10:
    case 34: return "Adjustment Definitions";
    case 11:
    case 40: return "Observation Definitions";
    case 12:
    case 38: return "Node Definitions";
    case 13: return "Fix Events";
    case 14: return "Adjustment Events";
    case 16: return "Node Events";
    case 17:
    case 18: return "Filter Definitions (old)";
    case 19: return "Observation Filter Definitions";
    case 20: return "Position Filter Definitions (old)";
    case 21: return "Echosounder Adjustment id (old)";
    case 22: return "Echosounder Definitions (old)";
    case 23: return "Echosounder Definitions";
    case 24:
    case 25:
    case 28:
    case 30: return "Height Definitions (old)";
    case 26: return "Version Information";
    case 29: return "Anchor Definitions (old)";
    case 31: return "Height Definitions";
    case 32: return "Position Filter Definitions";
    case 33: return "Header Definitions";
    case 35: return "History Information";
    case 36: return "Snippet Definitions";
    case 39: return "Anchor Definitions";
    case 41: return "ADCP Definitions";
    case 42: return "Monitor Definitions";
    case 43: return "System Definitions";
    case 44: return "Tide Definitions";
    case 45: return "FLS Definitions";
    case 46: return "Shared Display Files Definitions";
    default: return "Unknown block type";
    }
}
