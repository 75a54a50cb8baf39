#include "recording/spd2_writer/dtm_writer_spd2.h"
#include "recording/spd2_writer/stored_values.h"

#include "spd2/records/extents_filler.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/footprint_status.h"
#include "spd2/records/history.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vexlo::ResWriter {

using MbeResult::sXYZData;
using Spd2::Position3;

namespace {

constexpr double kSpeedOfLight = 299792458.0; // m/s: the surface sound velocity of a laser system
constexpr uint32_t kRejectedBits = 0x00030000;
// System type whose beams are stored by their depth only (no horizontal offsets, raw footprints
// or uncertainties).
constexpr int32_t kDepthOnlySystemType = 35;

// A beam uncertainty as stored: "no value" markers (negative, not finite, 999 and more) become 0.
float uncertainty(double v)
{
    return v > 0.0 && v < 999.0 ? static_cast<float>(v) : 0.0f; // NaN and infinity fail a bound
}

double normalised_heading(double h)
{
    if (!std::isfinite(h)) {
        return 0.0;
    }
    if (h > 3600.0 || h < -3600.0) {
        h = std::fmod(h, 360.0);
    }
    while (h < 0.0) {
        h += 360.0;
    }
    while (h >= 360.0) {
        h -= 360.0;
    }
    return h;
}

bool kept_in_mode_7(const sXYZData& b)
{
    return b.rejection == 0 && (b.status & kRejectedBits) == 0;
}

bool rejected(const sXYZData& b)
{
    return b.rejection != 0 || (b.status & kRejectedBits) != 0;
}

// The launch angles' stored steps: 16 bits each (the depression keeps its 16 low bits).
int16_t azimuth_steps(double degrees)
{
    const float v = static_cast<float>(degrees) / (180.0f / 32768.0f);
    return StoredRounded<int16_t>(static_cast<double>(v));
}

uint16_t depression_steps(double degrees)
{
    const float v = static_cast<float>(degrees) / (90.0f / 32768.0f);
    return static_cast<uint16_t>(StoredRounded<int32_t>(static_cast<double>(v)) & 0xFFFF);
}

// A value of the sample's node attribute row (a missing attribute is left out).
void set_node_attribute(Spd2::AttributeTable& table, Spd2::NodeAttributeId id, int32_t value)
{
    const uint32_t offset = table.Layout().column_offset[static_cast<size_t>(id)];
    if (offset != 0xFFFFFFFF && size_t{offset} + sizeof value <= table.Bytes().size()) {
        std::memcpy(table.Bytes().data() + offset, &value, sizeof value);
    }
}

// The box of the beams starts at the first beam (every corner 0 without beams) and takes each
// beam in: min and max of a beam with itself change nothing, NaN and -0 included, so the first
// beam may be taken in again.
void start_corners(Beams beams, Position3& low, Position3& high)
{
    low = high = beams.empty() ? Position3{} : Position3{beams.front().x, beams.front().y, beams.front().z};
}

void widen_corners(const sXYZData& b, Position3& low, Position3& high)
{
    low = {std::min(low.x, b.x), std::min(low.y, b.y), std::min(low.z, b.z)};
    high = {std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z)};
}

void corners(Beams beams, Position3& low, Position3& high)
{
    start_corners(beams, low, high);
    for (const sXYZData& b : beams) {
        widen_corners(b, low, high);
    }
}

// The box of a walk of beams held in registers, x and y side by side: minpd(v, low) is
// std::min(low, v) lane by lane (v where v < low, else low: NaN and -0 as there), and
// maxpd(v, high) std::max(high, v). Starts at the first beam as start_corners does.
class WalkCorners {
public:
    explicit WalkCorners(Beams beams)
    {
        Position3 low;
        Position3 high;
        start_corners(beams, low, high);
#if defined(__SSE2__)
        low_xy_ = _mm_set_pd(low.y, low.x);
        high_xy_ = _mm_set_pd(high.y, high.x);
        low_z_ = _mm_set_sd(low.z);
        high_z_ = _mm_set_sd(high.z);
#else
        low_ = low;
        high_ = high;
#endif
    }
    void Take(const sXYZData& b)
    {
#if defined(__SSE2__)
        static_assert(offsetof(sXYZData, y) == offsetof(sXYZData, x) + sizeof(double));
        const __m128d xy = _mm_loadu_pd(&b.x);
        const __m128d z = _mm_load_sd(&b.z);
        low_xy_ = _mm_min_pd(xy, low_xy_);
        high_xy_ = _mm_max_pd(xy, high_xy_);
        low_z_ = _mm_min_sd(z, low_z_);
        high_z_ = _mm_max_sd(z, high_z_);
#else
        widen_corners(b, low_, high_);
#endif
    }
    void Get(Position3& low, Position3& high) const
    {
#if defined(__SSE2__)
        low = {_mm_cvtsd_f64(low_xy_), _mm_cvtsd_f64(_mm_unpackhi_pd(low_xy_, low_xy_)), _mm_cvtsd_f64(low_z_)};
        high = {_mm_cvtsd_f64(high_xy_), _mm_cvtsd_f64(_mm_unpackhi_pd(high_xy_, high_xy_)), _mm_cvtsd_f64(high_z_)};
#else
        low = low_;
        high = high_;
#endif
    }

private:
#if defined(__SSE2__)
    __m128d low_xy_;
    __m128d high_xy_;
    __m128d low_z_;
    __m128d high_z_;
#else
    Position3 low_;
    Position3 high_;
#endif
};

// A beam's transducer offset (sRawOffset) from its transducer position, roll and heading and
// the ping's reduced position and tide: made again only when one of those five values differs
// in its bits from the beam before (the beams of one head mostly share their transducer's),
// else the one made last. The same bits (NaN included) make the same offset, so what is
// reused is what would be made.
class TransducerOffsets {
public:
    TransducerOffsets(const Position3& reduced, double hc) : reduced_(reduced), hc_(hc) {}
    const Spd2::sRawOffset& Of(const sXYZData& b)
    {
        static_assert(offsetof(sXYZData, transducer_x) == offsetof(sXYZData, transducer_heading) + 8 &&
                      offsetof(sXYZData, transducer_y) == offsetof(sXYZData, transducer_heading) + 16 &&
                      offsetof(sXYZData, transducer_height) == offsetof(sXYZData, transducer_heading) + 24,
                      "heading, x, y and height are read as 32 bytes");
        uint64_t key[5];
        std::memcpy(key, &b.transducer_heading, 4 * sizeof(double));
        std::memcpy(&key[4], &b.transducer_roll, sizeof(double));
        const uint64_t differs = (key[0] ^ key_[0]) | (key[1] ^ key_[1]) | (key[2] ^ key_[2]) | (key[3] ^ key_[3]) |
                                 (key[4] ^ key_[4]);
        if (differs != 0 || !made_) {
            Spd2::sRawOffset& o = offset_;
            o.dx = StoredRounded<int16_t>((b.transducer_x - reduced_.x) * 100.0);
            o.dy = StoredRounded<int16_t>((b.transducer_y - reduced_.y) * 100.0);
            o.dz = StoredRounded<int16_t>((b.transducer_height - hc_ - reduced_.z) * 100.0);
            o.angle1 = StoredRounded<int16_t>(b.transducer_roll * 182.0);
            o.angle2 = static_cast<int16_t>(StoredTruncated<uint16_t>(b.transducer_heading * 182.0));
            std::memcpy(key_, key, sizeof key_);
            made_ = true;
        }
        return offset_;
    }

private:
    Position3 reduced_;
    double hc_;
    uint64_t key_[5] = {};
    bool made_ = false;
    Spd2::sRawOffset offset_;
};

// The bases of a beam's raw and validated offsets (the ping's reduced and validated positions
// plus the beam's transducer offset in metres, as the ping reads it back): summed again only
// when the offset's centimetres differ from the beam before, else the ones summed last.
class OffsetBases {
public:
    OffsetBases(const Position3& reduced, const Position3& reference) : reduced_(reduced), reference_(reference) {}
    // The bases for a beam whose stored offset is o (none: zero).
    void Of(const Spd2::sRawOffset* o, Position3& raw_base, Position3& base)
    {
        const int16_t d[3] = {o != nullptr ? o->dx : int16_t{0}, o != nullptr ? o->dy : int16_t{0},
                              o != nullptr ? o->dz : int16_t{0}};
        if (!made_ || d[0] != last_[0] || d[1] != last_[1] || d[2] != last_[2]) {
            Position3 transducer;
            if (o != nullptr) {
                transducer = {d[0] * 0.01, d[1] * 0.01, d[2] * 0.01};
            }
            raw_base_ = {reduced_.x + transducer.x, reduced_.y + transducer.y, reduced_.z + transducer.z};
            base_ = {reference_.x + transducer.x, reference_.y + transducer.y, reference_.z + transducer.z};
            std::copy(d, d + 3, last_);
            made_ = true;
        }
        raw_base = raw_base_;
        base = base_;
    }

private:
    Position3 reduced_;
    Position3 reference_;
    int16_t last_[3] = {};
    bool made_ = false;
    Position3 raw_base_;
    Position3 base_;
};

} // namespace

void CDTMWriterSPD2::BeamRows::TakeFrom(Spd2::CPing& ping)
{
    beams = std::move(ping.beams);
    raw = std::move(ping.raw_footprints.footprints);
    horizontal = std::move(ping.MutableTpu().horizontal);
    vertical = std::move(ping.MutableTpu().vertical);
    angles = std::move(ping.MutableAngles().beams);
}

void CDTMWriterSPD2::BeamRows::GiveTo(Spd2::CPing& ping)
{
    ping.beams = std::move(beams);
    ping.raw_footprints.footprints = std::move(raw);
    ping.MutableTpu().horizontal = std::move(horizontal);
    ping.MutableTpu().vertical = std::move(vertical);
    ping.MutableAngles().beams = std::move(angles);
}

// ---- statistics ----

void Statistics::Reset()
{
    period = CTimePeriod();
    fix_number_minimum = fix_number_maximum = 0;
    kp_minimum = kp_maximum = 0.0;
    extents.Clear();
    ping_count = 0;
}

void Statistics::Add(int32_t system_id, const CVEXLOTime& time, int64_t beams, const Position3& low,
                     const Position3& high, double kp)
{
    if (ping_count == 0) {
        kp_minimum = kp_maximum = kp;
    } else if (kp < kp_minimum) {
        kp_minimum = kp;
    } else if (kp > kp_maximum) {
        kp_maximum = kp;
    }
    period.Extend(time);
    Spd2::SystemExtents* e = extents.Find(system_id, 0);
    if (e == nullptr) {
        extents.entries.emplace_back(system_id, 0);
        e = &extents.entries.back();
    }
    if (e->raw_count == 0) {
        e->raw_box = {low.x, low.y, low.z, high.x, high.y, high.z};
    } else {
        e->Include(low.x, low.y, low.z);
        e->Include(high.x, high.y, high.z);
    }
    e->raw_count += static_cast<uint32_t>(std::clamp<int64_t>(beams, 0, std::numeric_limits<uint32_t>::max() - e->raw_count));
    ++ping_count;
}

void StatisticsCollector::Reset(const CSurveyLine* line)
{
    m_hasLine = line != nullptr;
    if (line != nullptr) {
        m_line = *line;
    } else {
        m_line.Reset();
    }
    m_statistics.Reset();
}

void StatisticsCollector::AddPingResult(const Es::PingResult& r)
{
    AddPingResult(r, r.beams);
}

void StatisticsCollector::AddPingResult(const Es::PingResult& r, Beams beams)
{
    Position3 low;
    Position3 high;
    corners(beams, low, high);
    AddPingResult(r, static_cast<int64_t>(beams.size()), low, high);
}

void StatisticsCollector::AddPingResult(const Es::PingResult& r, int64_t beam_count, const Position3& low,
                                        const Position3& high)
{
    const double kp = m_hasLine ? m_line.GetSectionValueAt(MbeResult::NodeResultDouble(r.node_result[0], MbeResult::NodeResultField::kX),
                                                           MbeResult::NodeResultDouble(r.node_result[0], MbeResult::NodeResultField::kY)) *
                                      0.001
                                : 0.0;
    m_statistics.Add(r.system_id, r.time, beam_count, low, high, kp);
}

void StatisticsCollector::AddPing(int32_t system_id, const Spd2::CPing& ping)
{
    Position3 low;
    Position3 high;
    for (uint32_t i = 0; i < ping.GetBeamCount(); ++i) {
        const Position3 p = ping.GetBeamPosition(i);
        if (i == 0) {
            low = high = p;
        } else {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    }
    const Position3 v = ping.GetValidatedPosition();
    const double kp = m_hasLine ? m_line.GetSectionValueAt(v.x, v.y) * 0.001 : 0.0;
    CVEXLOTime time;
    time.SetTotalSeconds(ping.GetTotalSeconds());
    m_statistics.Add(system_id, time, ping.GetBeamCount(), low, high, kp);
}

void StatisticsCollector::AddFixNumber(int32_t n)
{
    Statistics& s = m_statistics;
    if (s.fix_number_minimum == 0 && s.fix_number_maximum == 0) {
        s.fix_number_minimum = s.fix_number_maximum = n;
    } else {
        s.fix_number_maximum = std::max(s.fix_number_maximum, n);
        s.fix_number_minimum = std::min(s.fix_number_minimum, n);
    }
}

// ---- the writer ----

CDTMWriterSPD2::~CDTMWriterSPD2()
{
    if (m_file) {
        const Statistics statistics = m_statistics.Get();
        Close(statistics, false);
    }
}

bool CDTMWriterSPD2::Open(const IConfiguration& configuration, const std::string& path)
{
    try {
        const Spd2::MetaData meta = configuration.CreateMetaData();
        return OpenFile(configuration, path, meta);
    } catch (const std::exception&) {
        CloseFileObject();
        return false;
    }
}

void CDTMWriterSPD2::CloseFileObject()
{
    if (m_file) {
        m_file->Close();
        m_file.reset();
    }
}

bool CDTMWriterSPD2::OpenFile(const IConfiguration& configuration, const std::string& path, const Spd2::MetaData& meta)
{
    const CSurveyLine* line = configuration.GetSurveyLine();
    m_statistics.Reset(line);
    CloseFileObject();
    m_mode = configuration.GetBeamSelectionMode();
    m_reduced = m_mode == 7;
    m_operator = meta.configuration.user_name;
    m_tideApplied = false;
    m_nodes.Clear();
    m_metaData = meta;
    m_pingIndex.records.clear();
    m_coverage = Spd2::CoverageBuilder();
    m_extents.Clear();
    m_unit = std::make_unique<LengthUnit>(configuration.GetMetersPerUnit());
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    m_file = std::make_unique<Spd2::SpdFile>();
    const CSurveyLine empty;
    // The metadata stream goes into the stored index at once: a file without it does not load.
    m_path = path;
    m_created = !existed;
    if (m_file->Open(path, Spd2::SpdFile::kCreate) && m_file->WriteMetaData(m_metaData) &&
        m_file->WriteSurveyLine(line != nullptr ? *line : empty) && m_file->StoreIndexIfStreamsAdded()) {
        return true;
    }
    // A file that could not even take its metadata (a full disk) holds nothing a reader could
    // open: a new one is not left behind.
    const int cause = errno;
    CloseFileObject();
    if (!existed) {
        std::filesystem::remove(path, ec);
    }
    errno = cause;
    return false;
}

Spd2::CSPDNode CDTMWriterSPD2::BuildReferenceNode(const Es::PingResult& r)
{
    using namespace MbeResult;
    const sPingNodeData& d = r.node_data;
    Spd2::CSPDNode node;
    node.object_id = static_cast<uint32_t>(r.object_id);
    node.node_id = static_cast<uint32_t>(d.node_id);
    Spd2::CSPDNodeData s;
    s.object_id = r.object_id;
    s.adjustment_id = NodeResultInt(r.node_result[0], NodeResultField::kAdjustmentId) & 0xFFFF;
    s.node_id = d.node_id & 0xFFFF;
    for (int32_t i = 0; i < 4; ++i) {
        set_node_attribute(s.attributes, static_cast<Spd2::NodeAttributeId>(i),
                           NodeResultInt(r.node_result[0], NodeResultField::kObservationIds + 4 * static_cast<size_t>(i)));
    }
    set_node_attribute(s.attributes, Spd2::NodeAttributeId::TideStrategyId, r.tide_strategy_id);
    s.time = r.time;
    s.update = 0x80;
    s.node_status = static_cast<uint32_t>(d.node_status);
    s.position_mode = d.position_mode;
    s.heading = static_cast<float>(normalised_heading(d.Heading() - d.heading_reference));
    s.roll = static_cast<float>(d.Roll());
    s.pitch = static_cast<float>(d.Pitch());
    s.heave = static_cast<float>(d.heave);
    s.depth_below_waterline = 0.0f;
    s.SetPosition(3, d.position);
    if (d.tide_valid != 0) {
        s.tide = StoredRounded<int16_t>(d.tide * 100.0);
        s.status |= Spd2::NodeFlags::kTideContained;
        s.RecomputeActive();
        s.SetPosition(1, d.position[0], d.position[1], d.position[2] - d.tide);
    }
    node.AddNodeData(s, false);
    return node;
}

void CDTMWriterSPD2::FillPingHeader(Spd2::CPing& ping, const Spd2::CSPDNode& node, const Es::PingResult& r,
                                    bool laser) const
{
    using namespace MbeResult;
    ping.SetPingId(static_cast<uint32_t>(r.ping_id));
    ping.ping_number = static_cast<uint32_t>(r.ping_number);
    ping.SetTime(r.time);
    ping.ping_value = r.ping_value;
    if (node.RecordCount() > 0) {
        ping.SetNodeLink(node.SharedRecord(0));
    }
    ping.flags = (ping.flags & ~kResolutionBits) | kPositionResolution;
    const double hc = r.node_data.tide_valid != 0 ? r.node_data.tide : 0.0;
    const double x = NodeResultDouble(r.node_result[0], NodeResultField::kX);
    const double y = NodeResultDouble(r.node_result[0], NodeResultField::kY);
    const double h = NodeResultDouble(r.node_result[0], NodeResultField::kHeight);
    ping.SetPosition(2, x, y, h);
    ping.SetPosition(1, x, y, h - hc);
    // A laser's "sound velocity" (the speed of light) is no sound velocity: stored as none.
    ping.sound_velocity = r.sound_velocity_valid != 0 && !laser ? StoredTruncated<uint16_t>(r.surface_sound_velocity * 10.0) : 0;
    ping.sound_velocity2 = 0;
    ping.first_value = static_cast<float>(r.values_after_sv[1]);
    ping.second_value = static_cast<float>(r.ping_level_value);
    Spd2::sTpuInput& t = ping.tpu_input;
    t.sound_velocity = StoredTruncated<uint32_t>(r.tpu_sv_htpu_vtpu[0] * 100.0);
    t.horizontal_tpu = StoredTruncated<uint16_t>(r.tpu_sv_htpu_vtpu[1] * 100.0);
    t.vertical_tpu = StoredTruncated<uint16_t>(r.tpu_sv_htpu_vtpu[2] * 100.0);
    t.roll = StoredRounded<int16_t>(r.tpu_roll_pitch_heading[0] * 10000.0);
    t.pitch = StoredRounded<int16_t>(r.tpu_roll_pitch_heading[1] * 10000.0);
    t.heading = StoredTruncated<uint16_t>(r.tpu_roll_pitch_heading[2] * 10000.0);
    t.reserved = 0;
}

bool CDTMWriterSPD2::FillBeams(Spd2::CPing& ping, const Es::PingResult& r, Beams beams, Spd2::BeamPositions& positions,
                               BeamBox& box, Spd2::SwathEnds& ends) const
{
    // Found in a local (kept in registers rather than stored for every beam), handed out at the end.
    Spd2::SwathEnds found;
    // Mode 7 sizes the ping by the beams it keeps, so no beam slot stays at its default.
    size_t n = beams.size();
    if (m_reduced) {
        n = static_cast<size_t>(std::count_if(beams.begin(), beams.end(), kept_in_mode_7));
    }
    // The rows the ping kept from the one before are filled anew below, every field of
    // them, when the positions are filled; otherwise not all are, so they start fresh.
    const bool fill_positions = r.system_type != kDepthOnlySystemType;
    if (!fill_positions) {
        ping.ResizeBeams(0);
    }
    ping.ResizeBeams(static_cast<uint32_t>(n));
    const bool transducer_data = r.beam_transducer_data != 0;
    if (transducer_data) {
        ping.MutableRawOffsets().assign(n, Spd2::sRawOffset{});
    }
    const double hc = r.node_data.tide_valid != 0 ? r.node_data.tide : 0.0;
    // The ping's two positions, taken once: SetRawBeamPosition and SetBeamPosition would take
    // them again for every beam. Each beam's offsets are made from them here the same way (the
    // same sums in the same order), so the stored bytes are the same.
    // They are also the positions the ping has once its node sample is detached (the same sums),
    // so the beams' positions are made here from the offsets just stored, as
    // BeamPositions::Fill makes them, without a second walk over the beams.
    const Position3 reduced = ping.GetReducedPosition();
    const Position3 reference = ping.GetValidatedPosition();
    if (fill_positions) {
        positions.raw.resize(n);
        positions.validated.resize(n);
    }
    // The per-ping choices and the arrays written, taken once: the footprints are stored through
    // byte copies, after which the compiler would otherwise load every one of these again for
    // each beam.
    const bool reduced_mode = m_reduced;
    const bool mark_rejected = m_mode == 14;
    Spd2::BeamFootprint* const beams_out = ping.beams.data();
    Spd2::RawFootprint* const raw_out = ping.raw_footprints.footprints.data();
    Spd2::sRawOffset* const offsets_out = ping.MutableRawOffsets().data();
    float* const horizontal_out = ping.MutableTpu().horizontal.data();
    float* const vertical_out = ping.MutableTpu().vertical.data();
    Spd2::BeamLaunchAngle* const launch_out = ping.MutableAngles().beams.data();
    Position3* const raw_positions = positions.raw.data();
    Position3* const validated_positions = positions.validated.data();
    // The status rule applied to a fresh footprint depends only on the pair requested, and the
    // beams of a ping mostly request the same pair: the last pair's outcome is kept.
    uint32_t rule_s = 0;
    uint32_t rule_e = 0;
    Spd2::FootprintStatus rule_outcome(rule_s, rule_e);
    // The statistics' box of every beam (also those mode 7 leaves out), in the same walk.
    // The corners are kept in locals (registers) while the beams are walked: the box itself
    // could be any of the memory the walk stores into, so widening it in place loads and
    // stores its six values for every beam.
    WalkCorners corners_of_walk(beams);
    TransducerOffsets transducer_offsets(reduced, hc);
    uint32_t j = 0;
    for (const sXYZData& b : beams) {
        corners_of_walk.Take(b);
        if (reduced_mode && !kept_in_mode_7(b)) {
            continue;
        }
        Spd2::BeamFootprint& beam = beams_out[j];
        beam.SetBeamId(static_cast<int16_t>(std::clamp(b.beam_number, -32768, 32767)));
        uint32_t s = (static_cast<uint32_t>(b.rejection) & ~kResolutionBits) | kPositionResolution;
        uint32_t e = b.status;
        if (mark_rejected && rejected(b)) {
            Spd2::FootprintStatus words;
            words.status = s;
            words.extended = e;
            Spd2::FootprintStatusChange change;
            change.status = kRejectedBits;
            change.status_mask = kRejectedBits;
            Spd2::ApplyStatusChange(words, change);
            s = words.status;
            e = words.extended;
        }
        // The status of a fresh footprint (whatever the row held before).
        if (s != rule_s || e != rule_e) {
            rule_s = s;
            rule_e = e;
            rule_outcome = Spd2::FootprintStatus(s, e);
        }
        beam.MutableStatus() = rule_outcome;
        beam.SetQuality(static_cast<uint8_t>(b.head & 0xFF));
        beam.SetIntensity(static_cast<float>(b.intensity));
        if (!fill_positions) {
            ping.SetRawBeamPosition(j, 0.0, 0.0, b.z, true);
            ping.SetBeamPosition(j, 0.0, 0.0, b.z, true);
            horizontal_out[j] = vertical_out[j] = 0.0f;
        } else {
            Spd2::RawFootprint& raw = raw_out[j];
            raw.beam_angle = StoredRounded<int16_t>(b.beam_angle * 182.0);
            raw.tilt_angle = StoredRounded<int16_t>(b.tilt_angle * 182.0);
            raw.roll = StoredRounded<int16_t>(b.footprint_roll * 182.0);
            raw.travel_time = StoredTruncated<uint32_t>(b.travel_time * 10000000.0);
            if (transducer_data) {
                offsets_out[j] = transducer_offsets.Of(b);
            }
            horizontal_out[j] = uncertainty(b.uncertainty1);
            vertical_out[j] = uncertainty(b.uncertainty2);
            launch_out[j] = Spd2::BeamLaunchAngle(azimuth_steps(b.launch_across), depression_steps(b.launch_along));
        }
        ++j;
    }
    // The beam index in a walk of its own, with room for every kept beam's id made at once:
    // there its table's place and size stay in registers (the walk above stores single bytes,
    // after each of which they would be loaded again).
    {
        Spd2::BeamIdIndex::Filler beam_ids = ping.FillBeamIndex(static_cast<uint32_t>(n));
        j = 0;
        for (const sXYZData& b : beams) {
            if (reduced_mode && !kept_in_mode_7(b)) {
                continue;
            }
            beam_ids.Set(static_cast<uint16_t>(b.beam_number), j);
            ++j;
        }
    }
    // The footprints' offsets and the beams' positions in a walk of their own: a beam's chain
    // from its transducer offset to its stored positions is long (conversions one after the
    // other), and with the rest of a beam's fields beside it little more than one beam's work
    // fits the processor's window at a time; alone, the chains of several beams overlap.
    // The walk sees the same beams in the same order as the one above (j counting the kept
    // ones), after their status words are set.
    if (fill_positions) {
        OffsetBases offset_bases(reduced, reference);
        j = 0;
        for (const sXYZData& b : beams) {
            if (reduced_mode && !kept_in_mode_7(b)) {
                continue;
            }
            Spd2::BeamFootprint& beam = beams_out[j];
            Spd2::RawFootprint& raw = raw_out[j];
            // As SetRawBeamPosition(j, b.x, b.y, b.z - hc) and SetBeamPosition(j, b.x, b.y, b.z):
            // the ping's positions plus the beam's transducer offset (none without transducer
            // data), in metres as the ping reads it back.
            Position3 raw_base;
            Position3 base;
            offset_bases.Of(transducer_data ? &offsets_out[j] : nullptr, raw_base, base);
            // The positions are the offsets as stored (24-bit) plus the bases, as
            // GetRawBeamPosition and GetBeamPosition read them.
            Position3 stored;
            raw.SetOffsets(b.x - raw_base.x, b.y - raw_base.y, (b.z - hc) - raw_base.z, stored.x, stored.y, stored.z);
            raw_positions[j] = {stored.x + raw_base.x, stored.y + raw_base.y, stored.z + raw_base.z};
            beam.SetOffsets(b.x - base.x, b.y - base.y, b.z - base.z, stored.x, stored.y, stored.z);
            validated_positions[j] = {stored.x + base.x, stored.y + base.y, stored.z + base.z};
            // The offsets as GetOffsets reads them, which the coverage's swath edges compare.
            found.Take(j, stored.x, stored.y);
            ++j;
        }
    }
    corners_of_walk.Get(box.low, box.high);
    box.known = true;
    ends = found;
    return fill_positions;
}

void CDTMWriterSPD2::FillSubPing(Spd2::CPing& ping, const Es::PingResult& r, Beams beams, int32_t k) const
{
    ping.ResizeBeams(2);
    const double hc = r.node_data.tide_valid != 0 ? r.node_data.tide : 0.0;
    uint32_t j = 0;
    for (const sXYZData& b : beams) {
        if (b.head != k || (b.beam_number != 1 && b.beam_number != 2)) {
            continue;
        }
        if (j >= 2) {
            break; // a sub-ping holds one position record and one sounding
        }
        if (b.beam_number == 1) {
            ping.SetPosition(2, b.transducer_x, b.transducer_y, b.transducer_height);
            ping.SetPosition(1, b.transducer_x, b.transducer_y, b.z - hc);
        }
        Spd2::BeamFootprint& beam = ping.beams[j];
        beam.SetBeamId(static_cast<int16_t>(b.beam_number));
        beam.SetStatus((static_cast<uint32_t>(b.rejection) & ~kResolutionBits) | kPositionResolution, 0);
        beam.SetIntensity(static_cast<float>(b.intensity));
        ping.SetBeamIndex(static_cast<uint16_t>(b.beam_number), j);
        ping.raw_footprints.footprints[j].roll = StoredRounded<int16_t>(b.footprint_roll * 182.0);
        ping.SetRawBeamPosition(j, b.x, b.y, b.z - hc, false);
        ping.SetBeamPosition(j, b.x, b.y, b.z, false);
        ping.MutableTpu().horizontal[j] = ping.MutableTpu().vertical[j] = 0.0f;
        ++j;
    }
}

bool CDTMWriterSPD2::WritePing(Spd2::CPing& ping, const Spd2::CSystem& system, int32_t system_id, int32_t transducer_id,
                               bool positions_filled)
{
    try {
        if (system.HasCoverage()) {
            m_coverage.AddPing(system_id, transducer_id, ping, positions_filled ? m_swathEnds : Spd2::SwathEnds());
        }
        ping.DetachNodeData();
        // Unpacked once for the extents and the ping index.
        if (!positions_filled) {
            m_positions.Fill(ping);
        }
        Spd2::ExtentsFiller(m_extents).Add(system_id, transducer_id, ping, m_positions);
        if (!m_file->WritePing(system_id, transducer_id, ping, 0)) {
            return false;
        }
        m_pingIndex.AddPing(static_cast<uint32_t>(system_id), static_cast<uint32_t>(transducer_id),
                            static_cast<uint64_t>(std::max<int64_t>(m_file->LastPacketPosition(), 0)), ping,
                            m_positions);
        if (ping.HasTpu() && !m_file->WritePing(system_id, transducer_id, ping, 1)) {
            return false;
        }
        if (!m_file->WritePing(system_id, transducer_id, ping, 2)) {
            return false;
        }
        if (ping.HasLaunchAngles() && !m_file->WritePing(system_id, transducer_id, ping, 3)) {
            return false;
        }
        return !(ping.Attributes().Count() > 0 && !m_file->WritePing(system_id, transducer_id, ping, 4));
    } catch (const std::exception&) {
        return false;
    }
}

bool CDTMWriterSPD2::AddPingResult(const Es::PingResult& r)
{
    return AddPingResult(r, r.beams);
}

bool CDTMWriterSPD2::AddPingResult(const Es::PingResult& r, Beams beams)
{
    const Spd2::CSystem* system = m_file ? m_metaData.FindSystem(r.system_id) : nullptr;
    if (system == nullptr || system->Transducers().empty()) {
        m_statistics.AddPingResult(r, beams);
        return false;
    }
    // The result's packets reach the system in one write when they are all made; a kill
    // before loses this result only.
    m_file->HoldWrites();
    // The statistics take the beams' box from the walk that stores the beams when there was one
    // (the beams are walked once instead of twice); they are not read while the result is written.
    BeamBox box;
    const bool written = WriteResult(r, beams, *system, box);
    if (box.known) {
        m_statistics.AddPingResult(r, static_cast<int64_t>(beams.size()), box.low, box.high);
    } else {
        m_statistics.AddPingResult(r, beams);
    }
    const bool handed = m_file->HandOverWrites();
    // The first ping of a system and transducer (and the node sample before it) starts new
    // streams: the stored index takes them once all their packets reached the system (not
    // before: writing the index hands the held packets over), so that a recording killed
    // before Close opens with every whole result and no part of one.
    return m_file->StoreIndexIfStreamsAdded() && handed && written;
}

bool CDTMWriterSPD2::WriteResult(const Es::PingResult& r, Beams beams, const Spd2::CSystem& system, BeamBox& box)
{
    const Spd2::CSPDNode node = BuildReferenceNode(r);
    if (m_nodes.AddNode(node, true) && !m_file->WriteNodeData(static_cast<int32_t>(node.object_id), -1, node.Record(0))) {
        return false;
    }
    const bool laser = std::abs(r.surface_sound_velocity - m_unit->FromMeters(kSpeedOfLight)) <=
                       1e-6 * m_unit->FromMeters(kSpeedOfLight);
    if (r.system_type == MbeResult::CommonPing::kSubPingSystemType) {
        // The host's count is trusted only as far as the beams carry sub-pings.
        int32_t last = 0;
        for (const sXYZData& b : beams) {
            last = std::max(last, b.head);
        }
        const int32_t count = std::clamp(r.sub_ping_count, 0, last);
        for (int32_t k = 1; k <= count; ++k) {
            Spd2::CPing& ping = m_ping;
            ping.Clear();
            FillPingHeader(ping, node, r, laser);
            FillSubPing(ping, r, beams, k);
            ping.MutableAngles().beams.clear();
            if (!WritePing(ping, system, r.system_id, k)) {
                return false;
            }
        }
    } else {
        Spd2::CPing& ping = m_ping;
        // The rows of the last ping's per-beam lists are set aside while the ping is cleared
        // and its header filled, and given back for FillBeams to fill anew: they are neither
        // destroyed nor made again for every ping.
        m_rows.TakeFrom(ping);
        ping.Clear();
        FillPingHeader(ping, node, r, laser);
        m_rows.GiveTo(ping);
        const bool positions_filled = FillBeams(ping, r, beams, m_positions, box, m_swathEnds);
        if (laser) {
            ping.MutableTpu().Clear();
            ping.MutableAngles().beams.clear();
        } else if (m_reduced) {
            ping.MutableAngles().beams.clear();
        }
        if (!WritePing(ping, system, r.system_id, system.Transducers().front()->transducer_id, positions_filled)) {
            return false;
        }
    }
    if (r.node_data.tide_valid != 0) {
        m_tideApplied = true;
    }
    return true;
}

bool CDTMWriterSPD2::AddPing(int32_t system_id, const Spd2::CPing& ping, const Spd2::CSPDNode& node, int32_t transducer_id)
{
    m_statistics.AddPing(system_id, ping);
    Spd2::CPing copy = ping;
    copy.SetPingId(static_cast<uint32_t>(m_pingCounter++));
    if (!m_file) {
        return false;
    }
    const Spd2::CSystem* system = m_metaData.FindSystem(system_id);
    if (system == nullptr || system->Transducers().empty() || node.RecordCount() == 0) {
        return false;
    }
    const size_t newest = node.RecordCount() - 1;
    Spd2::CSPDNode one;
    one.object_id = node.object_id;
    one.node_id = node.node_id;
    one.AddNodeData(node.Record(newest), false);
    if (m_nodes.AddNode(one, true) && !m_file->WriteNodeData(static_cast<int32_t>(one.object_id), -1, one.Record(0))) {
        return false;
    }
    if (transducer_id < 0) {
        transducer_id = system->Transducers().front()->transducer_id;
    }
    if (!WritePing(copy, *system, system_id, transducer_id) || !m_file->StoreIndexIfStreamsAdded()) {
        return false;
    }
    if ((copy.flags & Spd2::PingFlags::kTideContained) != 0) {
        m_tideApplied = true;
    }
    return true;
}

bool CDTMWriterSPD2::AddFix(const CVEXLOTime& time, int32_t fix_number, double x, double y, double z)
{
    m_statistics.AddFixNumber(fix_number);
    if (!m_file) {
        return false;
    }
    Spd2::CFixData fix;
    fix.Set(fix_number, time);
    fix.x = x;
    fix.y = y;
    fix.z = z;
    return m_file->WriteFix(fix) && m_file->StoreIndexIfStreamsAdded();
}

namespace {
// A stream file of file header and index record only.
constexpr uintmax_t kNoRecordSize = 256 + 14 + GenBin2::kIndexPayloadSize;
} // namespace

bool CDTMWriterSPD2::Close(const Statistics& s, bool split)
{
    bool ok = true;
    if (m_file) {
        m_metaData.fix_number_minimum = s.fix_number_minimum;
        m_metaData.fix_number_maximum = s.fix_number_maximum;
        m_metaData.voetmaat_minimum = s.kp_minimum * 1000.0;
        m_metaData.voetmaat_maximum = s.kp_maximum * 1000.0;
        m_metaData.recording_id.last = !split;
        // The pings and fixes reach the disk before any packet written at the close: a power
        // loss that keeps those packets kept everything before them, so a file that holds them
        // is whole (and one that lacks them is found unfinished, however much the loss took).
        ok = m_file->Sync();
        // Each close-time packet that starts a stream is listed in the stored index at once, so
        // that a recording killed inside Close leaves no record of a stream the index lacks.
        auto listed = [this](bool written) { return m_file->StoreIndexIfStreamsAdded() && written; };
        ok = listed(m_file->WriteMetaData(m_metaData)) && ok;
        const char* online = "Online Tide Applied";
        Spd2::CHistoryItem item(Spd2::kHistoryRecording, s.period.GetStart(), s.period.GetEnd(), m_operator,
                                m_tideApplied ? online : "");
        ok = ok && listed(m_file->WriteHistoryItem(item));
        item.action = Spd2::kHistoryRecordingFormat;
        item.comment = m_mode == 7 ? "Reduced" : m_mode == 14 ? "Flagged Inactive" : "All Active";
        ok = ok && listed(m_file->WriteHistoryItem(item));
        if (m_tideApplied) {
            item.action = Spd2::kHistoryTideProcessor;
            item.comment = online;
            ok = ok && listed(m_file->WriteHistoryItem(item));
        }
        ok = ok && listed(m_file->WritePingIndex(m_pingIndex));
        ok = ok && listed(m_file->WriteSystemExtents(m_extents));
        Spd2::CSPDCoverageContainer coverage;
        Spd2::NoCoverageReducer reducer;
        m_coverage.Finish(coverage, reducer);
        ok = ok && listed(m_file->WriteCoverage(coverage));
        // On the disk before the writer reports the file closed (its name is its folder's, for
        // the caller to put there).
        ok = m_file->Close(true) && ok;
        m_file.reset();
        std::error_code ec;
        if (!ok && m_created && std::filesystem::file_size(m_path, ec) <= kNoRecordSize && !ec) {
            // Closed after a failed write with not even its metadata record in it: a file no
            // reader opens is not left behind.
            std::filesystem::remove(m_path, ec);
        }
    }
    m_nodes.Clear();
    m_pingIndex.records.clear();
    return ok;
}

} // namespace Vexlo::ResWriter
