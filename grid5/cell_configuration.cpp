/*
 * Builds the column layouts of cell records, stores them and the layers of a grid as chains of
 * linked blocks, and reads both back. A layout comes from make_cell_configuration or from a stored
 * block, and either way its columns go through add_property, which works out their offsets. Both
 * containers load through cc_walk_chain, which hands each whole block to a callback, and they ask
 * the grid to repair the chain when the walk stops early or ends at another block than the header
 * names. A new block is appended to the file first and the items are then read again from there,
 * so memory follows the file.
 */
#include "grid5/cell_configuration.h"

#include "serialization/byte_codec.h"
#include "grid5/grid.h"
#include "grid5/grid_file.h"
#include "grid5/grid_layout.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace Vexlo::Grid5 {

// The size doubles as the test for a known type: add_property refuses a column on -1, and
// otherwise moves the next column on by this many bytes.
int32_t value_type_size(int32_t type)
{
    switch (type) {
    case 1: case 2: case 3: return 1;
    case 4: case 5: return 2;
    case 6: case 7: case 10: return 4;
    case 8: case 9: case 11: return 8;
    default: return -1;
    }
}

grid_cell_configuration::grid_cell_configuration(int32_t kind) : kind_(kind)
{
    offsets_.reserve(8);
    offsets_.max_load_factor(1.0f);
}

// Columns are packed in the order they are added, with no padding, so the order of the calls is
// the layout of the record. Flags (uint16), SigmaX (double) and Lighting (uint32) land at offsets
// 0, 2 and 10 and give a record of 14 bytes; a double may therefore start at an offset that is not
// a multiple of 8.
bool grid_cell_configuration::add_property(int32_t id, const std::string& name, int32_t type)
{
    if (columns_.size() >= max_cell_configuration_columns || value_type_size(type) < 0) {
        return false;
    }
    // The same id with another type is let through. With id 5 added as a float at offset 0 and
    // then as a double at offset 4, find_column(5) gives the float, while offsets() holds 4 for
    // it.
    for (const grid_bin_property& column : columns_) {
        if (column.id == id && column.type == type) {
            return false;
        }
    }
    // The offset is the record size before this column is counted, so record_size_ must grow after
    // this line and the next. The name is cut because its field in the stored block has 32 bytes.
    columns_.emplace_back(id, name.substr(0, 31), type, record_size_);
    offsets_[id] = record_size_;
    count_ = static_cast<int32_t>(columns_.size());
    record_size_ += value_type_size(type);
    return true;
}

// The pointer leads into columns_, so a later add_property can leave it dangling when the vector
// grows. Use it before adding more columns.
const grid_bin_property* grid_cell_configuration::find_column(int32_t id) const
{
    for (const grid_bin_property& column : columns_) {
        if (column.id == id) {
            return &column;
        }
    }
    return nullptr;
}

// Reads fields up to the end of the last possible column, so `block` must hold a whole
// configuration block whatever its count says. Offsets are not taken from the block: they are
// worked out again from the order and types of the columns.
std::shared_ptr<grid_cell_configuration> grid_cell_configuration::from_block(const uint8_t* block)
{
    auto configuration = std::make_shared<grid_cell_configuration>(get_le<int32_t>(block, 24));
    configuration->reserved_ = get_le<int32_t>(block, 28);
    configuration->name_ = get_text(block, 32, 32);
    const int32_t count = get_le<int32_t>(block, 64);
    // The count comes from the file, so it is held to 0..max_cell_configuration_columns before it
    // drives any read: -5 gives no columns and 1000 gives the maximum.
    const int32_t columns = (count < 0) ? 0 : std::min<int32_t>(count, max_cell_configuration_columns);
    for (int32_t i = 0; i < columns; ++i) {
        const size_t at = 68 + static_cast<size_t>(i) * cell_configuration_column_size;
        // The result is not looked at: a stored column that add_property refuses (unknown type, or
        // an id and type already present) is left out and takes no room, so the columns behind it
        // move forward and column_count() falls below the stored count.
        configuration->add_property(get_le<int32_t>(block, at), get_text(block, at + 4, 32),
                                    get_le<int32_t>(block, at + 36));
    }
    return configuration;
}

// The layout must mirror from_block: kind at 24, name at 32, column count at 64, columns from 68
// on. Column offsets are not written, and the field at 28 is written as 0 whatever reserved()
// holds.
std::vector<uint8_t> grid_cell_configuration::to_block() const
{
    std::vector<uint8_t> block(cell_configuration_block_size, 0);
    encode_block_header({chain_cell_configurations, static_cast<int32_t>(cell_configuration_block_size), 0, 0},
                        block.data());
    put_le<int32_t>(block.data(), 24, kind_);
    put_le<int32_t>(block.data(), 28, 0);
    put_text(block.data(), 32, 32, name_);
    put_le<int32_t>(block.data(), 64, count_);
    for (size_t i = 0; i < columns_.size() && i < max_cell_configuration_columns; ++i) {
        const size_t at = 68 + i * cell_configuration_column_size;
        put_le<int32_t>(block.data(), at, columns_[i].id);
        put_text(block.data(), at + 4, 32, columns_[i].name);
        put_le<int32_t>(block.data(), at + 36, columns_[i].type);
    }
    return block;
}

namespace {

// Flags and SigmaX open the record of each kind built on this, at offsets 0 and 2; the switches
// add columns behind them. With all three set the base ends at byte 30.
void cc_add_bathy_base(grid_cell_configuration& c, bool count, bool sigma2, bool extremes)
{
    c.add_property(key_flags, "Flags", type_uint16);
    c.add_property(key_sigma_x, "SigmaX", type_double);
    if (count) {
        c.add_property(key_count, "Count", type_uint32);
    }
    if (sigma2) {
        c.add_property(key_sigma_x2, "SigmaX2", type_double);
    }
    if (extremes) {
        c.add_property(key_minimum, "Minimum", type_float);
        c.add_property(key_maximum, "Maximum", type_float);
    }
}

void cc_add_bins(grid_cell_configuration& c)
{
    c.add_property(key_bin_min_x, "BinMinX", type_uint8);
    c.add_property(key_bin_min_y, "BinMinY", type_uint8);
    c.add_property(key_bin_max_x, "BinMaxX", type_uint8);
    c.add_property(key_bin_max_y, "BinMaxY", type_uint8);
}

void cc_add_lighting(grid_cell_configuration& c)
{
    c.add_property(key_lighting, "Lighting", type_uint32);
}

// Adds the columns shared by a kind and its coverage variant. The order of the calls fixes the
// offsets, so a new column in the middle shifts all that follow it. A base above 6 leaves the
// configuration without name and columns.
void cc_build_core(grid_cell_configuration& c, uint32_t base)
{
    switch (base) {
    case 0:
        c.set_name("Bathy Surface (Minimum)");
        cc_add_bathy_base(c, false, false, false);
        cc_add_lighting(c);
        break;
    case 1:
        c.set_name("Bathy Surface (Simple)");
        cc_add_bathy_base(c, true, false, false);
        cc_add_lighting(c);
        break;
    case 2:
        c.set_name("Bathy Surface (Standard)");
        cc_add_bathy_base(c, true, true, false);
        cc_add_lighting(c);
        break;
    case 3:
        c.set_name("Bathy Surface (Extended)");
        cc_add_bathy_base(c, true, true, true);
        cc_add_bins(c);
        cc_add_lighting(c);
        break;
    case 4:
        c.set_name("Bathy Surface (Complete)");
        cc_add_bathy_base(c, true, true, true);
        cc_add_bins(c);
        c.add_property(key_time, "Time", type_double);
        c.add_property(key_quality, "Quality", type_uint8);
        cc_add_lighting(c);
        break;
    case 5:
    case 6:
        c.set_name(base == 5 ? "Dynamic Surface (Core)" : "Dynamic Surface (Cube)");
        c.add_property(key_flags, "Flags", type_uint16);
        c.add_property(key_reject_count, "RejectCount", type_uint16);
        c.add_property(key_sigma_x, "SigmaX", type_double);
        c.add_property(key_count, "Count", type_uint32);
        c.add_property(key_sigma_x2, "SigmaX2", type_double);
        c.add_property(key_minimum, "Minimum", type_float);
        c.add_property(key_maximum, "Maximum", type_float);
        cc_add_lighting(c);
        // The extra columns come before the bins, so the bins start at byte 36 for base 5 and at
        // byte 62 for base 6.
        if (base == 6) {
            c.add_property(key_num_hypo, "NumHypo", type_uint32);
            c.add_property(key_selected_hypo, "SelectedHypo", type_uint16);
            c.add_property(key_current_hypo, "CurrentHypo", type_uint32);
            c.add_property(key_hypo_count, "HypoCount", type_uint32);
            c.add_property(key_hypo_strength, "HypoStrength", type_float);
            c.add_property(key_depth, "Depth", type_float);
            c.add_property(key_hypo_uncertainty, "HypoUncertainty", type_float);
        }
        cc_add_bins(c);
        break;
    default:
        break;
    }
}

} // namespace

// The result is a fresh object on each call, not shared with any container. Kinds 13 to 19 are
// built as kinds 0 to 6 and then extended at the end, so the shared columns keep the offsets they
// have in the plain kind.
std::shared_ptr<grid_cell_configuration> make_cell_configuration(uint32_t kind)
{
    auto c = std::make_shared<grid_cell_configuration>(static_cast<int32_t>(kind));
    if (kind <= 6 || (kind >= 13 && kind <= 19)) {
        cc_build_core(*c, kind <= 6 ? kind : kind - 13);
    } else if (kind == 7) {
        c->set_name("Dynamic Surface (Hypo)");
        c->add_property(key_flags, "Flags", type_uint16);
        // These ids are not the hypothesis keys of the enumeration: HypoCount is 5 here but
        // key_hypo_count (19) in kind 6. A lookup with key_hypo_count or key_depth finds nothing
        // in this kind.
        c->add_property(5, "HypoCount", type_uint32);
        c->add_property(6, "HypoStrength", type_float);
        c->add_property(7, "Depth", type_float);
        c->add_property(8, "HypoUncertainty", type_float);
    } else if (kind == 8) {
        c->set_name("Scalar Attributed");
        c->add_property(key_flags, "Flags", type_uint16);
        // Height has id 1, the same as key_sigma_x, so a lookup with that key finds it here.
        c->add_property(1, "Height", type_double);
        c->add_property(key_attribute, "Attribute", type_float);
        cc_add_lighting(*c);
    } else if (kind == 9) {
        c->set_name("Imagery (RGBA)");
        c->add_property(key_flags, "Flags", type_uint16);
        c->add_property(key_pixel, "Pixel", type_uint32);
    } else if (kind == 10) {
        c->set_name("Simple (Depth)");
        c->add_property(key_flags, "Flags", type_uint16);
        c->add_property(key_sigma_x, "SigmaX", type_double);
        c->add_property(key_minimum, "Minimum", type_float);
        c->add_property(key_maximum, "Maximum", type_float);
        cc_add_bins(*c);
    } else if (kind == 11) {
        c->set_name("Simple (Quality)");
        c->add_property(key_flags, "Flags", type_uint16);
        c->add_property(key_sigma_x, "SigmaX", type_double);
        c->add_property(key_quality, "Quality", type_uint8);
    } else if (kind == 12) {
        c->set_name("Bathy Surface (Bathymetry)");
        cc_add_bathy_base(*c, true, true, true);
        cc_add_bins(*c);
        c->add_property(key_time, "Time", type_double);
        cc_add_lighting(*c);
    }
    if (kind >= 13 && kind <= 19) {
        std::string name = c->name();
        // Inserts before the closing bracket: "Bathy Surface (Simple)" becomes "Bathy Surface
        // (Simple Coverage)". The name must not be empty, since size() - 1 would wrap around;
        // cc_build_core names each of the bases 0 to 6.
        name.insert(name.size() - 1, " Coverage");
        c->set_name(name);
        const grid_bin_property* time = c->find_column(key_time);
        // Kind 17 has its time column already, from base 4, and keeps it where it is. For kind 13
        // the base record is 14 bytes, so Time goes to offset 14 and Coverage to 22, 23 bytes in
        // all.
        if (time == nullptr || time->offset < 0) {
            c->add_property(key_time, "Time", type_double);
        }
        c->add_property(key_coverage, "Coverage", type_uint8);
    }
    return c;
}

// Compares byte by byte, so a character of several bytes is not folded as a whole. The casts are
// needed because toupper is undefined for a negative char.
bool names_match(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

namespace {

// The blocks of a chain behind its block at `zeroed`, which a power loss zeroed (its links with
// it): found from the chain's last block back through the previous links, and taken only when
// those lead, block by block, to the zeroed one (at most `room`, the blocks its count promises
// behind it). `take` gets them in the chain's order; the grid notes the join (`previous`, the
// block before the zeroed one or 0, to the first of them) that the repairs write. Answers how
// many were taken.
template <class Take>
int32_t cc_blocks_behind(grid& owner, int32_t kind, size_t size, int64_t zeroed, int32_t room, int64_t previous,
                         Take& take)
{
    grid_file* file = owner.file();
    // Links and chain positions count from base(), so the end of the file is brought to the same
    // origin before comparing.
    const int64_t limit = file->end() - file->base();
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> behind;
    int64_t at = owner.header().chain(kind)->last;
    // Each step goes strictly towards the zeroed block, so damaged links cannot make this loop
    // forever. Running out of room before reaching that block drops to the final return, with
    // nothing taken.
    while (static_cast<int32_t>(behind.size()) < room && at > zeroed && at + static_cast<int64_t>(size) <= limit) {
        std::vector<uint8_t> block(size);
        if (!file->read_absolute(file->base() + at, block.data(), static_cast<int64_t>(size)) ||
            get_le<int32_t>(block.data(), 0) != kind ||
            get_le<int32_t>(block.data(), 4) < static_cast<int32_t>(block_header_size)) {
            return 0;
        }
        const int64_t back = get_le<int64_t>(block.data(), 16);
        behind.emplace_back(at, std::move(block));
        // Nothing goes to `take` before this link is found, so a broken trail leaves the caller's
        // items untouched. Example: blocks at 100, 200 (zeroed), 300 and 400, count 4. The search
        // reads 400, then 300, whose back link is 200; it then takes 300 and 400 in that order,
        // notes the join of 100 to 300 and answers 2.
        if (back == zeroed) {
            for (auto b = behind.rbegin(); b != behind.rend(); ++b) {
                take(b->second.data(), b->first);
            }
            owner.note_chain_join(kind, previous, behind.back().first);
            return static_cast<int32_t>(behind.size());
        }
        // A usable back link lies strictly between the zeroed block and the current one; any other
        // value means the trail does not lead there.
        if (back >= at || back <= zeroed) {
            return 0;
        }
        at = back;
    }
    return 0;
}

// Follows a chain from its first block, reading `size` bytes per block, and calls `take` with each
// block and its position. Stops at the first block that cannot be read whole inside the data area
// or whose kind is not the chain's, and at a position already visited; behind a zeroed block it
// takes the whole blocks that link back to it (cc_blocks_behind). Answers the number read.
template <class Take>
int32_t cc_walk_chain(grid& owner, int32_t kind, size_t size, Take take, bool& complete)
{
    grid_file* file = owner.file();
    const block_chain* chain = owner.header().chain(kind);
    // Set to true at the very end, so each early return reports an incomplete walk, even one that
    // recovered the blocks behind a zeroed block. The callers rely on that to start the repair. An
    // empty chain (count 0) counts as complete.
    complete = false;
    if (file == nullptr || !file->is_open() || chain == nullptr) {
        return 0;
    }
    const int64_t limit = file->end() - file->base();
    std::vector<uint8_t> block(size);
    int64_t position = chain->first;
    int64_t previous = 0;
    int32_t read = 0;
    for (int32_t i = 0; i < chain->count; ++i) {
        // A link of 0 ends up here too, when the chain stops before the count in the header is
        // reached.
        if (position <= 0 || position + static_cast<int64_t>(size) > limit) {
            return read;
        }
        // A block's length field holds at least its header (a zeroed block, which a power loss
        // leaves where a block had not reached the disk, reads as kind 0: a configuration's).
        if (!file->read_absolute(file->base() + position, block.data(), static_cast<int64_t>(size)) ||
            get_le<int32_t>(block.data(), 0) != kind ||
            get_le<int32_t>(block.data(), 4) < static_cast<int32_t>(block_header_size)) {
            // Zeroes in the header alone mark a block as lost; a header that is damaged in another
            // way ends the walk without a search behind it.
            if (std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(block_header_size),
                            [](uint8_t b) { return b == 0; })) {
                owner.note_damage(std::string(kind == chain_layers ? "its layer" : "its cell configuration") +
                                  " block at byte " + std::to_string(file->base() + position) + " of the file is zeroed");
                // The count covers the blocks read so far and the zeroed one, so what may follow
                // is the rest: with a count of 4 and 1 block read, 2.
                read += cc_blocks_behind(owner, kind, size, position, chain->count - read - 1, previous, take);
            }
            return read;
        }
        take(block.data(), position);
        ++read;
        // The first block has to link back to 0. A wrong back link does not stop the walk: the
        // block has been taken already, and the forward links lead on.
        if (get_le<int64_t>(block.data(), 16) != previous) {
            // A join past a zeroed block cut short between its two writes: the link back is
            // written again.
            owner.note_damage(std::string(kind == chain_layers ? "its layer" : "its cell configuration") +
                              " block at byte " + std::to_string(file->base() + position) +
                              " of the file does not link back to the block before it");
            owner.note_chain_join(kind, previous, position);
        }
        previous = position;
        const int64_t next = get_le<int64_t>(block.data(), 8);
        // The last block is exempt, because its forward link is not followed. As positions must
        // grow, no block can be visited twice.
        if (i + 1 < chain->count && next <= position) {
            return read; // chains only grow towards the end: a link back is damage
        }
        position = next;
    }
    complete = true;
    return read;
}

} // namespace

// The old items are dropped before reading, so a failed load does not bring them back. `last` ends
// as the position of the last block taken, including those recovered behind a zeroed one.
bool grid_cell_configuration_container::load(grid& owner)
{
    items_.clear();
    bool complete = false;
    int64_t last = 0;
    const int32_t read = cc_walk_chain(
        owner, chain_cell_configurations, cell_configuration_block_size,
        [&](const uint8_t* block, int64_t position) {
            items_.push_back(grid_cell_configuration::from_block(block));
            last = position;
        },
        complete);
    // `complete` is tested first for a reason: it is false when the header has no such chain, and
    // then chain() is not dereferenced. A complete walk still needs a repair when the header names
    // another last block than the one reached.
    if (!complete || owner.header().chain(chain_cell_configurations)->last != last) {
        owner.repair_chain(chain_cell_configurations, read, last);
    }
    return complete;
}

// Null when the kind is not stored. The pointer shares ownership, so the configuration outlives a
// later load or clear of the container.
std::shared_ptr<grid_cell_configuration> grid_cell_configuration_container::find(int32_t kind) const
{
    for (const auto& item : items_) {
        if (item->surface_kind() == kind) {
            return item;
        }
    }
    return nullptr;
}

int32_t grid_cell_configuration_container::store(grid& owner, const grid_cell_configuration& configuration)
{
    const int32_t kind = configuration.surface_kind();
    // Below 1000 the kind number alone decides: the given definition is not compared, and the
    // stored one stays in force.
    if (const auto stored = find(kind)) {
        if (kind < 1000) {
            return kind;
        }
        bool same = stored->name() == configuration.name() &&
                    stored->column_count() == configuration.column_count();
        // Equal column counts are established first, which keeps the index valid in both lists.
        // Offsets follow from the types and their order, so they need no comparison; column names
        // are not compared.
        for (size_t i = 0; same && i < stored->columns().size(); ++i) {
            same = stored->columns()[i].id == configuration.columns()[i].id &&
                   stored->columns()[i].type == configuration.columns()[i].type;
        }
        if (same) {
            return kind;
        }
    }
    grid_block_io io(owner);
    if (!io.append_block(chain_cell_configurations, configuration.to_block())) {
        return -1;
    }
    // Reading the chain again puts the configuration into items_ as it was stored. -1 here means
    // that the block was appended but the chain did not read as a whole.
    return load(owner) ? kind : -1;
}

// Unlike the configurations, success means that at least one layer was read, so a damaged chain
// can still answer true and an intact chain without layers answers false.
bool grid_layer_container::load(grid& owner)
{
    items_.clear();
    bool complete = false;
    int64_t last = 0;
    const int32_t read = cc_walk_chain(
        owner, chain_layers, layer_block_size,
        [&](const uint8_t* block, int64_t position) {
            grid_layer layer;
            layer.id = get_le<int32_t>(block, 24);
            layer.name = get_text(block, 28, 64);
            layer.surface_kind = get_le<int32_t>(block, 92);
            // The type is not read from the block but asked of the grid by layer id, so the id has
            // to be set first.
            layer.type = owner.layer_type(layer.id);
            items_.push_back(layer);
            last = position;
        },
        complete);
    if (!complete || owner.header().chain(chain_layers)->last != last) {
        owner.repair_chain(chain_layers, read, last);
    }
    return !items_.empty();
}

bool grid_layer_container::has_layer(int32_t id) const
{
    grid_layer unused;
    return get_by_id(id, unused);
}

// `out` is left as it was when no layer has the id.
bool grid_layer_container::get_by_id(int32_t id, grid_layer& out) const
{
    for (const grid_layer& layer : items_) {
        if (layer.id == id) {
            out = layer;
            return true;
        }
    }
    return false;
}

bool grid_layer_container::has_name(const std::string& name) const
{
    grid_layer unused;
    return get_by_name(name, unused);
}

// The first match in chain order is taken, letter case ignored; `out` is unchanged when there is
// none.
bool grid_layer_container::get_by_name(const std::string& name, grid_layer& out) const
{
    for (const grid_layer& layer : items_) {
        if (names_match(layer.name, name)) {
            out = layer;
            return true;
        }
    }
    return false;
}

int32_t grid_layer_edit::add(const std::string& name, int32_t surface_kind)
{
    const grid_layer_container& layers = grid_.layers();
    const std::string stored = name.substr(0, 63);
    // The cut name is checked as well, since it is what will be stored: two 70-character names
    // that agree in their first 63 characters count as the same layer.
    if (layers.has_name(name) || layers.has_name(stored)) {
        return -1;
    }
    // Past every id that a layer or a listed partition holds: the partitions of a layer whose
    // block was lost (zeroed) never join a new layer.
    int32_t id = 0;
    for (const grid_layer& layer : layers.items()) {
        id = std::max(id, layer.id);
    }
    for (const auto& [layer, partitions] : grid_.partition_containers()) {
        id = std::max(id, layer);
    }
    // With layers 1 and 2 and partitions listed under 4 the new id is 5; an empty grid starts at
    // 1.
    id += 1;
    std::vector<uint8_t> block(layer_block_size, 0);
    encode_block_header({chain_layers, static_cast<int32_t>(layer_block_size), 0, 0}, block.data());
    put_le<int32_t>(block.data(), 24, id);
    put_text(block.data(), 28, 64, stored);
    put_le<int32_t>(block.data(), 92, surface_kind);
    put_le<double>(block.data(), 112, 1.0);
    grid_block_io io(grid_);
    if (!io.append_block(chain_layers, std::move(block))) {
        return -1;
    }
    // A layer enters the container's items through load alone, so without this step a second add
    // would not see the name and id just written.
    grid_.reload_layers();
    return id;
}

} // namespace Vexlo::Grid5
