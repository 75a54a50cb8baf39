// Feeds arbitrary bytes to the readers of the tide, sound-velocity and dredging records. The
// first byte picks the reader: 0 the tide settings record, 1 a velocity profile record (both
// byte-vector archives), 2 the packed dredging setup, 3 a dredge-head model in the classic
// archive form, 4 a sequence of legacy tide records converted against a small setup. A rejected input must end in that reader's own failure (archive exception
// or a 0 result) and nothing else; an accepted one must write again and read back to the
// same bytes.
#include "models/dredging/dredge_head_model.h"
#include "models/dredging/dredging_setup.h"
#include "models/svp/velocity_profile.h"
#include "models/tides/legacy_tide_converter.h"
#include "models/tides/tide_settings.h"
#include "serialization/byte_vector_archive.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz_models_records {

using Vexlo::ByteVector;

ByteVector write(const Vexlo::ISerializable& object)
{
    ByteVector out;
    Vexlo::ByteVectorArchive archive(out);
    object.serialize_to(archive, 0);
    return out;
}

template <class T>
void archive_record(const uint8_t* data, size_t size)
{
    const ByteVector bytes(data, data + size);
    T object;
    if (!Vexlo::serialize_from_bytes(bytes, object)) {
        return;
    }
    const ByteVector once = write(object);
    T again;
    if (!Vexlo::serialize_from_bytes(once, again) || write(again) != once) {
        std::abort();
    }
}

void packed_setup(const uint8_t* data, size_t size)
{
    Vexlo::Dredging::CDredgingSetup setup;
    if (setup.FromBuffer(data, size) == 0) {
        if (!(setup == Vexlo::Dredging::CDredgingSetup())) {
            std::abort(); // a refused buffer leaves the defaults
        }
        return;
    }
    std::vector<uint8_t> once(1700);
    setup.ToBuffer(once.data());
    Vexlo::Dredging::CDredgingSetup again;
    std::vector<uint8_t> twice(1700);
    if (again.FromBuffer(once.data(), once.size()) != 1 || again.ToBuffer(twice.data()) != 1 || twice != once) {
        std::abort();
    }
}

std::vector<BYTE> store(Vexlo::Dredging::CDredgeHeadModel& model)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    model.Serialize(ar);
    ar.Close();
    std::vector<BYTE> out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

void head_model(const uint8_t* data, size_t size)
{
    std::vector<BYTE> bytes(data, data + size);
    Vexlo::Dredging::CDredgeHeadModel model;
    try {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        model.Serialize(ar);
    } catch (CException* e) {
        e->Delete();
        return;
    }
    std::vector<BYTE> once = store(model);
    Vexlo::Dredging::CDredgeHeadModel again;
    CMemFile file(once.data(), static_cast<UINT>(once.size()));
    CArchive ar(&file, CArchive::load);
    again.Serialize(ar);
    if (store(again) != once) {
        std::abort();
    }
}

// Observations 1 to 3 (the first two tide gauges) and nodes 1 and 2.
struct SmallSetup {
    SmallSetup()
    {
        for (int32_t id = 1; id <= 3; ++id) {
            sObsDef o{};
            o.nId = id;
            o.nType = id < 3 ? Vexlo::Tides::tide_observation_type : 5;
            observations.AddCopy(o);
        }
        for (int32_t id = 1; id <= 2; ++id) {
            sNodeDef n{};
            n.nId = id;
            nodes.AddCopy(n);
        }
    }
    CNodeDefList nodes;
    CObsDefList observations;
};

void legacy_tides(const uint8_t* data, size_t size)
{
    const SmallSetup setup;
    Vexlo::Tides::CTideSettingsContainer settings;
    Vexlo::Tides::LegacyTideConverter converter(&setup.nodes, &setup.observations, [](int32_t) { return 30.0f; },
                                                &settings);
    for (size_t offset = 0; offset + sizeof(sLegacyTideRecord) <= size;
         offset += sizeof(sLegacyTideRecord)) {
        sLegacyTideRecord record;
        std::memcpy(&record, data + offset, sizeof record);
        const uint32_t id = converter.ConvertTideSettings(record);
        if (id != 0 && settings.strategies().find(id) == nullptr) {
            std::abort(); // an id handed out must name a kept strategy
        }
    }
    // What was made must travel as a settings record. (A computed index of -2 reads back as
    // -1, so the first reading may change the bytes; the second may not.)
    Vexlo::Tides::CTideSettingsContainer again;
    if (!Vexlo::serialize_from_bytes(write(settings), again)) {
        std::abort();
    }
    const ByteVector twice = write(again);
    Vexlo::Tides::CTideSettingsContainer third;
    if (!Vexlo::serialize_from_bytes(twice, third) || write(third) != twice) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_models_records;
    if (size == 0 || size > (1 << 20)) {
        return 0;
    }
    switch (data[0] % 5) {
    case 0: archive_record<Vexlo::Tides::CTideSettingsContainer>(data + 1, size - 1); break;
    case 1: archive_record<Vexlo::Svp::CVelocityProfile>(data + 1, size - 1); break;
    case 2: packed_setup(data + 1, size - 1); break;
    case 3: head_model(data + 1, size - 1); break;
    default: legacy_tides(data + 1, size - 1); break;
    }
    return 0;
}
