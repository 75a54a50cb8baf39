/*
 * Writes WSV point files and keeps their header up to date from open to close. CDTMWriterWSV sends
 * the accepted points of a ping to its PointFile, then passes the ping's node position and time to
 * CWSV, which tracks them in a WsvHeader held in memory. ReadUserDefinedWsvHeaderInformation() has
 * to come first: without the header it creates, the later calls do nothing and report success. The
 * header goes into the data file at open, at the first valid ping time and at close. Finish()
 * takes the record count from the file's length, so the points must be written before it runs.
 */
#include "recording/dtm/wsv_header.h"

#include "foundation/base/numeric_basics.h"
#include "foundation/time/time_conversions.h"
#include "recording/wsv_table.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace Vexlo::Recording {

// The accessors and WritePing() copy numbers byte for byte with memcpy and never swap them, so a
// big-endian build would write unreadable fields.
static_assert(std::endian::native == std::endian::little, "the WSV header is stored little-endian as laid out");

namespace {

using namespace WsvLayout;

// The value a coded header field stores: the table entry's "value1" as a number when the table
// has a usable entry of that id, else 0 (the text "Unbekant").
int32_t translated(const CWSVTable* table, CWSVTable::Group group, int32_t id)
{
    const WSVValue* v = table != nullptr ? table->Find(group, id) : nullptr;
    // atoi() stops at the first character that is no digit, so "Unbekant" gives 0, as does an
    // entry whose text does not start with a number. A 0 in the file therefore does not tell a
    // missing entry from a real zero.
    return std::atoi(v != nullptr ? v->value1.GetString() : "Unbekant");
}

// Only the last extension goes: "a.b.wsv" gives "a.b".
std::string file_stem(const std::string& path)
{
    return fs::path(path).stem().string();
}

} // namespace

// The signature is copied without its NUL, which the zeroed array supplies; OpenFile() compares
// that byte too. The frequency and the two methods are set as table ids, which WriteHeader()
// translates only in the copy written at close.
WsvHeader::WsvHeader()
{
    std::memcpy(m_bytes.data(), kSignature, std::strlen(kSignature));
    SetDouble(kFrequency, 4130.0);
    SetInt(kPositioningMethod, 3);
    SetInt(kReductionMethod, 4);
    SetInt(388, 1);
}

// Nothing checks the offset: the caller must keep offset plus the value's size within the 476
// bytes.
int32_t WsvHeader::Int(size_t offset) const
{
    int32_t v;
    std::memcpy(&v, m_bytes.data() + offset, sizeof v);
    return v;
}

void WsvHeader::SetInt(size_t offset, int32_t value) { std::memcpy(m_bytes.data() + offset, &value, sizeof value); }

// memcpy is needed here, not a pointer cast: the frequency lies at 372, which is not a multiple of
// 8.
double WsvHeader::Double(size_t offset) const
{
    double v;
    std::memcpy(&v, m_bytes.data() + offset, sizeof v);
    return v;
}

void WsvHeader::SetDouble(size_t offset, double value) { std::memcpy(m_bytes.data() + offset, &value, sizeof value); }

// The whole field is cleared first, so a short text leaves nothing of a longer one from the
// template. The room must be at least 1, as room - 1 is unsigned. With room 80 and 100 characters,
// 79 are kept: the first 79, or with keep_tail those from index 21 on.
void WsvHeader::SetText(size_t offset, size_t room, const std::string& text, bool keep_tail)
{
    std::memset(m_bytes.data() + offset, 0, room);
    const size_t n = std::min(text.size(), room - 1);
    std::memcpy(m_bytes.data() + offset, text.data() + (keep_tail ? text.size() - n : 0), n);
}

// The search for the NUL stops at the field's end, so a field filled to its last byte is returned
// whole without running into the next one.
std::string WsvHeader::Text(size_t offset, size_t room) const
{
    const auto* p = reinterpret_cast<const char*>(m_bytes.data() + offset);
    return std::string(p, strnlen(p, room));
}

const char* WsvKindText(int32_t format)
{
    switch (format) {
    case 10:
        return "mbes";
    case 5:
    case 7:
    case 12:
    case 13:
    case 14:
        return "spd";
    case 1:
    case 3:
    case 9:
    case 11:
        return "pts";
    case 6:
        return "fau";
    default:
        return "???";
    }
}

// The table is not loaded here but when WriteHeader() makes the closing copy. An empty loader is
// allowed and leaves all five codes at 0.
CWSV::CWSV() : m_loader([] { return std::make_unique<CWSVTable>(true); }) {}

CWSV::~CWSV() = default;

bool CWSV::ReadUserDefinedWsvHeaderInformation(const CDTMConfiguration& configuration, const std::string& path,
                                               PointFile* data, bool* write_ok)
{
    // Dropped before anything else, so that ranges and start time of an earlier file cannot reach
    // the next one.
    m_header.reset();
    if (write_ok != nullptr) {
        *write_ok = true;
    }
    const DtmProjectValues& project = configuration.GetProjectValues();
    const int32_t format = configuration.GetDtmFormat();
    if (format != 10 && project.wsv_header_mode != 2) {
        return false;
    }
    m_supportFolder = project.support_folder;
    // Kept as a copy because chainages are computed for each ping, long after OpenFile() has let
    // go of the configuration.
    m_line = *configuration.GetSurveyLine();
    m_header = std::make_unique<WsvHeader>();
    if (!m_supportFolder.empty()) {
        std::ifstream in(fs::path(m_supportFolder) / kTemplateName, std::ios::binary);
        std::array<uint8_t, kHeaderSize> bytes{};
        // Read into a separate buffer, so a missing or short template leaves the defaults as they
        // are. Bytes beyond the first 476 are ignored.
        if (in && in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize) && in.gcount() == kHeaderSize) {
            m_header->Bytes() = bytes;
            // A template saved by StoreTemplate() can carry the start time of an earlier run. Year
            // 0 is the mark for "not yet noted", so without this the new file would keep the old
            // time.
            std::memset(m_header->Bytes().data() + kStartTime, 0, 6 * sizeof(int32_t));
        }
    }
    m_header->SetText(kObjectName, 40, configuration.GetFirstObjectName());
    m_header->SetText(kUser, 20, project.user);
    m_header->SetText(kProjectName, 80, fs::path(project.project_path).filename().string());
    if (project.wsv_header_mode == 2) {
        // Cutting from the front keeps the part that tells files apart by kind: "line1.spd" in
        // format 12 gives "line1.spd.xml", and an overlong stem loses its beginning, not its
        // ending.
        m_header->SetText(kXmlName, 80, file_stem(path) + "." + WsvKindText(format) + ".xml", true);
    }
    // The ranges start inside out, minimum high and maximum low, so the first position replaces
    // both ends. This also discards ranges that came with the template.
    for (size_t offset : {kChainageMin, kEastingMin, kNorthingMin}) {
        m_header->SetDouble(offset, kRangeStart);
    }
    for (size_t offset : {kChainageMax, kEastingMax, kNorthingMax}) {
        m_header->SetDouble(offset, -kRangeStart);
    }
    const bool ok = WriteHeader(data, false);
    if (write_ok != nullptr) {
        *write_ok = ok;
    }
    return true;
}

bool CWSV::WriteUserDefinedWsvHeaderInformation(double easting, double northing, const CVEXLOTime& time,
                                                PointFile* data)
{
    if (!m_header) {
        return true;
    }
    bool changed = false;
    // Two separate tests, not an else: the first value has to set both ends. A NaN fails both
    // comparisons and leaves the range alone.
    const auto widen = [&](double v, size_t low, size_t high) {
        if (v < m_header->Double(low)) {
            m_header->SetDouble(low, v);
            changed = true;
        }
        if (v > m_header->Double(high)) {
            m_header->SetDouble(high, v);
            changed = true;
        }
    };
    widen(easting, kEastingMin, kEastingMax);
    widen(northing, kNorthingMin, kNorthingMax);
    // The factor turns metres into the kilometres of the chainage fields: 12500 becomes 12.5.
    widen(m_line.GetSectionValueAt(easting, northing) * 0.001, kChainageMin, kChainageMax);
    bool ok = true;
    // Year 0 means that no time has been noted, so only the first valid one is taken. The six
    // values fill bytes 188 to 211, right up to the user field at 212.
    if (m_header->Int(kStartTime) == 0 && time.IsValid()) {
        const SYSTEMTIME st = TimeValueToSystemTime(time);
        const int32_t parts[6] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        for (size_t i = 0; i < 6; ++i) {
            m_header->SetInt(kStartTime + 4 * i, parts[i]);
        }
        ok = WriteHeader(data, false);
    }
    if (changed) {
        StoreTemplate();
    }
    return ok;
}

bool CWSV::Finish(PointFile* data)
{
    if (!m_header) {
        return true;
    }
    uint32_t count = 0;
    if (data != nullptr && data->IsOpen()) {
        const int64_t length = data->Length();
        // A file of 756 bytes gives (756 - 476) / 28 = 10 records. Without an open file the count
        // stays 0.
        count = (static_cast<uint32_t>(length) - static_cast<uint32_t>(kHeaderSize)) / static_cast<uint32_t>(kRecordSize);
    }
    m_header->SetInt(kRecordCount, static_cast<int32_t>(count));
    for (size_t offset : {kEastingMin, kNorthingMin, kEastingMax, kNorthingMax}) {
        m_header->SetDouble(offset, RoundToDecimals(m_header->Double(offset), 2));
    }
    // Chainages are in kilometres, so three decimals keep whole metres, while the coordinates
    // above keep centimetres.
    for (size_t offset : {kChainageMin, kChainageMax}) {
        m_header->SetDouble(offset, RoundToDecimals(m_header->Double(offset), 3));
    }
    return WriteHeader(data, true);
}

bool CWSV::WriteHeader(PointFile* data, bool final_copy)
{
    if (!m_header || data == nullptr || !data->IsOpen()) {
        return true;
    }
    // Translation works on a copy, so m_header keeps its table ids. Translating it in place would
    // make a second call look up values that are already translated.
    WsvHeader copy = *m_header;
    if (final_copy) {
        const std::unique_ptr<CWSVTable> table = m_loader ? m_loader() : nullptr;
        copy.SetInt(kPositionStatus, translated(table.get(), CWSVTable::kLageStatus, copy.Int(kPositionStatus)));
        copy.SetInt(kHeightStatus, translated(table.get(), CWSVTable::kHoehenStatus, copy.Int(kHeightStatus)));
        // The default 4130.0 gives id 4130. A NaN fails both comparisons below and becomes -1
        // instead of going through an undefined cast.
        const double f = copy.Double(kFrequency);
        // The frequency's id is its whole part; one that no int32 holds matches no entry.
        const int32_t f_id = f > -2147483649.0 && f < 2147483648.0 ? static_cast<int32_t>(f) : -1;
        copy.SetDouble(kFrequency, translated(table.get(), CWSVTable::kSchwingerFrequenz, f_id));
        copy.SetInt(kPositioningMethod,
                    translated(table.get(), CWSVTable::kOrtungsVerfahren, copy.Int(kPositioningMethod)));
        copy.SetInt(kReductionMethod,
                    translated(table.get(), CWSVTable::kBeschickungsVerfahren, copy.Int(kReductionMethod)));
    }
    // The final seek matters as much as the write: without it the next points would land at byte
    // 476, over the first ones.
    return data->SeekToBegin() && data->Write(copy.Bytes().data(), kHeaderSize) && data->SeekToEnd();
}

// Saves the header with its table ids, not the translated copy, because the next open reads it
// back and translates it again at close.
void CWSV::StoreTemplate() const
{
    if (m_supportFolder.empty()) {
        return;
    }
    PointFile out;
    bool existed = false;
    if (out.Open((fs::path(m_supportFolder) / kTemplateName).string(), existed)) {
        out.Write(m_header->Bytes().data(), kHeaderSize);
    }
}

bool CDTMWriterWSV::OpenFile(const std::string& path)
{
    bool existed = false;
    if (m_configuration == nullptr) {
        return false;
    }
    // Clears the pointer on each way out, failures included, so a writer opens once: a second
    // OpenFile() returns false.
    struct Guard {
        const CDTMConfiguration*& c;
        ~Guard() { c = nullptr; } // the run configuration lives only for the open
    } guard{m_configuration};
    // Opened first (a link, a FIFO or a device in its place is refused without a wait), then
    // checked through the descriptor, never by its name again.
    if (!m_file.Open(path, existed)) {
        return false;
    }
    if (existed) {
        // Only a whole WSV file is continued: its first 476 bytes are rewritten below.
        char signature[20] = {};
        const int64_t size = m_file.Length();
        // Twenty bytes are read and 17 compared, the 16 characters and their NUL. The size is
        // tested before the subtraction, which would wrap below 476. A length of 532 (476 + 2 x
        // 28) passes; 540 leaves 8 bytes over and is refused.
        if (m_file.ReadAt(0, signature, sizeof signature) != static_cast<int64_t>(sizeof signature) ||
            size < static_cast<int64_t>(kHeaderSize) || (static_cast<uint64_t>(size) - kHeaderSize) % kRecordSize != 0 ||
            std::memcmp(signature, kSignature, std::strlen(kSignature) + 1) != 0) {
            m_file.Close();
            // Set after Close(), which could change errno itself.
            errno = EEXIST;
            return false;
        }
    }
    bool written = true;
    // The return value only says whether a header exists; a failed write is reported through
    // written.
    m_wsv.ReadUserDefinedWsvHeaderInformation(*m_configuration, path, &m_file, &written);
    return written && m_file.SeekToEnd();
}

bool CDTMWriterWSV::CloseFile(bool /*split*/)
{
    // The points are on the disk before the header that counts them: a header a power loss kept
    // with its count never counts points it took.
    const bool synced = !m_file.IsOpen() || m_file.Sync();
    const bool finished = m_wsv.Finish(&m_file);
    // Close() stands first in the chain, so the file is closed even when the sync or the header
    // failed.
    return m_file.Close() && finished && synced;
}

std::string CDTMWriterWSV::UnfinishedFileProblem(const std::string& path) const
{
    using namespace WsvLayout;
    std::string bytes;
    // A file that cannot be read yields an empty text, the same answer as a complete one.
    if (!ReadPointFile(path, bytes)) {
        return {};
    }
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, std::strlen(kSignature) + 1) != 0) {
        return "its header is not whole (" + std::to_string(bytes.size()) + " bytes, " +
               (bytes.size() < kHeaderSize ? "too short" : "no signature") + ")";
    }
    if ((bytes.size() - kHeaderSize) % kRecordSize != 0) {
        return "it ends inside a point (" + std::to_string((bytes.size() - kHeaderSize) % kRecordSize) +
               " bytes past its last whole one)";
    }
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + kRecordCount, sizeof count);
    const size_t points = (bytes.size() - kHeaderSize) / kRecordSize;
    // The sign is tested before the cast, which would turn a negative count into a huge one. A
    // 756-byte file whose header still says 0 is reported, as it holds 10 points.
    if (count < 0 || static_cast<size_t>(count) != points) {
        return "its header counts " + std::to_string(count) + " points, it holds " + std::to_string(points) +
               " (the count its writer's close writes did not reach the disk)";
    }
    return {};
}

bool CDTMWriterWSV::WritePing(const Vexlo::MbeResult::CommonPing& ping)
{
    m_buffer.clear();
    for (const auto& b : ping.beams) {
        if (b.rejection != 0) {
            continue;
        }
        // Zeroed so that the last four bytes, which no copy below touches, form the record's int32
        // 0.
        char record[kRecordSize] = {};
        std::memcpy(record, &b.x, 8);
        std::memcpy(record + 8, &b.y, 8);
        std::memcpy(record + 16, &b.z, 8);
        m_buffer.append(record, kRecordSize);
    }
    // A ping without accepted points writes nothing here, yet still goes on to update the ranges
    // and the start time.
    if (!m_buffer.empty() && !m_file.Write(m_buffer.data(), m_buffer.size())) {
        return false;
    }
    // The ranges follow the node's position, not the positions of the points.
    const double* p = ping.node_data.position;
    return m_wsv.WriteUserDefinedWsvHeaderInformation(p[0], p[1], ping.time, &m_file);
}

} // namespace Vexlo::Recording
