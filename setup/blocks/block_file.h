// The block container of the set-up files and of the result file (".res").
//
//   offset        size     meaning
//   0             4        block count (int32)
//   4             8        block header: int32 block id, uint32 data length (header not counted)
//   12            length   block data, its layout decided by the block id
//   12 + length   8        next block header ... to the end of the file
//
// All integers little-endian. Blocks follow one another without gaps; ids need not be unique
// (a search finds the first); id 0 marks a retired block whose length and data stay, so walks
// still step over it. The id of a block holding a definition list is also that list's record
// layout version. A block's data is below 4 GiB (32-bit length); file offsets are 64-bit.
//
// Every operation works on a CFile that the caller opened and positioned; none opens or closes
// it. Read and write errors of the file are CFileException* and pass through. Reading past the
// end of the file is not an error here: a short header read ends a walk.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/file.h"

#include <cstddef>
#include <cstdint>

struct sFileBlockHeader {
    int32_t nId;
    uint32_t nLength;
};
static_assert(sizeof(sFileBlockHeader) == 8 && offsetof(sFileBlockHeader, nLength) == 4);

// A block search refuses a file whose count is above this (a damaged file).
constexpr int32_t kMaxFileBlockCount = 10000;

// Block ids of the registry that the setup's lists and the result file use.
namespace setup_block {
constexpr int32_t kRetired = 0;
constexpr int32_t kHeaderDefinitionsOld = 1;
constexpr int32_t kSystemDefinitionsV1 = 2;
constexpr int32_t kObservationDefinitionsV1 = 4;
constexpr int32_t kObjectDefinitions = 5;
constexpr int32_t kNodeDefinitionsV1 = 6;
constexpr int32_t kObservationEvents = 7;
constexpr int32_t kHistoryOld = 8;
constexpr int32_t kEchosounderDefinitions = 23;
constexpr int32_t kSystemDefinitionsV2 = 27;
constexpr int32_t kAnchorDefinitionsOld = 29;
constexpr int32_t kHeightDefinitions = 31;
constexpr int32_t kHeaderDefinitions = 33;
constexpr int32_t kHistory = 35;
constexpr int32_t kObservationDefinitionsV2 = 37;
constexpr int32_t kNodeDefinitions = 38;
constexpr int32_t kAnchorDefinitions = 39;
constexpr int32_t kObservationDefinitions = 40;
constexpr int32_t kSystemDefinitions = 43;
constexpr int32_t kObservationEventsOther = 15;
} // namespace setup_block

// Writing a block: start = BeginFileBlock; plain writes; EndFileBlock(start, position - start, id).
// Writes an 8-byte zero placeholder at the current position and returns the position after it.
ULONGLONG BeginFileBlock(CFile& file);
// Seeks to data_start - 8, writes {id, low 32 bits of length}, then seeks to data_start + length
// (computed, not taken from the end of the file) and returns that position.
ULONGLONG EndFileBlock(CFile& file, ULONGLONG data_start, ULONGLONG length, int32_t id);

// Finds the first block with the id: true leaves the file at that block's header (the caller
// reads it next). False for a count above kMaxFileBlockCount (the file then stands at 4), and
// when no header of the count matches or a header read comes short (the file then stands at 0).
BOOL SeekFileBlock(CFile& file, int32_t id);
// SeekFileBlock, then past the block's header and data; false when absent.
bool SkipFileBlock(CFile& file, int32_t id);
// The count at offset 0; the file then stands at the first header. 0 for a file shorter than 4.
int32_t ReadBlockCount(CFile& file);
// True only for a positive count and a whole first header.
bool ReadFirstBlockHeader(CFile& file, sFileBlockHeader& header);
// Skips the data of `header` (just read) and reads the next header into it; true for 8 bytes.
bool ReadNextBlockHeader(CFile& file, sFileBlockHeader& header);
// Reads a header at the current position and seeks over its data (the seek is made in any case);
// true when the header was whole.
bool SkipBlock(CFile& file);
// Steps over the counted blocks to the end of the last one; false only for a negative count.
bool SeekEndOfBlocks(CFile& file);

// Walks from the first header to the first short header read, writes the number of whole
// headers at offset 0 and restores the entry position. Nothing for a count of 0 or below.
void RecountBlocks(CFile& file);
// Rewrites the header of every block with the id as {0, same length}; files of 4 bytes or less
// are left alone. The entry position is restored.
void RetireBlocks(CFile& file, int32_t id);
// As RetireBlocks for every block whose id is neither 7 nor 15 (observation events).
void KeepEventBlocks(CFile& file);
// Every block after the first block 7, as its header and data, into out; true when a block 7
// was found. At least one header is read even for a count of 0 or below.
bool CollectBlocksAfterObservationEvents(CFile& file, CByteArray& out);
// Copies the first block with the id (header and data) to target's current position.
bool CopyFileBlock(CFile& file, CFile* target, int32_t id);

// Appends a record to a chain of records inside a block under construction: every record begins
// with an int32 "next" offset counted from the block's data start (base), -1 ends the chain.
// Writes the record at the current position, links the previous last record to it (patching
// only its first 4 bytes), and updates the caller's first/last offsets. Returns 1.
int AppendChainedRecord(CFile& file, const void* record, uint32_t size, int32_t& first_offset, int32_t& last_offset,
                        ULONGLONG base);

// The name of a block id as the block directory prints it ("Object Definitions", "Header
// Definitions (old)", ...; "Unknown block type" for an id without a kind).
CString GetBlockTypeName(int32_t id);

// Reads exactly `count` bytes; false (with what could be read consumed) on a short read.
bool ReadExact(CFile& file, void* buffer, UINT count);
