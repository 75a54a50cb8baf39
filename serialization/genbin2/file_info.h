// A read-only summary of a stream file: its header and its streams in ascending id.
#pragma once

#include "serialization/genbin2/file.h"

#include <vector>

namespace Vexlo::GenBin2 {

class FileInfo {
public:
    // From an open file as it stands: valid when its index is not empty.
    explicit FileInfo(const File& file);
    // Reloads header and index from the file itself (which must be open); invalid and empty
    // when either fails to load.
    FileInfo(File& file, bool reload);
    virtual ~FileInfo() = default;

    bool valid() const { return valid_; }
    HeaderInfo header_info() const { return header_; }
    const std::vector<StreamEntry>& streams() const { return streams_; }
    // The entry with that whole key; all zero when absent.
    StreamEntry find(const StreamKey& key) const;
    bool is_format(const IFileFormat& formatter) const { return formatter.format_id() == header_.format_name; }
    bool has_kind(uint32_t key1) const;
    // The entries of key part 1 (-1: all), in ascending id.
    std::vector<StreamEntry> find_streams(int64_t key1) const;
    std::vector<StreamEntry> find_streams(uint32_t key1, uint32_t key2) const;

private:
    bool valid_ = false;
    HeaderInfo header_;
    std::vector<StreamEntry> streams_;
};

} // namespace Vexlo::GenBin2
