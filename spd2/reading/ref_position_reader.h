// Reads the reference-node samples (stream 2005) of every file of a collection one by one,
// optionally only those of chosen objects, with progress reports; the last sample handed out
// can be rewritten in place.
#pragma once

#include "serialization/genbin2/readers.h"
#include "serialization/genbin2/record_modifier.h"
#include "spd2/records/node_data.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace Vexlo::Spd2 {

class SPDFileCollection;

class RefPositionReader {
public:
    // progress receives whole percentages of the current stream's samples (may be empty).
    // With stop_at_end, Next answers false at once after the last sample of the last file.
    RefPositionReader(SPDFileCollection& collection, std::function<void(int32_t)> progress, bool stop_at_end);

    // Back to the first record; reports 0.
    void Reset();
    // The next wanted sample; false at the end. Samples that do not decode are passed over.
    bool Next(CSPDNodeData& sample);
    void SetObjectId(int32_t id) { objects_ = {id}; }
    void SetObjectIds(std::set<int32_t> ids) { objects_ = std::move(ids); }
    // Rewrites the last sample handed out with this one: false unless its file is open for
    // writing and the record takes the new bytes.
    bool WriteBack(const CSPDNodeData& sample);
    // Where the last sample handed out lies.
    const GenBin2::RecordInfo& LastRecord() const { return last_; }

private:
    bool IsWanted();

    SPDFileCollection* collection_;
    std::set<int32_t> objects_;
    std::unique_ptr<GenBin2::CFileReaderAll> records_;
    std::function<void(int32_t)> progress_;
    GenBin2::RecordInfo last_;
    uint32_t stream_count_ = 0;
    uint32_t handed_out_ = 0;
    bool stopped_ = false;
    bool stop_at_end_ = false;
};

} // namespace Vexlo::Spd2
