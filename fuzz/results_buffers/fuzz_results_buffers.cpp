// The host's buffers from outside: the input becomes the whole data mapping of a shared buffer
// (header, descriptors, data), which is then read as a settings buffer of computation
// definitions, as a node-result buffer, as an observation buffer by the rings, as the IE result
// buffer by the node-result cache and as the grid update rectangle record.
#include "driver/ipc/ipc_record_buffer.h"
#include "driver/results/grid_update_buffer.h"
#include "driver/results/node_result_cache.h"
#include "platform/ipc/namespace.h"
#include "platform/ipc/objects.h"
#include "setup/adjust_def_list.h"
#include "setup/node_def_list.h"
#include "setup/obj_def_list.h"
#include "setup/obs_def_list.h"
#include "setup/obs_record_types.h"
#include "setup/record_helpers.h"
#include "setup/ring_buffers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The grid reader opens its buffer by its own name, so every reader here reads that one.
constexpr const char* kName = "GRID_UPDATE_RECTANGLE";

std::string g_folder;
CIpcRecordBuffer* g_writer = nullptr;

void clean_up()
{
    delete g_writer;
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

CIpcRecordBuffer& writer()
{
    if (!g_writer) {
        char tmpl[] = "/dev/shm/vexlo-results-fuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        g_folder = tmpl;
        setenv(ipc::kNamespaceEnv, (g_folder + "/ns").c_str(), 1);
        g_writer = new CIpcRecordBuffer(CString(kName), 1);
        std::atexit(clean_up);
    }
    return *g_writer;
}

struct Lists {
    CObsDefList observations;
    CNodeDefList nodes;
    CObjDefList objects;
    Lists()
    {
        sObjDef object{};
        InitObjectDefinition(object);
        object.nObjectId = 1;
        objects.AddCopy(object);
        for (int32_t i = 1; i <= 8; ++i) {
            sNodeDef n{};
            n.nId = i;
            n.nType = 3;
            n.nObjectId = 1;
            nodes.AddCopy(n);
            sObsDef o{};
            o.nId = i;
            o.nType = i % 2 ? 20 : 30;
            o.nNodeA = i;
            observations.AddCopy(o);
        }
    }
};

template <typename Read> void guarded(Read read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

void read_everything(CIpcRecordBuffer& reader)
{
    static Lists lists;
    CAdjDefList definitions;
    if (reader.Lock()) {
        guarded([&] {
            for (int32_t first : {1, 2}) {
                definitions.ReadFromIpc(reader, first, &lists.observations, &lists.nodes);
            }
            sFiltNodeResult result;
            IeRecord header;
            definitions.FindDefinitionForNode(reader, 1, &header, &result, 1);
            definitions.FindNodeResultShortHeader(reader, 1, 1, nullptr, &result, 0);
            // The record-type tables on every record the buffer holds.
            auto& m = reader.Buffer();
            const int32_t blocks = std::min(m.GetBlockCount(), 32);
            for (int32_t b = 0; b < blocks; ++b) {
                const int32_t n = std::min(ReadableRecordCount(reader, b + 1), 64);
                for (int32_t r = 1; r <= n; ++r) {
                    uint8_t record[256] = {};
                    if (reader.ReadRecord(b + 1, r, record, sizeof record)) {
                        const int32_t type = m.GetBlockId(b);
                        std::set<int32_t> ids;
                        CollectRecordIds(ids, type, record, r);
                        (void)RecordTime(type, record);
                        (void)RecordSize(type, record);
                        (void)RecordItemCount(type, record);
                    }
                }
            }
        });
        reader.Unlock();
    }
    for (int32_t key : {7, 1, 0}) {
        CNavRingBuffer nav(500);
        CVRURingBuffer vru(500);
        guarded([&] {
            nav.LoadFromIpc(key, reader, false);
            vru.LoadFromIpc(key, reader, false);
            sNavBufEntry entry{};
            for (int32_t type : {11, 35, 48}) {
                nav.FetchFromIpc(key, reader, entry, type);
            }
            nav.AddFromIpc(key, reader, entry);
            sVRUBufEntry motion{};
            vru.AddFromIpc(key, reader, motion);
            uint8_t position[256];
            nav.FetchType35FromIpc(key, reader, position);
            double value = 0;
            nav.GetValueAt(nav.GetLastTime(), nullptr, value, 0, 0, -1);
            vru.GetMotionAt(vru.GetFirstTime(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }
    CNodeResultCache cache;
    cache.SetDefinitionLists(&definitions, &lists.objects, &lists.nodes);
    for (int32_t node = 1; node <= 3; ++node)
        cache.AddMonitoredNode(node);
    guarded([&] { cache.Update(&reader, 0.0); });
    sNodeResultEntry a{};
    sNodeResultEntry b{};
    cache.GetBracket(1, 1, 0.0, a, b);
    cache.GetRate(1, 1, 2e9, 1e10);

    CGridUpdateRectangleBuffer grid;
    guarded([&] { grid.GetUpdatedArea(CVEXLOTime(2024, 1, 2, 0, 0, 0.0)); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& w = writer();
    auto& m = w.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    m.Resize(static_cast<int32_t>(24 + size));
    {
        // A second view of the current generation, as the host would write it.
        auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
        if (mapping && mapping->existed())
            std::memcpy(mapping->data(), data, std::min(size, mapping->size()));
    }
    m.Unlock();
    {
        CIpcRecordBuffer reader(CString(kName), 0);
        read_everything(reader);
    }
    if (m.LockExclusive(-1)) {
        m.Resize(24);
        auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
        if (mapping)
            std::memset(mapping->data(), 0, mapping->size());
        m.Unlock();
    }
    return 0;
}
