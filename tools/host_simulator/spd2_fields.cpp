#include "tools/host_simulator/spd2_fields.h"

#include "foundation/base/format.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace host_sim {

using Vexlo::MbeResult::CommonPing;
using Vexlo::MbeResult::sXYZData;
namespace Field = Vexlo::MbeResult::NodeResultField;

const char* const kSpd2FieldsCompared =
    "the ping's id, number, time, status word (as stored), value, reference and tide-reduced positions, sound "
    "velocity, two values and TPU input, its reference-node sample (ids, attributes, time, status words as "
    "stored, position mode, positions, tide, heading, roll, pitch, heave), and each beam's id, quality, "
    "intensity, status words (as stored), positions, raw footprint (angles, travel time, position), transducer "
    "offset and angles, uncertainties and launch angles, and the ping id and time of its raw footprints, "
    "uncertainties and launch angles";

namespace {

namespace PingFlags = Vexlo::Spd2::PingFlags;
// The status-word bits of positions packed at the millimetre.
constexpr uint32_t kSpd2PositionResolution = 0x10000000;
// Stored angles of the footprints and transducer offsets: 1/182 degree.
constexpr double kAngleSteps = 182.0;
// Positions are stored as 24-bit float offsets from the ping's reference, which keep a
// millimetre at the survey's ranges.
constexpr double kPositionTolerance = 0.001 + 1e-9;

// The first difference between a stored ping and the published one; `where` names the beam.
class Spd2FieldDiff {
public:
    bool Found() const { return !text_.empty(); }
    const std::string& Text() const { return text_; }
    void At(std::string where) { where_ = std::move(where); }

    // A value stored as an integer number of steps of `scale` per unit, rounded to the nearest
    // step; `stored_steps` against the published value times the scale. `slack` widens the
    // half-step bound for fields the writer computes in single precision.
    void Steps(const char* field, double stored_steps, double published, double scale, double slack = 1e-6)
    {
        if (!Found() && !(std::abs(stored_steps - published * scale) <= 0.5 + slack)) {
            say(field, "%.0f steps of 1/%g, published %.7g (%.3f steps)", stored_steps, scale, published,
                published * scale);
        }
    }
    // A value stored truncated to a step: not above the published value, less than a step below
    // it (single precision).
    void Truncated(const char* field, double stored, double published, double step)
    {
        const double slack = 1e-6 * std::max(1.0, std::abs(published));
        if (!Found() && !(stored <= published + slack && stored > published - step - slack)) {
            say(field, "%.6f, published %.6f (stored in steps of %g)", stored, published, step);
        }
    }
    void Exact(const char* field, double stored, double published)
    {
        if (!Found() && !(stored == published)) {
            say(field, "%.9g, published %.9g", stored, published);
        }
    }
    void Hex(const char* field, uint32_t stored, uint32_t published)
    {
        if (!Found() && stored != published) {
            say(field, "%08x, published %08x", stored, published);
        }
    }
    void Near(const char* field, double stored, double published, double tolerance)
    {
        if (!Found() && !(std::abs(stored - published) <= tolerance)) {
            say(field, "%.6f, published %.6f", stored, published);
        }
    }
    void Position(const char* field, const Vexlo::Spd2::Position3& stored, double x, double y, double z,
                  double tolerance = kPositionTolerance)
    {
        if (!Found() && !(std::abs(stored.x - x) <= tolerance && std::abs(stored.y - y) <= tolerance &&
                          std::abs(stored.z - z) <= tolerance)) {
            say(field, "(%.9g, %.9g, %.9g), published (%.9g, %.9g, %.9g)", stored.x, stored.y, stored.z, x, y, z);
        }
    }

private:
    template <class... A> void say(const char* field, const char* values, A... a)
    {
        char text[240];
        std::snprintf(text, sizeof text, values, a...);
        text_ = where_ + field + " " + text;
    }

    std::string where_;
    std::string text_;
};

double normalised_degrees(double h)
{
    h = std::fmod(h, 360.0);
    return h < 0.0 ? h + 360.0 : h;
}

// The reference-node sample stored at the ping's time: the published node data at the ping. Its
// status words as its record stores them (the reader derives the active bit again).
void compare_node_sample(const Vexlo::Spd2::CSPDNodeData& s, const Spd2StoredNodeSample& record, const CommonPing& p,
                         Spd2FieldDiff& diff)
{
    const auto& d = p.node_data;
    diff.At("its node sample's ");
    diff.Exact("object id", s.object_id, p.object_id & 0xFFFF);
    diff.Exact("node id", s.node_id, d.node_id & 0xFFFF);
    diff.Exact("adjustment id", s.adjustment_id,
               Vexlo::MbeResult::NodeResultInt(p.node_result[0], Field::kAdjustmentId) & 0xFFFF);
    diff.Near("time", s.time.GetTotalSeconds(), p.time.GetTotalSeconds(), 1e-6);
    diff.Exact("node status", record.nodeStatus, static_cast<uint32_t>(d.node_status));
    diff.Hex("status word", record.status,
             Vexlo::Spd2::PingFlags::kActive | (d.tide_valid != 0 ? Vexlo::Spd2::PingFlags::kTideContained : 0));
    diff.Exact("update", s.update, 0x80);
    // The node attributes: the observation ids of heading, pitch, roll and height, and the
    // ping's tide strategy.
    const char* const attribute_names[] = {"heading observation id", "pitch observation id", "roll observation id",
                                           "height observation id", "tide strategy id"};
    for (int32_t id = 0; id < 5; ++id) {
        const int32_t want = id < 4 ? Vexlo::MbeResult::NodeResultInt(p.node_result[0],
                                                                      Field::kObservationIds + 4 * static_cast<size_t>(id))
                                    : p.tide_strategy_id;
        const uint32_t offset = s.attributes.Layout().column_offset[static_cast<size_t>(id)];
        int32_t stored = 0;
        if (offset == 0xFFFFFFFF || size_t{offset} + sizeof stored > s.attributes.Bytes().size()) {
            diff.Exact(attribute_names[id], -1.0, want);
            continue;
        }
        std::memcpy(&stored, s.attributes.Bytes().data() + offset, sizeof stored);
        diff.Exact(attribute_names[id], stored, want);
    }
    diff.Exact("position mode", s.position_mode, d.position_mode);
    diff.Near("heading", s.heading, static_cast<float>(normalised_degrees(d.Heading() - d.heading_reference)), 1e-5);
    diff.Exact("roll", s.roll, static_cast<float>(d.Roll()));
    diff.Exact("pitch", s.pitch, static_cast<float>(d.Pitch()));
    diff.Exact("heave", s.heave, static_cast<float>(d.heave));
    diff.Exact("depth below the waterline", s.depth_below_waterline, 0.0);
    const double tide = d.tide_valid != 0 ? d.tide : 0.0;
    diff.Steps("tide", s.tide, tide, 100.0);
    // Stored as doubles: exactly as published.
    diff.Position("validated position", {s.validated[0], s.validated[1], s.validated[2]}, d.position[0], d.position[1],
                  d.position[2], 0.0);
    diff.Position("reduced position", {s.reduced[0], s.reduced[1], s.reduced[2]}, d.position[0], d.position[1],
                  d.position[2] - tide, 0.0);
}

} // namespace

std::string CompareSpd2PingFields(const Vexlo::Spd2::CPing& s, const Vexlo::Spd2::CSPDNodeData* sample,
                                  const Spd2StoredPing* record, const Spd2StoredNodeSample* sample_record,
                                  const CommonPing& p, bool reduced)
{
    using Vexlo::MbeResult::NodeResultDouble;
    if (record == nullptr) {
        return "the file holds no ping record of its id and number at its place";
    }
    Spd2FieldDiff diff;
    diff.At("");
    const double tide = p.node_data.tide_valid != 0 ? p.node_data.tide : 0.0;
    // The ping's status word as stored: active, with the tide-contained bit when the published
    // node data carries a tide and its position resolution (positions packed at the millimetre).
    const uint32_t tide_bit = p.node_data.tide_valid != 0 ? PingFlags::kTideContained : 0;
    diff.Hex("status word", record->flags, kSpd2PositionResolution | PingFlags::kActive | tide_bit);
    // As its record stores them (the reader zeroes the tide when it links the ping to its node
    // sample): the tide in centimetres as the node sample holds it, no applied shift, and flag
    // bytes of 0 or 1.
    diff.Steps("tide in its record", record->tide, tide, 100.0);
    diff.Exact("applied shift x", record->shift[0], 0.0);
    diff.Exact("applied shift y", record->shift[1], 0.0);
    diff.Exact("applied shift z", record->shift[2], 0.0);
    if (!diff.Found() && (record->qualityFlag > 1 || record->intensityFlag > 1)) {
        return format_string("its record stores the flag bytes %u (qualities) and %u (intensities), which are 0 or 1",
                             record->qualityFlag, record->intensityFlag);
    }
    diff.Exact("ping id", s.GetPingId(), static_cast<uint32_t>(p.ping_id));
    diff.Exact("ping number", s.GetPingNumber(), static_cast<uint32_t>(p.ping_number));
    diff.Near("time", s.GetTotalSeconds(), p.time.GetTotalSeconds(), 1e-6);
    diff.Exact("ping value", s.GetPingValue(), p.ping_value);
    const double x = NodeResultDouble(p.node_result[0], Field::kX);
    const double y = NodeResultDouble(p.node_result[0], Field::kY);
    const double h = NodeResultDouble(p.node_result[0], Field::kHeight);
    diff.Position("the reference position", s.GetValidatedPosition(), x, y, h);
    diff.Position("the tide-reduced position", s.GetReducedPosition(), x, y, h - tide);
    diff.Steps("surface sound velocity", s.sound_velocity, p.sound_velocity_valid != 0 ? p.surface_sound_velocity : 0.0,
               10.0);
    diff.Exact("second sound velocity", s.sound_velocity2, 0.0);
    diff.Exact("first value", s.first_value, static_cast<float>(p.values_after_sv[1]));
    diff.Exact("second value", s.second_value, static_cast<float>(p.ping_level_value));
    const auto& t = s.tpu_input;
    diff.Steps("TPU sound velocity", t.sound_velocity, p.tpu_sv_htpu_vtpu[0], 100.0);
    diff.Steps("TPU horizontal", t.horizontal_tpu, p.tpu_sv_htpu_vtpu[1], 100.0);
    diff.Steps("TPU vertical", t.vertical_tpu, p.tpu_sv_htpu_vtpu[2], 100.0);
    diff.Steps("TPU roll", t.roll, p.tpu_roll_pitch_heading[0], 10000.0);
    diff.Steps("TPU pitch", t.pitch, p.tpu_roll_pitch_heading[1], 10000.0);
    diff.Steps("TPU heading", t.heading, p.tpu_roll_pitch_heading[2], 10000.0);
    diff.Exact("TPU reserved word", t.reserved, 0.0);
    if (diff.Found()) {
        return diff.Text();
    }
    if (sample == nullptr || sample_record == nullptr) {
        return "the file holds no reference-node sample at its time";
    }
    compare_node_sample(*sample, *sample_record, p, diff);
    if (diff.Found()) {
        return diff.Text();
    }

    // The ping's parts carry its id and time.
    const auto part = [&](const char* name, uint32_t id, double time) {
        if (!diff.Found() && (id != s.GetPingId() || std::abs(time - s.GetTotalSeconds()) > 1e-6)) {
            diff.At(std::string(name) + " ");
            diff.Exact("ping id", id, s.GetPingId());
            diff.Near("time", time, s.GetTotalSeconds(), 1e-6);
        }
    };
    part("its raw footprints'", s.raw_footprints.ping_id, s.raw_footprints.time);
    if (const auto* tpu = s.HeldTpu(); tpu != nullptr && s.HasTpu()) {
        part("its uncertainties'", tpu->ping_id, tpu->time);
    }
    if (const auto* angles = s.HeldAngles(); angles != nullptr && s.HasLaunchAngles()) {
        part("its launch angles'", static_cast<uint32_t>(angles->ping_id), angles->time);
    }
    if (diff.Found()) {
        return diff.Text();
    }
    const uint32_t n = s.GetBeamCount();
    if (n != p.beams.size() || record->beamStatus.size() != 2 * size_t{n}) {
        return "it holds " + std::to_string(n) + " beams (its record " + std::to_string(record->beamStatus.size() / 2) +
               "), published " + std::to_string(p.beams.size());
    }
    const bool transducer_data = p.beam_transducer_data != 0;
    if (transducer_data && s.RawOffsets().size() != n) {
        return "it holds " + std::to_string(s.RawOffsets().size()) + " transducer offsets for its " + std::to_string(n) +
               " beams";
    }
    // A ping without beams has neither uncertainties nor launch angles (nor their packets).
    if (n > 0 && !s.HasTpu()) {
        return "it holds no uncertainties";
    }
    if (n > 0 && s.HasLaunchAngles() == reduced) {
        return reduced ? "it holds launch angles, which a reduced file does not keep" : "it holds no launch angles";
    }
    const Vexlo::Spd2::Position3 reduced_position = s.GetReducedPosition();
    // Uncertainties are stored truncated to steps of 1/1000, 1/100, 1/10 or 1 (the finest at
    // which the ping's largest fits 16 bits); "no value" markers (not positive, 999 and more)
    // as 0.
    const auto stored_uncertainty = [](double v) { return v > 0.0 && v < 999.0 ? static_cast<float>(v) : 0.0f; };
    const auto step_of = [&](double sXYZData::*field) {
        float largest = 0.0f;
        for (uint32_t j = 0; j < n; ++j) {
            largest = std::max(largest, stored_uncertainty(p.beams[j].*field));
        }
        return largest > 6553.5f ? 1.0 : largest > 655.35f ? 0.1 : largest > 65.535f ? 0.01 : 0.001;
    };
    const double horizontal_step = step_of(&sXYZData::uncertainty1);
    const double vertical_step = step_of(&sXYZData::uncertainty2);
    // Intensities are stored as 16-bit steps across the ping's own range (single precision).
    float low = 0.0f;
    float high = 0.0f;
    for (uint32_t j = 0; j < n; ++j) {
        const float v = static_cast<float>(p.beams[j].intensity);
        low = j == 0 ? v : std::min(low, v);
        high = j == 0 ? v : std::max(high, v);
    }
    const double intensity_tolerance = 0.5 * (static_cast<double>(high) - low) / 65535.0 +
                                       1e-5 * std::max({1.0, std::abs(static_cast<double>(low)), std::abs(static_cast<double>(high))});
    for (uint32_t j = 0; j < n && !diff.Found(); ++j) {
        const sXYZData& b = p.beams[j];
        diff.At("beam " + std::to_string(j + 1) + " of " + std::to_string(n) + ": ");
        diff.Exact("beam id", s.GetBeamId(j), static_cast<uint16_t>(b.beam_number));
        diff.Exact("quality (its head)", s.GetBeamQuality(j), static_cast<uint8_t>(b.head & 0xFF));
        diff.Near("intensity", s.GetBeamIntensity(j), static_cast<float>(b.intensity), intensity_tolerance);
        // The published rejection and status, as stored: a rejected beam is stored inactive and
        // keeps its reason, an accepted one active; no tide bit (the reader copies the ping's).
        const bool accepted = b.rejection == 0 && (b.status & Vexlo::MbeResult::kBeamInactiveBits) == 0;
        const uint32_t want_status = (accepted ? PingFlags::kActive : PingFlags::kInactive) |
                                     (static_cast<uint32_t>(b.rejection) & 0xFFFF);
        diff.Hex("status word", record->beamStatus[2 * j], want_status);
        diff.Hex("extended status word", record->beamStatus[2 * j + 1], b.status);
        diff.Position("position", s.GetBeamPosition(j), b.x, b.y, b.z);
        diff.Position("raw position", s.GetRawBeamPosition(j), b.x, b.y, b.z - tide);
        const auto& raw = s.raw_footprints.At(j);
        diff.Steps("beam angle", raw.beam_angle, b.beam_angle, kAngleSteps);
        diff.Steps("tilt angle", raw.tilt_angle, b.tilt_angle, kAngleSteps);
        diff.Steps("footprint roll", raw.roll, b.footprint_roll, kAngleSteps);
        diff.Steps("travel time", raw.travel_time, b.travel_time, 1e7);
        if (transducer_data) {
            const Vexlo::Spd2::sRawOffset& o = s.RawOffsets()[j];
            diff.Steps("transducer x offset", o.dx, b.transducer_x - reduced_position.x, 100.0);
            diff.Steps("transducer y offset", o.dy, b.transducer_y - reduced_position.y, 100.0);
            diff.Steps("transducer height offset", o.dz, b.transducer_height - tide - reduced_position.z, 100.0);
            diff.Steps("transducer roll", o.angle1, b.transducer_roll, kAngleSteps);
            diff.Steps("transducer heading", static_cast<uint16_t>(o.angle2), b.transducer_heading, kAngleSteps);
        }
        diff.Truncated("horizontal uncertainty", s.GetHorizontalTpu(j), stored_uncertainty(b.uncertainty1),
                       horizontal_step);
        diff.Truncated("vertical uncertainty", s.GetVerticalTpu(j), stored_uncertainty(b.uncertainty2), vertical_step);
        if (reduced) {
            continue;
        }
        // Launch angles in steps of 180/32768 (across) and 90/32768 degrees (along, kept as
        // its 16 low bits), computed in single precision.
        diff.Near("launch angle across (degrees)", s.GetLaunchAngle1(j), b.launch_across, (0.5 + 0.01) * 180.0 / 32768.0);
        const double along = b.launch_along * (32768.0 / 90.0);
        const double along_steps = s.GetLaunchAngle2(j) * (32768.0 / 90.0);
        // Kept as 16 bits: a step count taken round the 65536 steps (a pitch just below 0 is
        // stored as 0 or as 65535).
        diff.Steps("launch angle along", along + std::remainder(along_steps - along, 65536.0), along, 1.0, 0.01);
    }
    return diff.Text();
}

} // namespace host_sim
