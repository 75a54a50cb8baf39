// The event subsystem's readers of outside bytes. The first input byte picks the reader:
//   even: the rest is an event database file, opened for reading (every key's chain walked and
//         its payloads decoded as fired events, templates or classes) and for writing (one
//         record appended behind the recovered chains, then closed), or, where that open
//         refuses it, judged as the writer judges a database a power loss took before its first
//         sync (HoldsNoRecordOf);
//   odd:  the rest is the data mapping of the "SEvtSettings" buffer, refreshed into eventing
//         settings, and also read as an observation record of a generic event, as a fired
//         event and as serialised eventing settings.
#include "events/event_db.h"
#include "events/eventing_settings.h"
#include "fuzz/ipc_fuzz_buffer.h"
#include "serialization/byte_vector_archive.h"
#include "setup/observations/buffer_objects.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz_event_db {

std::string& db_path()
{
    static std::string path = [] {
        std::string p = "/tmp/vexlo-fuzz-event-db-" + std::to_string(getpid()) + ".db";
        return p;
    }();
    return path;
}

void load_payload(CObject& object, const std::vector<uint8_t>& payload)
{
    CByteArray bytes;
    bytes.SetSize(static_cast<INT_PTR>(payload.size()));
    if (!payload.empty()) {
        std::memcpy(bytes.GetData(), payload.data(), payload.size());
    }
    LoadObjectFromBytes(object, bytes);
}

void database(const uint8_t* data, size_t size)
{
    const std::string& path = db_path();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        Vexlo::Event::CDb db;
        if (db.Open(CString(path.c_str()), GenBin::kModeRead)) {
            for (const auto& [key, info] : db.Keys()) {
                std::string damage; // a chain broken before its last record is named here
                db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                                  [](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
                                      if (h.type == Vexlo::Event::kFiredEventRecordType) {
                                          Vexlo::Event::CFiredEvent e;
                                          load_payload(e, payload);
                                      } else if (h.type == Vexlo::Event::kTemplateRecordType) {
                                          Vexlo::Event::TemplateCollection c;
                                          load_payload(c, payload);
                                      } else if (h.type == Vexlo::Event::kClassRecordType) {
                                          Vexlo::Event::TemplateClassCollection c;
                                          load_payload(c, payload);
                                      }
                                  },
                                  &damage);
            }
        }
    }
    {
        Vexlo::Event::CDb db;
        if (db.Open(CString(path.c_str()), GenBin::kModeReadWrite)) {
            Vexlo::Event::CFiredEvent e;
            e.eventData.id = 1;
            e.eventData.fireDefinitionId = 2;
            db.WriteFiredEvent(e);
            Vexlo::Event::TemplateCollection t;
            db.WriteTemplateCollection(1, t);
        } else {
            db.HoldsNoRecordOf(CString(path.c_str()), Vexlo::Event::kFiredEventRecordType);
        }
    }
    std::remove(path.c_str());
}

void shared_data(const uint8_t* data, size_t size)
{
    CIpcRecordBuffer& b = ipc_fuzz::writer("SEvtSettings");
    if (!b.Lock()) {
        return;
    }
    ipc_fuzz::fill(b, data, size);
    CEventingWrapperVector settings;
    ipc_fuzz::guarded([&] { settings.UpdateFromIpc(&b); });
    ipc_fuzz::empty(b);
    b.Unlock();

    Vexlo::NIVRa::Data::GenericEventData event;
    LoadDataRecord(event, data, size);
    Vexlo::Event::CFiredEvent fired;
    ipc_fuzz::guarded([&] { Vexlo::load_from_bytes(fired, Vexlo::ByteVector(data, data + size)); });
    CEventingWrapperVector serialized;
    load_payload(serialized, std::vector<uint8_t>(data, data + size));
}

} // namespace fuzz_event_db

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        fuzz_event_db::database(data + 1, size - 1);
    } else {
        fuzz_event_db::shared_data(data + 1, size - 1);
    }
    return 0;
}
