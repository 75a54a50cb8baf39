// A set-up file from outside: the input is the whole file; every definition-list reader, the
// history, anchor and output readers and the container walks run over it.
#include "setup/blocks/block_file.h"
#include "setup/reports/block_reports.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/deflists/filter_defs.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace fuzz_setup_block_file {

// Seeks the block with this id and runs the reader only when the seek succeeds, so the reader
// starts where SeekFileBlock left the file. Both kinds of exception end here, so one refused block
// does not keep the later readers from running on the same input.
template <typename Read> void at_block(CFile& file, int32_t id, Read read)
{
    try {
        if (SeekFileBlock(file, id))
            read();
    } catch (CException* e) {
        // MFC exceptions arrive as pointers that the catcher must release; without Delete each
        // refused block would leak one.
        e->Delete();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_setup_block_file;
    if (size > (1u << 20))
        return 0;
    // The file is attached to a copy because the input is const and the container walks below
    // write into the file. The vector is declared first so that it outlives the file that uses its
    // storage.
    std::vector<uint8_t> bytes(data, data + size);
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()), 0);

    CObsDefList observations;
    CNodeDefList nodes;
    CObjDefList objects;
    CSysDefList systems;
    CEsDtmDefList echosounders;
    CHeightDefList heights;
    CAnchorDefList anchors;
    CHisList history;
    // The list is declared outside the loop, so with blocks 40, 37 and 4 all present ReadBlock
    // runs three times on the same object, the later times on one that has been read into before.
    for (int32_t id : {40, 37, 4})
        at_block(file, id, [&] { observations.ReadBlock(file); });
    for (int32_t id : {38, 6})
        at_block(file, id, [&] { nodes.ReadBlock(file); });
    for (BOOL flag : {TRUE, FALSE})
        at_block(file, 5, [&] { objects.ReadBlock(file, flag); });
    at_block(file, 0, [&] { systems.ReadBlock(file); });
    for (int32_t version : {14, 15, 22})
        at_block(file, 23, [&] { echosounders.ReadBlock(file, version); });
    at_block(file, 31, [&] { heights.ReadBlock(file); });
    // This comes after the object, observation and node blocks because the old height reader is
    // handed those three lists, holding whatever their own reads left in them.
    for (int32_t id : {24, 25, 28, 30, 31})
        at_block(file, id, [&] { heights.ReadOldHeightBlock(file, id, &objects, &observations, &nodes, nullptr); });
    for (int32_t id : {39, 29})
        at_block(file, id, [&] { anchors.ReadBlock(file); });
    at_block(file, 0, [&] { history.ReadBlock(file); });
    CFiltDefList filters;
    CObsFiltDefList observation_filters;
    for (int32_t id : {32, 17, 18, 20})
        for (bool with_version : {true, false})
            at_block(file, id, [&] { filters.ReadBlock(file, with_version); });
    at_block(file, 19, [&] { observation_filters.ReadBlock(file); });

    // Field streams and output lists read from the start of the input.
    try {
        // The block reads leave the position wherever the last one stopped, so each of these two
        // readers rewinds first.
        file.SeekToBegin();
        objects.ReadStream(file, TRUE);
    } catch (CException* e) {
        e->Delete();
    }
    try {
        file.SeekToBegin();
        COutputDefList outputs;
        outputs.ReadFromFile(file, TRUE);
    } catch (CException* e) {
        e->Delete();
    }

    // The reports and queries over the events and indexes of a result database.
    try {
        CStringArray lines;
        DumpBlockDirectory(file, lines);
        int32_t first = 0, last = 0;
        SYSTEMTIME t1{}, t2{};
        ReadFixRange(file, first, t1, last, t2);
        ReadNodeTimeRange(file, t1, t2);
        ReadVersionBlock(file);
        CHdrList headers;
        // The three event and survey queries need a header list, so they are skipped when the
        // block cannot be read.
        if (headers.ReadBlock(file, FALSE, 0)) {
            ReadFixEventRange(file, headers, first, t1, last, t2);
            ReadHeartbeatRange(file, headers, t1, t2);
            GetSurveyDuration(headers);
        }
    } catch (CException* e) {
        e->Delete();
    }

    // The container walks, also the ones that rewrite headers in place.
    try {
        // This group comes last: headers rewritten here would change the bytes for any reader that
        // followed.
        CByteArray after;
        CollectBlocksAfterObservationEvents(file, after);
        SeekEndOfBlocks(file);
        CMemFile target;
        CopyFileBlock(file, &target, 33);
        RecountBlocks(file);
        KeepEventBlocks(file);
        RetireBlocks(file, 40);
    } catch (CException* e) {
        e->Delete();
    }
    return 0;
}
