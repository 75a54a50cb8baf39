// Ping views over arbitrary packet bytes. Input: one byte choosing the layout (7, 8 or 9),
// then packets, each a packet-type byte (0 validated ping, 1 raw ping data, 2 TPU, 3 launch
// angles) and a uint16 length before its bytes. A view either refuses its packets with
// memory_range_error (or invalid_argument without a validated ping) or answers every query
// and edit inside them; index errors are std::out_of_range only.
#include "spd2/file/file_format.h"
#include "spd2/reading/ping_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace fuzz_spd2_views {

using namespace Vexlo;
using namespace Vexlo::Spd2;

template <class F> void guarded(F&& f)
{
    try {
        f();
    } catch (const std::out_of_range&) {
    }
}

void exercise(PingView& view)
{
    volatile double sink = 0.0;
    double tpu[6];
    view.GetTpuInput(tpu);
    sink = sink + view.GetTotalSeconds() + view.GetPingValue() + view.GetTide() + view.GetSoundVelocity() +
           view.GetReducedPosition().x + view.GetValidatedPosition().z + tpu[0];
    const uint32_t n = std::min<uint32_t>(view.GetBeamCount() + 1, 64);
    for (uint32_t i = 0; i < n; ++i) {
        guarded([&] {
            sink = sink + view.GetBeamPosition(i).z + view.GetRawBeamPosition(i).x + view.GetLoweredTransducerPosition(i).y +
                   view.GetBeamId(i) + view.GetBeamStatus(i).status + view.GetBeamQuality(i) + view.GetBeamIntensity(i) +
                   view.GetTravelTime(i);
        });
        guarded([&] { sink = sink + view.GetHorizontalTpu(i) + view.GetVerticalTpu(i); });
        guarded([&] { sink = sink + view.GetLaunchAngle1(i) + view.GetLaunchAngle2(i); });
    }
    sink = sink + view.GetMeanBeamHeight(1) + view.GetMeanBeamHeight(3);
    for (uint32_t i = 0; i < n; i += 3) {
        guarded([&] { view.SetBeamStatus(i, FootprintStatus(0x00030000u, 0x4u)); });
        guarded([&] { view.SetBeamPosition(i, 1.0, 2.0, -3.0, i % 2 == 0); });
        guarded([&] { view.SetRawBeamPosition(i, 1.0, 2.0, -3.0, false); });
    }
    FootprintStatusChange change;
    change.status = 0x00200000u;
    change.status_mask = 0x00200000u;
    view.ApplyBeamStatusMask(change);
    view.ApplyShift(0.5, -0.25, 1e6);
    sink = sink + view.GetValidatedPosition().z;
}

} // namespace fuzz_spd2_views

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_spd2_views;
    if (size == 0) {
        return 0;
    }
    static const uint32_t kTypes[4] = {kStreamPings, kStreamRawPings, kStreamTpu, kStreamLaunchAngles};
    const int32_t layout = 7 + data[0] % 3;
    auto memory = std::make_shared<RawPingMemory>();
    memory->file_info = std::make_shared<SharedFileInfo>();
    size_t at = 1;
    while (at + 3 <= size) {
        StoredPacket packet;
        packet.packet_type = kTypes[data[at] % 4];
        const size_t length = std::min<size_t>(data[at + 1] | (size_t{data[at + 2]} << 8), size - at - 3);
        packet.bytes.assign(data + at + 3, data + at + 3 + length);
        memory->packets.push_back(std::move(packet));
        at += 3 + length;
    }
    try {
        PingView view(memory, layout);
        exercise(view);
    } catch (const View::memory_range_error&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
