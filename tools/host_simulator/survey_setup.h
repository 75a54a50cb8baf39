// The small survey that the host simulator hands to the driver: one vessel with a GNSS
// receiver, a motion sensor and a gyro, the nodes they sit on, their observations and one
// computation, written into the blocks of the channel's settings buffer as the host lays them
// out.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sys_def_list.h"

#include <cstddef>
#include <string>
#include <vector>

namespace host_sim {

// Block numbers of the settings buffer (counted from 1).
enum SettingsBlock {
    kBlockCommand = 1,
    kBlockBufferNames = 2,
    kBlockNodes = 3,
    kBlockObservations = 4,
    kBlockObjects = 5,
    kBlockSystems = 6,
    kBlockHeaders = 7,
    kBlockResultName = 8,
    kBlockDredging = 9,
    kBlockGeodeticSetup = 10,
    kBlockEsDtm = 11,
    kBlockSnippets = 12,
    kBlockRecordingSettings = 13,
    kBlockDtmFile = 14,
    kBlockGridFiles = 15,
    kBlockRecordingId = 16,
    kBlockLine = 17,
    kBlockProfileHeaders = 18,
    kBlockProfilePoints = 19,
};
// Computation definitions start at this block (definition, then its observation entries).
constexpr int kFirstComputationBlock = 20;
// Size of block 8 (the result name text).
constexpr int kResultNameBlockSize = 260;

// The multibeam echosounder whose pings the simulator publishes: system, its observation (the
// key of the pings) and the node of its transducer.
constexpr int32_t kMultibeamSystemId = 4000;
constexpr int32_t kMultibeamObservationId = 4001;
constexpr int32_t kMultibeamNodeId = 3;
// The multibeam's DTM layer (its echosounder record's layer name), which its pings name as their
// third text: the CAD project format puts their points on that layer.
constexpr const char* kMultibeamLayer = "Multibeam";
// The survey's one vessel (the first object of the set-up), which the recorded files name.
constexpr const char* kSurveyVesselName = "Survey Vessel";
// DTM format code of the recording: an Spd2 file per survey line.
constexpr int32_t kSpd2Format = 5;
// The survey's coordinate system: by default ED50 / UTM zone 31N (the zone of the synthetic
// survey), whose datum is shifted to WGS 84 by the three translations of its TOWGS84; with
// UseWgs84SurveySystem, WGS 84 / UTM zone 31N (no datum shift). As WKT, as a PROJ definition (the
// oracle of the driver's conversions) and the ellipsoid's texts in the WKT (semi-major axis,
// inverse flattening).
const char* SurveyCrsWkt();
const char* SurveyProjDefinition();
const char* SurveySemiMajorAxis();
const char* SurveyInverseFlattening();
void UseWgs84SurveySystem();

struct SurveySetup {
    CNodeDefList nodes;
    CObsDefList observations;
    CObjDefList objects;
    CSysDefList systems;
    CHdrList headers;
    CAdjDefList computations;
    int32_t computationId = 1;
    std::vector<int32_t> observationIds;  // the computation's observations
    std::vector<int32_t> positionNodeIds; // nodes whose positions the computation publishes
    int32_t dtmFormat = kSpd2Format;      // the recording's DTM format code
    // The grid file of grid index 0 (block 15): the multibeam's depths go into its first layer
    // (grid kind 1); empty: no grid.
    std::string gridFile;
    // The line record (block 17): with a name, the record asks the point files for their line
    // header ("LINE" with the name, and the line's start and end, grid metres). The record holds
    // the name's first kLineRecordNameBytes bytes (LineRecordName).
    std::string lineName;
    double lineStart[2] = {0.0, 0.0};
    double lineEnd[2] = {0.0, 0.0};

    // Builds the survey's definition lists.
    void Build();
    // The geodetic set-up block (block 10, record 1) of the coordinate system; empty: none.
    std::vector<uint8_t> geodeticSetup;

    // Gives the set-up the geodetic header records of a coordinate system (WKT), converted as the
    // host's set-up editor converts it, and the set-up block assembled from them; false when it
    // cannot be.
    bool SetCoordinateSystem(const std::string& wkt);
    // Lays out blocks 1 to 10 of a new settings buffer and fills them (the caller holds the
    // buffer's writer lock). `buffer_names`: adjustment, IE and fix result buffer names.
    // `dtm_file`: the Spd2 file of the first line (block 14), with recording id sequence 1.
    void WriteSettings(CIpcRecordBuffer& settings, const std::vector<std::string>& buffer_names,
                       const std::string& result_name, const std::string& dtm_file = "");
};

// The bytes of a line's name that the line record holds (a field of 88 bytes ending in NUL), and
// the name as the record holds it: the first 87 bytes of a longer name.
constexpr size_t kLineRecordNameBytes = 87;
std::string LineRecordName(const std::string& name);

// Writes the DTM file name (block 14) and the recording id of the file's sequence number
// (block 16) (the caller holds the lock).
void WriteDtmOutput(CIpcRecordBuffer& settings, const std::string& dtm_file, int32_t sequence);

// Writes the result name text into block 8 (the caller holds the lock).
void WriteResultName(CIpcRecordBuffer& settings, const std::string& result_name);

} // namespace host_sim
