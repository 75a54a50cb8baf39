// The file handle of a grid: reads and writes confined to the data area of the grid file (the
// content of the "SD_GRD5_DATA" tag, or a whole plain file), and the appending of blocks to the
// four chains of that area.
//
// Records of a grid file after the tagged file's header: [10635/10645/10650, no content]
// 1500 "SD_GRD5_DATA" (the data area), 1501 "GRD5_METADATA" (settings), 15000 "GEOREF",
// [other records], 999999999 "EOF". Appending a block moves the records behind the data area;
// the order of the writes keeps a file that opens at every step (see grid_block_io).
#pragma once

#include "grid5/grid_layout.h"
#include "serialization/sd_object_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::Grid5 {

class grid;

class grid_file {
public:
    grid_file() = default;
    virtual ~grid_file();
    grid_file(const grid_file&) = delete;
    grid_file& operator=(const grid_file&) = delete;

    // A tagged file with a well-formed header is opened as a container, a file without a header
    // line as a plain data area (base 0, end its length). A tagged file whose tag walk fails is
    // taken only when its first record is the data record (a grid cut short by a crash: the
    // grid recovers what is whole); any other is refused.
    // Opened for writing, a symbolic link in the file's place is refused, never followed.
    bool open(const std::filesystem::path& path, bool read_only);
    // The system's error number of the last failed open (ELOOP: a link was refused; 0 when the
    // file opened, or when it opened but was not taken).
    int open_error() const { return open_error_; }
    // Why the last open did not take a file it could open, as a phrase ("its header cannot be
    // read"); empty otherwise.
    const std::string& refusal() const { return refusal_; }
    void close();
    // A handle on the same stream and data window that does not own it (its close does nothing).
    std::unique_ptr<grid_file> share() const;

    bool is_open() const;
    bool is_read_only() const { return is_open() && read_only_; }
    bool has_container() const { return has_container_; }
    // True when the tag walk found no end marker (the file was cut short).
    bool is_cut_short() const { return cut_short_; }

    bool read(void* buffer, int64_t count);
    bool write(const void* buffer, int64_t count);
    // origin: 0 from base, 1 from the current position, 2 from the end of the file. Answers the
    // new position relative to base.
    int64_t seek_read(int64_t position, int origin);
    int64_t rewind_write();
    int64_t seek_write_end();
    int64_t tell_write();
    void set_data_area(int64_t base, int64_t end);
    // Absolute offsets of the data area.
    int64_t base() const { return base_; }
    int64_t end() const { return end_; }
    void set_end(int64_t end) { end_ = end; }

    sd_object_file* container() { return container_; }
    std::fstream* stream() { return stream_; }
    int64_t file_size() const;
    bool flush();
    // flush, then waits until the file's data is on the device (fdatasync): the writes before it
    // reach the disk before any after it, whatever a power loss cuts off. False, noted as a
    // refused write, when the system refuses.
    bool sync();

    // Cuts the file to `size` bytes (a write in the crash tests' count). False, noted as a refused
    // write, when the system refuses or the file is not open for writing.
    bool truncate(int64_t size);
    // Writes at an absolute offset, leaving the data area's end alone.
    bool write_absolute(int64_t position, const void* buffer, int64_t count);
    // Reads at an absolute offset.
    bool read_absolute(int64_t position, void* buffer, int64_t count);
    // Patches the length fields of the data record's header (just before base) to `length`.
    bool set_data_record_length(int64_t length);

    // Whether a write or flush of this file (through this handle or any handle shared from it)
    // was refused by the system since it was opened (a full disk, a file size limit, a failing
    // device), and the system's error number of the first refusal (0 when not known).
    bool write_failed() const { return failure_->failed.load(); }
    int write_error() const { return failure_->error.load(); }

    // Seam of the crash tests: how many more writes reach a file (-1: no limit). A write past the
    // limit writes nothing and fails, as if the process had died before it; every write counts
    // in write_count.
    static inline int64_t write_budget = -1;
    static inline int64_t write_count = 0;

    // Seam of the power-loss tests: while `journal` is set, every write that reached a grid file
    // (its absolute offset and bytes), every cut (its new size, no bytes) and every sync that
    // returned (fdatasync done) is added to it in order. What a power loss leaves is then what
    // the syncs put on the disk and any part of what was written after the last of them.
    struct journal_entry {
        enum class kind { write, truncate, sync };
        kind what = kind::write;
        int64_t at = 0;
        std::vector<uint8_t> bytes;
    };
    static inline std::vector<journal_entry>* journal = nullptr;

private:
    struct write_failure {
        std::atomic<bool> failed{false};
        std::atomic<int> error{0};
    };
    // True when `ok`; otherwise notes the refusal (errno as the failing call left it).
    bool noted(bool ok);
    // Opened for writing: holds the descriptor that sync uses (none when it cannot be had: sync
    // then only flushes).
    void open_sync_descriptor();

    // A descriptor of the file opened for writing, for sync and truncate (the stream does not
    // show its own);
    // shared with the handles shared from this one, closed with the last of them.
    struct sync_descriptor {
        int fd = -1;
        ~sync_descriptor();
    };

    std::shared_ptr<write_failure> failure_ = std::make_shared<write_failure>();
    std::shared_ptr<sync_descriptor> sync_;
    std::fstream* stream_ = nullptr;
    std::unique_ptr<std::fstream> plain_;
    int64_t base_ = 0;
    int64_t end_ = 0;
    bool owns_ = true;
    bool read_only_ = false;
    sd_object_file* container_ = nullptr;
    bool has_container_ = false;
    bool cut_short_ = false;
    int open_error_ = 0;
    std::string refusal_;
    std::filesystem::path path_;
};

// Appends blocks to the chains of a grid's data area.
//
// With the grid's records behind the data area (T bytes held by the grid), a block of S bytes
// at data end E is appended so that the file opens whatever step a crash or a power loss
// interrupts:
//   1. the records are written again at E + max(S, T) (past the old copy, which stays whole);
//   2. the data record's length is patched to cover up to there (one 32-byte write): from now
//      on the new copy is the one read, and [E, E + max(S, T)) is unreferenced space;
//   3. the block is written at E;
//   4. the previous block's next field and the grid header (block count, last position) are
//      written: only now does the block belong to its chain.
// Steps 1 to 3 each end with a sync: a power loss keeps any part of what was written since the
// last sync, in any order, and the order alone holds only against a crash (without the syncs it
// could keep the patch and not the records it points to, the block over the old records and not
// the patch, or the header listing the block and not the block). When S < T, T - S bytes
// between the block and the records stay unused. Without records (a plain data area, or a tagged
// file whose records are not written yet) the data record's length is patched before the block
// is written.
class grid_block_io {
public:
    explicit grid_block_io(grid& owner) : grid_(owner) {}
    virtual ~grid_block_io() = default;

    // `block` is whole: its header's length field gives the number of bytes written.
    bool append_block(int32_t chain_kind, std::vector<uint8_t> block);
    // A block of `size` bytes of `fill`, with `header` (as many bytes as its length field says)
    // copied over its start.
    bool append_sized_block(int32_t chain_kind, const std::vector<uint8_t>& header, uint8_t fill, int64_t size);

private:
    bool append(int32_t chain_kind, std::vector<uint8_t>& block);
    grid& grid_;
};

} // namespace Vexlo::Grid5
