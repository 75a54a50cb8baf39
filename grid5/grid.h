// The dynamic surface grid held in one grid file: square cells from an origin, in partitions of
// 128 x 128 cells at eight levels of detail, any number of layers, and a JSON settings document
// (per-layer value ranges and illumination) for the viewers that show the grid.
//
// Open reads headers, configurations, layers and the partition directory, never cells. The grid
// has no lock: one thread at a time (its writer's) uses it.
#pragma once

#include "grid5/cell_configuration.h"
#include "grid5/cell_geometry.h"
#include "grid5/grid_cache.h"
#include "grid5/grid_file.h"
#include "grid5/grid_layout.h"
#include "grid5/level_rebuild.h"
#include "grid5/partitions.h"

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::Grid5 {

inline constexpr int32_t settings_version = 20230101;
inline constexpr int32_t default_settings_reserve = 4096;
// Records moved behind a grown settings area are copied in pieces of at most this size.
inline constexpr int64_t trailing_piece_size = 10485760;

class grid {
public:
    grid();
    virtual ~grid();
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;

    // False when the file cannot be opened, its records are not data, settings and georeference
    // in that order, its settings are not JSON (see last_error), it has no layer, or its
    // directory cannot be read. A grid cut short by a crash opens with what is whole; opened for
    // writing, it is first cut back in the file to what is whole and its records behind the data
    // area are written again (false when that cannot be written), so that what is written into
    // it afterwards reads back. Those writes reach the disk one after the other: a crash at any
    // of them, or at any write after them, leaves a grid that opens with every partition the cut
    // kept, and that is still damaged or already marked "LevelsUnsettled" (the marker goes into
    // the file no later than the write that makes it whole), so that the next open for writing
    // rebuilds its coarser levels (see levels_rebuilt). Opened for writing, a symbolic link in
    // the grid's place is refused (open_error ELOOP), never followed; a grid that is refused is
    // not written.
    virtual bool open(const std::filesystem::path& path, bool read_only);
    void close();
    void flush();
    bool is_open() const;
    bool is_read_only() const;
    bool origin_set() const { return extent_.origin_set != 0; }
    bool set_origin_at(const point2& position);
    bool set_origin(const point2& origin);
    bounds2 bounds(bool relative) const;

    int32_t add_layer(const std::string& name, const std::shared_ptr<grid_cell_configuration>& configuration,
                      int32_t type);
    bool has_layer(int32_t id) const { return layers_.has_layer(id); }
    bool get_layer(int32_t id, grid_layer& out) const { return layers_.get_by_id(id, out); }
    std::shared_ptr<grid_cell_configuration> cell_configuration(int32_t layer) const;
    int32_t layer_type(int32_t layer) const;
    void set_value_range(const range2& range, int32_t layer);
    void set_illumination_dirty(bool dirty, int32_t layer);
    std::string settings_text() const;
    const ::Json::Value& settings() const { return settings_; }

    grid_partition* find_partition(int32_t layer, int32_t level, int32_t surface_kind, int32_t discriminator,
                                   const partition_keys& keys);
    grid_partition_container& partition_container(int32_t layer);
    bool has_partition_container(int32_t layer) const { return partitions_.count(layer) != 0; }
    bool extend_populated_area(const partition_keys& keys);
    bool write_headers();
    bool reload_layers();
    grid_cache& cache() { return cache_; }
    const std::string& coordinate_system_text() const { return coordinate_system_; }
    void set_coordinate_system_text(const std::string& text) { coordinate_system_ = text; }

    // Set by cell writes and by the grid's writer; cleared by a save. The first time it is set
    // on a tagged grid open for writing, the settings are saved at once with the member
    // "LevelsUnsettled" (see levels_rebuilt) and synced: the marker is on the disk before any
    // cell of this writer is written into the file, so that a power loss that keeps some of the
    // cells written after it (and not others) keeps the marker too. From then until the close
    // (which removes it after every partition is saved and on the disk, and keeps it when the
    // file refused a write) the file says that its coarser levels may not agree with level 0.
    bool is_modified() const { return modified_; }
    void set_modified(bool modified);
    // The last open for writing found the grid left by a writer that did not close it (its
    // settings say "LevelsUnsettled": killed, or cut off by a power loss) or damaged, and rebuilt
    // its levels 1-7 from level 0 (rebuild_coarser_levels): cells written at some levels and not
    // at others by a writer killed in between agree again. Before, the level-0 cells whose values
    // no soundings give (a cell record torn by a power loss) are emptied. rebuild_losses() tells
    // which cells were emptied and what level 1 held that level 0 no longer holds.
    bool levels_rebuilt() const { return levels_rebuilt_; }
    const level_losses& rebuild_losses() const { return rebuild_losses_; }
    bool is_empty() const { return empty_; }
    void set_empty(bool empty) { empty_ = empty; }

    // Changes on every open and close: partitions met before it changed are gone.
    uint64_t generation() const { return generation_; }

    // What went wrong in the last failed open or save (empty when nothing did).
    const std::string& last_error() const { return last_error_; }
    // The strict reading of a finished grid, which open does not make (it takes a grid cut short
    // with what is whole in it): why the last open did not find the file whole, as phrases joined
    // by "; " ("its data record runs past the end of the file", "its directory chain ends after 2
    // of its 3 blocks", "its settings record at byte N is zeroed"); empty when every record of a
    // tagged file lay whole in it up to and including its end record, every block chain was read
    // to its last block and every listed partition's block begins with a partition header (a
    // plain data area has no records, only its chains).
    //
    // A power loss can leave the file's size but zeros in place of blocks appended since the data
    // last reached the disk. A listed partition whose block header is zeroed keeps its directory
    // entry and its cells as they stand (zeroed cells read as empty); opened for writing, its
    // header is written again before anything is appended, and the coarser levels are rebuilt
    // from level 0. Records behind the data area that are zeroed where a record should begin are
    // taken as cut off there, and settings whose text is zeroed start from the new-grid defaults;
    // opened for writing, the records are written whole again. A zeroed directory entry loses
    // the partition it listed, a zeroed configuration or layer block that configuration or layer
    // (the chain goes on with the blocks behind it that link back to it); the grid is refused
    // (see last_error) when that leaves it without a layer or a layer without its configuration,
    // and when its first directory block, listing partitions, is zeroed.
    const std::string& damage() const { return damage_; }
    // The system's error number when the last open failed because the file could not be opened
    // (ELOOP: a link refused), else 0.
    int open_error() const { return open_error_; }

    // For the grid's own parts (file, block I/O, layers, partitions).
    grid_file* file() { return file_.get(); }
    const grid_file* file() const { return file_.get(); }
    grid_header& header() { return header_; }
    const grid_header& header() const { return header_; }
    const grid_extent_header& extent() const { return extent_; }
    grid_cell_configuration_container& cell_configurations() { return configurations_; }
    const grid_layer_container& layers() const { return layers_; }
    const std::map<int32_t, std::unique_ptr<grid_partition_container>>& partition_containers() const { return partitions_; }
    // The records behind the data area as they stand in the file (settings, georeference, any
    // further records, the end record); empty for a plain file or one cut short.
    const std::vector<uint8_t>& records_behind_data() const { return behind_; }
    // A chain whose blocks could not all be read is cut back to what was read, so that new
    // blocks link behind the last whole one. Opened for writing, the grid cuts it back in the
    // file as well before anything is appended (see open).
    void repair_chain(int32_t kind, int32_t count, int64_t last);
    // Adds a damage the open met to damage(), once.
    void note_damage(const std::string& what);
    // A listed partition whose block header the directory walk found zeroed, at `position` in
    // the data area: written again by the repairs of an open for writing.
    void note_zeroed_partition(int64_t position) { zeroed_partitions_.push_back(position); }
    // The entries of one directory block (at `block` in the data area) that the walk passed over:
    // zeroed ones (a power loss) and ones naming a block an earlier entry lists (a repair cut
    // short), with whole entries behind them (`holes`) or without (`stale`, not zeroed), and the
    // whole entries (`listed`); slots ascending. The repairs of an open for writing move the last
    // whole entries into the holes, so that every reader, which ends a block's list at its first
    // empty entry, finds them, and make the slots left behind empty.
    struct directory_gaps {
        int64_t block = 0;
        std::vector<size_t> holes;
        std::vector<size_t> stale;
        std::vector<size_t> listed;
    };
    void note_directory_gaps(directory_gaps gaps) { directory_gaps_.push_back(std::move(gaps)); }
    // Chain `kind` goes on from its block at `from` (0: from the chain's start) to its block at
    // `to` past a zeroed block: the repairs of an open for writing write those links (and the
    // chain's first block when `from` is 0).
    void note_chain_join(int32_t kind, int64_t from, int64_t to);
    int32_t settings_reserve() const { return reserve_; }
    // The place of the next partition's entry in the last directory block: as many entries as
    // the directory walk took from that block, one more for each partition added since. A
    // directory damaged in an earlier block lists fewer partitions than its blocks' places, so
    // the count of partitions does not give it.
    size_t directory_fill() const { return directory_fill_; }
    void set_directory_fill(size_t fill) { directory_fill_ = fill; }

    // The value range of one partition as last scanned, with the write serial it was taken at.
    struct range_memo {
        bool known = false;
        uint64_t serial = 0;
        bool extremes = false;
        bool any = false;
        range2 range{{0.0, 0.0}};
    };
    std::map<const grid_partition*, range_memo>& range_memos() { return range_memos_; }

private:
    bool read_records();
    bool read_headers();
    bool write_repairs(bool mark);
    bool fill_directory_gaps();
    bool restore_records();
    // The records behind the data area as a save writes them (settings, georeference, the
    // records carried behind it or an end record); `georef_length` receives the georeference
    // record's content length.
    std::vector<uint8_t> encode_records(int64_t& georef_length) const;
    // Takes `records`, just written at absolute offset `at`, as the ones behind the data area.
    void records_written(std::vector<uint8_t> records, int64_t at, int64_t georef_length);
    void apply_new_grid_defaults();
    void upgrade_settings();
    bool save();
    // Saves every partition that holds changes (the cache's first).
    void save_partitions();
    void save_everything();
    void release_partitions();
    ::Json::Value& layer_settings(int32_t layer);

    grid_header header_;
    grid_extent_header extent_;
    grid_cell_configuration_container configurations_;
    std::filesystem::path path_;
    std::unique_ptr<grid_file> file_;
    bool empty_ = true;
    grid_cache cache_;
    std::map<int32_t, std::unique_ptr<grid_partition_container>> partitions_;
    grid_layer_container layers_;
    ::Json::Value settings_;
    bool modified_ = false;
    std::string coordinate_system_;
    int32_t reserve_ = default_settings_reserve;
    int64_t georef_length_ = 0;
    int64_t trailing_position_ = -1;
    std::vector<uint8_t> trailing_;
    std::vector<uint8_t> behind_;
    std::string last_error_;
    std::string damage_;
    int open_error_ = 0;
    std::map<const grid_partition*, range_memo> range_memos_;
    uint64_t generation_ = 0;
    size_t directory_fill_ = 0;
    // Bit k: chain k was cut back by repair_chain since the open.
    uint32_t repaired_chains_ = 0;
    // Positions of listed partition blocks whose header is zeroed (see damage()).
    std::vector<int64_t> zeroed_partitions_;
    std::vector<directory_gaps> directory_gaps_;
    struct chain_join {
        int32_t kind = 0;
        int64_t from = 0;
        int64_t to = 0;
    };
    std::vector<chain_join> chain_joins_;
    // The records behind the data area are there but not whole (settings text or a record behind
    // the georeference zeroed): the repairs of an open for writing write them again.
    bool records_damaged_ = false;
    // The settings in the file carry "LevelsUnsettled" (saved by set_modified, or found at open).
    bool unsettled_ = false;
    bool levels_rebuilt_ = false;
    level_losses rebuild_losses_;
};

} // namespace Vexlo::Grid5
