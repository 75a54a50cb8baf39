/*
 * Turns pings into two kinds of point output. For the record file, MakeFauPingValues works out
 * once the values that a ping's points share, EncodeFauRecord packs each point with them into 24
 * bytes, and WritePing hands the whole ping to the file in one write. The CAD writer collects the
 * valid points in coordinate arrays and adds them to the project, which is saved in CloseFile.
 * Both writers use up their configuration pointer in OpenFile, so an object can be opened only
 * once.
 */
#include "recording/dtm/dtm_writer_fau.h"
#include "recording/dtm/stored_fields.h"

#include <cmath>
#include <limits>

namespace Vexlo::Recording {

namespace {

constexpr int32_t kUnixEpochDay = 40587; // the day number of 1 January 1970

// A byte field: the low 8 bits of the truncated value.
uint8_t low_byte(double v, uint64_t& clamped)
{
    // Going through uint32_t keeps the two's complement bits of a negative value: -12.5 truncates
    // to -12 and gives 244. Only the int32 range is checked, so 300 wraps to 44 without adding to
    // the count.
    return static_cast<uint8_t>(static_cast<uint32_t>(StoredTruncated<int32_t>(v, clamped)) & 0xFF);
}

void put_be32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

} // namespace

uint8_t FauQualityCode(uint32_t status)
{
    // The first three tests compare the whole status, the next two look at bits, so their order
    // decides: 0x80 alone gives 0x84, 0x21 gives 0x85 because the low five bits come before 0x60,
    // and 0x180 matches no test and gives its low byte, 0x80.
    if (status == 0) {
        return 1;
    }
    if (status == 0x100) {
        return 2;
    }
    if (status == 0x80) {
        return 0x84;
    }
    if ((status & 0x1F) != 0) {
        return 0x85;
    }
    if ((status & 0x60) != 0) {
        return 0x84;
    }
    return static_cast<uint8_t>(status & 0xFF);
}

FauPingValues MakeFauPingValues(const Vexlo::MbeResult::CommonPing& ping, uint64_t& clamped)
{
    FauPingValues v;
    if (ping.time.IsValid()) {
        const double t = (static_cast<double>(ping.time.GetDay()) - kUnixEpochDay) * 86400.0 + ping.time.GetSeconds();
        v.seconds = StoredTruncated<int32_t>(t, clamped);
        // Takes what the whole seconds cut off: t = 1000.25 gives 1000 seconds and 25 hundredths.
        v.hundredths = low_byte((t - static_cast<double>(v.seconds)) * 100.0, clamped);
    }
    const auto& d = ping.node_data;
    v.motion = low_byte(d.heave * 50.0, clamped);
    v.roll = low_byte(static_cast<double>(static_cast<float>(d.Roll())) * -5.0, clamped);
    v.pitch = low_byte(static_cast<double>(static_cast<float>(d.Pitch())) * -10.0, clamped);
    return v;
}

void EncodeFauRecord(const Vexlo::MbeResult::sXYZData& point, const FauPingValues& ping,
                     std::array<uint8_t, kFauRecordSize>& r, uint64_t& clamped)
{
    // The record holds y before x, and z with its sign turned: a z of -12.5 is stored as 1250.
    put_be32(&r[0], StoredTruncated<int32_t>(point.y * 100.0, clamped));
    put_be32(&r[4], StoredTruncated<int32_t>(point.x * 100.0, clamped));
    put_be32(&r[8], StoredTruncated<int32_t>(point.z * -100.0, clamped));
    put_be32(&r[12], ping.seconds);
    // The signed value keeps its bit pattern: -45.5 degrees becomes -455, stored as the bytes FE
    // 39.
    const auto angle = static_cast<uint16_t>(StoredTruncated<int16_t>(point.beam_angle * 10.0, clamped));
    r[16] = static_cast<uint8_t>(angle >> 8);
    r[17] = static_cast<uint8_t>(angle);
    r[18] = ping.motion;
    r[19] = ping.roll;
    r[20] = FauQualityCode(static_cast<uint32_t>(point.rejection));
    // Moves the intensity up by 128, wrapping at 256: 0 is stored as 128 and 200 as 72.
    r[21] = static_cast<uint8_t>(low_byte(point.intensity, clamped) + 128u);
    r[22] = ping.pitch;
    r[23] = ping.hundredths;
}

bool CDTMWriterFAU::OpenFile(const std::string& path)
{
    if (m_configuration == nullptr) {
        return false;
    }
    const CDTMConfiguration* configuration = m_configuration;
    m_configuration = nullptr; // the run configuration lives only for the open
    bool existed = false;
    if (!m_file.Open(path, existed)) {
        return false;
    }
    m_clamped = 0;
    m_wsv.ReadUserDefinedWsvHeaderInformation(*configuration, path, nullptr);
    // A file that was already there is continued after its last byte.
    return !existed || m_file.SeekToEnd();
}

std::string CDTMWriterFAU::UnfinishedFileProblem(const std::string& path) const
{
    std::string bytes;
    if (!ReadPointFile(path, bytes)) {
        return {};
    }
    if (bytes.size() % kFauRecordSize != 0) {
        return "it ends inside a record (" + std::to_string(bytes.size() % kFauRecordSize) +
               " bytes past its last whole one)";
    }
    for (size_t at = 0; at < bytes.size(); at += kFauRecordSize) {
        // The search runs on past the record, so a first nonzero byte at or after the record's
        // end, or none at all (npos, the largest size_t), means the record is all zeros. In 48
        // bytes with a zero second half, the search from 24 gives npos and record 2 of 2 is named.
        if (bytes.find_first_not_of('\0', at) >= at + kFauRecordSize) {
            return "its record " + std::to_string(at / kFauRecordSize + 1) + " of " +
                   std::to_string(bytes.size() / kFauRecordSize) + " is zeros, which its writer never writes";
        }
    }
    return {};
}

bool CDTMWriterFAU::CloseFile(bool /*split*/)
{
    m_wsv.Finish(nullptr);
    return m_file.Close();
}

bool CDTMWriterFAU::WritePing(const Vexlo::MbeResult::CommonPing& ping)
{
    const FauPingValues values = MakeFauPingValues(ping, m_clamped);
    m_bytes.resize(ping.beams.size() * kFauRecordSize);
    std::array<uint8_t, kFauRecordSize> record{};
    uint8_t* out = m_bytes.data();
    for (const auto& b : ping.beams) {
        EncodeFauRecord(b, values, record, m_clamped);
        std::copy(record.begin(), record.end(), out);
        out += kFauRecordSize;
    }
    // A ping without beams writes nothing and still counts as written; a refused write leaves the
    // WSV step out.
    if (!m_bytes.empty() && !m_file.Write(m_bytes.data(), m_bytes.size())) {
        return false;
    }
    const double* p = ping.node_data.position;
    m_wsv.WriteUserDefinedWsvHeaderInformation(p[0], p[1], ping.time, nullptr);
    return true;
}

bool CDTMWriterSpectraPro::OpenFile(const std::string& path)
{
    const CDTMConfiguration* configuration = m_configuration;
    m_configuration = nullptr;
    m_project.reset();
    if (configuration == nullptr || !m_factory) {
        return false;
    }
    std::unique_ptr<ICadProject> project = m_factory(path);
    if (!project || project->ErrorCode() != 0) {
        return false;
    }
    m_project = std::move(project);
    m_path = path;
    for (const DtmSystemEntry& s : configuration->GetSystems()) {
        if (s.dtm_enabled) {
            m_project->GetOrCreateLayer(s.layer_name);
        }
    }
    return true;
}

bool CDTMWriterSpectraPro::CloseFile(bool /*split*/)
{
    if (!m_project) {
        m_failure = "no project is open";
        return false;
    }
    const bool saved = m_project->SaveProject(m_path);
    // The reason has to be read before the project is released, which happens even when the save
    // failed; a second close then reports that no project is open.
    m_failure = saved ? std::string() : m_project->SaveFailure();
    m_project.reset();
    return saved;
}

bool CDTMWriterSpectraPro::WritePing(const Vexlo::MbeResult::CommonPing& ping)
{
    if (!m_project || m_project->SetCurrentLayer(ping.texts[2]) < 0) {
        return false;
    }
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
    if (!m_x.empty()) {
        m_project->AddPoints(m_x.data(), m_y.data(), m_z.data(), static_cast<int32_t>(m_x.size()), -1);
    }
    return true;
}

} // namespace Vexlo::Recording
