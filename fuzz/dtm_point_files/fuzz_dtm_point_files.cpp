// The outside bytes the DTM point writers read. The first input byte picks what the rest is:
//   2 (mod 8): a file an earlier recording left at the output path, as the next recording of its
//         name judges it before it moves it aside (text, FAU and WSV writers): read, never changed;
//   other even: an existing file at the WSV output path: the writer continues it only when it is
//         a whole WSV file (then one ping is appended and the file closed), and leaves any other
//         file byte for byte as it was;
//   odd:  the project's "wsvheader.bin" template that a new WSV file's header starts from.
#include "recording/dtm/dtm_text_writers.h"
#include "recording/dtm/dtm_writer_fau.h"
#include "recording/dtm/wsv_header.h"
#include "recording/wsv_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fuzz_dtm_point_files {

namespace fs = std::filesystem;
using namespace Vexlo::Recording;

class Configuration : public IDtmConfiguration {
public:
    int32_t GetDtmFormat() const override { return 10; }
    std::string GetDtmFileName() const override { return ""; }
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override { return {}; }
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override { return {}; }
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override { return {}; }
    std::string GetCrsWkt() const override { return ""; }
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override { return {}; }
    bool GetSurveyLine(Vexlo::CSurveyLine&) const override { return false; }
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const override
    {
        use(objects, nodes, systems);
    }
    bool WithSystem(int32_t, const std::function<void(EchosounderInfoContainer&)>&) override { return false; }
    CObjDefList objects;
    CNodeDefList nodes;
    SystemsMap systems;
};

const fs::path& folder()
{
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("vexlo-fuzz-dtm-" + std::to_string(::getpid()));
        fs::create_directories(p / "Support");
        return p;
    }();
    return path;
}

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

Vexlo::MbeResult::CommonPing one_ping()
{
    Vexlo::MbeResult::CommonPing p;
    p.valid = true;
    p.time = CVEXLOTime(2026, 12, 14, 10, 0, 1.0);
    Vexlo::MbeResult::sXYZData b{};
    b.x = 1.0;
    b.y = 2.0;
    b.z = -3.0;
    p.beams.push_back(b);
    return p;
}

void existing_file(const uint8_t* data, size_t size)
{
    const fs::path path = folder() / "line.wsv";
    write_bytes(path, data, size);
    const std::string before = file_bytes(path);
    Configuration c;
    const CDTMConfiguration run(c, "Meters", 1.0);
    CDTMWriterWSV w(run);
    w.Wsv().SetTableLoader([] { return nullptr; });
    if (!w.OpenFile(path.string())) {
        if (file_bytes(path) != before) {
            std::abort(); // a refused file must be left as it was
        }
        return;
    }
    w.WritePing(one_ping());
    w.CloseFile(false);
    const std::string after = file_bytes(path);
    if (after.size() != before.size() + WsvLayout::kRecordSize || (after.size() - WsvLayout::kHeaderSize) % 28 != 0) {
        std::abort(); // a continued file grows by the one point, and stays whole
    }
}

void header_template(const uint8_t* data, size_t size)
{
    write_bytes(folder() / "Support" / WsvLayout::kTemplateName, data, size);
    const fs::path path = folder() / "new.wsv";
    fs::remove(path);
    Configuration c;
    DtmProjectValues project;
    project.support_folder = (folder() / "Support").string();
    project.wsv_header_mode = 2;
    const CDTMConfiguration run(c, "Meters", 1.0, project);
    CDTMWriterWSV w(run);
    w.Wsv().SetTableLoader([] { return nullptr; });
    if (w.OpenFile(path.string())) {
        w.WritePing(one_ping());
        w.CloseFile(false);
        if (fs::file_size(path) != WsvLayout::kHeaderSize + WsvLayout::kRecordSize) {
            std::abort();
        }
    }
}

void left_file(const uint8_t* data, size_t size)
{
    const fs::path path = folder() / "left.pts";
    write_bytes(path, data, size);
    const std::string before = file_bytes(path);
    Configuration c;
    const CDTMConfiguration run(c, "Meters", 1.0);
    const CDTMWriterASCIINormal text(run);
    const CDTMWriterFAU fau(run);
    const CDTMWriterWSV wsv(run);
    for (const IDTMWriter* writer : std::initializer_list<const IDTMWriter*>{&text, &fau, &wsv}) {
        (void)writer->UnfinishedFileProblem(path.string());
    }
    // A file of only whole CR LF lines without zero bytes is whole text.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool whole_text = bytes.find('\0') == std::string::npos &&
                            (bytes.empty() || (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0));
    if (whole_text != text.UnfinishedFileProblem(path.string()).empty() || file_bytes(path) != before) {
        std::abort();
    }
}

} // namespace fuzz_dtm_point_files

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (data[0] % 8 == 2) {
        fuzz_dtm_point_files::left_file(data + 1, size - 1);
    } else if ((data[0] & 1) == 0) {
        fuzz_dtm_point_files::existing_file(data + 1, size - 1);
    } else {
        fuzz_dtm_point_files::header_template(data + 1, size - 1);
    }
    return 0;
}
