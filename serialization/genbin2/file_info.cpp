/*
 * Copies a stream file's header and stream entries once, at construction, and answers each lookup
 * by scanning that copy from the front. Later changes to the File do not show here; a new object
 * is needed to see them.
 */
#include "serialization/genbin2/file_info.h"

#include <exception>

namespace Vexlo::GenBin2 {

FileInfo::FileInfo(const File& file)
    : valid_(!file.index().empty()), header_(file.header_info()), streams_(file.index().list())
{
}

FileInfo::FileInfo(File& file, bool)
{
    try {
        StreamIndex index;
        // Order matters: load_index_into reads header_, which load_header has just filled. Unlike
        // the other constructor, this one does not test for emptiness.
        if (file.is_open() && file.load_header(header_) && file.load_index_into(index, header_, nullptr)) {
            valid_ = true;
            streams_ = index.list();
            return;
        }
    } catch (const std::exception&) {
        // An index that fails to load leaves the summary invalid.
    }
    valid_ = false;
    streams_.clear();
}

StreamEntry FileInfo::find(const StreamKey& key) const
{
    for (const StreamEntry& entry : streams_) {
        if (entry.key() == key) {
            return entry;
        }
    }
    return {};
}

bool FileInfo::has_kind(uint32_t key1) const
{
    for (const StreamEntry& entry : streams_) {
        if (entry.key1 == key1) {
            return true;
        }
    }
    return false;
}

std::vector<StreamEntry> FileInfo::find_streams(int64_t key1) const
{
    std::vector<StreamEntry> found;
    for (const StreamEntry& entry : streams_) {
        // The 64-bit parameter keeps -1 apart from real keys: a stored 0xFFFFFFFF widens to
        // 4294967295, so it never equals -1.
        if (key1 == -1 || entry.key1 == key1) {
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<StreamEntry> FileInfo::find_streams(uint32_t key1, uint32_t key2) const
{
    std::vector<StreamEntry> found;
    for (const StreamEntry& entry : streams_) {
        // There is no wildcard here: -1 passed as key1 converts to 4294967295 and is compared like
        // any key.
        if (entry.key1 == key1 && entry.key2 == key2) {
            found.push_back(entry);
        }
    }
    return found;
}

} // namespace Vexlo::GenBin2
