// Any bytes as a processed-sounding file: opened for reading through the record formatter,
// every record of every stream decoded into its packet class (attribute columns through their
// stream description) and shown as text.
#include "serialization/core/archive.h"
#include "serialization/genbin2/file.h"
#include "spd2/file/file_format.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace Vexlo;

void walk(GenBin2::File& file, Spd2::FileFormat& format)
{
    for (const GenBin2::StreamEntry& entry : file.index().list()) {
        const GenBin2::StreamKey key = entry.key();
        GenBin2::StreamRecords records;
        file.stream_records(key, records);
        ::Json::Value none;
        ::Json::Value* meta = &none;
        try {
            meta = &file.meta_at(key);
        } catch (const std::out_of_range&) {
        }
        int walked = 0;
        for (const GenBin2::RecordInfo& info : records.records) {
            if (++walked > 2000) {
                break;
            }
            ByteVector payload(info.header.length);
            if (info.header.length > (1u << 20) || !file.seek_to(info.position + file.record_header_size()) ||
                !file.read_raw(payload.data(), payload.size())) {
                break;
            }
            GenBin2::RecordHeader header = info.header;
            header.key1 = key.part1;
            header.key2 = key.part2;
            header.key3 = key.part3;
            header.version = entry.version;
            try {
                if (key.part1 >= Spd2::kStreamFirstAttribute) {
                    Spd2::AttributeContainer column;
                    format.decode(&column, header, payload, *meta);
                } else if (void* object = format.create_object(key.part1)) {
                    try {
                        format.decode(object, header, payload, *meta);
                    } catch (...) {
                        format.delete_object(key.part1, object);
                        throw;
                    }
                    format.delete_object(key.part1, object);
                }
            } catch (const IArchiveException&) {
            }
            try {
                (void)format.describe(header, payload, 0);
            } catch (const IArchiveException&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vexlo_fuzz_spd2_file_" + std::to_string(::getpid()) + ".spd2");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Spd2::FileFormat format;
    GenBin2::File file(&format, 1);
    if (file.open(path, 2, false)) {
        walk(file, format);
    }
    return 0;
}
