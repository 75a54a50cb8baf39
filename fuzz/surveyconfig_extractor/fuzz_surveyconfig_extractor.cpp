// Reads one database setup file through the settings extractor with every part selected, and
// through the database-header reader. Input: the file's bytes. The extractor may fail only by
// returning false, or through the archive (code 7) for computation definitions that end early;
// a failure must leave the configuration as it was.
#include "serialization/byte_vector_archive.h"
#include "surveyconfig/extractor/settings_extractor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz_surveyconfig_extractor {

using namespace Vexlo;
using namespace Vexlo::SurveyConfig;

// The input as a file, removed again.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size)
    {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/vexlo_fuzz_setup_XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            __builtin_trap();
        }
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) {
                __builtin_trap();
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_surveyconfig_extractor;
    const InputFile file(data, size);
    for (double target : {1.0, 0.3048}) {
        NIVRaDbSettingsExtractor extractor(file.path(), target);
        ExtractedConfiguration configuration;
        configuration.m_sNote = "kept";
        try {
            extractor.Extract(configuration, 0x1F);
        } catch (const IArchiveException& e) {
            if (e.code != 7 || configuration.m_sNote != "kept" || !configuration.m_Vehicles.empty()) {
                __builtin_trap();
            }
        }
        for (const Vehicle& v : configuration.m_Vehicles) {
            ByteVector out;
            ByteVectorArchive archive(out);
            v.serialize_to(archive, 0);
        }
    }
    CVEXLOTime time;
    std::vector<std::string> names;
    NIVRaDbSettingsExtractor::ReadDatabaseHeader(file.path(), time, names);
    return 0;
}
