// Any bytes as a stream file: opened for reading through the mapped and the buffered
// back-ends and walked by every reader, then continued for writing (which recovers a cut
// file) and read once more.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/file_info.h"
#include "serialization/genbin2/readers.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz_genbin2_file {

using namespace Vexlo::GenBin2;

// Expects an open file. One pool serves the sequential, per-stream and multi-stream readers, so
// they all work over the same File, which has to outlive the call.
void walk(File& file)
{
    FilePool pool(&file);
    {
        CFileReaderAll all(pool);
        // The cap bounds the time one input can take, however many headers it yields. Even passes
        // read the payload and odd ones skip it, so both ways of moving to the next header are
        // mixed in one walk.
        for (int i = 0; i < 10000 && all.next_header(); ++i) {
            if (i % 2 == 0) {
                all.read_payload();
            } else {
                all.skip_payload();
            }
        }
    }
    for (const StreamEntry& entry : file.index().list()) {
        StreamRecords records;
        file.stream_records(entry.key(), records);
        RecordHeader header;
        Vexlo::ByteVector bytes;
        file.read_first_bytes(entry.key(), header, bytes);
        file.read_last_bytes(entry.key(), header, bytes);
        Vexlo::ByteVector object;
        file.read_record(&object, header, entry.key());
        CFileReaderStream stream(pool, entry.key());
        for (int i = 0; i < 10000 && stream.next_header(); ++i) {
            stream.read_record(&object);
        }
    }
    CFileReaderMultiStream multi(pool, file.index().list());
    for (int i = 0; i < 10000 && multi.next_header(); ++i) {
        multi.skip_payload();
    }
    FileInfo info(file, true);
    (void)info.find_streams(-1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_genbin2_file;
    // Exactly 1 MiB (1048576 bytes) is still run; one byte more is dropped.
    if (size > (1u << 20)) {
        return 0;
    }
    // The process id keeps fuzzers running side by side off each other's file.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vexlo_fuzz_genbin2_" + std::to_string(::getpid()) + ".gb2");
    {
        // The block closes the stream, so the bytes are flushed before any File opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // These passes come before the writing one, which alters the file, so each back-end meets the
    // input bytes as they came.
    for (int io_type : {2, 1, 3}) {
        File file(io_type);
        if (file.open(path, 2, false)) {
            walk(file);
        }
    }
    {
        File file(1);
        if (file.open(path, 1, false)) {
            const uint8_t bytes[3] = {1, 2, 3};
            file.append({20, 0, 0}, 0, bytes, sizeof bytes);
            file.rewrite({20, 0, 0}, 0, 0, bytes, 2);
            // With a single stream nothing is removed, so this step does not empty the index
            // before the second walk.
            if (file.index().size() > 1) {
                file.remove_stream(file.index().list().front().stream_id);
            }
            // Closed first, so that the reopening below reads the finished file.
            file.close();
            File again(2);
            if (again.open(path, 2, false)) {
                walk(again);
            }
        }
    }
    std::filesystem::remove(path);
    return 0;
}
