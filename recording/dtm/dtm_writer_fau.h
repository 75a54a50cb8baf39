// FAU point files (DTM format 6): every point of every ping as a 24-byte big-endian record,
// no file header. CAD project files (format 2): the valid points of every ping as point
// objects in the project's layer of the ping's system, through the CAD engine's project file.
#pragma once

#include "recording/dtm/dtm_configuration.h"
#include "recording/dtm/point_file.h"
#include "recording/dtm/wsv_header.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::Recording {

inline constexpr size_t kFauRecordSize = 24;

// The FAU quality code of a point's status flags.
uint8_t FauQualityCode(uint32_t status);

// One FAU record. Values that do not fit their field (or are not numbers) are clamped to the
// field's range (NaN to 0), and each one adds to `clamped`; byte fields keep the low 8 bits of
// their truncated value, as the format does.
struct FauPingValues {
    int32_t seconds = 0;      // whole Unix seconds of the ping, 0 for an invalid time
    uint8_t hundredths = 0;
    uint8_t motion = 0;       // node motion value x 50
    uint8_t roll = 0;         // roll x -5
    uint8_t pitch = 0;        // pitch x -10
};
FauPingValues MakeFauPingValues(const Vexlo::MbeResult::CommonPing& ping, uint64_t& clamped);
void EncodeFauRecord(const Vexlo::MbeResult::sXYZData& point, const FauPingValues& ping,
                     std::array<uint8_t, kFauRecordSize>& record, uint64_t& clamped);

class CDTMWriterFAU : public IDTMWriter {
public:
    explicit CDTMWriterFAU(const CDTMConfiguration& configuration) : m_configuration(&configuration) {}
    bool OpenFile(const std::string& path) override;
    bool CloseFile(bool split) override;
    bool WritePing(const Vexlo::MbeResult::CommonPing& ping) override;
    bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix&) override { return false; }
    bool TakesFixes() const override { return false; }
    uint64_t ClampedValues() const override { return m_clamped; }
    // A length that is no whole number of records, or a record of zeros (the writer writes
    // none: its position is never 0, 0).
    std::string UnfinishedFileProblem(const std::string& path) const override;

    CWSV& Wsv() { return m_wsv; }

private:
    PointFile m_file;
    CWSV m_wsv;
    const CDTMConfiguration* m_configuration;
    std::vector<uint8_t> m_bytes;
    uint64_t m_clamped = 0;
};

// An open project file of the CAD engine, as the CAD project writer uses it. The CAD engine's
// project adapter implements it; this driver has none built in, so the DTM writer refuses
// format 2 until a factory is set.
class ICadProject {
public:
    virtual ~ICadProject() = default;
    // 0 when the project opened (or was created).
    virtual int32_t ErrorCode() const = 0;
    // The index of the layer of that name (cut to 16 characters), created when absent.
    virtual int32_t GetOrCreateLayer(const std::string& name) = 0;
    // Makes the layer current; negative on failure.
    virtual int32_t SetCurrentLayer(const std::string& name) = 0;
    // Adds n points as point objects to a layer (-1: the current one); the number added or -1.
    virtual int32_t AddPoints(const double* x, const double* y, const double* z, int32_t n, int32_t layer) = 0;
    // Writes the project file under exactly `path` (no extension added); false on failure.
    virtual bool SaveProject(const std::string& path) = 0;
    // After a SaveProject that failed: why, naming the file in the way (a lock file held by
    // another process or planted as a link), the system's refusal (a full disk) or the engine's
    // code.
    virtual std::string SaveFailure() const = 0;
};

// Opens (or creates, with a default layer) the project file of a path.
using CadProjectFactory = std::function<std::unique_ptr<ICadProject>(const std::string& path)>;

class CDTMWriterSpectraPro : public IDTMWriter {
public:
    CDTMWriterSpectraPro(const CDTMConfiguration& configuration, CadProjectFactory factory)
        : m_configuration(&configuration), m_factory(std::move(factory))
    {
    }
    bool OpenFile(const std::string& path) override;
    bool CloseFile(bool split) override;
    bool WritePing(const Vexlo::MbeResult::CommonPing& ping) override;
    bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix&) override { return false; }
    bool TakesFixes() const override { return false; }
    std::string FailureText() const override { return m_failure; }

private:
    std::string m_path;
    std::string m_failure;
    std::unique_ptr<ICadProject> m_project;
    const CDTMConfiguration* m_configuration;
    CadProjectFactory m_factory;
    std::vector<double> m_x, m_y, m_z;
};

} // namespace Vexlo::Recording
