// The computation definitions of a set-up file from outside: the input is read as the
// definitions' part of the computation block, with and without its layout byte; what was read
// is written in the current layout and must read back the same.
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obs_def_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace fuzz_setup_adjust_file {

struct Lists {
    CObsDefList observations;
    CNodeDefList nodes;
    Lists()
    {
        // Observations 101 to 108 of types the rules treat apart, on nodes 1 to 4.
        const int32_t types[] = {30, 20, 32, 40, 43, 37, 11, 59};
        for (int32_t i = 0; i < 8; ++i) {
            sObsDef o{};
            o.nId = 101 + i;
            o.nType = types[i];
            o.nSystemId = 5;
            o.nNodeA = 1 + i % 4;
            o.nAttr1 = i % 2 ? 25 : 1;
            observations.AddCopy(o);
        }
        for (int32_t i = 1; i <= 4; ++i) {
            sNodeDef n{};
            n.nId = i;
            n.nType = i == 4 ? 2 : 3;
            n.nObjectId = 1;
            nodes.AddCopy(n);
        }
    }
};

void read_and_round_trip(const uint8_t* data, size_t size, bool has_version)
{
    static Lists lists;
    CMemFile in;
    in.Write(data, static_cast<UINT>(size));
    in.SeekToBegin();
    CAdjDefList list;
    list.ReadFromFile(in, &lists.nodes, &lists.observations, has_version);
    CMemFile out;
    list.WriteToFile(out);
    out.SeekToBegin();
    // Byte for byte (a NaN read from the file compares unequal as a number).
    CAdjDefList back;
    if (!back.ReadFromFile(out, &lists.nodes, &lists.observations, true) || back.GetCount() != list.GetCount()) {
        std::abort();
    }
    POSITION q = back.GetHeadPosition();
    for (POSITION p = list.GetHeadPosition(); p;) {
        const CAdjustDef* a = list.GetNextDef(p);
        const CAdjustDef* b = back.GetNextDef(q);
        if (std::memcmp(&a->Parameters(), &b->Parameters(), sizeof(sAdjDef)) != 0 ||
            a->GetEntryCount() != b->GetEntryCount()) {
            std::abort();
        }
        POSITION f = b->Entries().GetHeadPosition();
        for (POSITION e = a->Entries().GetHeadPosition(); e;) {
            const sAdjObsEntry x = a->Entries().GetNext(e)->ToWire(false);
            const sAdjObsEntry y = b->Entries().GetNext(f)->ToWire(false);
            if (std::memcmp(&x, &y, sizeof x) != 0) {
                std::abort();
            }
        }
    }
    CArray<CAdjustDef*, CAdjustDef*> order;
    list.BuildPriorityArray(order);
    list.NormalisePriorities();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_setup_adjust_file;
    if (size > 1 << 20) {
        return 0;
    }
    for (bool has_version : {true, false}) {
        try {
            read_and_round_trip(data, size, has_version);
        } catch (CException* e) {
            e->Delete();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
