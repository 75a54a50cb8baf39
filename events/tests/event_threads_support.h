// Shared by the thread tests: publishing the host's eventing settings in "SEvtSettings" and
// waiting for a condition that another thread brings about.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "events/event_shared_data.h"
#include "events/tests/event_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace event_test {

// Polls until the condition holds or 5 s have passed.
template <class F> bool eventually(F&& condition, int ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct PublishedSet {
    int32_t id = 0;
    Vexlo::Event::CFireDefCollection fireDefinitions;
    Vexlo::Event::TemplateClassCollection classes;
    Vexlo::Event::TemplateCollection templates;
};

// Lays the buffer out anew: block 1 the record, four blocks per set.
inline void publish_settings(CIpcRecordBuffer& host, const EventSettingsRecord& record, std::vector<PublishedSet>& sets)
{
    ASSERT_TRUE(host.Lock());
    auto& m = host.Buffer();
    m.TruncateBlocks(0);
    int32_t b = m.AddBlock(1, sizeof record, sizeof record);
    host.WriteRecord(b + 1, 1, &record, sizeof record);
    m.SetRecordCount(b, 1);
    for (PublishedSet& s : sets) {
        b = m.AddBlock(2, 4, 4);
        host.WriteRecord(b + 1, 1, &s.id, 4);
        m.SetRecordCount(b, 1);
        for (CObject* o : std::initializer_list<CObject*>{&s.fireDefinitions, &s.classes, &s.templates}) {
            const std::vector<uint8_t> bytes = stored_bytes(*o);
            b = m.AddBlock(3, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()));
            host.WriteBlockData(b + 1, bytes.data(), static_cast<int>(bytes.size()));
            m.SetRecordCount(b, 1);
        }
    }
    host.Unlock();
}

inline EventSettingsRecord settings_record(const std::string& path, int32_t write_mode, int16_t counter, int32_t sets)
{
    EventSettingsRecord r{};
    std::strncpy(r.eventDatabasePath, path.c_str(), sizeof r.eventDatabasePath - 1);
    r.writeMode = write_mode;
    r.changeCounter = counter;
    r.setCount = sets;
    return r;
}

// What the driver does on CMD_SETTINGS: true when the eventing settings changed.
inline bool update_settings(CEventSharedData& shared, CIpcRecordBuffer& reader)
{
    if (!reader.Lock()) {
        return false;
    }
    shared.Lock();
    const bool changed = shared.EventSettings.UpdateFromIpc(&reader);
    shared.Unlock();
    reader.Unlock();
    return changed;
}

} // namespace event_test
