#include "tools/host_simulator/survey_setup.h"

#include "geo2/setup_records/setup_crs.h"
#include "geodesy/grid_files.h"
#include "geodesy/heights/height_checks.h"
#include "geodesy/setup_from_headers.h"

#include <algorithm>
#include <cstring>

namespace host_sim {

namespace {

template <size_t N> void set_text(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

constexpr int32_t kVesselId = 1;
// Node ids: the vessel's reference point, the GNSS antenna, the motion sensor.
constexpr int32_t kRefNode = 1;
constexpr int32_t kAntennaNode = 2;
constexpr int32_t kMotionNode = 3;
// System ids and types (system type codes of the setup).
constexpr int32_t kGnssSystem = 1;
constexpr int32_t kMotionSystem = 2;
constexpr int32_t kGyroSystem = 3;
// Observation types: 20 GPS position, 46 pitch (motion), 11 bearing (true).
constexpr int32_t kGpsType = 20;
constexpr int32_t kPitchType = 46;
constexpr int32_t kBearingType = 11;

void add_node(CNodeDefList& list, int32_t id, const char* name, double x, double y, double z)
{
    sNodeDef n{};
    n.nId = id;
    n.nNumber = id;
    set_text(n.szName, name);
    n.byAttr1 = 1;
    n.byAttr2 = 25;
    n.byAttr3 = 2;
    n.nType = 4;  // variable (moving with the vessel)
    n.nObjectId = kVesselId;
    n.dOffsetX = x;
    n.dOffsetY = y;
    n.dOffsetZ = z;
    n.afStdDev[0] = n.afStdDev[1] = n.afStdDev[2] = 0.02f;
    list.AddCopy(n);
}

void add_system(CSysDefList& list, int32_t id, int32_t type, const char* name)
{
    sSysDef s{};
    s.nSize = sizeof(sSysDef);
    s.byVersion = 2;
    s.nSetting4 = -1;
    s.nType = type;
    s.nSystemId = id;
    s.nKey1 = id;
    set_text(s.szName, name);
    list.AddCopy(s);
}

void add_observation(CObsDefList& list, int32_t id, int32_t system, int32_t type, int32_t node_a, int32_t node_b,
                     const char* name, float std_dev)
{
    sObsDef o{};
    o.nId = id;
    o.nNumber = id;
    o.nSystemId = system;
    set_text(o.szName, name);
    o.nNodeA = node_a;
    o.nNodeB = node_b;
    o.nType = type;
    o.dRatioBase = 1.0;
    o.dRatioNew = 1.0;
    o.fAttr1 = std_dev;
    o.fTypeValue = 5.0f;
    list.AddCopy(o);
}

template <class List> int record_count(const List& list) { return static_cast<int>(list.GetCount()); }

} // namespace

namespace {

const char* const kEd50Utm31Wkt =
    R"(PROJCS["ED50 / UTM zone 31N",GEOGCS["ED50",DATUM["European_Datum_1950",SPHEROID["International 1924",)"
    R"(6378388,297],TOWGS84[-87,-98,-121,0,0,0,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],)"
    R"(PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],)"
    R"(PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],)"
    R"(UNIT["metre",1]])";

const char* const kWgs84Utm31Wkt =
    R"(PROJCS["WGS 84 / UTM zone 31N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";

bool g_wgs84_system = false;

} // namespace

const char* SurveyCrsWkt() { return g_wgs84_system ? kWgs84Utm31Wkt : kEd50Utm31Wkt; }
const char* SurveyProjDefinition()
{
    return g_wgs84_system ? "+proj=utm +zone=31 +datum=WGS84" : "+proj=utm +zone=31 +ellps=intl +towgs84=-87,-98,-121,0,0,0,0";
}
const char* SurveySemiMajorAxis() { return g_wgs84_system ? "6378137" : "6378388"; }
const char* SurveyInverseFlattening() { return g_wgs84_system ? "298.257223563" : "297"; }
void UseWgs84SurveySystem() { g_wgs84_system = true; }

bool SurveySetup::SetCoordinateSystem(const std::string& wkt)
{
    if (!Vexlo::geo2::db::ApplyWktToGeodeticRecords(wkt, headers)) {
        return false;
    }
    // The set-up block as the host's set-up assembles it from those records (no file checks).
    CCatalogueGridFiles files;
    const CHeightModelChecks heights;
    const CClassicSetupServices services(files, heights);
    sGeodeticSetup block{};
    const bool usable = BuildSetupBlockFromRecords(&block, &headers, &systems, 0, services) == 1;
    ReleaseProcessDefaults();
    if (!usable) {
        return false;
    }
    geodeticSetup.assign(sizeof block, 0);
    std::memcpy(geodeticSetup.data(), &block, sizeof block);
    return true;
}

void SurveySetup::Build()
{
    add_node(nodes, kRefNode, "Vessel CRP", 0.0, 0.0, 0.0);
    add_node(nodes, kAntennaNode, "GNSS Antenna", 1.2, -3.5, 12.8);
    add_node(nodes, kMotionNode, "Motion Sensor", 0.1, 0.4, -1.5);

    sObjDef vessel{};
    vessel.nSize = sizeof(sObjDef);
    vessel.byVersion = 5;
    vessel.nObjectId = kVesselId;
    set_text(vessel.szName, kSurveyVesselName);
    vessel.nRefNodeId = kRefNode;
    vessel.nOrder = 0;
    vessel.nType = 0;  // vessel
    vessel.fAirPressure = 1.013f;
    vessel.fWaterDensity = 1025.0f;
    objects.AddCopy(vessel);

    // System type codes: 1 GNSS receiver, 6 motion sensor, 4 gyro compass.
    add_system(systems, kGnssSystem, 1, "GNSS Receiver");
    add_system(systems, kMotionSystem, 6, "Motion Sensor");
    add_system(systems, kGyroSystem, 4, "Gyro Compass");

    add_observation(observations, 1, kGnssSystem, kGpsType, kAntennaNode, 0, "GNSS Position", 0.05f);
    add_observation(observations, 2, kMotionSystem, kPitchType, kMotionNode, 0, "Pitch", 0.02f);
    add_observation(observations, 3, kGyroSystem, kBearingType, kRefNode, 0, "Gyro Heading", 0.1f);
    observationIds = {1, 2, 3};
    auto* computation = new CAdjustDef(computationId, "Vessel Navigation");
    for (POSITION p = observations.GetHeadPosition(); p;) {
        computation->UseObservation(observations.GetNextRecord(p));
    }
    computations.AddTail(computation);
    positionNodeIds = {kRefNode, kAntennaNode, kMotionNode};

    // The multibeam echosounder (system type 20), its ping observation (type 54) on the motion
    // sensor's node and its header record (one head, manual sound velocity 1500 m/s). Not part
    // of the computation.
    add_system(systems, kMultibeamSystemId, 20, "Multibeam");
    add_observation(observations, kMultibeamObservationId, kMultibeamSystemId, 54, kMultibeamNodeId, 0,
                    "Multibeam Pings", 0.1f);
    uint8_t multibeam[360] = {};
    const auto put_i32 = [&](size_t offset, int32_t v) { std::memcpy(multibeam + offset, &v, 4); };
    const auto put_f32 = [&](size_t offset, float v) { std::memcpy(multibeam + offset, &v, 4); };
    put_i32(4, kMultibeamSystemId);
    put_i32(8, 1);  // sub-kind
    put_i32(28, 1); // heads
    put_i32(32, kMultibeamNodeId);
    put_i32(76, 1); // manual sound velocity
    put_f32(80, 1500.0f);
    headers.AddRecord(220, sizeof multibeam, multibeam, -1);
}

void WriteDtmOutput(CIpcRecordBuffer& settings, const std::string& dtm_file, int32_t sequence)
{
    // As a host's strncpy(field, path, 260): a path of 260 bytes or more fills the field
    // without its end (the simulator refuses output folders whose paths would, unless asked).
    std::vector<char> text(260, '\0');
    std::memcpy(text.data(), dtm_file.data(), std::min(dtm_file.size(), text.size()));
    settings.WriteBlockData(kBlockDtmFile, text.data(), static_cast<int>(text.size()));
    settings.Buffer().SetRecordCount(kBlockDtmFile - 1, 1);
    // The recording id: a fixed identifier of this survey, the file's sequence number.
    uint8_t id[28] = {0x5e, 0x1d, 0x0a, 0x7c, 0x42, 0x13, 0x4b, 0x9a, 0x81, 0x2f, 0x6d, 0x3e, 0x55, 0x90, 0x0c, 0x17};
    std::memcpy(id + 16, &sequence, 4);
    settings.WriteRecord(kBlockRecordingId, 1, id, sizeof id);
    settings.Buffer().SetRecordCount(kBlockRecordingId - 1, 1);
}

void WriteResultName(CIpcRecordBuffer& settings, const std::string& result_name)
{
    std::vector<char> text(kResultNameBlockSize, '\0');
    std::memcpy(text.data(), result_name.data(), std::min(result_name.size(), text.size() - 1));
    settings.WriteBlockData(kBlockResultName, text.data(), static_cast<int>(text.size()));
    settings.Buffer().SetRecordCount(kBlockResultName - 1, 1);
}

void SurveySetup::WriteSettings(CIpcRecordBuffer& settings, const std::vector<std::string>& buffer_names,
                                const std::string& result_name, const std::string& dtm_file)
{
    const int ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Block 10: the geodetic set-up block (one record), else a 64-byte record that is not there.
    const int geodetic_size = geodeticSetup.empty() ? 64 : static_cast<int>(geodeticSetup.size());
    const int record_sizes[] = {40, 16, static_cast<int>(sizeof(sNodeDef)), static_cast<int>(sizeof(sObsDef)),
                                static_cast<int>(sizeof(sObjDef)), static_cast<int>(sizeof(sSysDef)), 1,
                                kResultNameBlockSize, 1, geodetic_size};
    const int sizes[] = {40,
                         16 * static_cast<int>(buffer_names.size()),
                         record_sizes[2] * record_count(nodes),
                         record_sizes[3] * record_count(observations),
                         record_sizes[4] * record_count(objects),
                         record_sizes[5] * record_count(systems),
                         0,
                         kResultNameBlockSize,
                         0,
                         geodetic_size};
    settings.AddBlocks(10, ids, sizes, record_sizes);
    for (size_t i = 0; i < buffer_names.size(); ++i) {
        char name[16] = {};
        std::strncpy(name, buffer_names[i].c_str(), sizeof name - 1);
        settings.WriteRecord(kBlockBufferNames, static_cast<int>(i) + 1, name, sizeof name);
    }
    settings.Buffer().SetRecordCount(kBlockBufferNames - 1, static_cast<int32_t>(buffer_names.size()));
    nodes.WriteToIpc(settings, kBlockNodes);
    observations.WriteToIpc(settings, kBlockObservations);
    objects.WriteToIpc(settings, kBlockObjects);
    systems.WriteToIpc(settings, kBlockSystems);
    headers.WriteToIpc(settings, kBlockHeaders);
    WriteResultName(settings, result_name);
    if (!geodeticSetup.empty()) {
        settings.WriteRecord(kBlockGeodeticSetup, 1, geodeticSetup.data(), geodetic_size);
        settings.Buffer().SetRecordCount(kBlockGeodeticSetup - 1, 1);
    }
    // Blocks 11 to 19: the recording's settings. The multibeam takes part in DTM output (flag
    // 0x4000); with a grid file its depths (slot 0) go into layer index 0 of grid index 0, a
    // layered grid (kind 1), else it has no grid layers; the DTM format writes an Spd2 file; no
    // snippet settings or sound-velocity profile.
    const int rec_ids[] = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    const int rec_record_sizes[] = {static_cast<int>(sizeof(sEsDtmDef)), 616, 32, 260, 260, 28, 464, 1, 1};
    // Blocks 12 and 15 have room for four records each, none written.
    const int rec_sizes[] = {static_cast<int>(sizeof(sEsDtmDef)), 4 * 616, 32, 260, 4 * 260, 28, 464, 0, 0};
    settings.AddBlocks(9, rec_ids, rec_sizes, rec_record_sizes);
    sEsDtmDef dtm{};
    dtm.Init();
    dtm.nKey = kMultibeamSystemId;
    dtm.dwFlags = 0x4000;
    for (size_t k = 0; k < 15; ++k) {
        const int32_t none = -1;
        std::memcpy(reinterpret_cast<uint8_t*>(&dtm) + 468 + 4 * k, &none, 4);
        for (size_t g = 1; g <= 4; ++g) {
            std::memcpy(reinterpret_cast<uint8_t*>(&dtm) + 504 + 60 * g + 4 * k, &none, 4);
        }
    }
    if (!gridFile.empty()) {
        const int32_t first_layer = 0;
        std::memcpy(reinterpret_cast<uint8_t*>(&dtm) + 468, &first_layer, 4);
    }
    std::memcpy(reinterpret_cast<uint8_t*>(&dtm) + 544, kMultibeamLayer, std::strlen(kMultibeamLayer));
    settings.WriteRecord(kBlockEsDtm, 1, &dtm, sizeof dtm);
    settings.Buffer().SetRecordCount(kBlockEsDtm - 1, 1);
    uint8_t recording[32] = {};
    std::memcpy(recording + 4, &dtmFormat, 4);
    if (!gridFile.empty()) {
        // Format 14 records into a surface grid (kind 3), whose configuration lists each closed
        // Spd2 file; the others into a layered grid (kind 1).
        const int32_t grid_kind = dtmFormat == 14 ? 3 : 1;
        std::memcpy(recording, &grid_kind, 4);
        char grid_record[260] = {};
        std::memcpy(grid_record, gridFile.data(), std::min(gridFile.size(), sizeof grid_record)); // as strncpy
        settings.WriteRecord(kBlockGridFiles, 1, grid_record, sizeof grid_record);
        settings.Buffer().SetRecordCount(kBlockGridFiles - 1, 1);
    }
    settings.WriteRecord(kBlockRecordingSettings, 1, recording, sizeof recording);
    settings.Buffer().SetRecordCount(kBlockRecordingSettings - 1, 1);
    // The line record: the line's name at 260 (88 bytes), the header flag at 348, its start
    // (easting, northing) at 360 and its end at 376.
    uint8_t line[464] = {};
    if (!lineName.empty()) {
        const std::string name = LineRecordName(lineName);
        std::memcpy(line + 260, name.data(), name.size());
        const int32_t with_header = 1;
        std::memcpy(line + 348, &with_header, 4);
        std::memcpy(line + 360, lineStart, 16);
        std::memcpy(line + 376, lineEnd, 16);
    }
    settings.WriteRecord(kBlockLine, 1, line, sizeof line);
    settings.Buffer().SetRecordCount(kBlockLine - 1, 1);
    WriteDtmOutput(settings, dtm_file, 1);
    computations.WriteToIpc(settings);
}

std::string LineRecordName(const std::string& name)
{
    return name.substr(0, std::min(name.size(), kLineRecordNameBytes));
}

} // namespace host_sim
