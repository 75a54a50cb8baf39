// First-generation SPD files (DTM formats 12 and 13): the set-up (configuration, geodetic
// record, survey line, systems) at open, then per ping a node record and a transducer record
// with its ping (all points with their status for 12, the valid ones only for 13), per fix a
// fix record, each written to the file at once; the file is completed at close.
//
// Values that do not fit their stored fields (or are not numbers) are clamped and counted; a
// failed store (full disk) is returned as false and later records are refused.
#pragma once

#include "recording/dtm/dtm_configuration.h"
#include "recording/dtm/wsv_header.h"

#include <memory>
#include <string>

class CSPD;
class CPing;
class CSPDNode;

namespace Vexlo::Recording {

class CDTMWriterSPD : public IDTMWriter {
public:
    static constexpr uint32_t kResolutionCode = 0x10000000; // millimetre packed positions

    explicit CDTMWriterSPD(const CDTMConfiguration& configuration);
    ~CDTMWriterSPD() override;
    bool OpenFile(const std::string& path) override;
    bool CloseFile(bool split) override;
    bool WritePing(const Vexlo::MbeResult::CommonPing& ping) override;
    bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix& fix) override;
    uint64_t ClampedValues() const override { return m_clamped; }
    bool ContinuesAnExistingFile() const override { return false; } // the archive is written anew

    // The open model, for the tests; null when no file is open.
    const CSPD* Model() const { return m_spd.get(); }

private:
    void FillConfiguration(const CDTMConfiguration& configuration);
    void FillSystems(const CDTMConfiguration& configuration);
    void FillPingHeader(CPing& ping, const Vexlo::MbeResult::CommonPing& p, CSPDNode& node, double hc);
    void FillPoints(CPing& ping, const Vexlo::MbeResult::CommonPing& p, double hc);
    void FillScan(CPing& ping, const Vexlo::MbeResult::CommonPing& p, int32_t scan, double hc);

    std::unique_ptr<CSPD> m_spd;
    bool m_validOnly = false;
    CWSV m_wsv;
    const CDTMConfiguration* m_configuration;
    // Transducer numbers and offsets of the systems by system id, taken at open.
    struct SystemTransducer {
        int32_t number = 0;
        double offsets[3] = {0.0, 0.0, 0.0};
    };
    std::map<int32_t, SystemTransducer> m_transducers;
    uint64_t m_clamped = 0;
};

} // namespace Vexlo::Recording
