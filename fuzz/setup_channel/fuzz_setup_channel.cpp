// The host's setup buffer from outside: the input becomes the whole data mapping of a shared
// buffer (header, descriptors, data), then every list reads every block of it, the header
// list in its channel form.
#include "channel/ipc_record_buffer.h"
#include "fuzz/ipc_fuzz_buffer.h"
#include "fuzz/setup_hdr_exercise.h"
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cstdint>

namespace fuzz_setup_channel {

void read_everything(CIpcRecordBuffer& b)
{
    const int blocks = std::min(b.Buffer().GetBlockCount(), 16);
    for (int block = 1; block <= blocks; ++block) {
        CObsDefList observations;
        CNodeDefList nodes;
        CSysDefList systems;
        CObjDefList objects;
        CEsDtmDefList echosounders;
        CHeightDefList heights;
        CHdrList headers;
        CHdrSubList records;
        CAnchorDefList anchors;
        ipc_fuzz::guarded([&] { observations.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { nodes.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { systems.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { objects.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { echosounders.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { heights.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { headers.ReadFromIpc(b, block); });
        ExerciseHeaderList(headers);
        ipc_fuzz::guarded([&] { headers.UpgradeRecords(false, 2); });
        ipc_fuzz::guarded([&] { records.ReadFromIpc(b, block); });
        ipc_fuzz::guarded([&] { anchors.ReadFromIpc(b, block); });
        // What was read goes back out through the writers.
        ipc_fuzz::guarded([&] { headers.WriteToIpc(b, block); });
        ipc_fuzz::guarded([&] { nodes.WriteToIpc(b, block); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_setup_channel;
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& b = ipc_fuzz::writer("SETUP_FUZZ");
    auto& m = b.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::fill(b, data, size);
    read_everything(b);
    ipc_fuzz::empty(b);
    m.Unlock();
    return 0;
}
