// The recording configuration's settings blocks from outside: the input becomes the whole data
// mapping of the channel's settings buffer, then CMD_INIT, CMD_SETTINGS and CMD_SPLIT read it
// into one configuration (which either takes every block or keeps what it had), and the
// writers' queries run on what was taken. The seed is the host simulator's layout of a survey
// with a multibeam.
#include "channel/ipc_record_buffer.h"
#include "fuzz/ipc_fuzz_buffer.h"
#include "recording/recording_configuration.h"

#include <cstdint>

namespace fuzz_recording_configuration {

void query(Vexlo::Recording::RecordingConfiguration& c)
{
    for (int32_t g = -1; g <= 5; ++g) {
        (void)c.GetGridKind(g);
        (void)c.GetGridFileName(g);
        (void)c.HasGridLayers(g);
    }
    for (const sEsDtmDef& d : c.GetEsDtmDefinitions()) {
        for (int32_t g = 0; g < 5; ++g) {
            (void)c.GetLayerIndex(d.nKey, g, 14);
            (void)c.GetGridValue(d.nKey, g);
            (void)c.GetGridOption(d.nKey, g, 15);
        }
    }
    c.WithDefinitions([](const CObjDefList&, const CNodeDefList&, const Vexlo::Recording::SystemsMap& systems) {
        for (const auto& [key, s] : systems) {
            (void)s->IsDtmEnabled();
            (void)s->GetName();
            (void)s->GetSystemInfo();
            (void)s->GetLayerName();
            for (int32_t i = -1; i <= s->GetTransducerCount(); ++i) {
                (void)s->GetTransducer(i);
            }
        }
    });
    (void)c.GetDtmFileName();
    (void)c.GetRecordingId();
}

} // namespace fuzz_recording_configuration

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_recording_configuration;
    if (size > 262144)
        return 0;
    CIpcRecordBuffer& b = ipc_fuzz::writer("RECCFG_FUZZ");
    auto& m = b.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::fill(b, data, size);
    m.Unlock();
    {
        Vexlo::Recording::RecordingConfiguration c;
        ipc_fuzz::guarded([&] { c.OnCommandInit(b); });
        ipc_fuzz::guarded([&] { c.OnCommandSettings(b); });
        ipc_fuzz::guarded([&] { c.OnCommandSplit(b); });
        query(c);
    }
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::empty(b);
    m.Unlock();
    return 0;
}
