// The host's buffers from outside: the input becomes the whole data mapping of a shared buffer
// (header, descriptors, data), which is then read as a settings buffer of computation
// definitions, as a node-result buffer, as an observation buffer by the rings, as the IE result
// buffer by the node-result cache and as the grid update rectangle record.
#include "channel/ipc_record_buffer.h"
#include "driver/results/grid_update_buffer.h"
#include "driver/results/node_result_cache.h"
#include "fuzz/ipc_fuzz_buffer.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/observations/obs_record_types.h"
#include "setup/records/record_helpers.h"
#include "setup/observations/ring_buffers.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace fuzz_results_buffers {

// The grid reader opens its buffer by its own name, so every reader here reads that one.
constexpr const char* kName = "GRID_UPDATE_RECTANGLE";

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

void read_everything(CIpcRecordBuffer& reader)
{
    static Lists lists;
    CAdjDefList definitions;
    if (reader.Lock()) {
        ipc_fuzz::guarded([&] {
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
        ipc_fuzz::guarded([&] {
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
    ipc_fuzz::guarded([&] { cache.Update(&reader, 0.0); });
    sNodeResultEntry a{};
    sNodeResultEntry b{};
    cache.GetBracket(1, 1, 0.0, a, b);
    cache.GetRate(1, 1, 2e9, 1e10);

    CGridUpdateRectangleBuffer grid;
    ipc_fuzz::guarded([&] { grid.GetUpdatedArea(CVEXLOTime(2024, 1, 2, 0, 0, 0.0)); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_results_buffers;
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& w = ipc_fuzz::writer(kName);
    auto& m = w.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::fill(w, data, size);
    m.Unlock();
    {
        CIpcRecordBuffer reader(CString(kName), 0);
        read_everything(reader);
    }
    if (m.LockExclusive(-1)) {
        ipc_fuzz::empty(w);
        m.Unlock();
    }
    return 0;
}
