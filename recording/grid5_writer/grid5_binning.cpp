// The half of the grid writer that turns one ping into cell updates: which values go into which
// layer, thinning of pings with an update mode, the line spread of a magnetometer reading,
// per-frequency copies of layers, the layer-thickness model, snippet pings and the single surface.
#include "recording/grid5_writer/grid5_writer.h"

#include "grid5/surface_configuration.h"

#include "foundation/data/binner.h"

#include <cmath>
#include <cstdio>

using namespace Vexlo::Grid5;
using Vexlo::MbeResult::CommonPing;
using Vexlo::MbeResult::sSnippetSampleData;
using Vexlo::MbeResult::sXYZData;
using Vexlo::MbeResult::SnippetPing;

namespace {

constexpr double g5b_pass_gap = 60.0;
constexpr int32_t g5b_flag_bits = 1;
constexpr double g5b_degrees = 3.14159265358979323846 / 180.0;

double g5b_unix_seconds(const CVEXLOTime& time)
{
    if (!time.IsValid()) {
        return 0.0;
    }
    // 40587 is the Modified Julian Day of 1 January 1970. Day 40588 at 30 s gives 1 * 86400 + 30 =
    // 86430. An invalid time gives 0.0, the same result as the start of that first day.
    return (static_cast<double>(time.GetDay()) - 40587.0) * 86400.0 + time.GetSeconds();
}

} // namespace

// Takes over what the ping itself carries. Update mode, frequency, depth offset, attribute flag
// and reference points keep the defaults of grid_ping_fields until the caller sets them.
grid_ping_fields grid_fields_of(const CommonPing& ping)
{
    grid_ping_fields fields;
    fields.reference_x = ping.node_data.position[0];
    fields.reference_y = ping.node_data.position[1];
    fields.node_x = Vexlo::MbeResult::NodeResultDouble(ping.node_result[0], Vexlo::MbeResult::NodeResultField::kX);
    fields.node_y = Vexlo::MbeResult::NodeResultDouble(ping.node_result[0], Vexlo::MbeResult::NodeResultField::kY);
    fields.heading = static_cast<float>(ping.node_data.Heading());
    fields.single_value_flag = ping.common_sample_flag;
    fields.single_value = ping.common_sample_value;
    return fields;
}

bool grid_accepts(const sXYZData& point)
{
    // Both conditions must hold: rejection 256 with status 0 passes, while rejection 0 with status
    // 0x10000 is refused because one of the two masked bits is set. Other status bits have no
    // influence.
    return (point.rejection == 0 || point.rejection == 256) && (point.status & 0x30000u) == 0;
}

bool grid_accepts(const sSnippetSampleData& sample)
{
    // The same rule as for beams; change both together, or soundings and snippet samples enter the
    // grid by different standards.
    return (sample.rejection == 0 || sample.rejection == 256) && (sample.status & 0x30000u) == 0;
}

// The result is the kind number handed to the updater with each value. Types not listed give 0,
// among them type 35, which UpdateSoundingGrid spreads over a line.
int32_t MapSystemKind(int32_t system_type)
{
    switch (system_type) {
    case 1:
        return 1;
    case 20:
    case 26:
        return 3;
    case 25:
    case 27:
        return 2;
    default:
        return 0;
    }
}

std::string frequency_layer_name(const std::string& layer_name, float frequency)
{
    double value = frequency;
    const char* unit = "Hz";
    // The comparison is strict: 1000 stays "1000Hz" and 1000000 becomes "1000kHz", while 1500000
    // goes through both divisions and becomes "1.5MHz".
    if (value > 1000.0) {
        value /= 1000.0;
        unit = "kHz";
        if (value > 1000.0) {
            value /= 1000.0;
            unit = "MHz";
        }
    }
    // Whole values print without decimals, others with one: 200000 gives "200kHz" and 12345 gives
    // "12.3kHz". Frequencies that round to the same text, such as 12310 and 12340, get the same
    // name, and GetFrequencyLayer then leads both to one layer.
    const bool fraction = value != std::floor(value);
    char text[512];
    std::snprintf(text, sizeof text, fraction ? "%s [%.1f%s]" : "%s [%.0f%s]", layer_name.c_str(), value, unit);
    return text;
}

bool CGrid5Writer::writable() const
{
    // ApplyPingToLayer tests this itself, while BinSnippetSamples leaves the test to its caller.
    // to_grid uses grid_ without a check and depends on it having been made.
    return grid_ && grid_->is_open() && !grid_->is_read_only();
}

bool CGrid5Writer::to_grid(double x, double y, double& gx, double& gy) const
{
    if (grid_->extent().geo == 0) {
        gx = x;
        gy = y;
        return true;
    }
    // On a grid with the geo flag a missing transform counts as a failed conversion, so the point
    // is left out rather than stored with unconverted coordinates.
    return transform_ && transform_->transform_point(x, y, gx, gy);
}

int32_t CGrid5Writer::FindLayer(int32_t layer_index) const
{
    if (!grid_ || layer_index < 0) {
        return -1;
    }
    const auto& layers = grid_->layers().items();
    if (static_cast<size_t>(layer_index) >= layers.size()) {
        return -1;
    }
    // The configuration names a layer by its position in the grid's list, but the grid's own calls
    // want the layer id; this is where one becomes the other. A layer without a cell configuration
    // counts as not found, so callers need to test for a negative result only.
    const int32_t id = layers[static_cast<size_t>(layer_index)].id;
    return grid_->cell_configuration(id) ? id : -1;
}

int32_t CGrid5Writer::GetFrequencyLayer(int32_t layer_id, float frequency)
{
    if (const auto found = frequency_layers_.find(frequency); found != frequency_layers_.end()) {
        return found->second;
    }
    grid_layer layer;
    if (!grid_->get_layer(layer_id, layer)) {
        log(3, file_name() + " - Could not find a layer: " + std::to_string(layer_id));
        // On failure the base layer is returned, so the values still land in a layer. Nothing is
        // remembered, and the next ping tries again.
        return layer_id;
    }
    const auto configuration = grid_->cell_configuration(layer_id);
    if (!configuration) {
        log(3, file_name() + " - Could not find a layer config for: " + layer.name + " (" + std::to_string(layer_id) +
                   ")");
        return layer_id;
    }
    const std::string name = frequency_layer_name(layer.name, frequency);
    grid_layer existing;
    // A layer that already bears the name, for example from an earlier recording into the same
    // grid, is taken over instead of being added a second time.
    if (grid_->layers().get_by_name(name, existing)) {
        frequency_layers_[frequency] = existing.id;
        return existing.id;
    }
    const int32_t id =
        grid_->add_layer(name, std::make_shared<grid_cell_configuration>(*configuration), grid_->layer_type(layer_id));
    if (id < 0) {
        return layer_id;
    }
    frequency_layers_[frequency] = id;
    grid_->set_modified(true);
    return id;
}

Grid5Updater& CGrid5Writer::updater_for(int32_t layer_id)
{
    // One updater per layer id, made at first use and kept for later pings. It is built on the
    // grid held at that moment, and whatever is set on it stays until it is set again.
    auto& slot = updaters_[layer_id];
    if (!slot) {
        slot = std::make_unique<Grid5Updater>(*grid_, layer_id, 1);
        slot->merge_mode = merge_combine;
    }
    return *slot;
}

// Reduces a ping to one beam per occupied cell: the accepted beams go into a binner with the
// grid's cell size, and its cells become the beams of the output ping. 400 beams that fall into 60
// cells leave 60 beams.
void CGrid5Writer::ThinPing(const CommonPing& ping, const grid_ping_fields& fields, CommonPing& out) const
{
    double rx = fields.reference_x;
    double ry = fields.reference_y;
    if (grid_->extent().geo != 0) {
        double gx = 0.0;
        double gy = 0.0;
        if (transform_ && transform_->transform_point(fields.node_x, fields.node_y, gx, gy)) {
            rx = gx;
            ry = gy;
        }
    }
    partition_keys keys;
    cell_index cell;
    const point2 reference{{rx, ry}};
    point_to_cell(*grid_, 0, reference, keys);
    cell_in_partition(*grid_, 0, keys, reference, cell);
    // The binner is centred on the centre of the grid cell that holds the reference point, not on
    // the point itself, so that its cells line up with those of the grid.
    const point2 centre = cell_centre(*grid_, 0, keys, cell);
    const bool accumulate = fields.update_mode == 3;
    CBinner binner(centre[0], centre[1], grid_->extent().cell_size, accumulate ? 2 : 0, accumulate ? 3 : 1);
    for (const sXYZData& point : ping.beams) {
        if (grid_accepts(point)) {
            binner.Add(point.x, point.y, point.z, point.head);
        }
    }
    std::vector<sBinCell> cells;
    binner.GetCells(cells);
    // The copy brings the ping's time, system and other common data along; the beams are replaced
    // just after.
    out = ping;
    out.beams.assign(cells.size(), sXYZData{});
    for (size_t k = 0; k < cells.size(); ++k) {
        if (k < ping.beams.size()) {
            out.beams[k] = ping.beams[k];
        }
        out.beams[k].x = cells[k].position_x;
        out.beams[k].y = cells[k].position_y;
        out.beams[k].z = cells[k].value;
        out.beams[k].head = cells[k].tag;
    }
}

// Spreads the first beam along a line at right angles to the heading, as wide as the configured
// distance limit. False means there is nothing to spread, and the caller goes on with the ping it
// had. With cell size 1, width 5 and heading 0 the step is 1 along x, half_steps is 2.5 and n is
// 3, so copies at 1 and 2 cells on both sides join the original: five cells in a row.
bool CGrid5Writer::ExpandLinePing(const CommonPing& ping, const grid_ping_fields& fields, CommonPing& out) const
{
    const double cs = grid_->extent().cell_size;
    double width = settings_->configuration->GetGridDistanceLimit();
    // Refused before any count is made of them: a NaN or infinite width or cell size, and a
    // negative width; a huge width is held to 100 cells.
    if (!std::isfinite(cs) || !(cs > 0.0) || !std::isfinite(width) || !(width >= 0.0)) {
        return false;
    }
    width = std::min(width, 100.0 * cs);
    if (ping.beams.empty() || width < cs) {
        return false;
    }
    const int32_t layer = FindLayer(settings_->configuration->GetLayerIndex(ping.system_id, settings_->grid_index, 0));
    if (layer < 0 || grid_->layer_type(layer) != 2) {
        return false;
    }
    const double h = fields.heading;
    // For headings nearer to east or west the angle is turned so that the cosine below equals the
    // sine of the heading. For headings from 0 to 360, c is thus the larger of the two components,
    // at least about 0.707.
    const double hp = ((h > 45.0 && h < 135.0) || (h > 225.0 && h < 315.0)) ? 90.0 - h : h;
    const double c = std::fabs(std::cos(hp * g5b_degrees));
    // Also stops a NaN heading, for which the comparison is false, and one such as -90, which the
    // ranges above do not turn and whose cosine is practically 0.
    if (!(c > 1e-12)) {
        return false;
    }
    // Stretches the step so that each one moves a full cell along the axis the line mostly
    // follows, leaving no gaps. At heading 45, c is 0.707 and the step 1.414 cells, which makes dx
    // = 1 cell and dy = -1 cell.
    const double step = cs / c;
    const double dx = std::sin((h + 90.0) * g5b_degrees) * step;
    const double dy = std::cos((h + 90.0) * g5b_degrees) * step;
    const double half_steps = width / 2.0 / step; // at most 50: width <= 100 cs and step >= cs
    if (!std::isfinite(half_steps) || half_steps > 1000.0) {
        return false;
    }
    const int64_t n = 1 + static_cast<int64_t>(half_steps);
    out = ping;
    const sXYZData first = ping.beams.front();
    // k starts at 1 because the original beam is already in the copy. The added beams carry its
    // flags too, so if it is refused by grid_accepts, they are as well.
    for (int64_t k = 1; k < n; ++k) {
        sXYZData plus = first;
        plus.x = first.x + static_cast<double>(k) * dx;
        plus.y = first.y + static_cast<double>(k) * dy;
        sXYZData minus = first;
        minus.x = first.x - static_cast<double>(k) * dx;
        minus.y = first.y - static_cast<double>(k) * dy;
        out.beams.push_back(plus);
        out.beams.push_back(minus);
    }
    return true;
}

// Writes one value per accepted beam into the updater's layer; the selector tells GetValue which
// value of the beam to take. Test, merge and age settings must be on the updater before the call.
void CGrid5Writer::ApplyPingToLayer(const CommonPing& ping, Grid5Updater& updater, int32_t selector, int32_t kind)
{
    if (!writable()) {
        return;
    }
    last_ping_time_ = g5b_unix_seconds(ping.time);
    const double gap = g5b_pass_gap;
    for (size_t i = 0; i < ping.beams.size(); ++i) {
        const sXYZData& point = ping.beams[i];
        if (!grid_accepts(point)) {
            continue;
        }
        double gx = 0.0;
        double gy = 0.0;
        if (!to_grid(point.x, point.y, gx, gy)) {
            continue; // a position that cannot be converted is skipped
        }
        // The first accepted and convertible position fixes the grid's origin, ahead of the first
        // update. Refused beams have been skipped by then and cannot determine it.
        if (!grid_->origin_set()) {
            grid_->set_origin_at(point2{{gx, gy}});
        }
        const double value = ping.GetValue(selector, static_cast<int64_t>(i));
        updater.update(gx, gy, value, last_ping_time_, kind, g5b_flag_bits, &gap);
    }
    // A ping with beams counts as an update even if each of them was refused, unlike in
    // UpdateSingleSurface.
    if (!ping.beams.empty()) {
        updated_ = true;
    }
}

// The snippet counterpart of ApplyPingToLayer. It neither tests writable() nor sets
// last_ping_time_; the caller has to do both first. The kind is fixed at 3, which MapSystemKind
// gives for types 20 and 26.
void CGrid5Writer::BinSnippetSamples(const SnippetPing& ping, Grid5Updater& updater)
{
    const double gap = g5b_pass_gap;
    for (size_t i = 0; i < ping.samples.size(); ++i) {
        const sSnippetSampleData& sample = ping.samples[i];
        if (!grid_accepts(sample)) {
            continue;
        }
        double gx = 0.0;
        double gy = 0.0;
        if (!to_grid(sample.x, sample.y, gx, gy)) {
            continue;
        }
        if (!grid_->origin_set()) {
            grid_->set_origin_at(point2{{gx, gy}});
        }
        updater.update(gx, gy, ping.GetValue(1, static_cast<int64_t>(i)), last_ping_time_, 3, g5b_flag_bits, &gap);
    }
    if (!ping.samples.empty()) {
        updated_ = true;
    }
}

// Prepares the ping, then offers it to each of the 15 layer slots. `work` points to the ping in
// use: the original, the thinned one when an update mode is set, or the line-spread one. Common
// data such as time and system type are still read from the original.
void CGrid5Writer::UpdateSoundingGrid(const CommonPing& ping, const grid_ping_fields& fields)
{
    const Vexlo::Recording::IGridConfiguration& configuration = *settings_->configuration;
    const int32_t system = ping.system_id;
    const int32_t index = settings_->grid_index;
    const CommonPing* work = &ping;
    CommonPing thinned;
    CommonPing expanded;
    if (fields.update_mode != 0) {
        ThinPing(ping, fields, thinned);
        work = &thinned;
        if (index == 0 && thickness_) {
            const int32_t layer = FindLayer(configuration.GetLayerIndex(system, index, 0));
            if (layer >= 0 && fields.reference_count >= 1) {
                // The thickness model takes the thinned depths before the depth offset is added
                // further down; moving that step up would change the thickness.
                thickness_->Update(thinned.beams.data(), static_cast<int64_t>(thinned.beams.size()), layer);
                const auto& r = fields.reference_points;
                const double first = thickness_->GetThickness(r[0][0], r[0][1], r[0][2]);
                // With a single reference point the second thickness is published as 0.0.
                const double second = fields.reference_count >= 2 ? thickness_->GetThickness(r[1][0], r[1][1], r[1][2]) : 0.0;
                thickness_->Purge(10.0);
                // Publish is judged by the counter: if it differs after the call, this record was
                // dropped.
                const int64_t dropped = publisher_.DroppedCount();
                publisher_.Publish(Vexlo::Dredging::LayerThicknessRecord{ping.system_id, 0, first, second});
                if (publisher_.DroppedCount() != dropped) {
                    log(3, "Layer thickness of ping " + std::to_string(ping.ping_number) +
                               " dropped: the shared buffer stayed locked");
                }
            }
        }
        // Mode 3 is left out, so its depths stay as binned.
        if ((fields.update_mode == 1 || fields.update_mode == 2 || fields.update_mode == 4) && fields.depth_offset != 0.0) {
            for (sXYZData& point : thinned.beams) {
                point.z += fields.depth_offset;
            }
        }
    }
    if (ping.system_type == 35 && ExpandLinePing(*work, fields, expanded)) {
        // The spread needs a ping of its own because `work` may already point to the thinned one
        // while it is being read.
        work = &expanded;
    }
    const int32_t mode = fields.update_mode;
    // Mode 4 replaces what a cell holds; the other modes combine with it.
    const int32_t merge = mode == 4 ? merge_replace : merge_combine;
    const bool has_points = !work->beams.empty();
    for (int32_t slot = 0; slot < 15; ++slot) {
        int32_t layer = FindLayer(configuration.GetLayerIndex(system, index, slot));
        if (layer < 0) {
            continue;
        }
        // Frequency 0 stands for none given, and the values then stay in the base layer.
        if (fields.frequency != 0.0f && configuration.GetGridOption(system, index, slot)) {
            layer = GetFrequencyLayer(layer, fields.frequency);
        }
        bool age_flag = false;
        double age_limit = 0.0;
        // With an update mode, slots 0 and 1 get the age flag with limit 0 whatever the
        // configuration says; the branch below applies to the remaining cases.
        if (mode != 0 && (slot == 0 || slot == 1)) {
            age_flag = true;
        } else if (const auto cells = grid_->cell_configuration(layer)) {
            const grid_bin_property* time = cells->find_column(key_time);
            const int32_t age_mode = configuration.GetGridValueMode(system, index);
            // An age limit needs times to compare with, so a layer without a time column keeps the
            // flag off.
            if (time != nullptr && time->offset >= 0 && age_mode != 0) {
                age_flag = true;
                if (age_mode == 1) {
                    age_limit = last_ping_time_ - configuration.GetGridValue(system, index);
                } else if (age_mode == 2) {
                    age_limit = configuration.GetGridValue(system, index);
                }
            }
        }
        const int32_t kind = MapSystemKind(ping.system_type);
        last_ping_time_ = g5b_unix_seconds(ping.time);
        Grid5Updater& updater = updater_for(layer);
        // Set anew for each slot, because the updater outlives the ping and would otherwise keep
        // the previous ping's settings.
        updater.age_flag = age_flag;
        updater.age_limit = age_limit;
        updater.test_mode = test_none;
        switch (slot) {
        case 0:
            // The update mode's number itself serves as test mode, so the two sets of numbers must
            // stay in step.
            updater.test_mode = mode;
            updater.merge_mode = merge;
            ApplyPingToLayer(*work, updater, ping.system_type == 27 ? 1 : 0, kind);
            break;
        case 1:
            if (mode == 2) {
                updater.test_mode = test_shallower_or_empty;
            }
            // Mode 3 writes nothing to slot 1. Without an update mode the slot takes the beam's
            // value 1, with one it takes value 0.
            if (mode != 3) {
                updater.merge_mode = merge;
                ApplyPingToLayer(*work, updater, mode == 0 ? 1 : 0, kind);
            }
            break;
        case 2:
            if (mode == 0) {
                // Here one value stands for the whole ping, so it goes into the grid once, at the
                // first beam's position, and not once per beam.
                if (ping.data_kind == 90 && has_points && fields.single_value_flag != 0) {
                    if (writable()) {
                        double gx = 0.0;
                        double gy = 0.0;
                        if (to_grid(work->beams.front().x, work->beams.front().y, gx, gy)) {
                            if (!grid_->origin_set()) {
                                grid_->set_origin_at(point2{{gx, gy}});
                            }
                            const double gap = g5b_pass_gap;
                            updater.update(gx, gy, fields.single_value, last_ping_time_, kind, g5b_flag_bits, &gap);
                            updated_ = true;
                        }
                    }
                } else if (ping.data_kind == CommonPing::kSnippetDataKind) {
                    ApplyPingToLayer(*work, updater, 1, kind);
                }
            } else if (fields.attribute_flag != 0 && has_points) {
                ApplyPingToLayer(*work, updater, 2, kind);
            }
            break;
        case 3:
        case 4:
            // Slots 3 and 4, like slot 2 under an update mode, are filled when the ping's
            // attribute flag says that it carries such values.
            if (fields.attribute_flag != 0 && has_points) {
                ApplyPingToLayer(*work, updater, slot, kind);
            }
            break;
        default:
            updater.merge_mode = merge;
            // For slots 5 to 14 the slot number doubles as the value selector.
            ApplyPingToLayer(*work, updater, slot, kind);
            break;
        }
    }
    // The area receives the ping as it was gridded, thinned or spread, and does so even when no
    // slot had a layer.
    area_.AddPing(*work);
}

// Feeds the separate updater of a grid of kind 3 with untouched pings; a set update mode ends the
// call at once.
void CGrid5Writer::UpdateSingleSurface(const CommonPing& ping, const grid_ping_fields& fields)
{
    const Vexlo::Recording::IGridConfiguration& configuration = *settings_->configuration;
    const int32_t system = ping.system_id;
    if (fields.update_mode != 0 || configuration.GetGridKind(settings_->grid_index) != 3 || !writable() ||
        !single_updater_) {
        return;
    }
    const int32_t index = configuration.GetLayerIndex(system, settings_->grid_index, 0);
    // The layer index is only tested for existence here, since single_updater_ was set up with its
    // target beforehand.
    if (index < 0 || static_cast<size_t>(index) >= grid_->layers().items().size()) {
        return;
    }
    last_ping_time_ = g5b_unix_seconds(ping.time);
    const int32_t kind = MapSystemKind(ping.system_type);
    const double gap = g5b_pass_gap;
    bool accepted = false;
    for (size_t i = 0; i < ping.beams.size(); ++i) {
        const sXYZData& point = ping.beams[i];
        if (!grid_accepts(point)) {
            continue;
        }
        accepted = true;
        if (!grid_->origin_set()) {
            grid_->set_origin_at(point2{{point.x, point.y}});
        }
        single_updater_->update(point.x, point.y, ping.GetValue(0, static_cast<int64_t>(i)), last_ping_time_, kind,
                                g5b_flag_bits, &gap);
    }
    if (accepted) {
        grid_->set_modified(true);
    }
    // The origin is copied to the configuration until the grid really has one. Pings whose beams
    // were all refused leave origin_known_ false, and the next ping repeats the step.
    if (!origin_known_) {
        copy_origin_to_configuration();
        origin_known_ = grid_->origin_set();
    }
    // Without an accepted beam neither the update mark nor the area changes.
    if (accepted) {
        updated_ = true;
        area_.AddPing(ping);
    }
}

void CGrid5Writer::UpdateSnippetGrid(const SnippetPing& ping)
{
    // Slot 2 is the one UpdateSoundingGrid fills for snippet data as well.
    const int32_t layer = FindLayer(settings_->configuration->GetLayerIndex(ping.system_id, settings_->grid_index, 2));
    if (layer < 0) {
        return;
    }
    // Must precede BinSnippetSamples, which stamps each sample with this time.
    last_ping_time_ = g5b_unix_seconds(ping.time);
    Grid5Updater& updater = updater_for(layer);
    if (writable()) {
        BinSnippetSamples(ping, updater);
    }
    // The area grows even when the grid cannot be written, provided the layer was found.
    area_.AddSnippetPing(ping);
}
