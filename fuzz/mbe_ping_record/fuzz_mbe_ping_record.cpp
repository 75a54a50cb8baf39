// The host's ping records from outside. First input byte 0: the rest is one ring record, decoded;
// a ping that decodes is encoded again and must decode to the same record bytes. Byte 1: the rest
// is the whole data mapping of the buffer "MBE_Results" (header, descriptors, directory, rings),
// read by the ping reader in three looks.
#include "fuzz/ipc_fuzz_buffer.h"
#include "recording/mberesult/mbe_buffer_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz_mbe_ping_record {

using namespace Vexlo::MbeResult;

void record(const uint8_t* data, size_t size)
{
    auto ping = DecodePingRecord(data, size);
    auto* common = dynamic_cast<CommonPing*>(ping.get());
    if (common == nullptr || common->data_kind == CommonPing::kSnippetDataKind) {
        return;
    }
    // Encoding is a fixed point after one decode: the bytes of a decoded record encode again to
    // the same bytes (NaNs included, which a field comparison would not see).
    std::vector<uint8_t> first(GetPingRecordSize(*common));
    if (!EncodePingRecord(first.data(), first.size(), *common)) {
        std::abort();
    }
    auto back = std::dynamic_pointer_cast<CommonPing>(DecodePingRecord(first.data(), first.size()));
    if (!back || back->beams.size() != common->beams.size()) {
        std::abort();
    }
    std::vector<uint8_t> second(first.size());
    if (!EncodePingRecord(second.data(), second.size(), *back) ||
        std::memcmp(first.data(), second.data(), kBeamOffset + back->beams.size() * sizeof(sXYZData)) != 0) {
        std::abort();
    }
}

void buffer(const uint8_t* data, size_t size)
{
    CIpcRecordBuffer& w = ipc_fuzz::writer("MBE_Results");
    auto& m = w.Buffer();
    if (!m.LockExclusive(-1)) {
        return;
    }
    ipc_fuzz::fill(w, data, size);
    m.Unlock();
    ipc_fuzz::guarded([] {
        for (bool start_mode : {false, true}) {
            BufferReader reader;
            reader.Open("MBE_Results", start_mode);
            PingQueue queue;
            for (int look = 0; look < 3; ++look) {
                reader.ReadPings(queue, false, {});
                if (queue.size() > 3 * 70 * 64) {
                    std::abort();
                }
            }
        }
    });
    if (m.LockExclusive(-1)) {
        ipc_fuzz::empty(w);
        m.Unlock();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_mbe_ping_record;
    if (size < 1 || size > 200000) {
        return 0;
    }
    if (data[0] == 0) {
        record(data + 1, size - 1);
    } else if (data[0] == 1) {
        buffer(data + 1, size - 1);
    }
    return 0;
}
