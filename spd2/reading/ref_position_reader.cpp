/*
 * Walks the records of a collection's files and hands out the decoded samples of one stream,
 * narrowed to chosen objects when a set of them is given. For each record Next reads the header,
 * lets IsWanted judge it by the file's stream index, and then skips or decodes the payload. The
 * place of the last sample handed out stays in last_, which WriteBack needs, so a successful Next
 * comes before it.
 */
#include "spd2/reading/ref_position_reader.h"

#include "spd2/file/file_format.h"
#include "spd2/reading/file_collection.h"

namespace Vexlo::Spd2 {

RefPositionReader::RefPositionReader(SPDFileCollection& collection, std::function<void(int32_t)> progress,
                                     bool stop_at_end)
    : collection_(&collection), records_(std::make_unique<GenBin2::CFileReaderAll>(collection.Pool())),
      progress_(std::move(progress)), stop_at_end_(stop_at_end)
{
}

void RefPositionReader::Reset()
{
    records_->reset();
    handed_out_ = 0;
    stopped_ = false;
    if (progress_) {
        progress_(0);
    }
}

bool RefPositionReader::IsWanted()
{
    GenBin2::File* file = collection_->Pool().UseFile(records_->file_index());
    const GenBin2::StreamEntry* entry = file != nullptr ? file->index().find(records_->header().stream_id) : nullptr;
    if (entry == nullptr || entry->key1 != kStreamRefNodes) {
        return false;
    }
    // An empty set lets every object through.
    if (!objects_.empty() && objects_.count(static_cast<int32_t>(entry->key2)) == 0) {
        return false;
    }
    stream_count_ = entry->count;
    return true;
}

bool RefPositionReader::Next(CSPDNodeData& sample)
{
    if (stop_at_end_ && stopped_) {
        return false;
    }
    while (records_->next_header()) {
        if (!IsWanted()) {
            records_->skip_payload();
            continue;
        }
        ++handed_out_;
        if (progress_ && stream_count_ != 0 && handed_out_ % 100 == 0) {
            // Widened before multiplying: from 42,949,673 on, the product would not fit in 32
            // bits.
            progress_(static_cast<int32_t>(uint64_t{handed_out_} * 100 / stream_count_));
        }
        // Decoded into a local first, so a failed read leaves both the caller's sample and last_
        // as they were.
        CSPDNodeData decoded;
        bool ok = false;
        try {
            ok = records_->read_record(&decoded);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            continue;
        }
        sample = std::move(decoded);
        last_ = records_->record_info();
        if (last_.header.next == 0 && last_.file_index + 1 == collection_->Pool().Size()) {
            stopped_ = true;
        }
        return true;
    }
    return false;
}

bool RefPositionReader::WriteBack(const CSPDNodeData& sample)
{
    // Position 0 stands for no sample handed out yet.
    if (last_.position == 0) {
        return false;
    }
    GenBin2::File* file = collection_->Pool().UseFile(last_.file_index);
    if (file == nullptr || !file->is_open() || file->mode() != 1) {
        return false;
    }
    GenBin2::RecordModifier modifier(collection_->Pool());
    GenBin2::RecordModification modification;
    modification.file_index = last_.file_index;
    modification.position = last_.position;
    modification.header = last_.header;
    modification.version = static_cast<uint16_t>(last_.header.version);
    modification.object = &sample;
    return modifier.ModifyRecord(modification, true);
}

} // namespace Vexlo::Spd2
