#include "spd2/records/launch_angles.h"

#include "spd2/records/record_io.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vexlo::Spd2 {

void BeamLaunchAngle::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_int16(azimuth).write_uint16(depression);
}

void BeamLaunchAngle::serialize_from(IArchive& archive)
{
    archive.read_int16(azimuth).read_uint16(depression);
}

// ---- LaunchAngles ---------------------------------------------------------------------------

namespace {
const char* const kLaunchTag = "SPD LaunchAngles";
const char* const kTpuTag = "SPD TPU CONTAINER";
} // namespace

void LaunchAngles::serialize_to(IArchive& archive, int32_t requested) const
{
    if (requested == 0) {
        requested = CurrentVersion();
    }
    if (beams.size() > 32767) {
        archive.fail(7, kLaunchTag);
    }
    archive.write_uint8(static_cast<uint8_t>(requested));
    archive.write_double(time);
    archive.write_int32(ping_id);
    archive.write_int16(static_cast<int16_t>(beams.size()));
    if (requested == 1) {
        for (const BeamLaunchAngle& beam : beams) {
            beam.serialize_to(archive, 0);
        }
    } else if (requested == 2) {
        write_column<int16_t>(archive, beams.size(), [&](size_t i) { return beams[i].azimuth; });
        write_column<uint16_t>(archive, beams.size(), [&](size_t i) { return beams[i].depression; });
    }
}

void LaunchAngles::serialize_from(IArchive& archive)
{
    archive.read_uint8(version);
    archive.read_double(time);
    archive.read_int32(ping_id);
    int16_t count = 0;
    archive.read_int16(count);
    if (version != 1 && version != 2) {
        archive.fail(7, kLaunchTag);
    }
    beams.resize(CheckedCount(archive, count, 4, kLaunchTag));
    if (version == 1) {
        for (BeamLaunchAngle& beam : beams) {
            beam.serialize_from(archive);
        }
        return;
    }
    for (BeamLaunchAngle& beam : beams) {
        archive.read_int16(beam.azimuth);
    }
    for (BeamLaunchAngle& beam : beams) {
        archive.read_uint16(beam.depression);
    }
}

void LaunchAngles::RemoveBeam(size_t index)
{
    if (index < beams.size()) {
        beams.erase(beams.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// ---- CTpuContainer --------------------------------------------------------------------------

namespace {

// The scale at which the largest value of the list fits in 16 bits (comparisons in single
// precision, as the values are held).
uint16_t scale_for(const std::vector<float>& values)
{
    float largest = 0.0f;
    for (float v : values) {
        if (v > largest) {
            largest = v;
        }
    }
    if (largest > 6553.5f) {
        return 1;
    }
    if (largest > 655.35f) {
        return 10;
    }
    if (largest > 65.535f) {
        return 100;
    }
    return 1000;
}

// Negative, zero and NaN products give 0, 65535 and more (infinity too) 65535, the rest are
// truncated. Without branches, so that a column's loop takes the values a vector at a time:
// (p > 0 ? p : 0) and then (p < 65535 ? p : 65535) are maxss and minss in that operand order
// (NaN failing the first comparison), and what is left converts exactly.
uint16_t stored_value(float value, uint16_t scale)
{
    const float product = static_cast<float>(scale) * value;
    const float positive = product > 0.0f ? product : 0.0f;
    const float within = positive < 65535.0f ? positive : 65535.0f;
    return static_cast<uint16_t>(static_cast<int32_t>(within));
}

// 1 / scale in single precision; a stored scale of 0 (never written) gives infinity, as the
// division would, without dividing by zero.
float factor(uint16_t scale)
{
    return scale == 0 ? std::numeric_limits<float>::infinity() : 1.0f / static_cast<float>(scale);
}

} // namespace

void CTpuContainer::serialize_to(IArchive& archive, int32_t) const
{
    const uint16_t sh = scale_for(horizontal);
    const uint16_t sv = scale_for(vertical);
    archive.write_uint8(1);
    archive.write_uint32(ping_id);
    archive.write_double(time);
    archive.write_int32(static_cast<int32_t>(horizontal.size()));
    archive.write_uint16(sh).write_uint16(sv);
    write_column<uint16_t>(archive, horizontal.size(), [&](size_t i) { return stored_value(horizontal[i], sh); });
    // The vertical values there are, then zeros up to the horizontal count.
    const size_t n = horizontal.size();
    const size_t given = std::min(n, vertical.size());
    write_column<uint16_t>(archive, given, [&](size_t i) { return stored_value(vertical[i], sv); });
    write_column<uint16_t>(archive, n - given, [](size_t) { return uint16_t{0}; });
}

void CTpuContainer::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, kTpuTag);
    }
    archive.read_uint32(ping_id);
    archive.read_double(time);
    int32_t count = 0;
    archive.read_int32(count);
    uint16_t sh = 0;
    uint16_t sv = 0;
    archive.read_uint16(sh).read_uint16(sv);
    const size_t n = CheckedCount(archive, count, 4, kTpuTag);
    std::vector<uint16_t> stored(2 * n);
    for (uint16_t& value : stored) {
        archive.read_uint16(value);
    }
    const float fh = factor(sh);
    const float fv = factor(sv);
    horizontal.resize(n);
    vertical.resize(n);
    for (size_t i = 0; i < n; ++i) {
        horizontal[i] = static_cast<float>(stored[i]) * fh;
        vertical[i] = static_cast<float>(stored[n + i]) * fv;
    }
}

void CTpuContainer::RemoveBeam(size_t index)
{
    if (index < horizontal.size()) {
        horizontal.erase(horizontal.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (index < vertical.size()) {
        vertical.erase(vertical.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void CTpuContainer::Clear()
{
    ping_id = 0;
    time = 0.0;
    horizontal.clear();
    vertical.clear();
}

bool CTpuContainer::operator==(const CTpuContainer& other) const
{
    return horizontal == other.horizontal && vertical == other.vertical;
}

} // namespace Vexlo::Spd2
