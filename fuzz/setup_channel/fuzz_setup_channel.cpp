// The host's setup buffer from outside: the input becomes the whole data mapping of a shared
// buffer (header, descriptors, data), then every list reads every block of it, the header
// list in its channel form.
#include "driver/ipc/ipc_record_buffer.h"
#include "fuzz/setup_hdr_exercise.h"
#include "platform/ipc/namespace.h"
#include "platform/ipc/objects.h"
#include "setup/es_dtm_def_list.h"
#include "setup/hdr_list.h"
#include "setup/node_def_list.h"
#include "setup/obj_def_list.h"
#include "setup/obs_def_list.h"
#include "setup/sub_lists.h"
#include "setup/sys_def_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace {

std::string g_folder;
CIpcRecordBuffer* g_buffer = nullptr;

void clean_up()
{
    delete g_buffer;
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

CIpcRecordBuffer& buffer()
{
    if (!g_buffer) {
        char tmpl[] = "/dev/shm/vexlo-setup-fuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        g_folder = tmpl;
        setenv(ipc::kNamespaceEnv, (g_folder + "/ns").c_str(), 1);
        g_buffer = new CIpcRecordBuffer("SETUP_FUZZ", 1);
        std::atexit(clean_up);
    }
    return *g_buffer;
}

template <typename Read> void guarded(Read read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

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
        guarded([&] { observations.ReadFromIpc(b, block); });
        guarded([&] { nodes.ReadFromIpc(b, block); });
        guarded([&] { systems.ReadFromIpc(b, block); });
        guarded([&] { objects.ReadFromIpc(b, block); });
        guarded([&] { echosounders.ReadFromIpc(b, block); });
        guarded([&] { heights.ReadFromIpc(b, block); });
        guarded([&] { headers.ReadFromIpc(b, block); });
        ExerciseHeaderList(headers);
        guarded([&] { headers.UpgradeRecords(false, 2); });
        guarded([&] { records.ReadFromIpc(b, block); });
        guarded([&] { anchors.ReadFromIpc(b, block); });
        // What was read goes back out through the writers.
        guarded([&] { headers.WriteToIpc(b, block); });
        guarded([&] { nodes.WriteToIpc(b, block); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& b = buffer();
    auto& m = b.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    m.Resize(static_cast<int32_t>(24 + size));
    {
        // A second view of the current generation, as the host would write it.
        auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
        if (mapping && mapping->existed())
            std::memcpy(mapping->data(), data, std::min(size, mapping->size()));
    }
    read_everything(b);
    m.Resize(24);
    {
        auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
        if (mapping)
            std::memset(mapping->data(), 0, mapping->size());
    }
    m.Unlock();
    return 0;
}
