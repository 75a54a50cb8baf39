#include "tools/host_simulator/survey_script.h"
#include "session/host/control_session_buffer.h"

#include "tools/host_simulator/event_publisher.h"
#include "tools/host_simulator/proj_oracle.h"
#include "tools/host_simulator/read_back_file.h"
#include "tools/host_simulator/result_publisher.h"
#include "tools/host_simulator/result_reader.h"
#include "tools/host_simulator/spd2_fields.h"
#include "tools/host_simulator/spd2_reader.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "tools/host_simulator/survey_grid.h"
#include "grid5/surface_configuration.h"
#include "geo2/setup_records/setup_crs.h"
#include "tools/host_simulator/survey_setup.h"
#include "spd/spd_file.h"
#include "serialization/mfc_archive_wrapper.h"
#include "cad/project/tm_project_file.h"
#include "foundation/base/format.h"
#include "foundation/base/numeric_basics.h"
#include "foundation/units/units_library.h"
#include "setup/deflists/setup_enums.h"
#include "surveyconfig/tpu_parameters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <map>
#include <cmath>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace host_sim {

namespace {

// The first epoch's time, 10:00 UTC of 14 December 2026, in seconds since 1970 (the result
// publisher's epochs).
constexpr double kEventFirstEpoch = 1797242400.0;

using Clock = std::chrono::steady_clock;

struct ResultFileExpectation {
    std::string hostName;   // the name the host sends
    std::string fileName;   // the .res the driver should write
    PublishedCounts stored;  // what the epochs recorded into it hold
    std::string spd2Name;    // the Spd2 file the driver should record the pings into
    std::vector<int64_t> pings; // ping indices recorded into it (every head)
    std::vector<int32_t> fixes; // fix numbers published while it was open
    std::vector<int64_t> epochs; // epoch indices recorded into its result file
    bool checkedDuringRun = false; // its Spd2 file was checked (and deleted when whole) during the run
    bool firstRecording = false; // its files opened before any ping was published
};

// The line plan of --survey-line: a route whose first section runs north from (kPlanX, kPlanY)
// past the start of the synthetic survey, so that the pings of a survey's first minutes lie
// beside that section and their KP is their northing less kPlanY; its second section runs
// (300, 400) m on from the joint at (kPlanX, kPlanY + kPlanFirstLength).
constexpr double kPlanX = 511980.0;
constexpr double kPlanY = 5785950.0;
constexpr double kPlanFirstLength = 500.0;
constexpr double kPlanSecondEast = 300.0;
constexpr double kPlanSecondNorth = 400.0;

// Whether a position lies beside the plan's first section: past its start (the line across it
// there) and short of the boundary at the joint, the bisector of the two sections' directions;
// there the line's section search finds the first section whatever it found before. A survey
// sails past the joint after some minutes (north-east at 2 m/s), where the section found depends
// on the search's earlier answers (the one it found last, the line's nearer end).
bool beside_first_section(double x, double y)
{
    // The mean of the two sections' unit directions, north and the second's: ahead of the
    // joint's boundary along it means past the first section.
    const double second = std::hypot(kPlanSecondEast, kPlanSecondNorth);
    const double ahead = (x - kPlanX) * (kPlanSecondEast / second) +
                         (y - kPlanY - kPlanFirstLength) * (1.0 + kPlanSecondNorth / second);
    const double kp = y - kPlanY;
    return kp > 0.0 && kp < kPlanFirstLength && ahead < 0.0;
}

// The KP range of the file's pings against the plan, computed here, against the range the
// driver stored, while the pings lie beside the plan's first section (beside_first_section; a
// file with pings past it says so, and its range is not compared); and the plan's line stored
// with the file. The number of failures.
int check_spd2_kp(const ScriptOptions& options, const Spd2FileSummary& s, std::FILE* out)
{
    if (options.surveyLine.empty() || s.pings.empty()) {
        return 0;
    }
    int failures = 0;
    if (!s.hasSurveyLine || s.surveyLineDescription != options.surveyLine) {
        std::fprintf(out, "      CHECK FAILED: the file's survey line is '%s', the session's active line '%s'\n",
                    s.hasSurveyLine ? s.surveyLineDescription.c_str() : "(none)", options.surveyLine.c_str());
        ++failures;
    }
    double low = 1e300;
    double high = -1e300;
    size_t past = 0;
    for (const Spd2PingSummary& p : s.pings) {
        if (!beside_first_section(p.x, p.y)) {
            ++past;
            continue;
        }
        const double kp = p.y - kPlanY;
        low = std::min(low, kp);
        high = std::max(high, kp);
    }
    if (past > 0) {
        std::fprintf(out, "      KPs not compared: %zu of the %zu pings lie past the plan's first section\n", past,
                     s.pings.size());
        return failures;
    }
    if (!s.hasMetaData || std::abs(s.kpMinimum - low) > 0.001 || std::abs(s.kpMaximum - high) > 0.001) {
        std::fprintf(out, "      CHECK FAILED: KP range %.3f to %.3f m stored, %.3f to %.3f m computed\n", s.kpMinimum,
                    s.kpMaximum, low, high);
        ++failures;
    } else {
        std::fprintf(out, "      KPs of the pings on '%s': %.3f to %.3f m, as computed here\n", options.surveyLine.c_str(),
                    low, high);
    }
    return failures;
}

// The survey's coordinate system as the driver is to store it with each Spd2 file: the WKT that
// the published set-up's header list gives (its stored text, else the text built from its
// geodetic records), made when the run began.
struct PublishedCrs {
    std::string wkt;
    // The local time (seconds since 1970) before the driver started: a text built from the
    // records carries the local time of building in its metadata, made during the run.
    std::time_t runStart = 0;
};

PublishedCrs published_crs(const SurveySetup& setup, std::time_t run_start)
{
    PublishedCrs crs{{}, run_start};
    if (!Vexlo::geo2::db::GetHeaderListCrsWkt(setup.headers, crs.wkt)) {
        crs.wkt.clear();
    }
    return crs;
}

// The place of the metadata's time stamp value (yyyymmddThhmmss) in a WKT text; npos when it
// holds none.
constexpr std::string_view kWktTimestamp = "PARAMETER[\"timestamp\",\"";
constexpr size_t kWktTimestampDigits = 15;
size_t wkt_timestamp_at(const std::string& wkt)
{
    const size_t at = wkt.find(kWktTimestamp);
    return at == std::string::npos || at + kWktTimestamp.size() + kWktTimestampDigits > wkt.size()
               ? std::string::npos
               : at + kWktTimestamp.size();
}

// The stored WKT byte for byte against the published one; a time stamp of the metadata, where
// the published text holds one, a local time from the run's start to now. Empty when they agree,
// otherwise how they differ.
std::string crs_difference(const std::string& wkt, const PublishedCrs& published)
{
    std::string want = published.wkt;
    const size_t stamp = wkt_timestamp_at(want);
    std::string stored_stamp;
    if (stamp != std::string::npos && wkt_timestamp_at(wkt) == stamp) {
        stored_stamp = wkt.substr(stamp, kWktTimestampDigits);
        want.replace(stamp, kWktTimestampDigits, stored_stamp);
    }
    if (wkt != want) {
        size_t at = 0;
        while (at < wkt.size() && at < want.size() && wkt[at] == want[at]) {
            ++at;
        }
        return format_string("its coordinate system (%zu bytes of WKT) differs from the set-up's (%zu bytes) from "
                             "byte %zu on: '%s', the set-up's '%s'",
                             wkt.size(), want.size(), at, wkt.substr(at, 40).c_str(), want.substr(at, 40).c_str());
    }
    if (stamp == std::string::npos) {
        return {};
    }
    std::tm local{};
    local.tm_isdst = -1;
    const char* end = strptime(stored_stamp.c_str(), "%Y%m%dT%H%M%S", &local);
    const std::time_t made = end != nullptr && *end == '\0' ? std::mktime(&local) : static_cast<std::time_t>(-1);
    const std::time_t now = std::time(nullptr);
    if (made == static_cast<std::time_t>(-1) || made < published.runStart || made > now) {
        return "its coordinate system's time stamp '" + stored_stamp + "' is no local time of this run";
    }
    return {};
}

// The stored coordinate system against the published one. The number of failures.
int check_spd2_crs(const Spd2FileSummary& s, const PublishedCrs& published, const std::string& name, std::FILE* out)
{
    if (const std::string problem = crs_difference(s.crsWkt, published); !problem.empty()) {
        std::fprintf(out, "      CHECK FAILED: %s: %s\n", name.c_str(), problem.c_str());
        return 1;
    }
    const size_t stamp = wkt_timestamp_at(s.crsWkt);
    std::fprintf(out, "      coordinate system: %s: the set-up's WKT, byte for byte%s\n",
                 s.crsWkt.substr(0, s.crsWkt.find(',')).c_str(),
                 stamp == std::string::npos
                     ? ""
                     : (" but its time stamp " + s.crsWkt.substr(stamp, kWktTimestampDigits) + ", a local time of the run")
                           .c_str());
    return 0;
}

// The multibeam's system record as the driver is to store it in each Spd2 file's metadata: the
// published system's name and id, the Spd2 type of a multibeam of fewer than 6 records (3), two
// values 0, and the uncertainty record of 17 doubles, stored as the writer takes them (no
// rounding). That record is the system's a-priori uncertainty: the published multibeam record
// sets no TPU parameter and no system flag, so it is the default of a multibeam (beam width 1.5
// degrees, steering pi, pulse length variance 0.15 squared, then the squared default standard
// deviations of observation types 54, 81 times 5, 81, 0, 0, 47, 47, 0, 46, 46, 0, 11, 11, 0: lengths
// in the survey unit, angles in radians), kept as TPU parameters and given back as variances; then
// the velocity profile variance (0.05 m/s, times 5 without a profile) squared, no sound-velocity
// observation, and the pitch, roll and heading deviations (degrees) as the squares of their
// radians at entries 11, 8 and 14. Those deviations are the set-up's (the vessel's heading and
// motion observations, else the defaults of types 57, 46 and 47) until the writer has seen a ping
// since the last settings, then the ping's (its node data's first three real-time deviations);
// every published ping carries the same. A file opened at a split or a new recording may take
// either: the writer opens it before or after the pings published before it.
struct PublishedSystem {
    std::string name;
    int32_t systemId = 0;
    int32_t type = 0;
    Vexlo::SurveyConfig::TpuVariances setupDeviations{};
    Vexlo::SurveyConfig::TpuVariances pingDeviations{};
};

PublishedSystem published_system(const SurveySetup& setup, const SyntheticSwath& swath)
{
    constexpr double kRadiansPerDegree = 0.017453292519943295;
    constexpr int32_t kSurveyLengthUnit = 25;
    constexpr int32_t kRadiansUnit = 5;
    PublishedSystem published;
    published.systemId = swath.Options().systemId;
    published.type = 3;
    if (const sSysDef* system = setup.systems.Find(published.systemId)) {
        published.name.assign(system->szName, strnlen(system->szName, sizeof system->szName));
    }
    const auto sd = [](int32_t type, int32_t unit) { return static_cast<double>(GetDefaultObsStdDevInUnit(type, unit, 0.0)); };
    const auto sq = [](double v) { return v * v; };
    Vexlo::SurveyConfig::TpuVariances a{};
    a[0] = 1.5 * kRadiansPerDegree;
    a[1] = NumericConstants::kPi;
    a[2] = sq(0.15);
    a[3] = sq(sd(54, kSurveyLengthUnit));
    a[4] = sq(sd(81, kSurveyLengthUnit) * 5.0);
    a[5] = sq(sd(81, kSurveyLengthUnit));
    a[8] = a[9] = sq(sd(47, kRadiansUnit));
    a[11] = a[12] = sq(sd(46, kRadiansUnit));
    a[14] = a[15] = sq(sd(11, kRadiansUnit));
    const double metres = GetConvToMeters();
    a = Vexlo::SurveyConfig::TpuParameters(a, metres).ToVariances(metres);
    a[4] = sq(0.05 * 5.0);
    const auto with = [&](double pitch, double roll, double heading) {
        Vexlo::SurveyConfig::TpuVariances v = a;
        const auto angular = [&](size_t index, double degrees) {
            if (degrees > 0.0) {
                v[index] = sq(degrees * kRadiansPerDegree);
            }
        };
        angular(11, pitch);
        angular(8, roll);
        angular(14, heading);
        return v;
    };
    // The vessel's heading observation (the first of its first list) and motion observation (the
    // first of its second): the absolute scale times the a-priori deviation.
    float heading = GetDefaultObsStdDev(57);
    float pitch = GetDefaultObsStdDev(46);
    float roll = GetDefaultObsStdDev(47);
    if (const sObjDef* vessel = setup.objects.Find(swath.Options().objectId)) {
        if (const sObsDef* h = setup.observations.Find(vessel->anList1[0])) {
            heading = static_cast<float>(std::fabs(h->dScale) * static_cast<double>(h->fAttr1));
        }
        if (const sObsDef* m = setup.observations.Find(vessel->anList2[0])) {
            pitch = roll = static_cast<float>(std::fabs(m->dScale)) * m->fAttr1;
        }
    }
    published.setupDeviations = with(pitch, roll, heading);
    const Vexlo::MbeResult::CommonPing ping = swath.MakePing(0, 1);
    const float* realtime = ping.node_data.realtime_sd;
    published.pingDeviations = with(realtime[0], realtime[1], realtime[2]);
    return published;
}

// The system records an Spd2 file stores (as their bytes hold them) against the published
// system: one record, every stored field. `pings_before`: pings were published before the file
// opened, so that the pings' deviations may be in force. Empty when they agree, otherwise the
// first difference.
std::string system_record_difference(const std::vector<Spd2StoredSystem>& stored, const PublishedSystem& published,
                                     bool pings_before)
{
    if (stored.size() != 1) {
        return format_string("its metadata holds %zu system records, the set-up one multibeam with DTM output",
                             stored.size());
    }
    const Spd2StoredSystem& s = stored.front();
    if (s.version != 6) {
        return format_string("its system record is of layout %d, the writer's is 6", s.version);
    }
    if (s.name != published.name || s.systemId != published.systemId || s.type != published.type) {
        return format_string("its system record is '%s', id %d, type %d; published '%s', id %d, a multibeam (type %d)",
                             s.name.c_str(), s.systemId, s.type, published.name.c_str(), published.systemId,
                             published.type);
    }
    // Doubles as stored, bit for bit (-0 is not 0).
    const auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
    if (s.values.size() != 2 || !same(s.values[0], 0.0) || !same(s.values[1], 0.0)) {
        return format_string("its system record holds %zu values (the first %.17g), the writer's two values 0",
                             s.values.size(), s.values.empty() ? 0.0 : s.values.front());
    }
    const auto differs = [&](const Vexlo::SurveyConfig::TpuVariances& want) {
        for (size_t k = 0; k < want.size(); ++k) {
            if (!same(s.uncertainty[k], want[k])) {
                return k;
            }
        }
        return want.size();
    };
    // Against the nearer of the two (the one that agrees longer).
    const size_t all = published.setupDeviations.size();
    const size_t setup_k = differs(published.setupDeviations);
    const size_t ping_k = pings_before ? differs(published.pingDeviations) : 0;
    if (setup_k == all || ping_k == all) {
        return {};
    }
    const bool by_pings = ping_k > setup_k;
    const size_t k = by_pings ? ping_k : setup_k;
    return format_string("its system record's uncertainty entry %zu is %.17g, the published set-up gives %.17g with %s",
                         k + 1, s.uncertainty[k],
                         by_pings ? published.pingDeviations[k] : published.setupDeviations[k],
                         by_pings ? "the pings' real-time deviations" : "its own deviations");
}

// The beams of a ping as an Spd2 file of the DTM format stores them: a "Reduced" file (format 7)
// keeps the accepted beams only, the others every beam.
void keep_stored_beams(int32_t dtm_format, Vexlo::MbeResult::CommonPing& ping)
{
    if (dtm_format == 7) {
        std::erase_if(ping.beams, [](const auto& b) { return b.rejection != 0; });
    }
}

// Pings of one Spd2 file, or of a run's files together: published while recording (every head)
// and found in the file.
struct Spd2Tally {
    uint64_t files = 0;
    uint64_t published = 0;
    uint64_t recorded = 0;
    uint64_t failedFiles = 0;

    void Add(const Spd2Tally& o)
    {
        files += o.files;
        published += o.published;
        recorded += o.recorded;
        failedFiles += o.failedFiles;
    }
    uint64_t Lost() const { return published > recorded ? published - recorded : 0; }
};

// Checks one Spd2 file against what was published while it was open, printing into `out`; the
// number of failures. `tally` gets the file's published and recorded pings.
int check_spd2(const ScriptOptions& options, const ResultFileExpectation& f, const SyntheticSwath& swath,
               const PublishedCrs& published_crs, const PublishedSystem& published_system, std::FILE* out,
               Spd2Tally& tally)
{
    const fs::path path = fs::path(options.resultsFolder) / f.spd2Name;
    const int32_t heads = swath.Options().heads;
    const size_t want = f.pings.size() * static_cast<size_t>(heads);
    tally.files = 1;
    tally.published = want;
    tally.recorded = 0;
    tally.failedFiles = 1;
    // Every ping against the published ping of its place in the file (the head its order
    // suggests first): every beam's position within a millimetre of what was published, then
    // every other field the file stores (CompareSpd2PingFields).
    constexpr double kBeamTolerance = 0.001 + 1e-9;
    size_t differing_pings = 0;
    std::string first_difference;
    uint64_t beams_compared = 0;
    Vexlo::MbeResult::CommonPing published;
    const auto compare_ping = [&](size_t k, const Spd2PingSummary&, const Vexlo::Spd2::CPing& stored,
                                  const Vexlo::Spd2::CSPDNodeData* sample, const Spd2StoredPing* record,
                                  const Spd2StoredNodeSample* sample_record) {
        if (k >= want) {
            return;
        }
        const int64_t index = f.pings[k / static_cast<size_t>(heads)];
        const int32_t first = static_cast<int32_t>(k % static_cast<size_t>(heads)) + 1;
        const uint32_t count = stored.GetBeamCount();
        std::string difference;
        for (int32_t n = 0; n < heads; ++n) {
            swath.MakePing(index, (first - 1 + n) % heads + 1, published);
            keep_stored_beams(options.dtmFormat, published);
            std::string here;
            if (published.beams.size() != count) {
                here = format_string("ping %zu holds %u beams, published ping %lld %zu", k, count,
                                     static_cast<long long>(index + 1), published.beams.size());
            }
            for (uint32_t b = 0; here.empty() && b < count; ++b) {
                const auto& p = published.beams[b];
                const auto position = stored.GetBeamPosition(b);
                if (std::abs(position.x - p.x) > kBeamTolerance || std::abs(position.y - p.y) > kBeamTolerance ||
                    std::abs(position.z - p.z) > kBeamTolerance) {
                    here = format_string("ping %zu beam %u of %u is at (%.3f, %.3f, %.3f), published ping %lld's at "
                                         "(%.3f, %.3f, %.3f)",
                                         k, b + 1, count, position.x, position.y, position.z,
                                         static_cast<long long>(index + 1), p.x, p.y, p.z);
                }
            }
            if (here.empty()) {
                if (const std::string field = CompareSpd2PingFields(stored, sample, record, sample_record, published,
                                                                        options.dtmFormat == 7); !field.empty()) {
                    here = format_string("ping %zu (published ping %lld, head %d): %s", k,
                                         static_cast<long long>(index + 1), (first - 1 + n) % heads + 1, field.c_str());
                }
            }
            if (here.empty()) {
                beams_compared += count;
                return;
            }
            if (n == 0) {
                difference = here;
            }
        }
        if (differing_pings++ == 0) {
            first_difference = difference;
        }
    };
    const Spd2FileSummary s = ReadSpd2File(path.string(), swath.Options().systemId, false, compare_ping);
    if (!s.valid) {
        std::fprintf(out, "  %-20s FAILED: %s\n", f.spd2Name.c_str(), s.error.c_str());
        return 1;
    }
    tally.recorded = s.pings.size();
    std::fprintf(out, "  %-20s %lld bytes, %zu pings, %llu node samples, %llu fixes\n", f.spd2Name.c_str(),
                static_cast<long long>(fs::file_size(path)), s.pings.size(),
                static_cast<unsigned long long>(s.nodeSamples), static_cast<unsigned long long>(s.fixes));
    int failures = 0;
    // The system record as stored: the multibeam as the set-up publishes it (system type 20 with a
    // multibeam header record of sub-kind 1, which the Spd2 format codes as type 3), every field.
    if (const std::string problem = system_record_difference(s.storedSystems, published_system, !f.firstRecording);
        !problem.empty()) {
        std::fprintf(out, "      CHECK FAILED: %s: %s\n", f.spd2Name.c_str(), problem.c_str());
        ++failures;
    } else {
        std::fprintf(out, "      system record: '%s', id %d, type %d (multibeam), its uncertainty record and values as "
                     "published\n",
                     published_system.name.c_str(), published_system.systemId, published_system.type);
    }
    if (s.pings.size() != want) {
        std::fprintf(out, "      CHECK FAILED: %zu pings, published %zu while recording\n", s.pings.size(), want);
        ++failures;
    }
    // Each published ping once per head, in time order: its number and time (to the microsecond).
    // Its beams and other fields are compared above (compare_ping). A "Reduced" file (DTM
    // format 7) keeps only the accepted beams of each ping.
    const bool accepted_only = options.dtmFormat == 7;
    size_t bad = 0;
    uint64_t soundings = 0;
    for (size_t k = 0; k < std::min(s.pings.size(), want); ++k) {
        const int64_t index = f.pings[k / static_cast<size_t>(heads)];
        const Spd2PingSummary& p = s.pings[k];
        const double dt = std::abs(p.time - swath.PingTime(index));
        soundings += p.beams;
        if (p.pingNumber != static_cast<uint32_t>(index + 1) || dt > 1e-6) {
            if (bad++ < 3) {
                std::fprintf(out, "      CHECK FAILED: ping %zu is number %u at %+.6f s; published ping %lld\n", k,
                             p.pingNumber, dt, static_cast<long long>(index + 1));
            }
        }
    }
    failures += bad > 0 ? 1 : 0;
    if (differing_pings > 0) {
        std::fprintf(out, "      CHECK FAILED: %s: %s (%zu pings differ)\n", f.spd2Name.c_str(), first_difference.c_str(),
                     differing_pings);
        ++failures;
    } else {
        std::fprintf(out, "      %llu beams, each within a millimetre of the published beam's position, and every "
                     "other stored field of each ping, its node sample and its beams as published\n",
                     static_cast<unsigned long long>(beams_compared));
    }
    if (!s.pingIndexProblem.empty()) {
        std::fprintf(out, "      CHECK FAILED: %s: %s\n", f.spd2Name.c_str(), s.pingIndexProblem.c_str());
        ++failures;
    }
    if (accepted_only && bad == 0) {
        std::fprintf(out, "      %llu soundings: the accepted beams of each ping (DTM format 7)\n",
                     static_cast<unsigned long long>(soundings));
    }
    // One reference-node sample per ping time.
    if (s.nodeSamples != f.pings.size()) {
        std::fprintf(out, "      CHECK FAILED: %llu node samples, %zu ping times\n",
                    static_cast<unsigned long long>(s.nodeSamples), f.pings.size());
        ++failures;
    }
    if (s.fixNumbers != f.fixes) {
        std::fprintf(out, "      CHECK FAILED: fixes %d to %d (%zu), published %d to %d (%zu)\n",
                    s.fixNumbers.empty() ? 0 : s.fixNumbers.front(), s.fixNumbers.empty() ? 0 : s.fixNumbers.back(),
                    s.fixNumbers.size(), f.fixes.empty() ? 0 : f.fixes.front(), f.fixes.empty() ? 0 : f.fixes.back(),
                    f.fixes.size());
        ++failures;
    } else {
        // Each fix's time (the host's fix times keep the millisecond) and position as published.
        for (size_t k = 0; k < s.fixRecords.size(); ++k) {
            const auto& stored = s.fixRecords[k];
            double x = 0.0;
            double y = 0.0;
            double z = 0.0;
            FixPublisher::FixPosition(f.fixes[k], x, y, z);
            const double t = FixPublisher::FixTime(f.fixes[k]).GetTotalSeconds();
            if (std::abs(stored.time - t) > 1e-6 || stored.x != x || stored.y != y || stored.z != z) {
                std::fprintf(out, "      CHECK FAILED: %s: fix %d is at %+.6f s (%.3f, %.3f, %.3f), published (%.3f, "
                             "%.3f, %.3f)\n",
                             f.spd2Name.c_str(), f.fixes[k], stored.time - t, stored.x, stored.y, stored.z, x, y, z);
                ++failures;
                break;
            }
        }
    }
    failures += check_spd2_kp(options, s, out) + check_spd2_crs(s, published_crs, f.spd2Name, out);
    tally.failedFiles = failures == 0 ? 0 : 1;
    return failures;
}

bool send(HostSession& host, int command)
{
    if (host.Send(command)) {
        return true;
    }
    std::fprintf(stderr, "host_simulator: the driver did not acknowledge %s\n", GetCommandName(command).GetString());
    const int status = host.WaitForDriver(2000);
    if (status >= 0) {
        std::printf("driver ended with status %d\n", status);
    }
    return false;
}

// The peak resident memory of a process (VmHWM), -1 when it cannot be read.
int64_t PeakMemoryKb(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) {
        return -1;
    }
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) {
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// The name, without extension, of the survey's line `line` (1 or 2) and of its cycle `cycle`
// (1 up to --cycles): every file of a line or cycle is named by it.
std::string line_file_stem(int64_t line)
{
    return format_string("Line %04lld", static_cast<long long>(line));
}

std::string cycle_file_stem(int64_t cycle)
{
    return format_string("Cycle %04lld", static_cast<long long>(cycle));
}

// The file name extension of a DTM format's files.
std::string dtm_extension(int32_t format)
{
    switch (format) {
    case 1:
    case 3:
    case 9:
    case 11:
        return ".pts";
    case 6:
        return ".fau";
    case 10:
        return ".wsv";
    case 12:
    case 13:
        return ".spd";
    case 2:
        return ".pro";
    default:
        return ".spd2";
    }
}

// A point of a DTM point file as read back: its position (metres) and, where the format keeps
// them, its beam number and head (-1 when not kept).
struct StoredPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int32_t beam = -1;
    int32_t head = -1;
    int system = -1; // the system id column of the text formats
};

// Compares the points of a point file, in file order, with the published beams of the file's
// pings (every head of a ping, in either order; the accepted beams only, or every beam): the
// count, then each point's position within `tolerance` metres per coordinate, its beam number
// and its head where the format keeps them. Empty when they agree, otherwise the first
// difference.
std::string compare_points(const std::vector<StoredPoint>& stored, const ResultFileExpectation& f,
                           const SyntheticSwath& swath, bool accepted_only, double tolerance)
{
    const int32_t heads = swath.Options().heads;
    const auto kept = [accepted_only](const Vexlo::MbeResult::sXYZData& b) { return !accepted_only || b.rejection == 0; };
    Vexlo::MbeResult::CommonPing ping;
    uint64_t total = 0;
    for (const int64_t index : f.pings) {
        for (int32_t head = 1; head <= heads; ++head) {
            swath.MakePing(index, head, ping);
            total += static_cast<uint64_t>(std::count_if(ping.beams.begin(), ping.beams.end(), kept));
        }
    }
    if (stored.size() != total) {
        return std::to_string(stored.size()) + " points, published " + std::to_string(total) +
               (accepted_only ? " accepted beams" : " beams");
    }
    const auto same = [tolerance](const StoredPoint& s, const Vexlo::MbeResult::sXYZData& b) {
        return std::abs(s.x - b.x) <= tolerance && std::abs(s.y - b.y) <= tolerance &&
               std::abs(s.z - b.z) <= tolerance && (s.beam < 0 || s.beam == b.beam_number) &&
               (s.head < 0 || s.head == b.head);
    };
    size_t at = 0;
    std::vector<Vexlo::MbeResult::sXYZData> heads_beams[2];
    for (const int64_t index : f.pings) {
        for (int32_t head = 1; head <= heads; ++head) {
            swath.MakePing(index, head, ping);
            auto& list = heads_beams[head - 1];
            list.clear();
            std::copy_if(ping.beams.begin(), ping.beams.end(), std::back_inserter(list), kept);
        }
        std::string first_difference;
        bool matched = false;
        for (int32_t order = 0; order < heads && !matched; ++order) {
            size_t k = at;
            matched = true;
            for (int32_t n = 0; n < heads && matched; ++n) {
                for (const Vexlo::MbeResult::sXYZData& b : heads_beams[(order + n) % heads]) {
                    if (!same(stored[k], b)) {
                        matched = false;
                        if (order == 0) {
                            const StoredPoint& s = stored[k];
                            first_difference = format_string(
                                "point %zu is (%.3f, %.3f, %.3f)%s; published ping %lld beam %d (head %d) at (%.3f, "
                                "%.3f, %.3f)", k + 1, s.x, s.y, s.z,
                                (s.beam >= 0   ? format_string(" beam %d", static_cast<int>(s.beam))
                                 : s.head >= 0 ? format_string(" head %d", static_cast<int>(s.head))
                                               : std::string())
                                    .c_str(),
                                static_cast<long long>(index + 1), static_cast<int>(b.beam_number),
                                static_cast<int>(b.head), b.x, b.y, b.z);
                        }
                        break;
                    }
                    ++k;
                }
            }
        }
        if (!matched) {
            return first_difference;
        }
        for (int32_t head = 0; head < heads; ++head) {
            at += heads_beams[head].size();
        }
    }
    return {};
}

// The points of a text point file of format 1 (normal: "x   y   z   system   beam" after the
// ping's ID, UTC, POS and ATT lines), 3 (condensed: "x y z system beam") or 11 (laser:
// "x y z intensity head system"), and the ping numbers of the ID lines (format 1). A line read
// as a point or ID line must be exactly what the writer prints of the values read from it
// (three decimals, no sign or leading zero of its own, the separators of its format): `problem`
// names the first that is not ("-29.61" where "-29.610" is written reads as the same number).
void read_text_points(int32_t format, const std::vector<std::string>& lines, size_t first,
                      std::vector<StoredPoint>& points, std::vector<int32_t>& ping_numbers, std::string& problem)
{
    char again[256];
    for (size_t k = first; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        StoredPoint p;
        int& system = p.system;
        int number = 0;
        int end = 0;
        double intensity = 0.0;
        again[0] = '\0';
        if (format == 1 && std::sscanf(line.c_str(), "ID %d%n", &number, &end) == 1 &&
            static_cast<size_t>(end) == line.size()) {
            ping_numbers.push_back(number);
            std::snprintf(again, sizeof again, "ID %d", number);
        } else if (format == 11) {
            if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %d %d%n", &p.x, &p.y, &p.z, &intensity, &p.head, &system,
                            &end) == 6 &&
                static_cast<size_t>(end) == line.size()) {
                points.push_back(p);
                std::snprintf(again, sizeof again, "%.3f %.3f %.3f %.3f %d %d", p.x, p.y, p.z, intensity, p.head,
                              system);
            }
        } else if (std::sscanf(line.c_str(), "%lf %lf %lf %d %d%n", &p.x, &p.y, &p.z, &system, &p.beam, &end) == 5 &&
                   static_cast<size_t>(end) == line.size()) {
            points.push_back(p);
            std::snprintf(again, sizeof again, format == 1 ? "%.3f   %.3f   %.3f   %d   %d" : "%.3f %.3f %.3f %d %d", p.x,
                          p.y, p.z, system, p.beam);
        }
        if (again[0] != '\0' && line != again && problem.empty()) {
            problem = format_string("line %zu is '%s', which the writer prints '%s'", k + 1, line.c_str(), again);
        }
    }
}

// The text point files' line header and their points: those of formats 1, 3 and 11 one by one
// against the published accepted beams (and the ping numbers of format 1's ID lines); for the
// geographic format (9) every point against PROJ: its latitude and longitude (ED50, the survey's
// datum) are PROJ's inverse projection of a published beam of the same beam number and depth.
// An empty text when all is well.
std::string check_text_points(const ScriptOptions& options, const ResultFileExpectation& f,
                              const SyntheticSwath& swath, const PublishedSystem& system, const std::string& bytes)
{
    const int32_t format = options.dtmFormat;
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find("\r\n", at);
        lines.push_back(bytes.substr(at, end - at));
        at = end == std::string::npos ? bytes.size() : end + 2;
    }
    // The header a file starts with (formats 1, 3 and 9; format 11 has none), line by line as
    // the writer prints it: with a survey line its name ("LINE"; the name as the line record
    // holds it, a longer name's first bytes) and for formats 1 and 3 the line's start and end
    // ("SOL", "EOL"); then "SYSTEM ID" with the id and name of each system with DTM output.
    std::vector<std::string> header;
    if (format != 11) {
        if (!options.surveyLine.empty()) {
            header.push_back("LINE " + LineRecordName(options.surveyLine));
            if (format == 1 || format == 3) {
                header.push_back(format_string("SOL E: %14.3lf N: %14.3lf", kPlanX, kPlanY));
                header.push_back(format_string("EOL E: %14.3lf N: %14.3lf", kPlanX + kPlanSecondEast,
                                               kPlanY + kPlanFirstLength + kPlanSecondNorth));
            }
        }
        header.push_back(format_string("SYSTEM ID %d %s", static_cast<int>(system.systemId), system.name.c_str()));
    }
    for (size_t k = 0; k < header.size(); ++k) {
        if (k >= lines.size() || lines[k] != header[k]) {
            return format_string("header line %zu is %s, the writer's '%s'", k + 1,
                                 k < lines.size() ? ("'" + lines[k] + "'").c_str() : "missing", header[k].c_str());
        }
    }
    if (!options.surveyLine.empty() && format != 11) {
        const std::string name = LineRecordName(options.surveyLine);
        std::printf(", line header of '%s'%s", name.c_str(), format == 1 || format == 3 ? " with SOL and EOL" : "");
        if (name.size() < options.surveyLine.size()) {
            std::printf(" (the first %zu bytes of the name, all the line record holds)", kLineRecordNameBytes);
        }
    }
    if (!header.empty()) {
        std::printf(", its header as written (%zu line%s)", header.size(), header.size() == 1 ? "" : "s");
    }
    if (format != 9) {
        // Every point in file order against the published accepted beams (positions to the
        // millimetre the text keeps, beam numbers, heads), and the pings' numbers.
        std::vector<StoredPoint> points;
        std::vector<int32_t> numbers;
        std::string layout;
        read_text_points(format, lines, header.size(), points, numbers, layout);
        std::printf(", %zu points", points.size());
        if (!layout.empty()) {
            return layout;
        }
        if (format == 1) {
            std::vector<int32_t> published;
            for (const int64_t index : f.pings) {
                published.insert(published.end(), static_cast<size_t>(swath.Options().heads),
                                 static_cast<int32_t>(index + 1));
            }
            if (numbers != published) {
                return format_string("ping numbers %d to %d (%zu pings), published %d to %d (%zu pings)",
                                     numbers.empty() ? 0 : numbers.front(), numbers.empty() ? 0 : numbers.back(),
                                     numbers.size(), published.empty() ? 0 : published.front(),
                                     published.empty() ? 0 : published.back(), published.size());
            }
            std::printf(", pings %d to %d", published.empty() ? 0 : published.front(),
                        published.empty() ? 0 : published.back());
        }
        for (size_t k = 0; k < points.size(); ++k) {
            if (points[k].system != swath.Options().systemId) {
                return format_string("point %zu names system %d, the pings' system is %d", k + 1, points[k].system,
                                     static_cast<int>(swath.Options().systemId));
            }
        }
        const std::string problem = compare_points(points, f, swath, true, 0.0005 + 1e-9);
        if (problem.empty()) {
            std::printf(format == 11 ? ", each the published beam's position, head and system"
                                     : ", each the published beam's position, beam number and system");
        }
        return problem;
    }
    ProjOracle proj;
    if (!proj.Ready()) {
        return "PROJ cannot convert from the survey's system: " + proj.Error();
    }
    // The published beams by beam number: depth, grid position.
    std::map<int32_t, std::vector<std::array<double, 3>>> beams;
    uint64_t valid = 0;
    for (const int64_t index : f.pings) {
        for (int32_t head = 1; head <= swath.Options().heads; ++head) {
            for (const auto& b : swath.MakePing(index, head).beams) {
                if (b.rejection == 0) {
                    beams[b.beam_number].push_back({b.z, b.x, b.y});
                    ++valid;
                }
            }
        }
    }
    // A point line as the writer prints it: latitude and longitude as degrees;minutes;seconds
    // with three decimals and the hemisphere letter (N or S, E or W), the depth, the system id
    // and the beam number; the degrees, system and beam right-aligned with spaces (never a
    // leading zero), minutes and seconds with two digits. Every line after the header is one.
    static const std::regex point_line(R"( *(0|[1-9]\d*);(\d\d);(\d\d\.\d{3}) ([NS]), *(0|[1-9]\d*);(\d\d);)"
                                       R"((\d\d\.\d{3}) ([EW]), (-?(?:0|[1-9]\d*)\.\d+), +(0|[1-9]\d*), +(0|[1-9]\d*))");
    uint64_t points = 0;
    double worst = 0.0;  // arc-seconds
    for (size_t k = header.size(); k < lines.size(); ++k) {
        const std::string& line = lines[k];
        std::smatch m;
        if (!std::regex_match(line, m, point_line)) {
            return format_string("line %zu, after the header, is no point line: '%s'", k + 1, line.c_str());
        }
        ++points;
        const auto number = [&m](size_t group) { return std::stod(m[group].str()); };
        const double lat = (number(1) + number(2) / 60.0 + number(3) / 3600.0) * (m[4] == "S" ? -1.0 : 1.0);
        const double lon = (number(5) + number(6) / 60.0 + number(7) / 3600.0) * (m[8] == "W" ? -1.0 : 1.0);
        const double z = number(9);
        const int system = std::stoi(m[10].str());
        const int beam = std::stoi(m[11].str());
        if (system != swath.Options().systemId) {
            return format_string("point %llu (line %zu) names system %d, the pings' system is %d",
                                 static_cast<unsigned long long>(points), k + 1, system,
                                 static_cast<int>(swath.Options().systemId));
        }
        double best = 1e9;
        for (const auto& [bz, bx, by] : beams[beam]) {
            double plat = 0.0;
            double plon = 0.0;
            if (std::abs(bz - z) <= 0.006 && proj.GridToSurveyGeographic(bx, by, plat, plon)) {
                best = std::min(best, 3600.0 * std::max(std::abs(plat - lat), std::abs(plon - lon)));
            }
        }
        worst = std::max(worst, best);
    }
    std::printf(", %llu points, within %.5f\" of PROJ, each naming the pings' system", static_cast<unsigned long long>(points),
                worst);
    // The text keeps thousandths of a second of arc.
    if (points != valid || worst > 0.0006) {
        return std::to_string(points) + " points of " + std::to_string(valid) + " valid beams, worst " +
               std::to_string(worst) + "\" from PROJ's latitude and longitude of its beam";
    }
    return std::string();
}

// The first-generation SPD and FAU writers' integer fields as they are meant to be made from a
// published value: rounded half away from zero, plus a half and cut towards zero, or cut towards
// zero; a value beyond the field's range goes to its nearest end, NaN to 0.
template <typename T> int64_t point_field_cut(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    const double t = std::trunc(v);
    return static_cast<int64_t>(std::clamp(t, static_cast<double>(std::numeric_limits<T>::min()),
                                           static_cast<double>(std::numeric_limits<T>::max())));
}
template <typename T> int64_t point_field_rounded(double v)
{
    return point_field_cut<T>(std::round(v));
}
template <typename T> int64_t point_field_half_up(double v)
{
    return point_field_cut<T>(v + 0.5);
}

// Metres per unit of an SPD record's packed positions, by the resolution code of its flags
// (0 for a code that packs none).
double spd_unit_of(uint32_t flags)
{
    switch (flags & SpdResolution::kMask) {
    case SpdResolution::kMillimetre: return 0.001;
    case SpdResolution::kCentimetre: return 0.01;
    case SpdResolution::kDecimetre: return 0.1;
    case SpdResolution::kMetre: return 1.0;
    default: return 0.0;
    }
}

// The finest resolution code, from the millimetre on, under which every offset (metres) packs
// into `limit` units.
uint32_t spd_code_for(std::initializer_list<double> offsets, double limit)
{
    for (const uint32_t code : {SpdResolution::kMillimetre, SpdResolution::kCentimetre, SpdResolution::kDecimetre}) {
        const double unit = spd_unit_of(code);
        if (std::all_of(offsets.begin(), offsets.end(), [&](double v) { return std::abs(v / unit) <= limit; })) {
            return code;
        }
    }
    return SpdResolution::kMetre;
}

// Collects the first difference of stored fields from the values made of published ones.
class PointFieldCheck {
public:
    explicit PointFieldCheck(std::string where) : m_where(std::move(where)) {}
    // An integer field: `published` in `unit` made `want` by the writer's rounding.
    void Integer(const char* field, int64_t stored, int64_t want, double published, const char* unit)
    {
        if (m_first.empty() && stored != want) {
            m_first = format_string("%s: %s %lld, published %.12g%s%s (%lld)", m_where.c_str(), field,
                                    static_cast<long long>(stored), published, *unit != 0 ? " " : "", unit,
                                    static_cast<long long>(want));
        }
    }
    // A field the writer fills itself: it must be `want`.
    void Fixed(const char* field, int64_t stored, int64_t want)
    {
        if (m_first.empty() && stored != want) {
            m_first = format_string("%s: %s %lld (0x%llx), must be %lld (0x%llx)", m_where.c_str(), field,
                                    static_cast<long long>(stored), static_cast<unsigned long long>(stored),
                                    static_cast<long long>(want), static_cast<unsigned long long>(want));
        }
    }
    // A value stored as it was published (a float or double as the writer converts it).
    void Exact(const char* field, double stored, double want)
    {
        if (m_first.empty() && !(stored == want)) {
            m_first = format_string("%s: %s %.9g, published %.9g", m_where.c_str(), field, stored, want);
        }
    }
    // A packed position against the published one, within half a unit of its resolution.
    void Position(const char* field, const SpdPoint& stored, double x, double y, double z, uint32_t flags)
    {
        const double tolerance = 0.5 * spd_unit_of(flags) + 1e-6;
        if (m_first.empty() && !(std::abs(stored.x - x) <= tolerance && std::abs(stored.y - y) <= tolerance &&
                                 std::abs(stored.z - z) <= tolerance)) {
            m_first = format_string("%s: %s (%.4f, %.4f, %.4f), published (%.4f, %.4f, %.4f)", m_where.c_str(), field,
                                    stored.x, stored.y, stored.z, x, y, z);
        }
    }
    void Where(std::string where) { m_where = std::move(where); }
    const std::string& First() const { return m_first; }

private:
    std::string m_where;
    std::string m_first;
};

// What an SPD file stores of its node data, pings and footprints that the model's reader does
// not hand on as stored: the reader keeps one node-data record per node and time (the records of
// a ping's two heads share both: the second is dropped), and recomputes the valid bit of every
// node-data, ping and footprint flag word. Read here from the file's bytes, in file order.
struct SpdStoredNodeData {
    int32_t objectId = 0;
    int32_t nodeId = 0;
    double time = 0.0;
    int32_t raw[3] = {};
    int32_t validated[3] = {};
    int32_t offset[3] = {};
    int16_t tide = 0;
    float heading = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float heave = 0.0f;
    uint32_t flags = 0;
    int32_t status = 0;
    int32_t positionMode = 0;

    SpdPoint Unpacked(const int32_t* packed) const
    {
        SpdPoint p;
        UnpackOffsetXYZ(packed[0], packed[1], packed[2], flags, p.x, p.y, p.z);
        return p;
    }
};

struct SpdStoredPing {
    int32_t pingNumber = 0;
    uint32_t flags = 0;
    int32_t deltaCount = 0; // the int32 before the transducer deltas' own count
    std::vector<uint32_t> footprintFlags;
};

struct SpdStoredRecords {
    std::vector<SpdStoredNodeData> nodes;
    std::vector<SpdStoredPing> pings;
    std::string error; // why the sections could not be walked; empty when they were
};

// Walks the sections of an SPD file as its writer leaves them (file comment of spd/spd_file.h):
// the header, fix and coverage sections read with the project's records, each node-data record
// of the nodes sections field by field, and of each transducers section's records (a transducer
// with its one ping, as the writer stores each ping) the ping's flags and number and each
// footprint's flags, read from the record's bytes: the ping 69 bytes into the record (version 5:
// uint8 version, three int32 ids, six doubles, int32 extra value, int32 ping count), its flags
// 47 bytes into the ping (after the version byte, time, three packed triples and tide), its
// number after them, the int32 count of its transducer deltas at 67; the footprints the
// record's last 30 bytes each (uint8 version 4, int16 beam, two int16 triples, uint32 flags,
// ...).
SpdStoredRecords read_spd_stored(const std::string& bytes)
{
    SpdStoredRecords out;
    std::vector<BYTE> copy(bytes.begin(), bytes.end());
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load);
    const auto at = [&] { return copy.size() - static_cast<size_t>(ar.GetBytesLeft()); };
    const auto u32 = [&](size_t offset) {
        uint32_t v = 0;
        std::memcpy(&v, copy.data() + offset, sizeof v);
        return v;
    };
    try {
        for (;;) {
            int32_t tag = 0;
            ar >> tag;
            if (tag == CSPD::kEnd) {
                break;
            }
            if (tag == CSPD::kHeader) {
                int32_t version = 0;
                ar >> version;
                if (version != CSPD::kHeaderVersion) {
                    out.error = format_string("a header section of version %d", static_cast<int>(version));
                    return out;
                }
                CConfiguration configuration;
                configuration.Serialize(ar);
                CGeodetic geodetic;
                geodetic.Serialize(ar);
                Vexlo::CSurveyLine line;
                Vexlo::MFCArchiveWrapper wrapper(ar);
                line.serialize_from(wrapper);
                CHistory history;
                history.Serialize(ar);
                const int32_t systems = Spd::ReadCount(ar, "", 9);
                for (int32_t k = 0; k < systems; ++k) {
                    CSystem system;
                    system.Serialize(ar);
                }
                double kp[2] = {};
                ar >> kp[0] >> kp[1];
            } else if (tag == CSPD::kFixes) {
                const int32_t n = Spd::ReadCount(ar, "", 1);
                for (int32_t k = 0; k < n; ++k) {
                    CFixData fix;
                    fix.Serialize(ar);
                }
            } else if (tag == CSPD::kCoverage) {
                CSPDCoverageContainer coverage;
                coverage.Serialize(ar);
            } else if (tag == CSPD::kNodes) {
                int32_t version = 0;
                ar >> version;
                const int32_t nodes = Spd::ReadCount(ar, "", 13);
                for (int32_t k = 0; k < nodes && out.error.empty(); ++k) {
                    uint8_t node_version = 0;
                    SpdStoredNodeData d;
                    ar >> node_version >> d.objectId >> d.nodeId;
                    const int32_t records = Spd::ReadCount(ar, "", 75);
                    for (int32_t r = 0; r < records && out.error.empty(); ++r) {
                        uint8_t data_version = 0;
                        ar >> data_version >> d.time;
                        for (int32_t* triple : {d.raw, d.validated, d.offset}) {
                            ar >> triple[0] >> triple[1] >> triple[2];
                        }
                        ar >> d.tide >> d.heading >> d.pitch >> d.roll >> d.heave >> d.flags >> d.status >> d.positionMode;
                        if (version != CSPD::kNodeSectionVersion || node_version != 1 || data_version != 3) {
                            out.error = format_string("a nodes section of version %d with a node of version %d and "
                                                      "node data of version %d",
                                                      static_cast<int>(version), static_cast<int>(node_version),
                                                      static_cast<int>(data_version));
                        }
                        out.nodes.push_back(d);
                    }
                }
            } else if (tag == CSPD::kTransducers) {
                const int32_t n = Spd::ReadCount(ar, "", 7);
                for (int32_t k = 0; k < n; ++k) {
                    const size_t begin = at();
                    CTransducer transducer;
                    transducer.Serialize(ar);
                    const size_t end = at();
                    constexpr size_t kPingAt = 69;
                    constexpr size_t kFootprintBytes = 30;
                    const size_t footprints =
                        transducer.m_Pings.size() == 1 ? transducer.m_Pings.front().m_FootPrints.size() : 0;
                    if (transducer.m_Pings.size() != 1 || copy[begin] != 5 || u32(begin + kPingAt - 4) != 1 ||
                        copy[begin + kPingAt] != 5 || end < begin + kPingAt + 55 + footprints * kFootprintBytes) {
                        out.error = format_string("the transducer record at byte %zu does not hold one ping of "
                                                  "version 5 in the writer's layout",
                                                  begin);
                        return out;
                    }
                    SpdStoredPing ping;
                    ping.flags = u32(begin + kPingAt + 47);
                    ping.pingNumber = static_cast<int32_t>(u32(begin + kPingAt + 51));
                    ping.deltaCount = static_cast<int32_t>(u32(begin + kPingAt + 67));
                    for (size_t f = 0; f < footprints; ++f) {
                        const size_t record = end - (footprints - f) * kFootprintBytes;
                        int16_t beam = 0;
                        std::memcpy(&beam, copy.data() + record + 1, sizeof beam);
                        if (copy[record] != 4 || beam != transducer.m_Pings.front().m_FootPrints[f].m_nBeam) {
                            out.error = format_string("the footprint at byte %zu is not of version 4 and beam %d",
                                                      record,
                                                      static_cast<int>(transducer.m_Pings.front().m_FootPrints[f].m_nBeam));
                            return out;
                        }
                        ping.footprintFlags.push_back(u32(record + 15));
                    }
                    out.pings.push_back(std::move(ping));
                }
            } else {
                out.error = format_string("a section of tag %d at byte %zu", static_cast<int>(tag), at() - 4);
                return out;
            }
        }
    } catch (CException* e) {
        out.error = "its sections do not read: " + e->message();
        e->Delete();
    } catch (const std::exception& e) {
        out.error = std::string("its sections do not read: ") + e.what();
    }
    return out;
}

// Every field of one stored SPD ping, with its own node-data record (`node`, as stored) and its
// footprints, against what the writer makes of published ping `p` (whose beams the format keeps
// are `beams`): the ping number and time, the flags as stored (`raw`), both positions (within
// half a unit of their resolution), the four values after the TPU input, the motion block, the
// (empty) source information, the node data's ids, time, attitude, heave, tide, status, position
// mode, flags, positions and (zero) position offset, each beam's transducer delta, and per
// footprint the beam number, flags as stored, quality (head), beam and tilt angle, roll, travel
// time and both positions.
// Empty when they agree, otherwise the first difference ("ping 3 (head 1) beam 5: tilt angle ...").
std::string spd_ping_fields(const CPing& ping, const SpdStoredNodeData& node, const SpdStoredPing& raw,
                            const Vexlo::MbeResult::CommonPing& p, const std::vector<Vexlo::MbeResult::sXYZData>& beams)
{
    using Vexlo::MbeResult::NodeResultDouble;
    namespace Field = Vexlo::MbeResult::NodeResultField;
    constexpr double kAngleUnits = 182.0; // stored units per degree
    constexpr double kFootLimit = 32767.0;
    constexpr double kPositionLimit = 2147483647.0;
    const std::string ping_name = format_string("ping %d (head %d)", static_cast<int>(p.ping_number),
                                                beams.empty() ? 0 : static_cast<int>(beams.front().head));
    PointFieldCheck check(ping_name);
    const auto& d = p.node_data;
    const double tide = d.tide_valid != 0 ? d.tide : 0.0;
    const uint32_t tide_flag = d.tide_valid != 0 ? SpdFlag::kTideApplied : 0;
    check.Exact("time", ping.m_dTime, p.time.GetTotalSeconds());
    // The ping's positions are packed against the node data the model links to it (of its node
    // and time).
    if (ping.m_pNodeData == nullptr) {
        return check.First().empty() ? ping_name + ": no node data of its time" : check.First();
    }

    // The ping's own node-data record, as stored.
    const SpdPoint node_validated = node.Unpacked(node.validated);
    const SpdPoint node_raw = node.Unpacked(node.raw);
    check.Where(ping_name + " node data");
    check.Fixed("object id", node.objectId, p.object_id);
    check.Fixed("node id", node.nodeId, d.node_id);
    check.Exact("time", node.time, p.time.GetTotalSeconds());
    double heading = std::isfinite(d.Heading() - d.heading_reference) ? std::fmod(d.Heading() - d.heading_reference, 360.0)
                                                                      : 0.0;
    heading = heading < 0.0 ? heading + 360.0 : heading;
    check.Exact("heading", node.heading, static_cast<float>(heading));
    check.Exact("roll", node.roll, static_cast<float>(d.Roll()));
    check.Exact("pitch", node.pitch, static_cast<float>(d.Pitch()));
    check.Exact("heave", node.heave, static_cast<float>(d.heave));
    check.Fixed("status", node.status, d.node_status);
    check.Fixed("position mode", node.positionMode, d.position_mode);
    check.Integer("tide", node.tide, d.tide_valid != 0 ? point_field_rounded<int16_t>(d.tide * 100.0) : 0,
                  d.tide_valid != 0 ? d.tide : 0.0, "m");
    const uint32_t node_code =
        spd_code_for({d.position[0], d.position[1], d.position[2], d.position[2] - tide}, kPositionLimit);
    check.Fixed("flags", node.flags, node_code | tide_flag | SpdFlag::kValid);
    check.Position("position", node_validated, d.position[0], d.position[1], d.position[2], node.flags);
    check.Position("raw position", node_raw, d.position[0], d.position[1], d.position[2] - tide, node.flags);
    // The writer sets no offset between the validated and a shifted position.
    for (int axis = 0; axis < 3; ++axis) {
        check.Fixed(axis == 0 ? "position offset x" : axis == 1 ? "position offset y" : "position offset z",
                    node.offset[axis], 0);
    }

    check.Where(ping_name);
    const double x = NodeResultDouble(p.node_result[0], Field::kX);
    const double y = NodeResultDouble(p.node_result[0], Field::kY);
    const double h = NodeResultDouble(p.node_result[0], Field::kHeight);
    const uint32_t ping_code = spd_code_for({x - node_validated.x, y - node_validated.y, h - node_validated.z,
                                             x - node_raw.x, y - node_raw.y, h - tide - node_raw.z},
                                            kPositionLimit);
    check.Fixed("flags", raw.flags, ping_code | tide_flag | SpdFlag::kValid);
    check.Position("position", ping.GetValidatedPosition(), x, y, h, ping.m_nFlags);
    check.Position("raw position", ping.GetRawPosition(), x, y, h - tide, ping.m_nFlags);
    check.Fixed("validated shift x", ping.m_ValidatedShift[0], 0);
    check.Fixed("validated shift y", ping.m_ValidatedShift[1], 0);
    check.Fixed("validated shift z", ping.m_ValidatedShift[2], 0);
    check.Fixed("tide", ping.m_nTide, 0);
    check.Integer("value A", ping.m_nValueA,
                  p.flagged_value_present != 0 ? point_field_half_up<int16_t>(p.flagged_value * 10.0) : 0,
                  p.flagged_value_present != 0 ? p.flagged_value : 0.0, "");
    check.Integer("value B", ping.m_nValueB, point_field_half_up<int16_t>(p.value_after_flag * 10.0),
                  p.value_after_flag, "");
    check.Exact("value C", ping.m_fValueC, static_cast<float>(p.head[0].before[0]));
    check.Exact("value D", ping.m_fValueD, static_cast<float>(p.head[0].before[1]));
    const CPing::sMotion& m = ping.m_Motion;
    check.Integer("sound velocity", m.soundVelocity, point_field_half_up<int32_t>(p.tpu_sv_htpu_vtpu[0] * 100.0),
                  p.tpu_sv_htpu_vtpu[0], "m/s");
    check.Integer("horizontal TPU", m.horizontalTpu, point_field_half_up<uint16_t>(p.tpu_sv_htpu_vtpu[1] * 100.0),
                  p.tpu_sv_htpu_vtpu[1], "m");
    check.Integer("vertical TPU", m.verticalTpu, point_field_half_up<uint16_t>(p.tpu_sv_htpu_vtpu[2] * 100.0),
                  p.tpu_sv_htpu_vtpu[2], "m");
    check.Integer("TPU roll", m.roll, point_field_rounded<int16_t>(p.tpu_roll_pitch_heading[0] * 10000.0),
                  p.tpu_roll_pitch_heading[0], "rad");
    check.Integer("TPU pitch", m.pitch, point_field_rounded<int16_t>(p.tpu_roll_pitch_heading[1] * 10000.0),
                  p.tpu_roll_pitch_heading[1], "rad");
    check.Integer("TPU heading", m.heading, point_field_half_up<uint16_t>(p.tpu_roll_pitch_heading[2] * 10000.0),
                  p.tpu_roll_pitch_heading[2], "rad");
    check.Fixed("motion spare", m.spare, 0);
    // The writer gives its pings no source information.
    check.Fixed("source information entries", ping.m_SourceInfo == FootPrintInfo::Container() ? 0 : 1, 0);
    const bool deltas = p.beam_transducer_data != 0;
    check.Fixed("transducer deltas", static_cast<int64_t>(ping.m_Deltas.size()),
                deltas ? static_cast<int64_t>(beams.size()) : 0);
    check.Fixed("count of transducer deltas", raw.deltaCount, deltas ? static_cast<int64_t>(beams.size()) : 0);
    if (!check.First().empty() || ping.m_FootPrints.size() != beams.size()) {
        return check.First();
    }

    // The footprints: each position is packed as an offset from the ping's at the beam (its raw
    // position plus the beam's transducer delta).
    const SpdPoint base = ping.GetRawPosition();
    const SpdPoint validated = ping.GetValidatedPosition();
    for (size_t i = 0; i < beams.size() && check.First().empty(); ++i) {
        const auto& b = beams[i];
        const SpdFootPrint& f = ping.m_FootPrints[i];
        check.Where(format_string("%s beam %d", ping_name.c_str(), static_cast<int>(b.beam_number)));
        SpdPoint delta;
        if (deltas) {
            const CPing::sDeltaTd& t = ping.m_Deltas[i];
            check.Integer("transducer dx", t.dx, point_field_rounded<int16_t>((b.transducer_x - base.x) * 100.0),
                          b.transducer_x - base.x, "m");
            check.Integer("transducer dy", t.dy, point_field_rounded<int16_t>((b.transducer_y - base.y) * 100.0),
                          b.transducer_y - base.y, "m");
            check.Integer("transducer dz", t.dz,
                          point_field_rounded<int16_t>((b.transducer_height - tide - base.z) * 100.0),
                          b.transducer_height - tide - base.z, "m");
            check.Integer("transducer roll", t.angle, point_field_rounded<int16_t>(b.transducer_roll * kAngleUnits),
                          b.transducer_roll, "degrees");
            check.Integer("transducer heading", t.heading,
                          point_field_half_up<uint16_t>(b.transducer_heading * kAngleUnits), b.transducer_heading,
                          "degrees");
            delta = {t.dx * 0.01, t.dy * 0.01, t.dz * 0.01};
        }
        check.Integer("beam number", f.m_nBeam, point_field_cut<int16_t>(b.beam_number), b.beam_number, "");
        const uint32_t code = spd_code_for({b.x - base.x - delta.x, b.y - base.y - delta.y,
                                            b.z - tide - base.z - delta.z, b.x - validated.x - delta.x,
                                            b.y - validated.y - delta.y, b.z - validated.z - delta.z},
                                           kFootLimit);
        // As stored: the rejection code, the resolution and the valid bit (unless the code holds
        // an old-data or no-data bit); the ping's tide flag is taken on reading.
        const uint32_t stored_flags = static_cast<uint32_t>(b.rejection) | code;
        check.Fixed("flags", raw.footprintFlags.size() == beams.size() ? raw.footprintFlags[i] : ~0u,
                    (stored_flags & (SpdFlag::kOldData | SpdFlag::kNoData)) != 0 ? stored_flags
                                                                                 : stored_flags | SpdFlag::kValid);
        check.Integer("quality", f.m_nQuality, b.head & 0xFF, b.head, "(head)");
        check.Integer("beam angle", f.m_nBeamAngle, point_field_rounded<int16_t>(b.beam_angle * kAngleUnits),
                      b.beam_angle, "degrees");
        check.Integer("tilt angle", f.m_nTiltAngle, point_field_rounded<int16_t>(b.tilt_angle * kAngleUnits),
                      b.tilt_angle, "degrees");
        check.Integer("roll", f.m_nRoll, point_field_rounded<int16_t>(b.footprint_roll * kAngleUnits),
                      b.footprint_roll, "degrees");
        check.Integer("travel time", f.m_nTravelTime, point_field_half_up<int32_t>(b.travel_time * 1e7),
                      b.travel_time, "s");
        check.Position("position", ping.GetFootprintValidatedPosition(static_cast<int>(i)), b.x, b.y, b.z, f.m_nFlags);
        check.Position("raw position", ping.GetFootprintRawPosition(static_cast<int>(i)), b.x, b.y, b.z - tide,
                       f.m_nFlags);
    }
    return check.First();
}

// The pings of an SPD file (formats 12 and 13) against the published ones: the system's pings
// are the published pings (a ping per head, the heads of one ping in either order) that have an
// accepted beam, in order, each with its number and a footprint per beam (every beam for format
// 12, the accepted ones for 13), every field as spd_ping_fields compares it. Empty when they
// agree, otherwise the first difference.
std::string compare_spd_pings(const CSPD& spd, const SpdStoredRecords& raw, int32_t format,
                              const ResultFileExpectation& f, const SyntheticSwath& swath)
{
    std::vector<const CPing*> stored;
    for (const auto& system : spd.m_Systems) {
        for (const auto& transducer : system.m_Transducers) {
            for (const CPing& ping : transducer.m_Pings) {
                stored.push_back(&ping);
            }
        }
    }
    // The writer stores a node-data record with each ping, and each ping in a record of its own:
    // stored ping k is the file's k-th ping, with the k-th node-data record.
    if (!raw.error.empty()) {
        return raw.error;
    }
    if (raw.pings.size() != stored.size() || raw.nodes.size() != stored.size()) {
        return format_string("%zu pings read, the file holds %zu ping records and %zu node-data records", stored.size(),
                             raw.pings.size(), raw.nodes.size());
    }
    for (size_t k = 0; k < stored.size(); ++k) {
        if (raw.pings[k].pingNumber != stored[k]->m_nPingNumber) {
            return format_string("stored ping %zu is number %d, its record in the file number %d", k + 1,
                                 static_cast<int>(stored[k]->m_nPingNumber), static_cast<int>(raw.pings[k].pingNumber));
        }
    }
    // The difference of one stored ping from one published; empty when they agree.
    const auto differ = [&raw](size_t k, const CPing& ping, int64_t index, const Vexlo::MbeResult::CommonPing& published,
                               const std::vector<Vexlo::MbeResult::sXYZData>& beams) -> std::string {
        if (ping.m_nPingNumber != static_cast<int32_t>(index + 1) || ping.m_FootPrints.size() != beams.size()) {
            return format_string("ping number %d with %zu beams, published ping %lld (head %d) with %zu",
                                 static_cast<int>(ping.m_nPingNumber), ping.m_FootPrints.size(),
                                 static_cast<long long>(index + 1), static_cast<int>(published.beams.front().head),
                                 beams.size());
        }
        return spd_ping_fields(ping, raw.nodes[k], raw.pings[k], published, beams);
    };
    size_t k = 0;
    for (const int64_t index : f.pings) {
        // The heads of this ping that have an accepted beam, with the beams the format keeps.
        std::vector<std::pair<Vexlo::MbeResult::CommonPing, std::vector<Vexlo::MbeResult::sXYZData>>> expected;
        for (int32_t head = 1; head <= swath.Options().heads; ++head) {
            Vexlo::MbeResult::CommonPing published = swath.MakePing(index, head);
            std::vector<Vexlo::MbeResult::sXYZData> beams;
            bool any_accepted = false;
            for (const auto& b : published.beams) {
                any_accepted = any_accepted || b.rejection == 0;
                if (format == 12 || b.rejection == 0) {
                    beams.push_back(b);
                }
            }
            if (any_accepted) {
                expected.emplace_back(std::move(published), std::move(beams));
            }
        }
        if (k + expected.size() > stored.size()) {
            return format_string("%zu pings, fewer than published", stored.size());
        }
        std::string first;
        bool matched = false;
        for (size_t order = 0; order < std::max<size_t>(expected.size(), 1) && !matched; ++order) {
            matched = true;
            for (size_t n = 0; n < expected.size() && matched; ++n) {
                const auto& [published, beams] = expected[(order + n) % expected.size()];
                const std::string d = differ(k + n, *stored[k + n], index, published, beams);
                if (!d.empty()) {
                    matched = false;
                    first = first.empty() ? "stored ping " + std::to_string(k + n + 1) + ": " + d : first;
                }
            }
        }
        if (!matched) {
            return first;
        }
        k += expected.size();
    }
    if (k != stored.size()) {
        return format_string("%zu pings beyond the published ones", stored.size() - k);
    }
    return {};
}

// The quality byte of a FAU record for a beam's rejection code: 1 accepted, 2 for 0x100, 0x84
// for 0x80 or a code of bits 0x60, 0x85 for a code of bits 0x1F, else the code's low byte.
int64_t fau_quality_of(int32_t rejection)
{
    const auto code = static_cast<uint32_t>(rejection);
    if (code == 0 || code == 0x100) {
        return code == 0 ? 1 : 2;
    }
    if (code == 0x80 || ((code & 0x1F) == 0 && (code & 0x60) != 0)) {
        return 0x84;
    }
    return (code & 0x1F) != 0 ? 0x85 : code & 0xFF;
}

// Every field of a FAU file's 24-byte big-endian records against what the writer makes of the
// published beams (every beam of every head, the heads of a ping in either order): northing,
// easting and depth in centimetres cut towards zero, the ping's time in whole seconds since 1970
// and its hundredths, the beam angle in tenths of a degree, the heave, roll and pitch bytes, the
// quality code of the rejection and the intensity byte. Empty when they agree, otherwise the
// first difference. The count is compare_points's.
std::string compare_fau_records(const std::string& bytes, const ResultFileExpectation& f, const SyntheticSwath& swath)
{
    constexpr size_t kRecord = 24;
    constexpr int32_t kUnixEpochDay = 40587; // the day number of 1 January 1970
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto be32 = [data](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
                                    static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3]);
    };
    // A byte field: the low 8 bits of the value cut towards zero.
    const auto low_byte = [](double v) { return point_field_cut<int32_t>(v) & 0xFF; };
    // The first difference of record k from beam b of ping p; empty when they agree.
    const auto differ = [&](size_t k, const Vexlo::MbeResult::CommonPing& p, const Vexlo::MbeResult::sXYZData& b) {
        PointFieldCheck check(format_string("record %zu (ping %d beam %d, head %d)", k + 1, static_cast<int>(p.ping_number),
                                            static_cast<int>(b.beam_number), static_cast<int>(b.head)));
        const size_t at = kRecord * k;
        check.Integer("northing", be32(at), point_field_cut<int32_t>(b.y * 100.0), b.y, "m");
        check.Integer("easting", be32(at + 4), point_field_cut<int32_t>(b.x * 100.0), b.x, "m");
        check.Integer("depth", be32(at + 8), point_field_cut<int32_t>(b.z * -100.0), -b.z, "m");
        double t = 0.0;
        int64_t seconds = 0;
        int64_t hundredths = 0;
        if (p.time.IsValid()) {
            t = (static_cast<double>(p.time.GetDay()) - kUnixEpochDay) * 86400.0 + p.time.GetSeconds();
            seconds = point_field_cut<int32_t>(t);
            hundredths = low_byte((t - static_cast<double>(seconds)) * 100.0);
        }
        check.Integer("time", be32(at + 12), seconds, t, "s since 1970");
        check.Integer("beam angle", static_cast<int16_t>(data[at + 16] << 8 | data[at + 17]),
                      point_field_cut<int16_t>(b.beam_angle * 10.0), b.beam_angle, "degrees");
        const auto& d = p.node_data;
        check.Integer("heave", data[at + 18], low_byte(d.heave * 50.0), d.heave, "m");
        check.Integer("roll", data[at + 19], low_byte(static_cast<double>(static_cast<float>(d.Roll())) * -5.0),
                      d.Roll(), "degrees");
        check.Integer("quality", data[at + 20], fau_quality_of(b.rejection), b.rejection, "(rejection)");
        check.Integer("intensity", data[at + 21], (low_byte(b.intensity) + 128) & 0xFF, b.intensity, "");
        check.Integer("pitch", data[at + 22], low_byte(static_cast<double>(static_cast<float>(d.Pitch())) * -10.0),
                      d.Pitch(), "degrees");
        check.Integer("hundredths of the time", data[at + 23], hundredths, t, "s since 1970");
        return check.First();
    };
    const int32_t heads = swath.Options().heads;
    std::vector<Vexlo::MbeResult::CommonPing> pings(static_cast<size_t>(heads));
    size_t at = 0;
    for (const int64_t index : f.pings) {
        size_t beams = 0;
        for (int32_t head = 1; head <= heads; ++head) {
            swath.MakePing(index, head, pings[static_cast<size_t>(head - 1)]);
            beams += pings[static_cast<size_t>(head - 1)].beams.size();
        }
        if ((at + beams) * kRecord > bytes.size()) {
            return format_string("%zu records, fewer than published", bytes.size() / kRecord);
        }
        std::string first;
        bool matched = false;
        for (int32_t order = 0; order < heads && !matched; ++order) {
            size_t k = at;
            matched = true;
            for (int32_t n = 0; n < heads && matched; ++n) {
                const auto& p = pings[static_cast<size_t>((order + n) % heads)];
                for (size_t b = 0; b < p.beams.size() && matched; ++b, ++k) {
                    const std::string d = differ(k, p, p.beams[b]);
                    matched = d.empty();
                    first = first.empty() ? d : first;
                }
            }
        }
        if (!matched) {
            return first;
        }
        at += beams;
    }
    return at * kRecord == bytes.size() ? std::string()
                                        : format_string("%zu records beyond the published beams",
                                                        bytes.size() / kRecord - at);
}

// The fixes of an SPD file against those published while it was open, in order: each its number
// and time (the host's fix times keep milliseconds). Empty when they agree, otherwise the first
// difference.
std::string compare_spd_fixes(const CSPD& spd, const ResultFileExpectation& f)
{
    if (spd.m_Fixes.size() != f.fixes.size()) {
        return format_string("%zu fixes, published %zu (%d to %d)", spd.m_Fixes.size(), f.fixes.size(),
                             f.fixes.empty() ? 0 : f.fixes.front(), f.fixes.empty() ? 0 : f.fixes.back());
    }
    for (size_t k = 0; k < f.fixes.size(); ++k) {
        const CFixData& stored = spd.m_Fixes[k];
        const double time = FixPublisher::FixTime(f.fixes[k]).GetTotalSeconds();
        if (stored.m_nFixNumber != f.fixes[k] || !(std::abs(stored.m_dTime - time) <= 0.0005)) {
            return format_string("fix %zu: number %d at %.3f s, published fix %d at %.3f s", k + 1,
                                 static_cast<int>(stored.m_nFixNumber), stored.m_dTime, static_cast<int>(f.fixes[k]),
                                 time);
        }
    }
    return {};
}

// Checks the point files of a recording that wrote no Spd2 files against what was published
// while each was open, point by point in the order published: a FAU file's 24-byte records
// (every beam, every field), a WSV file's 476-byte header ("MBES-Binary-File") with the
// count of its 28-byte records (the accepted beams), an SPD file's pings (a ping per published
// ping and head with an accepted beam, every field), a CAD project's points and a text file's lines (ending
// in CR LF; see check_text_points). The number of failures.
int check_point_files(const ScriptOptions& options, const std::vector<ResultFileExpectation>& files,
                      const SyntheticSwath& swath, const PublishedSystem& system)
{
    int failures = 0;
    std::printf("\nDTM point files (format %d) in %s:\n", options.dtmFormat, options.resultsFolder.c_str());
    for (const auto& f : files) {
        const fs::path path = fs::path(options.resultsFolder) / f.spd2Name;
        const uint64_t pings = f.pings.size() * static_cast<uint64_t>(options.pings.heads);
        const ReadBackFile file(path.string());
        std::string bytes;
        if (!file.IsOpen() || !file.ReadAll(bytes)) {
            std::printf("  %-20s FAILED: %s\n", f.spd2Name.c_str(),
                        file.IsOpen() ? "cannot be read" : file.Refusal().c_str());
            ++failures;
            continue;
        }
        std::printf("  %-20s %zu bytes", f.spd2Name.c_str(), bytes.size());
        std::string problem;
        const std::string ext = path.extension().string();
        if (ext == ".spd") {
            // The SPD writer stores a ping (of one head) only when it has an accepted beam: the
            // others are expected missing, and counted.
            uint64_t no_accepted = 0;
            for (const int64_t index : f.pings) {
                for (int32_t head = 1; head <= options.pings.heads; ++head) {
                    const auto beams = swath.MakePing(index, head).beams;
                    no_accepted += std::none_of(beams.begin(), beams.end(), [](const auto& b) { return b.rejection == 0; })
                                       ? 1
                                       : 0;
                }
            }
            const uint64_t want = pings - no_accepted;
            CSPD spd;
            if (!spd.Load(path.string().c_str())) {
                problem = spd.GetLastError();
            } else {
                std::printf(", %d pings, %zu fixes", spd.GetTotalPingCount(), spd.m_Fixes.size());
                if (no_accepted > 0) {
                    std::printf(" (%llu of the %llu published pings skipped: no accepted beam, which the format "
                                "does not store)",
                                static_cast<unsigned long long>(no_accepted), static_cast<unsigned long long>(pings));
                }
                if (static_cast<uint64_t>(spd.GetTotalPingCount()) != want) {
                    problem = "published " + std::to_string(want) + " pings with an accepted beam";
                } else {
                    problem = compare_spd_pings(spd, read_spd_stored(bytes), options.dtmFormat, f, swath);
                    if (problem.empty()) {
                        problem = compare_spd_fixes(spd, f);
                    }
                    if (problem.empty()) {
                        std::printf(", each the published ping's every field (number, time, flags, positions, "
                                    "TPU values, its own node-data record) and its beams' (transducer delta, "
                                    "number, flags, quality, angles, roll, travel time, positions), and each fix's "
                                    "number and time");
                    }
                }
            }
        } else if (ext == ".pro") {
            // A CAD project: a point per accepted beam of the pings recorded into it.
            uint64_t want = 0;
            for (const int64_t index : f.pings) {
                for (int32_t head = 1; head <= options.pings.heads; ++head) {
                    const auto beams = swath.MakePing(index, head).beams;
                    want += static_cast<uint64_t>(
                        std::count_if(beams.begin(), beams.end(), [](const auto& b) { return b.rejection == 0; }));
                }
            }
            CTMProjectFile project(path.string().c_str(), FALSE, FALSE, FALSE);
            if (project.m_nStatus != 0) {
                problem = "does not open as a CAD project (status " + std::to_string(project.m_nStatus) + ")";
            } else {
                const int32_t points = project.CountPoints(nullptr, TRUE, FALSE);
                std::printf(", %d points", static_cast<int>(points));
                if (static_cast<uint64_t>(points) != want) {
                    problem = "published " + std::to_string(want) + " accepted beams";
                } else {
                    // The point records in record order, as the pings' points were added.
                    std::vector<StoredPoint> stored;
                    const int32_t objects = project.GetObjectCount();
                    for (int32_t r = 1; r <= objects; ++r) {
                        TMRecInfo rec;
                        TMPointInfo point;
                        if (project.GetRecInfo(r, rec) && rec.nType == kTmPoint &&
                            project.GetPoint(r, point)) {
                            stored.push_back({point.x, point.y, point.z, -1, -1});
                        }
                    }
                    problem = compare_points(stored, f, swath, true, 1e-6);
                    if (problem.empty()) {
                        std::printf(", each the published accepted beam's position");
                    }
                }
            }
        } else if (ext == ".fau") {
            // 24-byte big-endian records, one per beam of each ping: northing, easting and depth
            // (height negated) in centimetres, cut towards zero, then the ping's and beam's other
            // fields (compare_fau_records).
            std::printf(", %zu records", bytes.size() / 24);
            if (bytes.size() % 24 != 0) {
                problem = "not whole 24-byte records";
            } else {
                const auto be32 = [&bytes](size_t at) {
                    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
                    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
                };
                std::vector<StoredPoint> points(bytes.size() / 24);
                for (size_t k = 0; k < points.size(); ++k) {
                    points[k].y = be32(24 * k) / 100.0;
                    points[k].x = be32(24 * k + 4) / 100.0;
                    points[k].z = -be32(24 * k + 8) / 100.0;
                }
                problem = compare_points(points, f, swath, false, 0.01 + 1e-9);
                if (problem.empty()) {
                    problem = compare_fau_records(bytes, f, swath);
                }
                if (problem.empty()) {
                    std::printf(", each the published beam's every field (position, time, angle, heave, roll, "
                                "pitch, quality, intensity)");
                }
            }
        } else if (ext == ".wsv") {
            int32_t count = -1;
            if (bytes.size() >= 476) {
                std::memcpy(&count, bytes.data() + 360, sizeof count);
            }
            std::printf(", %d records", static_cast<int>(count));
            if (bytes.size() < 476 || bytes.compare(0, 17, std::string("MBES-Binary-File\0", 17)) != 0 ||
                (bytes.size() - 476) % 28 != 0 || static_cast<uint64_t>(count) != (bytes.size() - 476) / 28) {
                problem = "not a whole WSV file";
            } else {
                // After the header, 28-byte records of an accepted beam: x, y and z as doubles
                // and a zero word.
                std::vector<StoredPoint> points(static_cast<size_t>(count));
                int32_t nonzero = 0;
                for (size_t k = 0; k < points.size(); ++k) {
                    const char* r = bytes.data() + 476 + 28 * k;
                    std::memcpy(&points[k].x, r, 8);
                    std::memcpy(&points[k].y, r + 8, 8);
                    std::memcpy(&points[k].z, r + 16, 8);
                    int32_t word = 0;
                    std::memcpy(&word, r + 24, 4);
                    nonzero += word != 0 ? 1 : 0;
                }
                problem = nonzero != 0 ? std::to_string(nonzero) + " records whose last word is not 0"
                                       : compare_points(points, f, swath, true, 0.0);
                if (problem.empty()) {
                    std::printf(", each the published accepted beam's position, exactly");
                }
            }
        } else if (!bytes.empty() && bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
            problem = "the last line does not end with CR LF";
        } else {
            problem = check_text_points(options, f, swath, system, bytes);
        }
        if (!problem.empty()) {
            std::printf(" CHECK FAILED: %s", problem.c_str());
            ++failures;
        }
        std::printf("\n");
    }
    return failures;
}

// What the check of the DTM point files of a format compares, for its verdict.
const char* point_file_verdict(int32_t format)
{
    switch (format) {
    case 1:
        return "each point the published accepted beam's position to the millimetre, its beam number and system, "
               "in the order published, and each ping's number, each point and ID line as the writer prints it, and "
               "its header (survey line, systems) line by line";
    case 3:
        return "each point the published accepted beam's position to the millimetre, its beam number and system, "
               "in the order published, each point line as the writer prints it, and its header (survey line, "
               "systems) line by line";
    case 11:
        return "each point the published accepted beam's position to the millimetre, its head and system, in the "
               "order published, each point line as the writer prints it";
    case 9:
        return "its header (survey line, systems) line by line, then as many points as accepted beams were "
               "published, each line in the point layout (hemisphere "
               "letters N or S and E or W), within 0.0006\" of PROJ's latitude and longitude of a published beam of "
               "its beam number and depth, and naming the pings' system";
    case 6:
        return "each record every field against the published beam, in the order published: its position to the "
               "centimetre, the ping's time to the hundredth of a second, the beam angle to the tenth of a degree, "
               "the heave, roll and pitch bytes, the quality of its rejection code and its intensity byte";
    case 10:
        return "each record the published accepted beam's position, exactly, in the order published";
    case 2:
        return "each point the published accepted beam's position, in the order published";
    default:
        return "a ping per published ping with an accepted beam, each with every field stored: its number, time, "
               "flags as stored, positions, the four values after its TPU input, its TPU and sound velocity block "
               "and its own node-data record (object and node ids, time, attitude, heave, tide, status, position "
               "mode, flags as stored, positions and the zero position offset), and per beam (every beam for format "
               "12, the accepted ones for 13) its transducer delta, beam number, flags as stored, quality, beam and "
               "tilt angles, roll, travel time and positions, each with the writer's rounding (positions to half a "
               "unit of their resolution); and each fix published while the file was open, its number and time";
    }
}

// The definition blocks a result file starts with (observations, nodes, systems, objects, each
// with its block header), as the published set-up's lists write them.
std::vector<uint8_t> published_definition_blocks(const SurveySetup& setup)
{
    CObsDefList observations = setup.observations;
    CNodeDefList nodes = setup.nodes;
    CSysDefList systems = setup.systems;
    CObjDefList objects = setup.objects;
    CMemFile file;
    observations.WriteBlock(file);
    nodes.WriteBlock(file);
    systems.WriteBlock(file);
    objects.WriteBlock(file);
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (!bytes.empty()) {
        file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    return bytes;
}

// Whether `name` is one the driver gives a file of an earlier run that it keeps ("NAME (earlier
// 2026-12-17 10-00-00).res", "(interrupted ...)").
bool kept_file_name(const std::string& name)
{
    static const std::regex kept_name(R"(.* \((earlier|interrupted) \d{4}-\d\d-\d\d \d\d-\d\d-\d\d( \d+)?\)\.\w+)");
    return std::regex_match(name, kept_name);
}

// An entry of a folder as it can be told again after a rename, which keeps its device and inode,
// its type, size and modification time: a file made, or written, later differs.
struct EntryIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
    off_t size = 0;
    int64_t modified = 0; // nanoseconds since 1970
    bool operator==(const EntryIdentity&) const = default;
};

std::optional<EntryIdentity> entry_identity(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return EntryIdentity{st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT), st.st_size,
                         int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// The entries `folder` holds (none when it does not exist or cannot be listed).
std::vector<EntryIdentity> folder_entries(const fs::path& folder)
{
    std::vector<EntryIdentity> entries;
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec); !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        if (const auto identity = entry_identity(entry->path())) {
            entries.push_back(*identity);
        }
    }
    return entries;
}

// The entries of `folder` (files, folders, links) other than `made`, sorted; those named as the
// driver keeps an earlier run's file (kept_file_name) that are entries of `before` (the folder as
// it was before the recording began, a kept file moved to its new name in it) go to `kept`
// instead, when it is given. A folder that cannot be listed is an entry too ("(cannot be listed:
// ...)"); one that does not exist holds none.
std::vector<std::string> entries_not_made(const fs::path& folder, const std::set<std::string>& made,
                                          std::vector<std::string>* kept,
                                          const std::vector<EntryIdentity>& before = {})
{
    std::vector<std::string> others;
    std::error_code ec;
    fs::directory_iterator entry(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        others.push_back("(cannot be listed: " + ec.message() + ")");
    }
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (made.contains(name)) {
            continue;
        }
        const auto identity = entry_identity(entry->path());
        if (kept != nullptr && kept_file_name(name) && identity &&
            std::find(before.begin(), before.end(), *identity) != before.end()) {
            kept->push_back(name);
        } else {
            others.push_back(name);
        }
    }
    std::sort(others.begin(), others.end());
    if (kept != nullptr) {
        std::sort(kept->begin(), kept->end());
    }
    return others;
}

int check_results(const ScriptOptions& options, const std::vector<ResultFileExpectation>& files,
                  const SyntheticSwath* swath, const SyntheticSwath* all_pings, const Spd2Tally& during_run,
                  const SurveySetup& setup, const PublishedCrs& crs, const std::vector<EntryIdentity>& results_before)
{
    int failures = 0;
    std::printf("\nResult files in %s:\n", options.resultsFolder.c_str());
    // The published epochs again, from a publisher of the same set-up and seed: the files hold
    // epochs in the order they were published.
    auto replay = std::make_unique<ResultPublisher>(setup, options.seed, options.malformed);
    int64_t replayed = 0;
    const std::vector<uint8_t> definitions = published_definition_blocks(setup);
    for (const auto& f : files) {
        const fs::path path = fs::path(options.resultsFolder) / f.fileName;
        const ResultFileSummary s = ReadResultFile(path.string());
        if (!s.valid) {
            std::printf("  %-20s FAILED: %s\n", f.fileName.c_str(), s.error.c_str());
            ++failures;
            continue;
        }
        std::printf("  %-20s %lld bytes, version %d, setup %lld bytes\n", f.fileName.c_str(),
                    static_cast<long long>(fs::file_size(path)), s.version, static_cast<long long>(s.definitionBytes));
        static const char* kinds[5] = {"fix", "adjustment", "observation", "node", "IE node"};
        for (int k = 0; k < 5; ++k) {
            std::printf("      %-12s %8lld records, %4lld keys%s\n", kinds[k], static_cast<long long>(s.records[k]),
                        static_cast<long long>(s.chains[k].keys), s.chains[k].consistent ? "" : "  CHAINS BROKEN");
            if (!s.chains[k].consistent || s.chains[k].records != s.records[k]) {
                std::printf("      CHECK FAILED: %s: its %s chains reach %lld of its %lld %s records\n", f.fileName.c_str(),
                            kinds[k], static_cast<long long>(s.chains[k].records), static_cast<long long>(s.records[k]),
                            kinds[k]);
                ++failures;
            }
        }
        if (s.hasTimes) {
            std::printf("      time span  %.3f s (fix %d to %d)\n", s.lastSeconds - s.firstSeconds, s.firstFix,
                        s.lastFix);
        }
        const PublishedCounts& expected = f.stored;
        const int64_t want[5] = {expected.fixes, expected.adjustments, expected.observations, expected.nodes,
                                 expected.ieNodes};
        for (int k = 0; k < 5; ++k) {
            if (s.records[k] != want[k]) {
                std::printf("      CHECK FAILED: %s records %lld, published %lld\n", kinds[k],
                            static_cast<long long>(s.records[k]), static_cast<long long>(want[k]));
                ++failures;
            }
        }
        if (s.version != 70001) {
            std::printf("      CHECK FAILED: %s: its version block holds %d, the format's version is 70001\n",
                        f.fileName.c_str(), s.version);
            ++failures;
        }
        // The index entries' reserved bytes, and each adjustment's name as the set-up names it
        // (50 bytes, the rest zeros).
        for (int k = 0; k < 5; ++k) {
            if (!s.chains[k].entryProblem.empty()) {
                std::printf("      CHECK FAILED: %s: the %s index: %s\n", f.fileName.c_str(), kinds[k],
                            s.chains[k].entryProblem.c_str());
                ++failures;
            }
        }
        for (const ResultChainRecords& chain : s.chainRecords[1]) {
            std::string want(static_cast<const char*>(setup.computations.GetName(chain.adjId)));
            want.resize(50, '\0');
            if (chain.name != want) {
                std::printf("      CHECK FAILED: %s: the adjustment index names adjustment %d '%s', published '%s'\n",
                            f.fileName.c_str(), chain.adjId, chain.name.c_str(), want.c_str());
                ++failures;
            }
        }
        // The set-up's definitions, after the block count: the lists as published.
        constexpr size_t kBlockHeaderBytes = 8;
        const size_t definitions_end = 4 + static_cast<size_t>(s.definitionBytes) + 4 * kBlockHeaderBytes;
        if (definitions_end > s.bytes.size() ||
            !std::equal(definitions.begin(), definitions.end(), s.bytes.begin() + 4, s.bytes.begin() + definitions_end) ) {
            size_t at = 0;
            while (at < definitions.size() && 4 + at < definitions_end && s.bytes[4 + at] == definitions[at]) {
                ++at;
            }
            std::printf("      CHECK FAILED: %s: its set-up definitions (%zu bytes) differ from the published set-up's "
                        "(%zu bytes) from byte %zu of the file on\n",
                        f.fileName.c_str(), definitions_end - 4, definitions.size(), 4 + at);
            ++failures;
        }
        // Every record of every chain against the epochs recorded into this file.
        ResultRecordComparer comparer(s);
        for (const int64_t epoch : f.epochs) {
            if (epoch < replayed) {
                replay = std::make_unique<ResultPublisher>(setup, options.seed, options.malformed);
                replayed = 0;
            }
            while (replayed < epoch) {
                replay->MakeEpoch(replayed++);
            }
            comparer.Compare(replay->MakeEpoch(replayed++));
        }
        if (const std::string problem = comparer.Finish(); !problem.empty()) {
            std::printf("      CHECK FAILED: %s: %s\n", f.fileName.c_str(), problem.c_str());
            ++failures;
        } else {
            std::printf("      %lld records, each the published one of its epoch (fixes %d to %d): time, fix number "
                        "and values\n",
                        static_cast<long long>(comparer.Compared()),
                        f.epochs.empty() ? 0 : static_cast<int>(f.epochs.front() + 1),
                        f.epochs.empty() ? 0 : static_cast<int>(f.epochs.back() + 1));
        }
    }
    const bool point_files = options.pings.rate > 0 && !IsSpd2DtmFormat(options.dtmFormat);
    if (point_files) {
        failures += check_point_files(options, files, *all_pings, published_system(setup, *all_pings));
    }
    if (swath != nullptr) {
        const PublishedSystem system = published_system(setup, *swath);
        std::printf("\nSpd2 files in %s:\n", options.resultsFolder.c_str());
        Spd2Tally total = during_run;
        failures += static_cast<int>(during_run.failedFiles);
        for (const auto& f : files) {
            if (f.checkedDuringRun) {
                continue;
            }
            Spd2Tally tally;
            failures += check_spd2(options, f, *swath, crs, system, stdout, tally);
            total.Add(tally);
        }
        // Files checked during the run were deleted once they proved whole (--delete-checked).
        const std::string during =
            during_run.files > 0 ? " (" + std::to_string(during_run.files) + " during the run, each deleted once whole)"
                                 : std::string();
        std::printf("Spd2 files: %llu checked%s, %llu pings published "
                    "while recording, %llu recorded, %llu lost, %llu files failed\n",
                    static_cast<unsigned long long>(total.files), during.c_str(),
                    static_cast<unsigned long long>(total.published), static_cast<unsigned long long>(total.recorded),
                    static_cast<unsigned long long>(total.Lost()), static_cast<unsigned long long>(total.failedFiles));
    }
    // Nothing else may be there: no storage files, no partial result file, no file of another
    // name or kind, whatever its extension. Files of earlier runs that the driver kept under
    // names that say so (a killed run's storage files, a whole result or DTM file of an earlier
    // survey) are listed, as the driver made them before this run's files took their names: each
    // a file the folder held before the recording began (a name alone does not make a file kept).
    std::set<std::string> made;
    for (const auto& f : files) {
        made.insert(f.fileName);
        if (options.pings.rate > 0) {
            made.insert(f.spd2Name);
        }
    }
    std::vector<std::string> kept;
    for (const std::string& name : entries_not_made(options.resultsFolder, made, &kept, results_before)) {
        std::printf("  CHECK FAILED: %s: this run made no such file%s\n",
                    (fs::path(options.resultsFolder).filename() / name).c_str(),
                    kept_file_name(name) ? ", and the folder held no such file before the recording began (its name is "
                                           "one the driver gives a file it keeps)"
                                         : "");
        ++failures;
    }
    for (const std::string& name : kept) {
        std::printf("  kept from an earlier run: %s\n", name.c_str());
    }
    if (failures != 0) {
        std::printf("CHECK FAILED\n");
    } else if (swath != nullptr) {
        std::printf("CHECK OK: every result and Spd2 file is whole and holds what was published (the result files' "
                    "set-up definitions and index entries, and each record: time, fix number and values; each ping "
                    "of the Spd2 files: %s, and as its record stores them its tide, applied shift (none) and flag "
                    "bytes; their fixes' numbers, times and positions; their system record (every stored field); their "
                    "coordinate system, the set-up's WKT byte for byte (its time stamp a local time of the run); "
                    "their ping index against the pings), and the Results folder holds no other file\n",
                    kSpd2FieldsCompared);
    } else if (!point_files) {
        std::printf("CHECK OK: every result file is whole and holds what was published (its set-up definitions and "
                    "index entries, and each record: time, fix number and values), and the Results folder holds no "
                    "other file\n");
    } else {
        std::printf("CHECK OK: every result file is whole and holds what was published (its set-up definitions and "
                    "index entries, and each record: time, fix number and values); the DTM point files (format %d): "
                    "%s; and the Results folder holds no other file\n",
                    options.dtmFormat, point_file_verdict(options.dtmFormat));
    }
    return failures == 0 ? 0 : 1;
}

// With --delete-checked: checks closed Spd2 files on a thread of its own while the survey runs,
// and deletes each one that holds what was published, so that a long run keeps only a few files
// on disk. Its report goes out whole per file, so the survey's progress lines do not cut it.
class ClosedFileChecker {
public:
    ClosedFileChecker(const ScriptOptions& options, const SyntheticSwath& swath, PublishedCrs crs, PublishedSystem system)
        : m_options(options), m_swath(swath), m_crs(std::move(crs)), m_system(std::move(system)),
          m_thread([this] { Run(); })
    {
    }
    ~ClosedFileChecker() { Finish(); }

    void Check(ResultFileExpectation file)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(file));
        }
        m_wake.notify_one();
    }
    // Checks what is queued, ends the thread and prints the total; the number of failed files.
    uint64_t Finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_total.failedFiles;
    }
    const Spd2Tally& Total() const { return m_total; }

private:
    void Run()
    {
        for (;;) {
            ResultFileExpectation file;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_done || !m_queue.empty(); });
                if (m_queue.empty()) {
                    return;
                }
                file = std::move(m_queue.front());
                m_queue.pop_front();
            }
            char* text = nullptr;
            size_t size = 0;
            std::FILE* out = open_memstream(&text, &size);
            if (out == nullptr) {
                std::printf("  %-20s CHECK FAILED: no memory for its report\n", file.spd2Name.c_str());
                ++m_total.failedFiles;
                continue;
            }
            Spd2Tally tally;
            const int failures = check_spd2(m_options, file, m_swath, m_crs, m_system, out, tally);
            const fs::path path = fs::path(m_options.resultsFolder) / file.spd2Name;
            std::error_code ec;
            if (failures == 0 && fs::remove(path, ec)) {
                std::fprintf(out, "      deleted after its check\n");
            } else if (failures == 0) {
                std::fprintf(out, "      CHECK FAILED: cannot be deleted: %s\n", ec.message().c_str());
                tally.failedFiles = 1;
            }
            std::fprintf(out, "      %llu pings published while recording, %llu recorded, %llu lost\n",
                         static_cast<unsigned long long>(tally.published),
                         static_cast<unsigned long long>(tally.recorded),
                         static_cast<unsigned long long>(tally.Lost()));
            std::fclose(out);
            std::fwrite(text, 1, size, stdout);
            std::fflush(stdout);
            std::free(text);
            m_total.Add(tally);
        }
    }

    const ScriptOptions& m_options;
    const SyntheticSwath& m_swath;
    const PublishedCrs m_crs;
    const PublishedSystem m_system;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<ResultFileExpectation> m_queue;
    bool m_done = false;
    Spd2Tally m_total;
    std::thread m_thread; // last: starts once the members above are made
};

} // namespace

bool IsSpd2DtmFormat(int32_t format)
{
    return format == 5 || format == 7 || format == 14;
}

bool CutPathFieldsAsked()
{
    const char* value = std::getenv("VEXLO_SIMULATOR_CUT_PATH_FIELDS");
    return value != nullptr && std::string(value) == "1";
}

std::string OutputNameProblem(const std::string& output)
{
    if (output.find('\\') == std::string::npos) {
        return {};
    }
    return "the output folder '" + output + "' holds a backslash, which the driver takes for a separator of path " +
           "parts (its files would go into another folder, even outside this one); choose a name without a backslash";
}

std::string PathFieldProblem(const std::string& output, const ScriptOptions& options)
{
    // Every path named in a field, below the output folder: the DTM files of both lines and of
    // the cycles (the longest name of them: "Cycle 0001" is a byte longer than "Line 0001", and
    // a cycle number beyond 9999 takes more digits), the grid and the event database.
    const std::string ext = dtm_extension(options.dtmFormat);
    std::string dtm = "/Project/Results/" + line_file_stem(1) + ext;
    if (options.cycles > 0) {
        dtm = std::max(dtm, "/Project/Results/" + cycle_file_stem(options.cycles) + ext,
                       [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    }
    const std::string tails[] = {dtm, "/Project/Surfaces/Survey.grd5", "/Project/Events.evdb"};
    size_t longest = 0;
    for (const std::string& tail : tails) {
        longest = std::max(longest, tail.size());
    }
    if (output.size() + longest <= kPathFieldLimit) {
        return {};
    }
    return "the output folder '" + output + "' is " + std::to_string(output.size()) +
           " bytes long: the paths the host names to the driver below it (up to " +
           std::to_string(output.size() + longest) + " bytes) do not fit the host's 260-byte path fields, which hold " +
           std::to_string(kPathFieldLimit) + " bytes and a terminating NUL; choose an output folder of at most " +
           std::to_string(kPathFieldLimit - longest) + " bytes";
}

int RunSurvey(const SessionOptions& session_options, const ScriptOptions& options)
{
    SurveySetup setup;
    setup.Build();
    if (!setup.SetCoordinateSystem(SurveyCrsWkt())) {
        std::fprintf(stderr, "host_simulator: the survey's coordinate system cannot be converted into set-up records\n");
        return 1;
    }
    // Without pings the host asks for no DTM output at all.
    setup.dtmFormat = options.pings.rate > 0 ? options.dtmFormat : 0;
    if (!options.surveyLine.empty()) {
        setup.lineName = options.surveyLine;
        setup.lineStart[0] = kPlanX;
        setup.lineStart[1] = kPlanY;
        setup.lineEnd[0] = kPlanX + kPlanSecondEast;
        setup.lineEnd[1] = kPlanY + kPlanFirstLength + kPlanSecondNorth;
    }
    const bool spd2_files = IsSpd2DtmFormat(options.dtmFormat);
    const std::string ext = dtm_extension(options.dtmFormat);
    std::unique_ptr<EventPublisher> events;
    if (options.eventEvery > 0) {
        AddEventObservation(setup);
        events = std::make_unique<EventPublisher>((fs::path(options.resultsFolder).parent_path() / "Events.evdb").string());
    }
    HostSession host(session_options);
    std::vector<ResultFileExpectation> files = {
        {"D:\\Surveys\\Harbour\\Line 0001.db", "Line 0001.res", {}, "Line 0001" + ext, {}, {}},
        {"D:\\Surveys\\Harbour\\Line 0002.db", "Line 0002.res", {}, "Line 0002" + ext, {}, {}}};
    files[0].firstRecording = true;
    const bool with_pings = options.pings.rate > 0;
    // The Spd2 files go beside the result files (the driver accepts paths inside the project).
    const auto spd2_path = [&](size_t k) {
        return with_pings ? (fs::path(options.resultsFolder) / files[k].spd2Name).string() : std::string();
    };
    std::string error;
    // The survey's grid lies in the project's "Surfaces" folder; the host makes it before the
    // recording starts.
    // A grid that cannot be made fails the run at its end; the survey itself still runs.
    bool with_grid = with_pings && spd2_files;
    bool grid_failed = false;
    bool continued = false; // an earlier survey's grid, recorded into as it is
    if (with_grid) {
        setup.gridFile = (fs::path(options.resultsFolder).parent_path() / "Surfaces" / "Survey.grd5").string();
        std::error_code link_ec;
        // A link planted in the grid's place, its folder's or its surface configuration's.
        const bool linked = fs::is_symlink(setup.gridFile, link_ec) ||
                            fs::is_symlink(fs::path(setup.gridFile).parent_path(), link_ec) ||
                            fs::is_symlink(Vexlo::Spd2::Surface::configuration_file_of(setup.gridFile), link_ec);
        std::error_code kept_ec;
        continued = options.continueSurfaces && fs::is_regular_file(setup.gridFile, kept_ec) &&
                    fs::is_regular_file(Vexlo::Spd2::Surface::configuration_file_of(setup.gridFile), kept_ec);
        if (continued) {
            std::printf("survey grid %s continued as the project holds it\n", setup.gridFile.c_str());
        } else if (!CreateSurveyGrid(setup.gridFile, error)) {
            std::printf("CHECK FAILED: no survey grid: %s\n", error.c_str());
            // A planted link is still named to the driver, which must refuse it as well (its log
            // says so, and its exit status counts what could not be written as lost output).
            if (!linked) {
                setup.gridFile.clear();
            }
            with_grid = false;
            grid_failed = true;
        }
    }
    const PublishedCrs crs = published_crs(setup, std::time(nullptr));
    if (!host.Start(setup, files[0].hostName, error, spd2_path(0))) {
        std::fprintf(stderr, "host_simulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("driver pid %d\n", static_cast<int>(host.DriverPid()));
    std::fflush(stdout);
    ResultPublisher publisher(setup, options.seed, options.malformed);
    if (!publisher.Prepare(host)) {
        std::fprintf(stderr, "host_simulator: cannot lay out the result buffers\n");
        return 1;
    }
    PingOptions ping_options = options.pings;
    ping_options.seed = options.seed;
    PingPublisher pings(ping_options);
    if (ping_options.rate > 0 && !pings.Prepare()) {
        std::fprintf(stderr, "host_simulator: cannot lay out the ping buffer\n");
        return 1;
    }
    int64_t next_ping = 0;
    std::unique_ptr<ClosedFileChecker> checker;
    if (options.deleteChecked && with_pings && spd2_files) {
        checker = std::make_unique<ClosedFileChecker>(options, pings.Swath(), crs, published_system(setup, pings.Swath()));
    }
    FixPublisher dtm_fixes;
    if (with_pings && !dtm_fixes.Prepare()) {
        std::fprintf(stderr, "host_simulator: cannot lay out the fix buffer\n");
        return 1;
    }
    if (events && !events->Prepare(host.EventSettings())) {
        std::fprintf(stderr, "host_simulator: cannot lay out the event buffers\n");
        return 1;
    }
    if (options.malformed) {
        // Codes outside the command table are acknowledged and change nothing.
        for (int code : {0, 4, 10, 14, 17, 99, -1, 1 << 30}) {
            if (!send(host, code)) {
                return 1;
            }
        }
        std::printf("unknown command codes acknowledged\n");
    }
    if (options.hugeNameRecords) {
        // The names of the result buffers in records said to be 2 GiB long: the driver must not
        // size anything by that before it knows the record is there.
        CIpcRecordBuffer& settings = host.Settings();
        if (!settings.Lock()) {
            return 1;
        }
        settings.Buffer().SetRecordSize(kBlockBufferNames - 1, INT32_MAX);
        settings.Unlock();
        if (!send(host, CMD_INIT)) {
            return 1;
        }
        std::printf("driver peak memory after CMD_INIT with 2 GiB name records: %lld kB\n",
                    static_cast<long long>(PeakMemoryKb(host.DriverPid())));
        if (!settings.Lock()) {
            return 1;
        }
        settings.Buffer().SetRecordSize(kBlockBufferNames - 1, 16);
        settings.Unlock();
    }
    // A host may repeat CMD_INIT (with --malformed it does): the set-up must not double.
    if (options.malformed && !send(host, CMD_INIT)) {
        return 1;
    }
    CControlSessionBuffer session_buffer;
    if (!options.surveyLine.empty()) {
        CSession plan;
        auto route = std::make_unique<Vexlo::CSurveyLine>("/lines/plan.pro", options.surveyLine, Vexlo::LINE_TYPE_ROUTE, 1,
                                                          Vexlo::color{0, 0, 0, 1});
        route->AddPoint(kPlanX, kPlanY, 0.0);
        route->AddPoint(kPlanX, kPlanY + kPlanFirstLength, 0.0);
        route->AddPoint(kPlanX + kPlanSecondEast, kPlanY + kPlanFirstLength + kPlanSecondNorth, 0.0);
        plan.m_Lines.push_back(std::move(route));
        plan.SelectLine(0, false);
        if (!session_buffer.WriteSession(&plan)) {
            std::fprintf(stderr, "host_simulator: cannot publish the survey session\n");
            return 1;
        }
        std::printf("survey session published: active line '%s'\n", options.surveyLine.c_str());
    }
    if (!send(host, CMD_INIT)) {
        return 1;
    }
    // What the Results folder holds before the recording begins, once the driver has answered
    // (whatever ran before it in its place has ended): the files of earlier runs that it may keep
    // under names of their own. It opens nothing there before CMD_RECORD, and only renames what it
    // keeps, which leaves a file as it was.
    const std::vector<EntryIdentity> results_before = folder_entries(options.resultsFolder);
    if (!send(host, CMD_SETTINGS) || !send(host, CMD_RECORD)) {
        return 1;
    }
    // Phases: recording into the first file, paused (published, not stored), recording on into
    // the first file, then split into the second file until the end; then the cycles.
    const int64_t n = options.epochs;
    const int64_t pause_at = n / 3;
    const int64_t pause_epochs = std::min<int64_t>(2, n / 10);
    const int64_t split_at = 2 * n / 3;
    const int64_t total = n + pause_epochs + options.cycles * options.cycleEpochs;
    const auto start = Clock::now();
    // The schedule: epoch i is due at schedule + i / rate. It moves on when the driver held the
    // host longer than a few pings' time (a command it acknowledged late), as a sonar pings on
    // its own time: the late pings are not made up in a burst, which would lap the rings.
    auto schedule = start;
    Clock::duration shifted{};
    auto last_progress = start;
    size_t current = 0;
    bool recording = true;
    int64_t recorded = 0;
    std::vector<int32_t> recorded_fixes;
    for (int64_t i = 0; i < total; ++i) {
        if (options.rate > 0) {
            std::this_thread::sleep_until(schedule + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(static_cast<double>(i) / options.rate)));
        }
        if (i == pause_at && pause_epochs > 0) {
            if (!send(host, CMD_PAUSE)) {
                return 1;
            }
            recording = false;
        } else if (i == pause_at + pause_epochs && pause_epochs > 0) {
            if (!send(host, CMD_RECORD)) {
                return 1;
            }
            recording = true;
        }
        if (i == split_at + pause_epochs) {
            host.SetResultName(files[1].hostName);
            if (with_pings) {
                host.SetDtmOutput(spd2_path(1), 2);
            }
            if (!send(host, CMD_SPLIT)) {
                return 1;
            }
            current = 1;
        }
        if (const int64_t into_cycles = i - (n + pause_epochs); into_cycles >= 0 && into_cycles % options.cycleEpochs == 0) {
            // A new name each cycle: STOP, SETTINGS and RECORD, or SPLIT.
            const std::string name = cycle_file_stem(into_cycles / options.cycleEpochs + 1);
            files.push_back({"D:\\Surveys\\Harbour\\" + name + ".db", name + ".res", {}, name + ext, {}, {}});
            current = files.size() - 1;
            if (!options.cycleSplits && !send(host, CMD_STOP)) {
                return 1;
            }
            host.SetResultName(files[current].hostName);
            if (with_pings) {
                host.SetDtmOutput(spd2_path(current), static_cast<int32_t>(current) + 1);
            }
            if (options.cycleSplits ? !send(host, CMD_SPLIT)
                                    : (!send(host, CMD_SETTINGS) || !send(host, CMD_RECORD))) {
                return 1;
            }
            // The driver takes a new name only when its writers have done what was queued before
            // (their closes among it): the cycle's file before the last is closed by now.
            if (checker && current >= 4) {
                files[current - 2].checkedDuringRun = true;
                checker->Check(files[current - 2]);
            }
        }
        bool published = false;
        const PublishedCounts counts = publisher.PublishEpoch(host, i, published);
        if (events && i >= 2 && i % options.eventEvery == 0 &&
            !events->Fire(i, kEventFirstEpoch + 0.1 * static_cast<double>(i))) {
            std::fprintf(stderr, "host_simulator: cannot fire event %lld\n", static_cast<long long>(i));
            return 1;
        }
        if (!published || !send(host, CMD_FIX_UPDATE) || !send(host, CMD_RES_UPDATE)) {
            return 1;
        }
        // The pings whose time falls within this epoch's 0.1 s, and the epoch's DTM fix: the
        // pings are recorded while recording, the fixes while the file is open (paused too).
        // In real time they go out spread over the epoch, as a sonar pings, not in one burst: a
        // burst of more pings than a ring holds would be lapped before any reader could look.
        const double epoch_pings_end = static_cast<double>(i + 1) * 0.1 * ping_options.rate;
        const double epoch_pings_begin = static_cast<double>(i) * 0.1 * ping_options.rate;
        while (ping_options.rate > 0 && static_cast<double>(next_ping) < epoch_pings_end) {
            if (options.rate > 0) {
                const double into_epoch =
                    std::max(0.0, (static_cast<double>(next_ping) - epoch_pings_begin) / (epoch_pings_end - epoch_pings_begin));
                const auto due = schedule + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                (static_cast<double>(i) + std::min(into_epoch, 1.0)) / options.rate));
                // Ten pings' time of slack, well inside the 70 a ring holds.
                const auto slack = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(10.0 / (ping_options.rate * options.rate / 10.0)));
                if (const auto now = Clock::now(); now > due + slack) {
                    schedule += now - due;
                    shifted += now - due;
                } else {
                    std::this_thread::sleep_until(due);
                }
            }
            if (recording) {
                files[current].pings.push_back(next_ping);
            }
            if (!pings.Publish(next_ping++)) {
                std::fprintf(stderr, "host_simulator: cannot publish ping %lld\n", static_cast<long long>(next_ping));
                return 1;
            }
        }
        if (with_pings) {
            files[current].fixes.push_back(static_cast<int32_t>(i + 1));
            if (!dtm_fixes.Publish(static_cast<int32_t>(i + 1))) {
                std::fprintf(stderr, "host_simulator: cannot publish fix %lld\n", static_cast<long long>(i + 1));
                return 1;
            }
        }
        if (recording) {
            files[current].stored += counts;
            files[current].epochs.push_back(i);
            ++recorded;
            recorded_fixes.push_back(static_cast<int32_t>(i + 1));
        }
        if (options.killDriverAfter >= 0 && recorded >= options.killDriverAfter) {
            // Give the writer time to reach the disk with what it has, then kill it outright.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            host.KillDriver();
            std::printf("driver killed after %lld recorded epochs\n", static_cast<long long>(recorded));
            std::printf("recorded fix numbers:");
            for (const int32_t fix : recorded_fixes) {
                std::printf(" %d", static_cast<int>(fix));
            }
            std::printf("\n");
            // What a killed run leaves is read only where it must open after a crash (the Spd2
            // file and the grid below); the rest is not compared, and this says so.
            std::printf("after the kill not checked: the result files%s%s\n",
                        with_pings && !spd2_files ? ", the DTM point files" : "",
                        events ? (", the event database (" + std::to_string(events->Fired()) +
                                  " events fired, not compared with what it holds)").c_str()
                               : "");
            if (!with_pings || !spd2_files) {
                return 0;
            }
            // The Spd2 file of the killed recording opens, and what it holds is the first pings
            // handed to it, whole and in order.
            const Spd2FileSummary spd2 = ReadSpd2File(spd2_path(current), ping_options.systemId, true);
            if (!spd2.valid) {
                std::printf("Spd2 file after the kill FAILED: %s\n", spd2.error.c_str());
                return 1;
            }
            const auto& expected = files[current].pings;
            const auto heads = static_cast<size_t>(ping_options.heads);
            bool prefix = spd2.pings.size() <= expected.size() * heads;
            Vexlo::MbeResult::CommonPing ping;
            for (size_t k = 0; prefix && k < spd2.pings.size(); ++k) {
                // Each stored ping the next published one (a ping per head), with the beams its
                // format stores of one of the heads.
                const int64_t index = expected[k / heads];
                prefix = spd2.pings[k].pingNumber == static_cast<uint32_t>(index + 1);
                bool beams = false;
                for (int32_t head = 1; prefix && !beams && head <= ping_options.heads; ++head) {
                    pings.Swath().MakePing(index, head, ping);
                    keep_stored_beams(options.dtmFormat, ping);
                    beams = ping.beams.size() == spd2.pings[k].beams;
                }
                prefix = prefix && beams;
            }
            std::printf("Spd2 file after the kill: %zu of %zu pings, %llu node samples, %llu fixes, %llu cut "
                        "packets%s\n",
                        spd2.pings.size(), expected.size() * heads, static_cast<unsigned long long>(spd2.nodeSamples),
                        static_cast<unsigned long long>(spd2.fixes),
                        static_cast<unsigned long long>(spd2.skippedPackets),
                        prefix ? "" : " CHECK FAILED: not the first pings");
            // The grid the driver was updating opens.
            bool grid_opens = true;
            if (with_grid) {
                std::string reason;
                grid_opens = SurveyGridOpens(setup.gridFile, reason);
                std::printf("Grid file after the kill: %s\n", grid_opens ? "opens" : ("CHECK FAILED: " + reason).c_str());
            }
            return prefix && grid_opens ? 0 : 1;
        }
        if (!options.quiet && Clock::now() - last_progress >= std::chrono::seconds(1)) {
            last_progress = Clock::now();
            std::printf("epoch %lld of %lld, %s '%s'\n", static_cast<long long>(i + 1), static_cast<long long>(total),
                        recording ? "recording into" : "paused,", files[current].fileName.c_str());
            std::fflush(stdout);
        }
    }
    const double publish_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (events) {
        // A survey's tail: the driver places the last fired event once the node results of its
        // epoch are in, and writes it a pass later; flat out (--rate 0) the Stop and Exit would
        // otherwise follow the last event within a millisecond and end the event threads first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!send(host, CMD_STOP)) {
        return 1;
    }
    const auto stop_sent = Clock::now();
    if (!send(host, CMD_EXIT)) {
        return 1;
    }
    const int status = host.WaitForDriver(60000);
    const double finish_seconds = std::chrono::duration<double>(Clock::now() - stop_sent).count();
    std::printf("published %lld epochs (%lld recorded) in %.2f s: %.0f epochs/s; driver finished in %.2f s, exit "
                "status %d\n",
                static_cast<long long>(total), static_cast<long long>(recorded), publish_seconds,
                static_cast<double>(total) / std::max(publish_seconds, 1e-9), finish_seconds, status);
    if (ping_options.rate > 0) {
        const double held = std::chrono::duration<double>(shifted).count();
        std::printf("published %lld pings of %d beams on %d head(s) into MBE_Results: %.0f pings/s; the driver held "
                    "the schedule back %.2f s\n",
                    static_cast<long long>(pings.Published()), ping_options.beams, ping_options.heads,
                    static_cast<double>(pings.Published() * ping_options.heads) / std::max(publish_seconds, 1e-9),
                    held);
    }
    if (checker) {
        checker->Finish();
    }
    int result = check_results(options, files, with_pings && spd2_files ? &pings.Swath() : nullptr, &pings.Swath(),
                               checker ? checker->Total() : Spd2Tally{}, setup, crs, results_before);
    // The Surfaces folder holds the grid and its surface configuration, where the recording has
    // a grid, and nothing else.
    const fs::path surfaces = fs::path(options.resultsFolder).parent_path() / "Surfaces";
    const std::vector<std::string> unmade_surfaces = entries_not_made(
        surfaces, with_pings && spd2_files ? std::set<std::string>{"Survey.grd5", "Survey.xml"} : std::set<std::string>{},
        nullptr);
    for (const std::string& name : unmade_surfaces) {
        std::printf("CHECK FAILED: %s: this run made no such file\n", (surfaces.filename() / name).c_str());
        result = 1;
    }
    if (with_grid) {
        // A surface grid (format 14) lists every closed Spd2 file in its configuration; the
        // other formats record none into it.
        std::vector<int64_t> recorded_pings;
        std::vector<std::string> data_files;
        for (const auto& f : files) {
            recorded_pings.insert(recorded_pings.end(), f.pings.begin(), f.pings.end());
            if (options.dtmFormat == 14) {
                data_files.push_back(spd2_path(static_cast<size_t>(&f - files.data())));
            }
        }
        if (continued) {
            // The earlier survey's cells and files are in it too: only that it opens is checked.
            if (std::string why; !SurveyGridOpens(setup.gridFile, why)) {
                std::printf("CHECK FAILED: the continued grid %s %s\n", setup.gridFile.c_str(), why.c_str());
                result = 1;
            } else {
                std::printf("the continued grid opens; its cells and its surface configuration's file list, which "
                            "hold an earlier survey's as well, are not compared\n");
            }
        } else if (CheckSurveyGrid(setup.gridFile, pings.Swath(), recorded_pings, data_files, kSurveyVesselName) != 0) {
            std::printf("CHECK FAILED: the grid file is not whole, or does not hold the recorded soundings, or its "
                        "surface configuration differs from the recording\n");
            result = 1;
        } else if (unmade_surfaces.empty()) {
            std::printf("CHECK OK: the grid holds the recorded soundings (each binned level-0 cell's count, mean, "
                        "minimum, maximum and quality, and no other level-0 cell; its surface configuration "
                        "well-formed XML with the grid's origin and %s), and the Surfaces folder holds no other file\n",
                        options.dtmFormat == 14 ? "its list of the recorded Spd2 files: the count, each file's path "
                                                  "and vessel"
                                                : "an empty file list (this DTM format records no file into it)");
        }
    }
    if (grid_failed) {
        result = 1;
    }
    if (events && events->Check() != 0) {
        result = 1;
    }
    if (status != 0) {
        std::printf("CHECK FAILED: the driver ended with status %d\n", status);
        result = 1;
    }
    return result;
}

} // namespace host_sim
