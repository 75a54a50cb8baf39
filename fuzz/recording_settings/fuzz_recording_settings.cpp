// Settings records of the recording from outside: the first byte chooses the reader, the rest
// is its input. 0: a setup-file block of snippet settings; 1: the archive form of a snippet
// settings array; 2: of one snippet settings; 3: one snippet settings record as a buffer gives
// it; 4: a WSV value table document; 5: the archive form of a side-scan channel array; 6: a
// system's setup record through every echosounder-configuration builder, and a DTM record
// through the settings refresh and the record queries.
#include "recording/es/es_config.h"
#include "recording/es/side_scan_device.h"
#include "recording/snippet_settings.h"
#include "recording/wsv_table.h"

#include "platform/mfc/exceptions.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace fuzz_recording_settings {

template <typename Read> void guarded(Read read)
{
    try {
        read();
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_recording_settings;
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const uint8_t selector = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()), 0);
    switch (selector % 7) {
    case 0:
        guarded([&] {
            CSnippetSettingsArray array;
            array.ReadBlock(file);
            CMemFile out;
            array.WriteBlock(out);
        });
        break;
    case 1:
        guarded([&] {
            CArchive ar(&file, CArchive::load);
            CSnippetSettingsArray array;
            array.Serialize(ar);
        });
        break;
    case 2:
        guarded([&] {
            CArchive ar(&file, CArchive::load);
            CSnippetSettings settings;
            settings.Serialize(ar);
        });
        break;
    case 3: {
        sSnippetSettingsRecord record{};
        if (!bytes.empty()) {
            std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
        }
        CSnippetSettings settings;
        settings.FromRecord(record);
        settings.ToRecord(record);
        break;
    }
    case 4: {
        CWSVTable table(false);
        table.ParseDocument(std::string(bytes.begin(), bytes.end()));
        break;
    }
    case 5:
        guarded([&] {
            CArchive ar(&file, CArchive::load);
            C6041SideScanDevice::ChannelArray channels;
            C6041SideScanDevice::SerializeChannels(ar, channels);
        });
        break;
    case 6: {
        const Vexlo::Es::EsSetupLists none;
        const void* record = bytes.empty() ? nullptr : bytes.data();
        Vexlo::Es::NIVRaESConfig config;
        config.BuildMultibeam(1, record, bytes.size(), none, false);
        config.BuildSinglebeam(1, record, bytes.size(), none);
        config.BuildHeaderTransducers(1, record, bytes.size(), none);
        config.BuildDredgeHead(1, record, bytes.size(), 2, none);
        config.BuildSingleNode(1, 113, record, bytes.size(), none);
        sEsDtmDef dtm{};
        if (!bytes.empty()) {
            std::memcpy(&dtm, bytes.data(), std::min(bytes.size(), sizeof dtm));
        }
        config.UpdateFromSetup(nullptr, &dtm);
        Vexlo::Es::TpuVariances variances{};
        config.GetTpuVariances(variances);
        volatile double sink = config.GetDtmWeight876() + config.GetDtmMode352() + config.HasDtmKey(dtm.nKey, dtm.nColor1) +
                               config.GetTransducerOffsetAt(dtm.nColor2).x + variances[0];
        (void)sink;
        break;
    }
    }
    return 0;
}
