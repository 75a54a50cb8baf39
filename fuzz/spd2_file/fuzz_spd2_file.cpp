// Any bytes as a processed-sounding file: opened for reading through the record formatter,
// every record of every stream decoded into its packet class (attribute columns through their
// stream description) and shown as text; then opened through the file object, whose readers
// and queries run, and loaded whole into the file model, whose operations run over what it
// holds; then continued for writing (which recovers a cut file) with a ping and its columns.
#include "foundation/archive/archive.h"
#include "serialization/genbin2/file.h"
#include "spd2/file/file_format.h"
#include "spd2/file/model_coverage.h"
#include "spd2/file/spd_file.h"
#include "spd2/file/spd_model.h"
#include "session/survey_line.h"
#include "spd2/records/coverage.h"
#include "spd2/records/history.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system_extents.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz_spd2_file {

using namespace Vexlo;

// Goes through the file's own index: for each stream it fetches the record list and the stream
// description, then reads, decodes and describes the records one by one. An archive failure spoils
// only the step it occurs in, while a payload that cannot be read ends its stream and the walk
// goes on with the next one.
void walk(GenBin2::File& file, Spd2::FileFormat& format)
{
    for (const GenBin2::StreamEntry& entry : file.index().list()) {
        const GenBin2::StreamKey key = entry.key();
        GenBin2::StreamRecords records;
        file.stream_records(key, records);
        ::Json::Value none;
        ::Json::Value* meta = &none;
        // A stream may have no description, which meta_at reports with out_of_range. The pointer
        // then keeps pointing at the null JSON value, so the decode calls below can dereference it
        // either way.
        try {
            meta = &file.meta_at(key);
        } catch (const std::out_of_range&) {
        }
        int walked = 0;
        for (const GenBin2::RecordInfo& info : records.records) {
            // Bounds the time spent on one stream: records 1 to 2000 are handled, and the 2001st
            // raises the counter past the limit and ends the loop.
            if (++walked > 2000) {
                break;
            }
            ByteVector payload(info.header.length);
            // A record's position is that of its header, so the payload begins
            // record_header_size() bytes after it.
            if (info.header.length > (1u << 20) || !file.seek_to(info.position + file.record_header_size()) ||
                !file.read_raw(payload.data(), payload.size())) {
                break;
            }
            // The key parts and the version are taken from the stream's index entry and put into a
            // copy, so decode and describe see them together with the record's own fields.
            GenBin2::RecordHeader header = info.header;
            header.key1 = key.part1;
            header.key2 = key.part2;
            header.key3 = key.part3;
            header.version = entry.version;
            try {
                // Attribute columns share one container type, which can live on the stack. Other
                // streams need an object that the format creates for the first key part; when it
                // returns null, decoding is skipped but the record is still described.
                if (key.part1 >= Spd2::kStreamFirstAttribute) {
                    Spd2::AttributeContainer column;
                    format.decode(&column, header, payload, *meta);
                } else if (void* object = format.create_object(key.part1)) {
                    try {
                        format.decode(object, header, payload, *meta);
                    } catch (...) {
                        // The object is an untyped pointer, so it can only be freed through the
                        // format, with the same key part that created it. Freeing it here before
                        // the rethrow avoids a leak when decoding fails.
                        format.delete_object(key.part1, object);
                        throw;
                    }
                    format.delete_object(key.part1, object);
                }
            } catch (const IArchiveException&) {
            }
            // A separate try, so that a record whose decoding failed is still turned into text.
            try {
                (void)format.describe(header, payload, 0);
            } catch (const IArchiveException&) {
            }
        }
    }
}

// The whole-file model over the file, and every operation that walks what it loaded.
void model(Spd2::SpdFile& spd)
{
    Spd2::CSPD loaded;
    if (!Spd2::LoadModel(spd, loaded)) {
        return;
    }
    loaded.LinkNodeData(false);
    loaded.ComputeVoetmaatRange(nullptr, true);
    loaded.ComputeFootprintBounds();
    loaded.SortAlongLine();
    loaded.SetFixPositionsFromNodeData();
    loaded.SetFixPositionsFromPings(0, 0);
    loaded.UpdateRecordingHistory();
    loaded.MarkSystemsWithoutFootprints();
    (void)loaded.CountFootprints();
    // The coverage is built from the loaded model and then set on that same model, before the copy
    // below is taken from it.
    Spd2::CoverageBuilder builder;
    IProgress quiet;
    Spd2::BuildCoverageFromModel(builder, loaded, quiet);
    Spd2::CSPDCoverageContainer coverage;
    Spd2::NoCoverageReducer none;
    builder.Finish(coverage, none);
    loaded.SetCoverage(coverage);
    Spd2::CSPD copy = loaded;
    (void)(copy == loaded); // NaN read from the file may make them differ
    // Only the copy is reset; the loaded model is still alive and is destroyed afterwards.
    copy.Reset();
}

} // namespace

// Each way of opening the file has a scope of its own, so its objects are destroyed before the
// next one opens the same path. Continuing for writing comes last because it can change the file,
// and the readers should see the input as given.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_spd2_file;
    if (size > (1u << 20)) {
        return 0;
    }
    // Built once per process and reused for each input. The process id keeps fuzzers running in
    // parallel apart: process 4321 uses vexlo_fuzz_spd2_file_4321.spd2.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vexlo_fuzz_spd2_file_" + std::to_string(::getpid()) + ".spd2");
    {
        // Truncating drops what the previous input left, and the end of the scope flushes and
        // closes the stream before the file is opened for reading.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        Spd2::FileFormat format;
        GenBin2::File file(&format, 1);
        if (file.open(path, 2, false)) {
            walk(file, format);
        }
    }
    // Wraps one read at a time, so a refused record does not skip the reads after it. Only archive
    // failures are absorbed; another exception type still leaves the target.
    auto guarded = [](auto&& read) {
        try {
            read();
        } catch (const IArchiveException&) {
        }
    };
    {
        Spd2::SpdFile spd;
        if (spd.Open(path, Spd2::SpdFile::kRead)) {
            Spd2::MetaData meta;
            Spd2::CHistory history;
            Spd2::PingIndex index;
            Spd2::CSPDCoverageContainer coverage;
            Spd2::SystemExtentsContainer extents;
            Spd2::PipeMarkerSourceDataContainer markers;
            Spd2::RecordingId id;
            Vexlo::CSurveyLine line;
            Spd2::CSPDNodeData first;
            Spd2::CSPDNodeData last;
            guarded([&] { spd.ReadMetaData(meta); });
            guarded([&] { spd.ReadHistory(history); });
            guarded([&] { spd.ReadPingIndex(index); });
            guarded([&] { spd.ReadCoverage(coverage); });
            guarded([&] { spd.ReadSystemExtents(extents); });
            guarded([&] { spd.ReadPipeMarkers(markers); });
            guarded([&] { spd.ReadRecordingId(id); });
            guarded([&] { spd.ReadSurveyLine(line); });
            for (const auto& entry : spd.ListNodeDataStreams()) {
                guarded([&] { spd.ReadNodeDataRange(static_cast<int32_t>(entry.key2), first, last); });
            }
            (void)spd.ReadNodeAttributeSets();
            (void)spd.WholeFileProblem();
            guarded([&] { (void)spd.GetSystemIds(); });
            CVEXLOTime start;
            CVEXLOTime end;
            guarded([&] { spd.GetTimeSpanFromHistory(start, end); });
            guarded([&] { spd.GetTimeSpanFromNodeData(start, end); });
            (void)spd.ListPingStreamGroups();
            (void)spd.ListPingStreamStarts(3);
            // The systems come from the metadata read above. If that read failed, the loop covers
            // whatever had been stored by then, possibly nothing.
            for (const Spd2::CSystem& system : meta.systems) {
                guarded([&] { (void)spd.PingSupplementsPresent(system); });
                guarded([&] { (void)spd.PingSupplementsAbsent(system); });
            }
            model(spd);
        }
    }
    {
        Spd2::SpdFile spd;
        if (spd.Open(path, Spd2::SpdFile::kContinue)) {
            Spd2::CPing ping;
            ping.ResizeBeams(2);
            ping.AddAttribute(Spd2::GetPredefinedPingAttributes()[13]);
            // The try sits inside the loop so that a part refused for a missing column does not
            // stop the remaining ones, and Close is still reached.
            for (int32_t part = 0; part < 5; ++part) {
                try {
                    spd.WritePing(7, 2, ping, part);
                } catch (const std::out_of_range&) {
                    // A pair whose stored columns this ping lacks.
                }
            }
            spd.Close();
        }
    }
    // The error_code overload reports a failed removal without throwing, so cleanup cannot end the
    // run.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return 0;
}
