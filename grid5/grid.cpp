#include "grid5/grid.h"

#include "grid5/level_rebuild.h"
#include "serialization/byte_codec.h"
#include "serialization/json/json_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace Vexlo::Grid5 {

namespace {

// The settings member that a writer adds before its first cell reaches the file and removes at
// its close: found at an open for writing, the grid was left by a writer that was killed.
constexpr const char* gr_unsettled = "LevelsUnsettled";

const ::Json::Value& gr_member(const ::Json::Value& value, const char* key)
{
    static const ::Json::Value null_value;
    if (!value.isObject()) {
        return null_value;
    }
    const ::Json::Value* found = value.find(key, key + std::strlen(key));
    return found ? *found : null_value;
}

// A member as the wanted type; null or a value of another kind reads as 0, 0.0, false or "".
double gr_double(const ::Json::Value& v)
{
    return v.isConvertibleTo(::Json::realValue) ? v.asDouble() : 0.0;
}

int gr_int(const ::Json::Value& v)
{
    if (v.isInt() || v.isBool()) {
        return v.asInt();
    }
    if (v.isDouble() && std::fabs(v.asDouble()) < 2147483647.0) {
        return static_cast<int>(v.asDouble());
    }
    return 0;
}

bool gr_bool(const ::Json::Value& v)
{
    return v.isConvertibleTo(::Json::booleanValue) ? v.asBool() : false;
}

std::string gr_string(const ::Json::Value& v)
{
    return v.isString() ? v.asString() : std::string();
}

// Makes `value[key]` an object (replacing a member of another kind) and answers it.
::Json::Value& gr_object(::Json::Value& value, const char* key)
{
    if (!value.isObject()) {
        value = ::Json::Value(::Json::objectValue);
    }
    ::Json::Value& member = value[key];
    if (!member.isObject()) {
        member = ::Json::Value(::Json::objectValue);
    }
    return member;
}

// The illumination defaults (values marked single in the table are the float constants widened).
void gr_illumination_defaults(::Json::Value& il, bool dirty)
{
    il["type"] = "Precomputed";
    il["surface"] = 2;
    il["sunIntensity"] = 0.8;
    il["red"] = 255;
    il["green"] = 255;
    il["blue"] = 255;
    il["alpha"] = 255;
    il["sunAzimuth"] = 315.0;
    il["sunInclination"] = 45.0;
    il["ambient"] = static_cast<double>(0.2f);
    il["specular"] = static_cast<double>(0.1f);
    il["verticalLightScale"] = 2.0;
    il["softShadows"] = 0.35;
    il["ambientMin"] = static_cast<double>(0.01f);
    il["ambientMax"] = 1.0;
    il["specularMin"] = static_cast<double>(0.03f);
    il["specularMax"] = static_cast<double>(0.4f);
    il["verticalLightScaleMin"] = static_cast<double>(0.2f);
    il["verticalLightScaleMax"] = 20.0;
    il["softShadowsMin"] = static_cast<double>(0.03f);
    il["softShadowsMax"] = static_cast<double>(0.95f);
    il["isIllumDirty"] = dirty;
}

void gr_append(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void gr_append_tag(std::vector<uint8_t>& out, int32_t id, int16_t version, int64_t length)
{
    const auto bytes = encode_tag_header(make_tag_header(id, version, length));
    gr_append(out, bytes.data(), bytes.size());
}

// Whether the `count` bytes at absolute offset `at` of the file are all zero (false when they
// cannot be read): what a power loss that kept the file's size leaves of a block or record whose
// data never reached the disk.
bool gr_zeroed(grid_file& file, int64_t at, int64_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    return file.read_absolute(at, bytes.data(), count) &&
           std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string gr_at(int64_t offset)
{
    return " at byte " + std::to_string(offset) + " of the file";
}

} // namespace

grid::grid() = default;

grid::~grid()
{
    close();
}

bool grid::is_open() const
{
    return file_ && file_->is_open();
}

bool grid::is_read_only() const
{
    return is_open() && file_->is_read_only();
}

void grid::apply_new_grid_defaults()
{
    if (!settings_.isObject()) {
        settings_ = ::Json::Value(::Json::objectValue);
    }
    settings_["Version"] = settings_version;
    ::Json::Value& area = gr_object(settings_, "PopulatedArea");
    area["originRow"] = 0;
    area["originCol"] = 0;
    area["rows"] = -1;
    area["cols"] = -1;
    area["isDirty"] = true;
    ::Json::Value& layer = gr_object(gr_object(settings_, "Layers"), "1");
    gr_illumination_defaults(gr_object(layer, "IlluminationV5"), true);
}

void grid::upgrade_settings()
{
    const ::Json::Value old = settings_;
    ::Json::Value next(::Json::objectValue);
    next["Version"] = settings_version;
    ::Json::Value& layer = next["Layers"]["1"];
    const ::Json::Value& range = gr_member(old, "RangeData");
    layer["valueMin"] = gr_double(gr_member(range, "zMin"));
    layer["valueMax"] = gr_double(gr_member(range, "zMax"));
    layer["isValueDirty"] = gr_bool(gr_member(range, "isZDirty"));
    layer["varianceMin"] = gr_double(gr_member(range, "varianceMin"));
    layer["varianceMax"] = gr_double(gr_member(range, "varianceMaz"));
    layer["isVarianceDirty"] = gr_bool(gr_member(range, "isVarianceDirty"));
    layer["SurfProperties"]["illuminationMode"] = "Precomputed";
    layer["type"] = 0;
    ::Json::Value& area = next["PopulatedArea"];
    const ::Json::Value& old_area = gr_member(old, "PopulatedArea");
    if (!old_area.isNull()) {
        area["originRow"] = gr_int(gr_member(old_area, "originRow"));
        area["originCol"] = gr_int(gr_member(old_area, "originCol"));
        area["rows"] = gr_int(gr_member(old_area, "rows"));
        area["cols"] = gr_int(gr_member(old_area, "cols"));
        area["isDirty"] = gr_int(gr_member(old_area, "isDirty"));
    } else {
        area["originRow"] = 0;
        area["originCol"] = 0;
        area["rows"] = -1;
        area["cols"] = -1;
        area["isDirty"] = true;
    }
    ::Json::Value& il = layer["IlluminationV5"];
    const ::Json::Value& old_il = gr_member(old, "IlluminationV5");
    if (!old_il.isNull()) {
        il["type"] = gr_string(gr_member(old_il, "type"));
        for (const char* key : {"surface", "red", "green", "blue", "alpha"}) {
            il[key] = gr_int(gr_member(old_il, key));
        }
        for (const char* key : {"sunIntensity", "sunAzimuth", "sunInclination", "ambient", "specular",
                                "verticalLightScale", "softShadows", "ambientMin", "ambientMax", "specularMin",
                                "specularMax", "verticalLightScaleMin", "verticalLightScaleMax", "softShadowsMin",
                                "softShadowsMax"}) {
            il[key] = gr_double(gr_member(old_il, key));
        }
        il["dynamicIllumination"] = gr_bool(gr_member(old_il, "dynamicIllumination"));
        il["isIllumDirty"] = gr_bool(gr_member(old_il, "isIllumDirty"));
    } else {
        gr_illumination_defaults(il, false);
        il["dynamicIllumination"] = false;
    }
    settings_ = next;
}

bool grid::read_records()
{
    sd_object_file* c = file_->container();
    const int64_t size = file_->file_size();
    c->seek(c->data_start(), std::ios::beg);
    int64_t length = 0;
    int32_t id = c->read_tag(&length);
    if (id == tag_id_grd5_surface || id == tag_id_grd5_scalar || id == tag_id_grd5_image) {
        if (length < 0 || c->tell() + length > size) {
            last_error_ = "the grid kind record is damaged";
            return false;
        }
        c->skip(length);
        id = c->read_tag(&length);
        if (id != tag_id_grd5_data) {
            last_error_ = "the grid kind record is not followed by the data record";
            return false;
        }
    }
    if (id != tag_id_grd5_data) {
        last_error_ = "the file holds no grid data record";
        return false;
    }
    const int64_t start = c->tag_data_start();
    if (length < 0) {
        last_error_ = "the grid data record has a negative length";
        return false;
    }
    behind_.clear();
    trailing_.clear();
    trailing_position_ = -1;
    georef_length_ = 0;
    // A file cut short keeps its data area up to its end; the records behind it are gone, so the
    // settings start from the new-grid defaults and the next save writes the records again.
    bool settings_read = false;
    auto cut_short = [&](int64_t end, const char* what) {
        note_damage(what);
        file_->set_data_area(start, end);
        behind_.clear();
        trailing_position_ = -1;
        if (!settings_read) {
            apply_new_grid_defaults();
        }
        c->seek(start, std::ios::beg);
        return true;
    };
    if (start + length > size) {
        return cut_short(size, "its data record runs past the end of the file");
    }
    file_->set_data_area(start, start + length);
    const int64_t data_end = start + length;
    c->seek(data_end, std::ios::beg);
    if (size - data_end < static_cast<int64_t>(tag_header_size)) {
        return cut_short(data_end, "the file ends after its data record");
    }
    id = c->read_tag(&length);
    if (id != tag_id_grd5_metadata) {
        if (gr_zeroed(*file_, data_end, static_cast<int64_t>(tag_header_size))) {
            // Records moved behind a block appended since the last sync, lost to a power loss:
            // taken as cut off here (the zeros behind the data area are cut off by the repairs).
            return cut_short(data_end, ("its settings record" + gr_at(data_end) + " is zeroed").c_str());
        }
        last_error_ = "the grid data record is not followed by the settings record";
        return false;
    }
    const int64_t meta_start = c->tag_data_start();
    if (length >= 0 && meta_start + length > size) {
        return cut_short(data_end, "its settings record runs past the end of the file");
    }
    if (length < 8) {
        last_error_ = "the grid settings record is too short";
        return false;
    }
    int32_t area[2] = {0, 0};
    if (c->read(area, 4, 2) != 0) {
        return cut_short(data_end, "its settings record cannot be read to its end");
    }
    if (!c->tag_little_endian()) {
        swap_bytes(area, 4, 2);
    }
    if (area[0] < 0 || area[0] > length - 8) {
        last_error_ = "the grid settings area is larger than its record";
        return false;
    }
    reserve_ = area[0];
    std::string text(static_cast<size_t>(area[0]), '\0');
    if (c->read(text.data(), 1, text.size()) != 0) {
        return cut_short(data_end, "its settings record cannot be read to its end");
    }
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    bool parsed = false;
    try {
        settings_ = Vexlo::Json::parse(text);
        parsed = true;
    } catch (const std::exception& error) {
        // Text that ends in zeros before its stated length, or sizes and text all zero: the
        // settings were zeroed by a power loss. They start from the new-grid defaults, as those of
        // a grid cut short; any other text that does not parse refuses the grid.
        const bool zeroed = (zero != std::string::npos && zero < static_cast<size_t>(std::max(area[1], 0))) ||
                            (area[0] == 0 && area[1] == 0);
        if (!zeroed) {
            last_error_ = error.what();
            return false;
        }
        note_damage("the text of its settings record" + gr_at(meta_start) + " is zeroed");
        records_damaged_ = true;
        settings_ = ::Json::Value();
        apply_new_grid_defaults();
        if (reserve_ == 0) {
            reserve_ = default_settings_reserve;
        }
    }
    if (parsed &&
        (gr_int(gr_member(settings_, "Version")) != settings_version || !gr_member(settings_, "Version").isInt())) {
        upgrade_settings();
    }
    settings_read = true;
    c->seek(meta_start + length, std::ios::beg);
    if (size - c->tell() < static_cast<int64_t>(tag_header_size)) {
        return cut_short(data_end, "the file ends after its settings record");
    }
    const int64_t georef_at = c->tell();
    id = c->read_tag(&length);
    if (id != tag_id_georef) {
        if (gr_zeroed(*file_, georef_at, static_cast<int64_t>(tag_header_size))) {
            return cut_short(data_end, ("its georeference record" + gr_at(georef_at) + " is zeroed").c_str());
        }
        last_error_ = "the grid settings record is not followed by the georeference record";
        return false;
    }
    const int64_t geo_start = c->tag_data_start();
    if (length < 0 || geo_start + length > size) {
        return cut_short(data_end, "its georeference record runs past the end of the file");
    }
    georef_length_ = length;
    georeference_record georef;
    if (georef.read(c, length) != 0) {
        last_error_ = "the grid georeference record cannot be read";
        return false;
    }
    coordinate_system_ = georef.coordinate_system;
    trailing_position_ = geo_start + length;
    c->seek(trailing_position_, std::ios::beg);
    bool trailing_zeroed = false;
    int64_t next_length = 0;
    if (c->read_tag(&next_length) == tag_id_eof) {
        trailing_position_ = -1;
        if (next_length < 0 || geo_start + length + static_cast<int64_t>(tag_header_size) + next_length > size) {
            note_damage("its end record runs past the end of the file");
        }
    } else {
        // The records up to and including the end record are carried across saves; a record
        // zeroed where it should begin ends them (a power loss), and a save writes the end record
        // behind those before it.
        c->seek(trailing_position_, std::ios::beg);
        int64_t at = trailing_position_;
        bool ended = false;
        for (int i = 0; i < 1000 && at + static_cast<int64_t>(tag_header_size) <= size; ++i) {
            if (gr_zeroed(*file_, at, static_cast<int64_t>(tag_header_size))) {
                trailing_zeroed = true;
                break;
            }
            c->seek(at, std::ios::beg);
            int64_t n = 0;
            const int32_t tag = c->read_tag(&n);
            if (tag == -1 || n < 0 || at + static_cast<int64_t>(tag_header_size) + n > size) {
                break;
            }
            at += static_cast<int64_t>(tag_header_size) + n;
            c->seek(at, std::ios::beg);
            if (tag == tag_id_eof) {
                ended = true;
                break;
            }
        }
        if (trailing_zeroed) {
            note_damage((at == trailing_position_ ? "its end record" : "a record behind its georeference record") +
                        gr_at(at) + " is zeroed");
            records_damaged_ = true;
        } else if (!ended) {
            note_damage("its records behind the georeference record end before its end record");
        }
        trailing_.resize(static_cast<size_t>(at - trailing_position_));
        if (!trailing_.empty() && !file_->read_absolute(trailing_position_, trailing_.data(),
                                                        static_cast<int64_t>(trailing_.size()))) {
            trailing_.clear();
        }
    }
    // What follows the data area, up to the end record (bytes after it are left behind), or up
    // to a record zeroed where it should begin.
    int64_t behind_end = size;
    if (trailing_zeroed) {
        behind_end = trailing_position_ + static_cast<int64_t>(trailing_.size());
    } else if (trailing_position_ == -1) {
        behind_end = std::min(size, geo_start + length + static_cast<int64_t>(tag_header_size));
    } else if (!trailing_.empty()) {
        behind_end = trailing_position_ + static_cast<int64_t>(trailing_.size());
    }
    behind_.resize(static_cast<size_t>(behind_end - data_end));
    if (!behind_.empty() && !file_->read_absolute(data_end, behind_.data(), static_cast<int64_t>(behind_.size()))) {
        behind_.clear();
    }
    if (trailing_zeroed && !trailing_.empty()) {
        // The records carried before the zeroed one end with an end record at the next save.
        gr_append_tag(trailing_, tag_id_eof, 1, 0);
    }
    c->seek(start, std::ios::beg);
    return true;
}

bool grid::read_headers()
{
    if (!is_open()) {
        return false;
    }
    configurations_.clear();
    std::array<uint8_t, grid_header_size + grid_extent_header_size> bytes{};
    if (file_->end() - file_->base() >= static_cast<int64_t>(bytes.size()) &&
        file_->read_absolute(file_->base(), bytes.data(), static_cast<int64_t>(bytes.size()))) {
        header_ = decode_grid_header(bytes.data());
        extent_ = decode_extent_header(bytes.data() + grid_header_size);
    }
    configurations_.load(*this);
    return true;
}

bool grid::open(const std::filesystem::path& path, bool read_only)
{
    close();
    ++generation_;
    last_error_.clear();
    open_error_ = 0;
    modified_ = false;
    path_ = path;
    header_ = grid_header{};
    extent_ = grid_extent_header{};
    settings_ = ::Json::Value();
    coordinate_system_.clear();
    damage_.clear();
    repaired_chains_ = 0;
    zeroed_partitions_.clear();
    directory_gaps_.clear();
    chain_joins_.clear();
    records_damaged_ = false;
    file_ = std::make_unique<grid_file>();
    if (!file_->open(path, read_only)) {
        open_error_ = file_->open_error();
        last_error_ = open_error_ == ELOOP ? std::string("the grid file is a symbolic link, which is not followed")
                      : open_error_ != 0  ? std::string("the grid file cannot be opened: ") + std::strerror(open_error_)
                      : !file_->refusal().empty() ? "the file is not a grid: " + file_->refusal()
                                                  : std::string("the grid file cannot be opened");
        file_.reset();
        return false;
    }
    if (file_->has_container()) {
        if (!read_records()) {
            return false;
        }
    } else {
        apply_new_grid_defaults();
    }
    read_headers();
    // A refused grid is left as it is; what damage the open met is part of the reason.
    const auto refuse = [&](const std::string& why) {
        last_error_ = why + (damage_.empty() ? std::string() : " (" + damage_ + ")");
        file_->close();
        return false;
    };
    if (!layers_.load(*this)) {
        return refuse("the grid has no layer");
    }
    if ((repaired_chains_ & (1u << chain_cell_configurations)) != 0) {
        // A damaged configuration block leaves its layers' cells unreadable: nothing is recorded
        // into them, nor are they taken for empty.
        for (const grid_layer& layer : layers_.items()) {
            if (!configurations_.find(layer.surface_kind)) {
                return refuse("the cell configuration of layer " + std::to_string(layer.id) + " ('" + layer.name +
                              "') cannot be read");
            }
        }
    }
    grid_partition_manager manager(*this);
    if (!manager.load_directory()) {
        return refuse("the grid's partition directory cannot be read");
    }
    // A grid left by a writer that did not close it, or damaged, has its coarser levels rebuilt
    // from level 0 below. The marker goes into the settings before the repairs write anything:
    // the write that makes the file look whole again (the records written back behind a cut
    // data area, or the header that ends a chain cut back) must not leave a grid that the next
    // open takes as settled while its levels still summarise partitions the damage took.
    const bool marked = !read_only && file_->has_container() && gr_bool(gr_member(settings_, gr_unsettled));
    const bool rebuild = !read_only && (marked || !damage_.empty()) && !partitions_.empty() && origin_set();
    if (rebuild && file_->has_container()) {
        settings_[gr_unsettled] = true;
    }
    if (!read_only && !write_repairs(rebuild && !marked && file_->has_container())) {
        last_error_ = damage_.empty() ? std::string("the grid's directory could not be written")
                                      : "the grid is damaged (" + damage_ + ") and could not be repaired";
        file_->close();
        return false;
    }
    empty_ = partitions_.empty();
    levels_rebuilt_ = false;
    rebuild_losses_ = level_losses{};
    unsettled_ = !read_only && file_->has_container() && gr_bool(gr_member(settings_, gr_unsettled));
    if (rebuild) {
        // The marker is in the file (found there, or written by the repairs): a crash during the
        // rebuild leaves a grid that the next open rebuilds again.
        set_modified(true);
        std::string why;
        if (!rebuild_coarser_levels(*this, why, rebuild_losses_)) {
            last_error_ = "the grid's coarser levels could not be rebuilt from level 0: " + why;
            unsettled_ = false;
            cache_.clear_all();
            range_memos_.clear();
            release_partitions();
            file_->close();
            return false;
        }
        levels_rebuilt_ = true;
    }
    return true;
}

void grid::set_modified(bool modified)
{
    modified_ = modified;
    if (!modified || unsettled_ || !is_open() || is_read_only() || !file_->has_container()) {
        return;
    }
    // Before any cell of this writer reaches the file, and on the disk before it: a power loss
    // keeps any part of what was written since the last sync, in any order, and the marker must
    // not be lost while cells written after it are kept. fdatasync also writes the file size a
    // longer settings record gives the file; its name needs no sync, as the grid is opened here,
    // never made. A save or sync that fails is a refused write, which the grid's writer reports
    // and which keeps the marker at the close; it is not tried again at every cell.
    unsettled_ = true;
    settings_[gr_unsettled] = true;
    if (save()) {
        file_->sync();
    }
    modified_ = true;
}

void grid::release_partitions()
{
    for (auto& [layer, container] : partitions_) {
        for (const auto& partition : container->items()) {
            partition->release();
        }
    }
    partitions_.clear();
}

void grid::save_partitions()
{
    cache_.flush_all();
    // Partitions released by the memory bound were saved then; any other dirty one is saved here.
    for (auto& [layer, container] : partitions_) {
        for (const auto& partition : container->items()) {
            partition->save();
        }
    }
}

void grid::save_everything()
{
    save_partitions();
    if (is_open() && !is_read_only() && modified_) {
        save();
    }
    empty_ = partitions_.empty();
}

void grid::close()
{
    ++generation_;
    if (unsettled_ && is_open() && !is_read_only()) {
        // Removed only once every partition is saved and on the disk: a crash before leaves the
        // member in the file, and so does a write the file refused since the open (a full disk:
        // a partition of some level may be missing what the others hold). The next open for
        // writing then rebuilds the coarser levels.
        save_partitions();
        if (!file_->write_failed() && file_->sync()) {
            settings_.removeMember(gr_unsettled);
            modified_ = true;
        }
    }
    unsettled_ = false;
    save_everything();
    cache_.clear_all();
    range_memos_.clear();
    release_partitions();
    layers_.clear();
    configurations_.clear();
    if (file_) {
        file_->close();
        file_.reset();
    }
    behind_.clear();
    trailing_.clear();
    reserve_ = default_settings_reserve;
    directory_fill_ = 0;
}

void grid::flush()
{
    save_everything();
}

std::vector<uint8_t> grid::encode_records(int64_t& georef_length) const
{
    const std::string text = Vexlo::Json::write(settings_);
    const auto n = static_cast<int64_t>(text.size());
    const int64_t padding = reserve_ - n >= 0 ? reserve_ - n : n / 2;
    georeference_range z;
    for (const grid_layer& layer : layers_.items()) {
        if (layer_type(layer.id) != 0) {
            continue;
        }
        const ::Json::Value& member = gr_member(gr_member(settings_, "Layers"), std::to_string(layer.id).c_str());
        const double low = gr_double(gr_member(member, "valueMin"));
        const double high = gr_double(gr_member(member, "valueMax"));
        if (high < low) {
            continue;
        }
        z.minimum = std::min(z.minimum, low);
        z.maximum = std::max(z.maximum, high);
    }
    georeference_record georef;
    const bounds2 b = bounds(false);
    georef.x = {b.minimum[0], b.maximum[0]};
    georef.y = {b.minimum[1], b.maximum[1]};
    georef.z = z;
    georef.coordinate_system = coordinate_system_;
    std::vector<uint8_t> records;
    gr_append_tag(records, tag_id_grd5_metadata, 1, 8 + n + padding);
    const auto sizes = std::array<int32_t, 2>{static_cast<int32_t>(n + padding), static_cast<int32_t>(n)};
    gr_append(records, sizes.data(), 8);
    gr_append(records, text.data(), text.size());
    records.resize(records.size() + static_cast<size_t>(padding), 0);
    const std::vector<uint8_t> geo = georef.encode();
    georef_length = static_cast<int64_t>(geo.size());
    gr_append_tag(records, tag_id_georef, 2, static_cast<int64_t>(geo.size()));
    gr_append(records, geo.data(), geo.size());
    if (trailing_position_ != -1 && !trailing_.empty()) {
        gr_append(records, trailing_.data(), trailing_.size());
    } else {
        gr_append_tag(records, tag_id_eof, 1, 0);
    }
    return records;
}

void grid::records_written(std::vector<uint8_t> records, int64_t at, int64_t georef_length)
{
    if (trailing_position_ != -1) {
        trailing_position_ = at + static_cast<int64_t>(records.size() - trailing_.size());
    }
    behind_ = std::move(records);
    georef_length_ = georef_length;
    modified_ = false;
}

bool grid::save()
{
    if (!is_open() || is_read_only()) {
        return false;
    }
    if (!file_->has_container()) {
        modified_ = false;
        return file_->flush();
    }
    int64_t georef_length = 0;
    std::vector<uint8_t> records = encode_records(georef_length);
    const int64_t end = file_->end();
    if (!file_->set_data_record_length(end - file_->base()) ||
        !file_->write_absolute(end, records.data(), static_cast<int64_t>(records.size())) || !file_->flush()) {
        last_error_ = "the grid's settings could not be written";
        return false;
    }
    records_written(std::move(records), end, georef_length);
    return true;
}

bool grid::set_origin_at(const point2& position)
{
    if (!is_open() || is_read_only() || origin_set()) {
        return false;
    }
    const double step = extent_.cell_size * partition_cell_count;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(position[0]) || !std::isfinite(position[1])) {
        return false;
    }
    return set_origin(point2{{std::floor(position[0] / step) * step, std::floor(position[1] / step) * step}});
}

bool grid::set_origin(const point2& origin)
{
    if (!is_open() || is_read_only() || origin_set()) {
        return false;
    }
    extent_.origin_x = origin[0];
    extent_.origin_y = origin[1];
    extent_.origin_set = 1;
    return write_headers();
}

bounds2 grid::bounds(bool relative) const
{
    if (!is_open() || empty_ || !origin_set()) {
        return empty_bounds();
    }
    return populated_extent(extent_, relative);
}

::Json::Value& grid::layer_settings(int32_t layer)
{
    return gr_object(gr_object(settings_, "Layers"), std::to_string(layer).c_str());
}

int32_t grid::add_layer(const std::string& name, const std::shared_ptr<grid_cell_configuration>& configuration,
                        int32_t type)
{
    if (!is_open() || is_read_only() || !configuration) {
        return -1;
    }
    if (configurations_.store(*this, *configuration) < 0) {
        return -1;
    }
    const int32_t id = grid_layer_edit(*this).add(name, configuration->surface_kind());
    if (id < 0) {
        return -1;
    }
    ::Json::Value& layer = layer_settings(id);
    layer["valueMin"] = 0.0;
    layer["valueMax"] = 0.0;
    layer["isValueDirty"] = true;
    layer["varianceMin"] = 0.0;
    layer["varianceMax"] = 0.0;
    layer["isVarianceDirty"] = true;
    layer["type"] = 0;
    gr_object(layer, "SurfProperties")["illuminationMode"] = "Precomputed";
    gr_illumination_defaults(gr_object(layer, "IlluminationV5"), true);
    if (has_layer(id)) {
        layer["type"] = type;
        reload_layers();
    }
    return id;
}

std::shared_ptr<grid_cell_configuration> grid::cell_configuration(int32_t layer) const
{
    grid_layer found;
    if (!layers_.get_by_id(layer, found)) {
        return nullptr;
    }
    return configurations_.find(found.surface_kind);
}

int32_t grid::layer_type(int32_t layer) const
{
    const ::Json::Value& member = gr_member(gr_member(settings_, "Layers"), std::to_string(layer).c_str());
    return gr_int(gr_member(member, "type"));
}

void grid::set_value_range(const range2& range, int32_t layer)
{
    if (!has_layer(layer)) {
        return;
    }
    ::Json::Value& member = layer_settings(layer);
    member["valueMin"] = range[0];
    member["valueMax"] = range[1];
    member["isValueDirty"] = false;
}

void grid::set_illumination_dirty(bool dirty, int32_t layer)
{
    if (!has_layer(layer)) {
        return;
    }
    gr_object(layer_settings(layer), "IlluminationV5")["isIllumDirty"] = dirty;
}

std::string grid::settings_text() const
{
    return Vexlo::Json::write(settings_);
}

grid_partition* grid::find_partition(int32_t layer, int32_t level, int32_t surface_kind, int32_t discriminator,
                                     const partition_keys& keys)
{
    if (!is_open()) {
        return nullptr;
    }
    grid_partition* current = cache_.current(level);
    if (current != nullptr && current->is_loaded() && current->layer() == layer && current->keys() == keys &&
        current->surface_kind() == surface_kind && current->discriminator() == discriminator) {
        return current;
    }
    const auto found = partitions_.find(layer);
    if (found == partitions_.end()) {
        return nullptr;
    }
    grid_partition* partition = found->second->find(level, surface_kind, discriminator, keys);
    if (partition == nullptr || !partition->load(*file_, false)) {
        return nullptr;
    }
    cache_.add(partition);
    return partition;
}

grid_partition_container& grid::partition_container(int32_t layer)
{
    auto& slot = partitions_[layer];
    if (!slot) {
        slot = std::make_unique<grid_partition_container>();
    }
    return *slot;
}

bool grid::extend_populated_area(const partition_keys& keys)
{
    if (header_.chain(chain_partitions)->count == 1) {
        extent_.min_column = extent_.max_column = keys.column;
        extent_.min_row = extent_.max_row = keys.row;
    } else {
        extent_.min_column = std::min(extent_.min_column, keys.column);
        extent_.max_column = std::max(extent_.max_column, keys.column);
        extent_.min_row = std::min(extent_.min_row, keys.row);
        extent_.max_row = std::max(extent_.max_row, keys.row);
    }
    return write_headers();
}

bool grid::write_headers()
{
    if (!is_open() || is_read_only()) {
        return false;
    }
    std::vector<uint8_t> bytes;
    const auto head = encode_grid_header(header_);
    const auto ext = encode_extent_header(extent_);
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), ext.begin(), ext.end());
    if (!file_->write_absolute(file_->base(), bytes.data(), static_cast<int64_t>(bytes.size())) || !file_->flush()) {
        return false;
    }
    file_->set_end(std::max(file_->end(), file_->base() + static_cast<int64_t>(bytes.size())));
    configurations_.load(*this);
    return true;
}

bool grid::reload_layers()
{
    return layers_.load(*this);
}

void grid::note_damage(const std::string& what)
{
    if (damage_.empty()) {
        damage_ = what;
    } else if (("; " + damage_ + "; ").find("; " + what + "; ") == std::string::npos) {
        damage_ += "; " + what;
    }
}

// Entries and links past what the open kept name bytes that blocks appended later come to
// overlap: left in the file, the next open would take those bytes for the blocks that were lost.
// The directory's tail is emptied first, then the last kept block of each chain cut back links to
// none, then the header counts what was kept; a crash between these writes leaves a file whose
// next open cuts back the same chains again. Each step reaches the disk before the next begins.
// A grid cut short before its records' end gets them behind the data area again
// (restore_records) before anything is appended.
//
// A listed partition whose block header is zeroed gets its header again (its cells stay as they
// are: zeroed ones are empty cells), so that it is found, written into and rebuilt in place, and
// no second partition with its keys is ever appended.
//
// With `mark`, the settings (which carry "LevelsUnsettled") reach the disk no later than the
// first write after which the next open would find the grid whole: records that are there are
// written again with them before any repair; records cut off are written back with them. Every
// state a crash leaves is then damaged or marked, and its next open rebuilds the coarser levels.
// Records that are there but damaged (zeroed settings text or end record) are written whole
// again first, marked or not.
bool grid::write_repairs(bool mark)
{
    const bool records_missing = file_->has_container() && behind_.empty();
    if (damage_.empty() && repaired_chains_ == 0 && !records_missing) {
        return grid_partition_manager(*this).clear_directory_tail() && file_->flush();
    }
    if ((mark || records_damaged_) && !records_missing && (!save() || !file_->sync())) {
        return false;
    }
    if (!grid_partition_manager(*this).clear_directory_tail() || !file_->sync()) {
        return false;
    }
    if (!zeroed_partitions_.empty()) {
        std::array<uint8_t, partition_header_size> head{};
        encode_block_header({chain_partitions, static_cast<int32_t>(partition_header_size), 0, 0}, head.data());
        put_le<int32_t>(head.data(), 24, 1);
        for (const int64_t position : zeroed_partitions_) {
            if (!file_->write_absolute(file_->base() + position, head.data(), static_cast<int64_t>(head.size()))) {
                return false;
            }
        }
        if (!file_->sync()) {
            return false;
        }
    }
    if (!fill_directory_gaps()) {
        return false;
    }
    // Chains joined past a zeroed block: the block before it links on to the first whole block
    // behind it, which links back (the header, written below, names a new first block).
    for (const chain_join& join : chain_joins_) {
        std::array<uint8_t, block_header_size> links{};
        if (join.from != 0) {
            if (!file_->read_absolute(file_->base() + join.from, links.data(), static_cast<int64_t>(links.size()))) {
                return false;
            }
            put_le<int64_t>(links.data(), 8, join.to);
            if (!file_->write_absolute(file_->base() + join.from, links.data(), static_cast<int64_t>(links.size()))) {
                return false;
            }
        }
        if (!file_->read_absolute(file_->base() + join.to, links.data(), static_cast<int64_t>(links.size()))) {
            return false;
        }
        put_le<int64_t>(links.data(), 16, join.from);
        if (!file_->write_absolute(file_->base() + join.to, links.data(), static_cast<int64_t>(links.size())) ||
            !file_->sync()) {
            return false;
        }
    }
    for (int32_t kind = chain_cell_configurations; kind <= chain_partitions; ++kind) {
        const block_chain* chain = header_.chain(kind);
        if ((repaired_chains_ & (1u << kind)) == 0 || chain->count == 0) {
            continue;
        }
        std::array<uint8_t, block_header_size> links{};
        const int64_t at = file_->base() + chain->last;
        if (!file_->read_absolute(at, links.data(), static_cast<int64_t>(links.size()))) {
            return false;
        }
        if (get_le<int64_t>(links.data(), 8) != 0) {
            put_le<int64_t>(links.data(), 8, 0);
            if (!file_->write_absolute(at, links.data(), static_cast<int64_t>(links.size()))) {
                return false;
            }
        }
    }
    if (repaired_chains_ != 0) {
        const auto head = encode_grid_header(header_);
        if (!file_->sync() || !file_->write_absolute(file_->base(), head.data(), static_cast<int64_t>(head.size())) ||
            !file_->sync()) {
            return false;
        }
    }
    return !records_missing || restore_records();
}

// Each hole of a directory block gets the block's last whole entry, which is then made empty:
// two writes, each on the disk before the next. A crash between them leaves the entry in both
// places; the next open lists it once (the later copy is passed over) and moves on from there.
// Stale copies behind the last whole entry are made empty.
bool grid::fill_directory_gaps()
{
    const std::vector<uint8_t> empty_block = make_directory_block();
    const uint8_t* empty = empty_block.data() + block_header_size;
    const auto entry_offset = [&](int64_t block, size_t slot) {
        return file_->base() + block + static_cast<int64_t>(block_header_size + slot * directory_entry_size);
    };
    const auto entry_size = static_cast<int64_t>(directory_entry_size);
    for (const directory_gaps& gaps : directory_gaps_) {
        std::vector<size_t> listed = gaps.listed;
        std::vector<size_t> vacated = gaps.stale;
        for (const size_t hole : gaps.holes) {
            if (listed.empty() || listed.back() < hole) {
                vacated.push_back(hole);
                continue;
            }
            const size_t from = listed.back();
            std::array<uint8_t, directory_entry_size> entry{};
            if (!file_->read_absolute(entry_offset(gaps.block, from), entry.data(), entry_size) ||
                !file_->write_absolute(entry_offset(gaps.block, hole), entry.data(), entry_size) || !file_->sync() ||
                !file_->write_absolute(entry_offset(gaps.block, from), empty, entry_size) || !file_->sync()) {
                return false;
            }
            listed.pop_back();
            listed.insert(std::upper_bound(listed.begin(), listed.end(), hole), hole);
        }
        for (const size_t slot : vacated) {
            if (!file_->write_absolute(entry_offset(gaps.block, slot), empty, entry_size)) {
                return false;
            }
        }
        if (!vacated.empty() && !file_->sync()) {
            return false;
        }
        if (gaps.block == header_.chain(chain_directory)->last) {
            directory_fill_ = listed.empty() ? 0 : listed.back() + 1;
        }
    }
    directory_gaps_.clear();
    return true;
}

// Until the records are whole again, a block appended at the data area's end would be the place
// where the next open looks for them: a crash after the block's write and before the data
// record's length covers it would leave a file whose data record is followed by a partition block
// (or, while the length still names the end the file had before the cut, by bytes inside it),
// which does not open. So the file is first made to end where its data area ends (the bytes of
// records cut short behind it cut off, or the data record's length, which ran past the end of
// the file, made to end there: either leaves the file as the open read it), then the records are
// written there whole. Every step opens as a grid cut short with the same partitions (a crash
// right after the cut of records that were read whole, but not all of them, leaves the new-grid
// settings; the writer computes its ranges again when it closes the grid).
bool grid::restore_records()
{
    const int64_t base = file_->base();
    const int64_t end = file_->end();
    const int64_t size = file_->file_size();
    if (size < 0) {
        return false;
    }
    if (size > end && (!file_->truncate(end) || !file_->sync())) {
        return false;
    }
    if (!file_->set_data_record_length(end - base) || !file_->sync()) {
        return false;
    }
    int64_t georef_length = 0;
    std::vector<uint8_t> records = encode_records(georef_length);
    if (!file_->write_absolute(end, records.data(), static_cast<int64_t>(records.size())) || !file_->sync()) {
        return false;
    }
    records_written(std::move(records), end, georef_length);
    return true;
}

void grid::note_chain_join(int32_t kind, int64_t from, int64_t to)
{
    block_chain* chain = header_.chain(kind);
    if (chain == nullptr) {
        return;
    }
    if (from == 0) {
        chain->first = to;
    }
    chain_joins_.push_back({kind, from, to});
}

void grid::repair_chain(int32_t kind, int32_t count, int64_t last)
{
    block_chain* chain = header_.chain(kind);
    if (chain == nullptr) {
        return;
    }
    repaired_chains_ |= 1u << kind;
    static const char* const kChainNames[] = {"cell configuration", "layer", "directory", "partition"};
    note_damage("its " + std::string(kind >= 0 && kind < 4 ? kChainNames[kind] : "block") + " chain ends after " +
                std::to_string(count) + " of its " + std::to_string(chain->count) + " blocks");
    chain->count = count;
    chain->last = count > 0 ? last : 0;
    if (count == 0) {
        chain->first = 0;
    }
}

} // namespace Vexlo::Grid5
