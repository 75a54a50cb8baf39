// Plays the host for the reader tests: lays out and fills a shared buffer from another process,
// step by step, and keeps the buffer alive until the test lets it go.
//
//   setup_host_peer <buffer> <step> ...
//
// Steps, run in order, each under its own hold of the buffer's lock unless said:
//   ring:<id>:<record size>:<capacity>    adds a ring block
//   plain:<id>:<record size>:<capacity>   adds a plain block
//   fixes:<first>:<count>                 fixes first .. first + count - 1 into block 1, one hold
//   stream:<count>:<pause us>             fixes 1 .. count into block 1, one hold each
//   event:<block>:<id>:<seconds>          a generic event record (data-record header and a
//                                         TestEventData of that id, day 60000 + seconds) added to
//                                         block <block> (from 1): a ring's next slot, or a plain
//                                         block's next record (its count raised)
//   oversized:<block>:<id>                an event record whose header states a payload longer
//                                         than the slot
//   nav:<block>:<id>:<second>             a 56-byte single-value record (sNavBufEntry):
//                                         SYSTEMTIME 2024-05-06 00:00:<second> at 0, id at 16,
//                                         value second x 1.5 at 24, standard deviation 0.1
//                                         (float) at 32
//   samples:<block>:<id>:<first>:<count>  single-value records i = first .. first + count - 1,
//                                         one hold each: 2024-01-02 00:00:00 + i x 10 ms,
//                                         value i, standard deviation 0.1
//   wait                                  sets "<buffer>_STEP<n>" (n counts the waits from 1)
//                                         and waits for "<buffer>_NEXT<n>"
// After the last step it sets "<buffer>_DONE" and waits for "<buffer>_EXIT" (60 s at most).
//
// Fix k: X = 1000 + k, Y = 2000 + k / 2, Z = -k / 8, time 2024-05-06 00:00:00 UTC + k seconds
// (k below 86400); the bytes of a record after the 44 of the fix are 0xEE.
// Exit status 0 on success.
#include "channel/ipc_record_buffer.h"
#include "foundation/time/time_conversions.h"
#include "platform/ipc/objects.h"
#include "setup/observations/buffer_objects.h"
#include "setup/observations/dtm_fix_reader.h"
#include "setup/observations/ring_buffers.h"
#include "setup/observations/tests/test_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> fields(const std::string& step)
{
    std::vector<std::string> out;
    std::stringstream in(step);
    for (std::string part; std::getline(in, part, ':');)
        out.push_back(part);
    return out;
}

int32_t number(const std::vector<std::string>& f, size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; }

std::vector<uint8_t> fix_record(int32_t k, int32_t record_size)
{
    std::vector<uint8_t> r(static_cast<size_t>(record_size), 0xEE);
    sDtmFixRecord f{};
    f.dX = 1000.0 + k;
    f.dY = 2000.0 + k / 2.0;
    f.dZ = -k / 8.0;
    f.tTime.wYear = 2024;
    f.tTime.wMonth = 5;
    f.tTime.wDay = 6;
    f.tTime.wHour = static_cast<WORD>(k / 3600);
    f.tTime.wMinute = static_cast<WORD>(k / 60 % 60);
    f.tTime.wSecond = static_cast<WORD>(k % 60);
    f.nFixNumber = k;
    std::memcpy(r.data(), &f, std::min<size_t>(r.size(), kDtmFixRecordSize));
    return r;
}

bool write_fixes(CIpcRecordBuffer& buffer, int32_t first, int32_t count)
{
    if (!buffer.Lock())
        return false;
    auto& m = buffer.Buffer();
    const int32_t size = m.GetBlockCount() > 0 ? m.GetRecordSize(0) : 0;
    for (int32_t k = first; k < first + count && size > 0; ++k) {
        const std::vector<uint8_t> r = fix_record(k, size);
        m.AddRingRecord(0, r.data(), size);
    }
    buffer.Unlock();
    return size > 0;
}

// Adds a record to block b (from 1): the ring's next slot, or the plain block's next record.
bool add_record(CIpcRecordBuffer& buffer, int32_t b, const std::vector<uint8_t>& record)
{
    if (!buffer.Lock())
        return false;
    auto& m = buffer.Buffer();
    bool ok = b >= 1 && b <= m.GetBlockCount();
    if (ok && m.IsRingBlock(b - 1)) {
        m.AddRingRecord(b - 1, record.data(), static_cast<int32_t>(record.size()));
    } else if (ok) {
        const int32_t n = m.GetRecordCount(b - 1) + 1;
        ok = buffer.WriteRecord(b, n, record.data(), record.size());
        if (ok)
            m.SetRecordCount(b - 1, n);
    }
    buffer.Unlock();
    return ok;
}

std::vector<uint8_t> event_record(int32_t id, double seconds)
{
    setup_test::TestEventData e;
    e.id = id;
    e.time = CVEXLOTime(sDaySeconds{60000, 0, seconds});
    e.text = "event " + std::to_string(id);
    e.values = {seconds, -seconds};
    Vexlo::ByteVector bytes;
    StoreDataRecord(bytes, e);
    return bytes;
}

std::vector<uint8_t> nav_record(const SYSTEMTIME& time, int32_t id, double value)
{
    sNavBufEntry e{};
    e.tTime = time;
    e.nId = id;
    e.dValue = value;
    e.fStdDev = 0.1f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&e);
    return std::vector<uint8_t>(bytes, bytes + sizeof e);
}

std::vector<uint8_t> nav_record(int32_t id, int32_t second)
{
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 6;
    t.wMinute = static_cast<WORD>(second / 60);
    t.wSecond = static_cast<WORD>(second % 60);
    return nav_record(t, id, second * 1.5);
}

bool signal_and_wait(const std::string& set, const std::string& wait)
{
    auto a = ipc::Event::Create(set);
    auto b = ipc::Event::Create(wait);
    return a && b && a->Set() && b->Wait(60000) == WAIT_OBJECT_0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    CIpcRecordBuffer buffer(name.c_str(), 1);
    int waits = 0;
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::string> f = fields(argv[i]);
        const std::string& kind = f[0];
        if (kind == "ring" || kind == "plain") {
            if (!buffer.Lock())
                return 3;
            const int32_t size = number(f, 2) * number(f, 3);
            if (kind == "ring")
                buffer.Buffer().AddRingBlock(number(f, 1), size, number(f, 2));
            else
                buffer.Buffer().AddBlock(number(f, 1), size, number(f, 2));
            buffer.Unlock();
        } else if (kind == "fixes") {
            if (!write_fixes(buffer, number(f, 1), number(f, 2)))
                return 4;
        } else if (kind == "stream") {
            for (int32_t k = 1; k <= number(f, 1); ++k) {
                if (!write_fixes(buffer, k, 1))
                    return 4;
                usleep(static_cast<useconds_t>(number(f, 2)));
            }
        } else if (kind == "event") {
            if (!add_record(buffer, number(f, 1), event_record(number(f, 2), number(f, 3))))
                return 4;
        } else if (kind == "oversized") {
            std::vector<uint8_t> r = event_record(number(f, 2), 1.0);
            const int32_t length = 100000;
            std::memcpy(r.data() + 32, &length, 4);
            if (!add_record(buffer, number(f, 1), r))
                return 4;
        } else if (kind == "nav") {
            if (!add_record(buffer, number(f, 1), nav_record(number(f, 2), number(f, 3))))
                return 4;
        } else if (kind == "samples") {
            const CVEXLOTime base(2024, 1, 2, 0, 0, 0.0);
            for (int32_t k = number(f, 3); k < number(f, 3) + number(f, 4); ++k) {
                const SYSTEMTIME t = TimeValueToSystemTime(base + k * 0.01);
                if (!add_record(buffer, number(f, 1), nav_record(t, number(f, 2), k)))
                    return 4;
            }
        } else if (kind == "wait") {
            ++waits;
            if (!signal_and_wait(name + "_STEP" + std::to_string(waits), name + "_NEXT" + std::to_string(waits)))
                return 5;
        } else {
            return 2;
        }
    }
    return signal_and_wait(name + "_DONE", name + "_EXIT") ? 0 : 6;
}
