// The WSV header information of a point file and the WSV point writer.
//
// The WSV file: a 476-byte header ("MBES-Binary-File", little-endian, texts NUL-terminated and
// zero-padded) followed by 28-byte point records (X, Y, Z as double, an int32 0). The header
// starts from the project's template "wsvheader.bin" (support folder), takes the project's and
// survey's names, tracks the coordinate and chainage ranges and the start time of the pings,
// and at close carries the record count and five codes translated through "WSVTable.xml".
// Every point-file writer but the CAD project writer keeps this information; for formats other
// than WSV (10) only when the project's WSV header mode is 2.
#pragma once

#include "recording/dtm/dtm_configuration.h"
#include "recording/dtm/point_file.h"
#include "session/survey_line.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CWSVTable;

namespace Vexlo::Recording {

namespace WsvLayout {
inline constexpr size_t kHeaderSize = 476;
inline constexpr size_t kRecordSize = 28;
inline constexpr const char* kSignature = "MBES-Binary-File";
inline constexpr const char* kTemplateName = "wsvheader.bin";
inline constexpr size_t kObjectName = 28;   // char[40]
inline constexpr size_t kProjectName = 68;  // char[80]
inline constexpr size_t kStartTime = 188;   // 6 x int32: year, month, day, hour, minute, second
inline constexpr size_t kUser = 212;        // char[20]
inline constexpr size_t kChainageMin = 312; // double, kilometres
inline constexpr size_t kChainageMax = 320;
inline constexpr size_t kEastingMin = 328;
inline constexpr size_t kNorthingMin = 336;
inline constexpr size_t kEastingMax = 344;
inline constexpr size_t kNorthingMax = 352;
inline constexpr size_t kRecordCount = 360;      // int32
inline constexpr size_t kPositionStatus = 364;   // int32, table "LageStatus"
inline constexpr size_t kHeightStatus = 368;     // int32, table "HoehenStatus"
inline constexpr size_t kFrequency = 372;        // double, table "SchwingerFrequenz"
inline constexpr size_t kPositioningMethod = 380; // int32, table "OrtungsVerfahren"
inline constexpr size_t kReductionMethod = 384;   // int32, table "BeschickungsVerfahren"
inline constexpr size_t kXmlName = 396;           // char[80]
// The range start values: the largest double below 1e14, and its negative.
inline constexpr double kRangeStart = 99999999999999.984375;
} // namespace WsvLayout

// The 476 header bytes with typed access at their offsets.
class WsvHeader {
public:
    WsvHeader(); // the defaults of a header made from nothing
    std::array<uint8_t, WsvLayout::kHeaderSize>& Bytes() { return m_bytes; }
    const std::array<uint8_t, WsvLayout::kHeaderSize>& Bytes() const { return m_bytes; }
    int32_t Int(size_t offset) const;
    void SetInt(size_t offset, int32_t value);
    double Double(size_t offset) const;
    void SetDouble(size_t offset, double value);
    // Writes `text` cut to `room - 1` characters (`keep_tail`: its last ones) and zero-pads.
    void SetText(size_t offset, size_t room, const std::string& text, bool keep_tail = false);
    std::string Text(size_t offset, size_t room) const;

private:
    std::array<uint8_t, WsvLayout::kHeaderSize> m_bytes{};
};

// Kind text of a DTM format for the descriptive XML name.
const char* WsvKindText(int32_t format);

class CWSV {
public:
    // Loads the value table used when a header is finished; by default "WSVTable.xml" as found
    // in the suite's folders.
    using TableLoader = std::function<std::unique_ptr<CWSVTable>()>;

    CWSV();
    ~CWSV();

    // Starts the header information of an open; true when a header now exists. Writes the
    // fresh header into `data`, when given; false in `write_ok` when that write failed.
    bool ReadUserDefinedWsvHeaderInformation(const CDTMConfiguration& configuration, const std::string& path,
                                             PointFile* data, bool* write_ok = nullptr);
    // Widens the ranges by one ping's tracked position and notes the first valid time. False
    // when writing the data file failed ("wsvheader.bin" failures are not errors).
    bool WriteUserDefinedWsvHeaderInformation(double easting, double northing, const CVEXLOTime& time,
                                              PointFile* data);
    // Completes the header (record count, rounded ranges) and writes its translated copy into
    // `data`. False when that write failed.
    bool Finish(PointFile* data);

    bool HasHeader() const { return m_header != nullptr; }
    const WsvHeader* Header() const { return m_header.get(); }
    void SetTableLoader(TableLoader loader) { m_loader = std::move(loader); }

private:
    bool WriteHeader(PointFile* data, bool final_copy);
    void StoreTemplate() const;

    std::unique_ptr<WsvHeader> m_header;
    std::string m_supportFolder;
    CSurveyLine m_line;
    TableLoader m_loader;
};

// DTM format 10: the WSV point file.
class CDTMWriterWSV : public IDTMWriter {
public:
    explicit CDTMWriterWSV(const CDTMConfiguration& configuration) : m_configuration(&configuration) {}
    // An existing file is continued only when it is a whole WSV file (its signature, and the
    // length a header plus whole records); any other file is left untouched and refused.
    bool OpenFile(const std::string& path) override;
    bool CloseFile(bool split) override;
    bool WritePing(const Vexlo::MbeResult::CommonPing& ping) override;
    bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix&) override { return false; }
    bool TakesFixes() const override { return false; }
    // No header, a length that is no header and whole points, or a header whose count (written
    // at the close, once the points are on the disk) is not the points it holds.
    std::string UnfinishedFileProblem(const std::string& path) const override;

    CWSV& Wsv() { return m_wsv; }

private:
    PointFile m_file;
    CWSV m_wsv;
    const CDTMConfiguration* m_configuration;
    std::string m_buffer;
};

} // namespace Vexlo::Recording
