// Publishes multibeam pings into the host's ping buffer "MBE_Results" as the host's sonar
// processing does: a seeded synthetic swath over a sloping, rippled seabed, one ping per head
// and ping time, each head a source of its own (directory entry and ring of 70 slots).
#pragma once

#include "channel/ipc_record_buffer.h"
#include "recording/mberesult/mbe_ping.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host_sim {

struct PingOptions {
    int32_t beams = 256;        // per head, 1 to 1024
    int32_t heads = 1;          // 1 or 2
    double rate = 10.0;         // pings per second and head
    uint32_t seed = 1;
    int32_t observationId = 4001;
    int32_t systemId = 4000;
    int32_t systemType = 20;    // multibeam (the set-up's system type of the echosounder)
    int32_t objectId = 1;
    int32_t nodeId = 3;
};

// The synthetic sonar: ping `index` of head `head` (1 or 2) depends only on the options, the
// index and the head, whatever order pings are made in. The vessel runs north-east at 2 m/s from
// (512000, 5786000); the seabed deepens from 30 m towards the east and north and carries sand
// ripples of 15 m wavelength and 0.3 m amplitude; beams fan from -65 to +65 degrees across the
// track (head 1 the port half, head 2 the starboard half with two heads). About one beam in fifty
// is rejected (code 1). Times: 10:00 UTC of 14 December 2026 plus index / rate.
class SyntheticSwath {
public:
    explicit SyntheticSwath(const PingOptions& options) : m_options(options) {}
    Vexlo::MbeResult::CommonPing MakePing(int64_t index, int32_t head) const;
    // The same into `out`, whose beam storage is kept.
    void MakePing(int64_t index, int32_t head, Vexlo::MbeResult::CommonPing& out) const;
    CVEXLOTime PingTime(int64_t index) const;
    // The seabed height (metres, negative down) at a grid position.
    static double SeabedHeight(double x, double y);
    const PingOptions& Options() const { return m_options; }

private:
    PingOptions m_options;
};

class PingPublisher {
public:
    explicit PingPublisher(const PingOptions& options) : m_swath(options) {}

    // Creates the buffer (writer role) and lays out the directory and one ring per head, each
    // slot large enough for a ping of the chosen beam count.
    bool Prepare(const std::string& name = "MBE_Results");
    // Writes ping `index` of every head into its ring and updates the directory; false when the
    // buffer is not prepared or its lock was not granted.
    bool Publish(int64_t index);
    // Pings written (per head).
    int64_t Published() const { return m_published; }
    const SyntheticSwath& Swath() const { return m_swath; }

private:
    struct Source {
        int32_t block;
        int32_t key;
        int32_t next;
        int32_t counter;
    };
    SyntheticSwath m_swath;
    std::unique_ptr<CIpcRecordBuffer> m_buffer;
    std::vector<Source> m_sources;
    std::vector<Vexlo::MbeResult::CommonPing> m_pings; // one per head, made afresh each time
    int32_t m_recordSize = 0;
    int64_t m_published = 0;
};

// Publishes the DTM fixes into the host's ring "DTM_FIX_BUFFER" (block 1, 48-byte records):
// fix n lies on the vessel's track at the time of epoch n - 1 (10:00 UTC of 14 December 2026
// plus 0.1 s per epoch), height 0.
class FixPublisher {
public:
    static constexpr int32_t kRingCapacity = 1024;
    static constexpr int32_t kRecordSize = 48;

    bool Prepare(const std::string& name = "DTM_FIX_BUFFER");
    bool Publish(int32_t fix_number);
    int64_t Published() const { return m_published; }
    static CVEXLOTime FixTime(int32_t fix_number);
    // The grid position (metres) published with a fix: along the survey's track at 2 m/s.
    static void FixPosition(int32_t fix_number, double& x, double& y, double& z);

private:
    std::unique_ptr<CIpcRecordBuffer> m_buffer;
    int64_t m_published = 0;
};

} // namespace host_sim
