// The readers of the host's buffers on a buffer whose layout came from outside: the input is
// the whole data mapping (header, block descriptors, data) of the buffer that both the
// observation readers and the fix reader follow. They poll it twice (the second time with
// everything taken before), then the held records go through the container's conversions and
// typed copies.
#include "fuzz/ipc_fuzz_buffer.h"
#include "setup/observations/dtm_fix_reader.h"
#include "setup/observations/obs_readers.h"
#include "setup/observations/tests/test_obs_rules.h"
#include "setup/observations/tests/test_records.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_setup_obs_readers {

constexpr const char* kName = "FUZZOBS";

sObsDef observation(int32_t id, int32_t type)
{
    sObsDef d{};
    d.nId = id;
    d.nType = type;
    std::strncpy(d.szCode3, kName, sizeof d.szCode3);
    return d;
}

void read_everything()
{
    setup_test::TestRules rules;
    ObservationReaderSet set(rules);
    set.FindOrAdd(observation(1, 75)); // generic events, block 87
    set.FindOrAdd(observation(1, 1));  // the same id: one reader
    set.FindOrAdd(observation(2, 1));  // navigation samples, block 11, with a time series
    set.FindOrAdd(observation(3, 46)); // motion samples, block 40, with a time series
    DtmFixReader fixes(kName);
    for (int pass = 0; pass < 2; ++pass) {
        set.PollAll(nullptr);
        fixes.ReadNewFixes();
    }
    for (int32_t i = 0; i < set.GetSize(); ++i) {
        const SObsContainer& c = set[i].Container();
        setup_test::TestEventData event;
        c.ToData(event);
        std::vector<uint8_t> out(280);
        c.CopyRecord(out.data(), out.size(), ObsCopyFailure::Default);
        c.CopyRecord(out.data(), 40, ObsCopyFailure::Zero, true);
        for (const ObsElementLayout* layout : {&ObsElements::kRecords152, &ObsElements::kIds, &ObsElements::kItems36,
                                               &ObsElements::kItems48, &ObsElements::kItems120}) {
            for (int32_t k : {0, 1, 7})
                c.CopyElement(out.data(), layout->stride, *layout, k);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_setup_obs_readers;
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& b = ipc_fuzz::writer(kName);
    auto& m = b.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::fill(b, data, size);
    m.Unlock();
    // The readers take the shared lock through handles of their own, as in the driver.
    read_everything();
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::empty(b);
    m.Unlock();
    return 0;
}
