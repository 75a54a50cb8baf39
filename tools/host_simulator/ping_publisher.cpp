/*
 * Makes synthetic multibeam pings and position fixes for one straight vessel track and writes them
 * into IPC record buffers. The swath computes a ping from the options, the ping index and the head
 * alone; the ping publisher encodes one such ping per head into that head's ring and then rewrites
 * the head's directory entry. The fix publisher writes positions on the same track, counted from
 * the same start time, so pings and fixes can be matched by time. For both publishers Prepare must
 * have succeeded before Publish is called, and the lock is held while records are copied.
 */
#include "tools/host_simulator/ping_publisher.h"

#include "foundation/time/time_conversions.h"
#include "setup/observations/dtm_fix_reader.h"
#include "recording/mberesult/mbe_buffer_reader.h"
#include "tools/host_simulator/survey_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace host_sim {

using namespace Vexlo::MbeResult;

namespace {

constexpr double kStartX = 512000.0;
constexpr double kStartY = 5786000.0;
constexpr double kSpeed = 2.0;          // m/s
constexpr double kTrack = 45.0;         // degrees from north, clockwise
constexpr double kSoundVelocity = 1500.0;
constexpr double kDraft = 1.2;          // transducer below the reference point, metres
constexpr double kDeg = std::numbers::pi / 180.0;

} // namespace

// A plane plus a ripple whose phase follows east + north. 100 m east of the start the plane gives
// -32.0 and the ripple 0.3 * sin(2 pi * 6.667) = -0.26, so the height is -32.26. It is a pure
// function of the position, so the beams of different heads and pings meet the same bottom.
double SyntheticSwath::SeabedHeight(double x, double y)
{
    const double east = x - kStartX;
    const double north = y - kStartY;
    return -(30.0 + 0.02 * east + 0.01 * north) + 0.3 * std::sin(2.0 * std::numbers::pi * (east + north) / 15.0);
}

CVEXLOTime SyntheticSwath::PingTime(int64_t index) const
{
    // A rate of zero or less falls back to 10 pings per second, which also avoids a division by
    // zero. Index 25 at that rate lies 2.5 s after the start, which is 36000 s into the day.
    const double rate = m_options.rate > 0 ? m_options.rate : 10.0;
    return CVEXLOTime(sDaySeconds{61388, 0, 36000.0}) + static_cast<double>(index) / rate;
}

CommonPing SyntheticSwath::MakePing(int64_t index, int32_t head) const
{
    CommonPing p;
    MakePing(index, head, p);
    return p;
}

void SyntheticSwath::MakePing(int64_t index, int32_t head, CommonPing& out) const
{
    // Index * 4 leaves room for the head number, so two pings of one run never share a seed: index
    // 5 with head 2 adds 22, index 6 with head 1 adds 25. Head must be 1 or 2, since it also
    // indexes the ping's head array below.
    std::mt19937_64 random(static_cast<uint64_t>(m_options.seed) * 0x9E3779B97F4A7C15ull +
                           static_cast<uint64_t>(index) * 4 + static_cast<uint64_t>(head));
    // The distributions are local like the generator, because a normal distribution may hold back
    // a value between draws, which would make a ping depend on the one made before it.
    std::normal_distribution<double> noise(0.0, 0.05);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const CVEXLOTime time = PingTime(index);
    // Seconds since the start, with the same fallback rate as PingTime, so that position and
    // attitude belong to the ping's time stamp.
    const double t = static_cast<double>(index) / (m_options.rate > 0 ? m_options.rate : 10.0);

    // Every field as in a new ping; the beams keep their storage (zeroed again when resized).
    std::vector<sXYZData> storage;
    // The vector is moved out before the reset, because assigning a new ping would otherwise drop
    // its allocation. It goes back empty but with its capacity, so a repeated ping of the same
    // size needs no new beam memory.
    storage.swap(out.beams);
    out = CommonPing();
    storage.clear();
    out.beams.swap(storage);
    CommonPing& p = out;
    // Head 1 gets the configured id and head 2 the next one, the same ids Prepare writes as the
    // keys of the directory entries. With 4001 configured the heads are 4001 and 4002.
    p.observation_id = m_options.observationId + (head - 1);
    p.system_id = m_options.systemId;
    p.object_id = m_options.objectId;
    p.system_type = m_options.systemType;
    p.data_kind = 0;
    // Ping numbers start at 1 while the index starts at 0.
    p.ping_id = static_cast<int32_t>(index + 1);
    p.ping_number = static_cast<int32_t>(index + 1);
    p.time = time;
    p.valid = true;
    p.texts = {"Synthetic multibeam", "head " + std::to_string(head), kMultibeamLayer};
    p.tide_strategy_id = 1;

    // The vessel and its attitude.
    const double x0 = kStartX + kSpeed * t * std::sin(kTrack * kDeg);
    const double y0 = kStartY + kSpeed * t * std::cos(kTrack * kDeg);
    const double pitch = 1.5 * std::sin(0.7 * t);
    const double roll = 3.0 * std::sin(1.1 * t + 0.3);
    // The heading swings by 0.8 degrees around the track, but the position keeps to the straight
    // line. The fan below is laid out across the heading, not across the track.
    const double heading = kTrack + 0.8 * std::sin(0.05 * t);
    const double heave = 0.2 * std::sin(0.9 * t);
    sPingNodeData& d = p.node_data;
    d.time = time;
    d.node_id = m_options.nodeId;
    d.node_status = 1;
    d.position_mode = 4;
    d.position[0] = x0;
    d.position[1] = y0;
    d.position[2] = 0.5 + heave;
    d.motion[6] = pitch;
    d.motion[7] = roll;
    d.motion[8] = heading;
    d.heave = heave;
    d.tide = 0.8;
    d.tide_valid = 1;
    d.heading_reference = 0.0;
    d.realtime_sd[0] = 0.02f;
    d.realtime_sd[1] = 0.02f;
    d.realtime_sd[2] = 0.05f;
    d.realtime_sd[3] = 0.1f;
    sFiltNodeResult& r = p.node_result[0];
    SetNodeResultInt(r, NodeResultField::kFlag, 1);
    SetNodeResultInt(r, NodeResultField::kAdjustmentId, 7);
    const SYSTEMTIME st = TimeValueToSystemTime(time);
    // The field is known only by its byte offset in the result record, so the time is copied as
    // bytes.
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + NodeResultField::kTime, &st, sizeof st);
    SetNodeResultDouble(r, NodeResultField::kX, x0);
    SetNodeResultDouble(r, NodeResultField::kY, y0);
    SetNodeResultDouble(r, NodeResultField::kHeight, d.position[2]);
    for (int i = 0; i < 4; ++i) {
        SetNodeResultInt(r, NodeResultField::kObservationIds + 4 * static_cast<size_t>(i), 100 + i);
    }

    p.sound_velocity_valid = 1;
    p.beam_transducer_data = 1;
    p.surface_sound_velocity = kSoundVelocity;
    p.values_after_sv[1] = 1.0;
    p.ping_level_value = 200.0;
    p.tpu_sv_htpu_vtpu[0] = 0.5;
    p.tpu_sv_htpu_vtpu[1] = 0.1;
    p.tpu_sv_htpu_vtpu[2] = 0.15;
    p.tpu_roll_pitch_heading[0] = 0.0009;
    p.tpu_roll_pitch_heading[1] = 0.0009;
    p.tpu_roll_pitch_heading[2] = 0.0017;
    p.head[head - 1].flag = 1;

    // The fan: with two heads each covers one half of -65 .. 65 degrees.
    const int32_t n = std::clamp(m_options.beams, 1, 1024);
    const double from = m_options.heads == 2 ? (head == 1 ? -65.0 : 0.0) : -65.0;
    const double to = m_options.heads == 2 ? (head == 1 ? 0.0 : 65.0) : 65.0;
    const double across_x = std::cos(heading * kDeg); // starboard unit vector
    const double across_y = -std::sin(heading * kDeg);
    const double tx = x0;
    const double ty = y0;
    // The position height less the draft: without heave 0.5 - 1.2 = -0.7 m. Depths in the beam
    // loop are measured down from here.
    const double th = d.position[2] - kDraft;
    p.beams.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // A single beam points to the middle of the fan, which avoids dividing by n - 1 = 0.
        // Otherwise both ends are included: 256 beams over 130 degrees lie 130 / 255 = 0.51
        // degrees apart, and with two heads both have a beam at 0 degrees.
        const double angle = n == 1 ? 0.5 * (from + to) : from + (to - from) * i / (n - 1);
        // Roll turns the whole fan. The largest angle is 65 + 3 = 68 degrees, far enough from 90
        // for the tangent and the division by the cosine to stay finite.
        const double a = (angle + roll) * kDeg;
        // Two fixed-point steps put the footprint on the sloping seabed.
        double depth = th - SeabedHeight(tx, ty);
        double bx = tx;
        double by = ty;
        // Each pass places the footprint with the last depth, then takes the depth there. At the
        // start with no heave, heading 45 and angle plus roll of 45 degrees, the depth of 29.3 m
        // puts the beam 20.7 m east and 20.7 m south. The seabed there is at -30.21 m, so the next
        // pass uses 29.51 m.
        for (int step = 0; step < 3; ++step) {
            const double range = depth * std::tan(a);
            bx = tx + range * across_x;
            by = ty + range * across_y;
            depth = th - SeabedHeight(bx, by);
        }
        sXYZData& b = p.beams[static_cast<size_t>(i)];
        std::memset(&b, 0, sizeof b);
        b.x = bx;
        b.y = by;
        // The noise goes into the height only; depth, travel time and uncertainty below use the
        // smooth seabed. Each beam draws this noise, then the intensity, then the rejection, so
        // adding or reordering a draw changes the data a seed gives.
        b.z = SeabedHeight(bx, by) + noise(random);
        b.intensity = 40.0 + 20.0 * unit(random) - 0.1 * std::abs(angle);
        b.head = head;
        b.beam_number = i + 1;
        b.rejection = unit(random) < 0.02 ? 1 : 0;
        b.status = 0;
        b.beam_angle = angle;
        b.tilt_angle = pitch;
        b.transducer_roll = roll;
        b.footprint_roll = angle + roll;
        b.transducer_heading = heading;
        b.transducer_x = tx;
        b.transducer_y = ty;
        b.transducer_height = th;
        // The slant range follows from the vertical depth, and the time is two-way: 30 m straight
        // down gives 2 * 30 / 1500 = 0.04 s.
        const double slant = depth / std::cos(a);
        b.travel_time = 2.0 * slant / kSoundVelocity;
        b.uncertainty1 = 0.1 + 0.004 * std::abs(angle);
        b.uncertainty2 = 0.05 + 0.002 * depth;
        b.launch_across = angle + roll;
        b.launch_along = pitch;
    }
}

bool PingPublisher::Prepare(const std::string& name)
{
    const PingOptions& o = m_swath.Options();
    const int32_t heads = std::clamp(o.heads, 1, 2);
    m_buffer = std::make_unique<CIpcRecordBuffer>(CString(name.c_str()), 1);
    if (!m_buffer->Lock()) {
        return false;
    }
    auto& m = m_buffer->Buffer();
    // The slot size is fixed here for the largest ping of this run. Publish passes it to the
    // encoder as the room available, and the directory entries state it as the record size.
    m_recordSize = static_cast<int32_t>(kBeamOffset + 47 + sizeof(sXYZData) * static_cast<size_t>(std::clamp(o.beams, 1, 1024)));
    m.AddBlock(1, static_cast<int32_t>(sizeof(sMbeRingEntry)) * 4, sizeof(sMbeRingEntry));
    m_sources.clear();
    for (int32_t h = 0; h < heads; ++h) {
        m.AddBlock(100 + h, m_recordSize * kRingCapacity, m_recordSize);
        // The ring is addressed by its position among the blocks, not by the id 100 + h: the
        // directory is block 1, so head 1 has block 2. Writing starts at slot 1 with a count of 0.
        m_sources.push_back({h + 2, o.observationId + h, 1, 0});
    }
    // The directory describes the rings before the first ping is written, with a counter of 0 and
    // slot 1 as the next.
    for (size_t s = 0; s < m_sources.size(); ++s) {
        const sMbeRingEntry e{m_sources[s].block, m_sources[s].key, m_recordSize, 0, 1};
        std::memcpy(m.GetRecord(0, static_cast<int32_t>(s)), &e, sizeof e);
    }
    m.SetRecordCount(0, static_cast<int32_t>(m_sources.size()));
    m_buffer->Unlock();
    return true;
}

bool PingPublisher::Publish(int64_t index)
{
    if (!m_buffer) {
        return false;
    }
    // The pings are made before the lock is taken: the reader waits only for the copies. They
    // are made into the same pings each time, whose beams keep their storage.
    std::vector<CommonPing>& pings = m_pings;
    pings.resize(m_sources.size());
    for (size_t s = 0; s < m_sources.size(); ++s) {
        m_swath.MakePing(index, static_cast<int32_t>(s) + 1, pings[s]);
    }
    if (!m_buffer->Lock()) {
        return false;
    }
    auto& m = m_buffer->Buffer();
    bool ok = true;
    for (size_t s = 0; s < m_sources.size(); ++s) {
        Source& src = m_sources[s];
        // Blocks and slots are counted from 1 in the source and the directory, but from 0 in
        // GetRecord.
        uint8_t* slot = m.GetRecord(src.block - 1, src.next - 1);
        // The encoder stands before the && so that a failure for one head does not keep the other
        // head's ping from being written.
        ok = EncodePingRecord(slot, static_cast<size_t>(m_recordSize), pings[s]) && ok;
        // Slots run from 1 to the capacity and wrap: with 70 slots, 69 gives 70 and 70 gives 1.
        src.next = src.next % kRingCapacity + 1;
        ++src.counter;
        // The entry is written after the ping and holds the slot to be filled next, so the newest
        // ping lies one slot before it.
        const sMbeRingEntry e{src.block, src.key, m_recordSize, src.counter, src.next};
        std::memcpy(m.GetRecord(0, static_cast<int32_t>(s)), &e, sizeof e);
    }
    m_buffer->Unlock();
    // Counts ping times, not records: two heads written at one index add 1.
    m_published += ok ? 1 : 0;
    return ok;
}

// Fix numbers start at 1, so fix 1 falls on the start time and fix 11 one second later.
CVEXLOTime FixPublisher::FixTime(int32_t fix_number)
{
    return CVEXLOTime(sDaySeconds{61388, 0, 36000.0}) + static_cast<double>(fix_number - 1) * 0.1;
}

void FixPublisher::FixPosition(int32_t fix_number, double& x, double& y, double& z)
{
    const double along = 0.2 * static_cast<double>(fix_number - 1); // 2 m/s, 0.1 s per epoch
    // The square root of 0.5 is the sine and cosine of 45 degrees. Start, speed and direction
    // repeat the ping constants as literals, so change them together: fix 51 and the ping 5 s
    // after the start both lie 10 m along the track.
    x = 512000.0 + along * std::sqrt(0.5);
    y = 5786000.0 + along * std::sqrt(0.5);
    z = 0.0;
}

bool FixPublisher::Prepare(const std::string& name)
{
    m_buffer = std::make_unique<CIpcRecordBuffer>(CString(name.c_str()), 1);
    if (!m_buffer->Lock()) {
        return false;
    }
    m_buffer->Buffer().AddRingBlock(1, kRecordSize * kRingCapacity, kRecordSize);
    m_buffer->Unlock();
    return true;
}

bool FixPublisher::Publish(int32_t fix_number)
{
    if (!m_buffer || !m_buffer->Lock()) {
        return false;
    }
    // The whole slot is zeroed first, so that bytes after the fix structure do not carry stack
    // contents into the buffer.
    uint8_t record[kRecordSize] = {};
    sDtmFixRecord f{};
    FixPosition(fix_number, f.dX, f.dY, f.dZ);
    f.tTime = TimeValueToSystemTime(FixTime(fix_number));
    f.nFixNumber = fix_number;
    std::memcpy(record, &f, kDtmFixRecordSize);
    m_buffer->Buffer().AddRingRecord(0, record, kRecordSize);
    m_buffer->Unlock();
    ++m_published;
    return true;
}

} // namespace host_sim
