// The second process of the channel round trip: reads every list from the buffer named first
// (blocks 1 to 9) and writes them, in the same blocks, into a new buffer named second; then
// sets the event "<second>_WRITTEN" and keeps the buffer alive until "<second>_DONE" is set.
// Exit status 0 on success.
#include "channel/ipc_record_buffer.h"
#include "platform/ipc/objects.h"
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <string>

// Works in a fixed order: read all lists, write them all, signal, then wait. Failures return
// different codes from 2 to 6, so the parent's check of the exit status also tells which stage
// stopped.
int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    CObsDefList observations;
    CNodeDefList nodes;
    CSysDefList systems;
    CObjDefList objects;
    CEsDtmDefList echosounders;
    CHeightDefList heights;
    CHdrList headers;
    CHdrSubList records;
    CAnchorDefList anchors;
    {
        // The inner scope ends the input buffer's life before the output buffer is created; the
        // lists outlive it and carry the data across.
        CIpcRecordBuffer in(argv[1], 0);
        if (!in.Lock())
            return 3;
        observations.ReadFromIpc(in, 1);
        nodes.ReadFromIpc(in, 2);
        systems.ReadFromIpc(in, 3);
        objects.ReadFromIpc(in, 4);
        echosounders.ReadFromIpc(in, 5);
        heights.ReadFromIpc(in, 6);
        headers.ReadFromIpc(in, 7);
        records.ReadFromIpc(in, 8);
        anchors.ReadFromIpc(in, 9);
        in.Unlock();
    }
    CIpcRecordBuffer out(argv[2], 1);
    if (!out.Lock())
        return 4;
    auto& m = out.Buffer();
    // Declares a block by its size in bytes, count times record size. The blocks must be added in
    // the order 1 to 9, because the readers and writers address them by position.
    const auto block = [&](int id, INT_PTR count, int record_size) {
        m.AddBlock(id, static_cast<int>(count) * record_size, record_size);
    };
    block(1, observations.GetCount(), sizeof(sObsDef));
    block(2, nodes.GetCount(), sizeof(sNodeDef));
    block(3, systems.GetCount(), sizeof(sSysDef));
    block(4, objects.GetCount(), sizeof(sObjDef));
    block(5, echosounders.GetCount(), sizeof(sEsDtmDef));
    block(6, heights.GetCount(), sizeof(sHeightDef));
    // Header entries differ in length, so this block starts empty with a record size of 1 and
    // WriteToIpc gives it its real size.
    block(7, 0, 1);
    // The record size is known only at run time and is taken from the first record, which assumes
    // that all have the same length. An empty list uses 1, so record 0 is not asked for.
    block(8, records.GetCount(), records.IsEmpty() ? 1 : static_cast<int>(records.GetRecordSize(records.GetRecord(0))));
    block(9, anchors.GetCount(), sizeof(sAnchorDef));
    observations.WriteToIpc(out, 1);
    nodes.WriteToIpc(out, 2);
    systems.WriteToIpc(out, 3);
    objects.WriteToIpc(out, 4);
    echosounders.WriteToIpc(out, 5);
    heights.WriteToIpc(out, 6);
    headers.WriteToIpc(out, 7);
    records.WriteToIpc(out, 8);
    anchors.WriteToIpc(out, 9);
    // The lock must be released before the event is set, since the parent locks this same buffer
    // as soon as it wakes.
    out.Unlock();
    auto written = ipc::Event::Create(std::string(argv[2]) + "_WRITTEN");
    auto done = ipc::Event::Create(std::string(argv[2]) + "_DONE");
    if (!written || !done)
        return 5;
    written->Set();
    // The output buffer is still in scope during this wait, which lets the parent read it. After
    // 20 seconds without the signal the result is 6.
    return done->Wait(20000) == WAIT_OBJECT_0 ? 0 : 6;
}
