/*
 * Turns pings into lines of point text and appends them to one file, the layout of a ping being
 * chosen by the subclass. The base class drives the order: OpenFile takes what it needs from the
 * run configuration and writes the header of a new file, WritePing has FormatPing fill a shared
 * text buffer and writes that in one piece, and CloseFile ends both outputs. A second output,
 * m_wsv, is started at the open, given the position and time of the pings written, and finished at
 * the close. The configuration pointer is dropped when the open ends, so a writer object serves a
 * single open.
 */
#include "recording/dtm/dtm_text_writers.h"

#include "foundation/text/coordinate_formats.h"
#include "foundation/time/time_conversions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Vexlo::Recording {

namespace {

constexpr float kDmsCarry = 59.999996f;

// Line record of the open: line flag (int32 at 348), name (text at 260), start and end
// easting and northing (doubles at 360, 368, 376, 384).
constexpr size_t kLineFlag = 348;
constexpr size_t kLineName = 260;
constexpr size_t kLineStart = 360;
constexpr size_t kLineEnd = 376;

void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append_format(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // The count excludes the terminating zero: a text of 511 characters fits the array, while one
    // of 512 takes the heap path below.
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) < sizeof line) {
        out.append(line, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it must be started again before the second
    // pass.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<size_t>(n));
}

// Copies the bytes out because the record is a plain byte array that need not be aligned for T.
// The offset is not checked: the caller keeps offset plus the size of T within the record.
template <typename T> T record_value(const std::array<uint8_t, kLineRecordSize>& record, size_t offset)
{
    T v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

} // namespace

void GeographicToDms(double degrees, bool latitude, sDegMinSec& out)
{
    DegreesToDms(degrees, latitude, out, kDmsCarry);
}

bool CDTMWriterASCIIBase::OpenFile(const std::string& path)
{
    if (m_configuration == nullptr) {
        return false;
    }
    // Clears the pointer on every return below, failures included, so a later open is refused by
    // the check above. Header() reads the configuration and therefore has to run before this scope
    // ends.
    struct Guard {
        const CDTMConfiguration*& c;
        ~Guard() { c = nullptr; } // the run configuration lives only for the open
    } guard{m_configuration};
    bool existed = false;
    if (!m_file.Open(path, existed)) {
        return false;
    }
    m_wsv.ReadUserDefinedWsvHeaderInformation(*m_configuration, path, nullptr);
    if (existed) {
        // A continued file gets no second header; its new pings follow the old ones.
        return m_file.SeekToEnd();
    }
    if (!m_header) {
        return true;
    }
    const std::string header = Header();
    return header.empty() || m_file.Write(header.data(), header.size());
}

// Builds the line part and the system part independently: with a line flag of 0 and one enabled
// system the header is just that SYSTEM line, and with neither it is empty, which OpenFile counts
// as success. Needs m_configuration to be set.
std::string CDTMWriterASCIIBase::Header() const
{
    std::string text;
    const auto& line = m_configuration->GetLineRecord();
    if (record_value<int32_t>(line, kLineFlag) == 1) {
        const auto* name = reinterpret_cast<const char*>(line.data() + kLineName);
        // The name may fill its 88 bytes (348 - 260) without a terminating zero, so its length is
        // bounded there and the copy supplies the zero that %s needs.
        append_format(text, "LINE %s\r\n", std::string(name, strnlen(name, kLineFlag - kLineName)).c_str());
        if (m_solEol) {
            append_format(text, "SOL E: %14.3lf N: %14.3lf\r\n", record_value<double>(line, kLineStart),
                          record_value<double>(line, kLineStart + 8));
            append_format(text, "EOL E: %14.3lf N: %14.3lf\r\n", record_value<double>(line, kLineEnd),
                          record_value<double>(line, kLineEnd + 8));
        }
    }
    for (const DtmSystemEntry& s : m_configuration->GetSystems()) {
        if (s.dtm_enabled) {
            append_format(text, "SYSTEM ID %d %s\r\n", s.system_id, s.name.c_str());
        }
    }
    return text;
}

std::string CDTMWriterASCIIBase::UnfinishedFileProblem(const std::string& path) const
{
    std::string bytes;
    if (!ReadPointFile(path, bytes)) {
        return {};
    }
    // Offsets count from 0: two characters followed by one zero byte are reported as byte 2 of 3.
    if (const size_t zero = bytes.find('\0'); zero != std::string::npos) {
        return "it holds zero bytes from byte " + std::to_string(zero) + " of its " + std::to_string(bytes.size()) +
               ", which its writer never writes";
    }
    // The size test comes first because size() - 2 would wrap around for a single byte. An empty
    // file passes as whole.
    if (!bytes.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)) {
        return "its last line is cut (no line end after byte " + std::to_string(bytes.size()) + ")";
    }
    return {};
}

bool CDTMWriterASCIIBase::CloseFile(bool /*split*/)
{
    m_wsv.Finish(nullptr);
    return m_file.Close();
}

bool CDTMWriterASCIIBase::WritePing(const Vexlo::MbeResult::CommonPing& ping)
{
    m_text.clear();
    // A refused ping leaves both the file and m_wsv untouched; a ping that formats to no text
    // skips the file write but still reaches m_wsv.
    if (!FormatPing(ping, m_text)) {
        return false;
    }
    if (!m_text.empty() && !m_file.Write(m_text.data(), m_text.size())) {
        return false;
    }
    const double* p = ping.node_data.position;
    m_wsv.WriteUserDefinedWsvHeaderInformation(p[0], p[1], ping.time, nullptr);
    return true;
}

bool CDTMWriterASCIINormal::FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text)
{
    using namespace Vexlo::MbeResult;
    append_format(text, "ID %d\r\n", ping.ping_number);
    append_format(text, "UTC %s %s\r\n", FormatTime(ping.time, "%d-%m-%Y").GetString(),
                  FormatTimeOfDay(ping.time, 3, ':').GetString());
    const sFiltNodeResult& vessel = ping.node_result[0];
    append_format(text, "POS 1 E: %14.3lf N: %14.3lf H: %14.3lf\r\n", NodeResultDouble(vessel, NodeResultField::kX),
                  NodeResultDouble(vessel, NodeResultField::kY), NodeResultDouble(vessel, NodeResultField::kHeight));
    const sPingNodeData& d = ping.node_data;
    // The angles are rounded to single precision first, then widened again because %f takes a
    // double.
    append_format(text, "ATT   R: %14.3f P: %14.3f H: %14.3f\r\n", static_cast<double>(static_cast<float>(d.Roll())),
                  static_cast<double>(static_cast<float>(d.Pitch())),
                  static_cast<double>(static_cast<float>(d.Heading())));
    for (const sXYZData& b : ping.beams) {
        if (b.rejection == 0) {
            append_format(text, "%.3lf   %.3lf   %.3lf   %d   %d\r\n", b.x, b.y, b.z, ping.system_id, b.beam_number);
        }
    }
    return true;
}

// Without ping lines, a ping whose beams are all rejected gives empty text and still counts as
// written.
bool CDTMWriterASCIICondensed::FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text)
{
    for (const auto& b : ping.beams) {
        if (b.rejection == 0) {
            append_format(text, "%.3lf %.3lf %.3lf %d %d\r\n", b.x, b.y, b.z, ping.system_id, b.beam_number);
        }
    }
    return true;
}

bool CDTMWriterASCIILaser::FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text)
{
    for (const auto& b : ping.beams) {
        if (b.rejection == 0) {
            // Column order differs from the other point lines: intensity follows Z, and the head
            // comes before the system id in place of a beam number after it.
            append_format(text, "%.3lf %.3lf %.3lf %.3lf %d %d\r\n", b.x, b.y, b.z, b.intensity, b.head,
                          ping.system_id);
        }
    }
    return true;
}

bool CDTMWriterASCIILatLon::OpenFile(const std::string& path)
{
    // Copied before the base open, which clears the pointer. If it is already null, the present
    // values stay and the base refuses the open.
    if (m_configuration != nullptr) {
        const DtmProjectValues& project = m_configuration->GetProjectValues();
        m_format = project.latlon_format;
        m_heightDecimals = project.height_decimals;
    }
    return CDTMWriterASCIIBase::OpenFile(path);
}

bool CDTMWriterASCIILatLon::FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text)
{
    if (m_datum == nullptr || !m_datum->IsSetUp()) {
        return false;
    }
    // The ping's valid points are converted together: one conversion set-up per ping.
    m_x.clear();
    m_y.clear();
    m_z.clear();
    for (const auto& b : ping.beams) {
        if (b.rejection == 0) {
            m_x.push_back(b.x);
            m_y.push_back(b.y);
            m_z.push_back(b.z);
        }
    }
    const size_t n = m_x.size();
    // Sized to the accepted points before the call, since the converter fills these arrays through
    // raw pointers.
    m_latitude.assign(n, 0.0);
    m_longitude.assign(n, 0.0);
    if (n > 0 && !m_datum->ToGeographic(m_x.data(), m_y.data(), m_z.data(), n, m_latitude.data(), m_longitude.data())) {
        return false;
    }
    // The point line: latitude text, longitude text, Z with the project's height decimals,
    // system id and beam number (at least 0 and at most 12 decimals keep the line bounded).
    const int decimals = m_heightDecimals < 0 ? 0 : m_heightDecimals > 12 ? 12 : m_heightDecimals;
    // Counts accepted beams only: with beams accepted, rejected, accepted, the third beam reads
    // result 1. The rejection test must stay the same as in the collecting loop, or points get the
    // coordinates of another beam.
    size_t k = 0;
    for (const auto& b : ping.beams) {
        if (b.rejection != 0) {
            continue;
        }
        sDegMinSec lat{};
        sDegMinSec lon{};
        GeographicToDms(m_latitude[k], true, lat);
        GeographicToDms(m_longitude[k], false, lon);
        append_format(text, "%s,%s, %.*lf, %3d, %3d\r\n", FormatDmsCoordinate(m_format, lat, false).GetString(),
                      FormatDmsCoordinate(m_format, lon, false).GetString(), decimals, b.z, ping.system_id,
                      b.beam_number);
        ++k;
    }
    return true;
}

} // namespace Vexlo::Recording
