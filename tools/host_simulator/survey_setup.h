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
    kBlockEventSettings = 10,
};
// Computation definitions start at this block (definition, then its observation entries).
constexpr int kFirstComputationBlock = 20;
// Size of block 8 (the result name text).
constexpr int kResultNameBlockSize = 260;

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

    // Builds the survey's definition lists.
    void Build();
    // Lays out blocks 1 to 10 of a new settings buffer and fills them (the caller holds the
    // buffer's writer lock). `buffer_names`: adjustment, IE and fix result buffer names.
    void WriteSettings(CIpcRecordBuffer& settings, const std::vector<std::string>& buffer_names,
                       const std::string& result_name);
};

// Writes the result name text into block 8 (the caller holds the lock).
void WriteResultName(CIpcRecordBuffer& settings, const std::string& result_name);

} // namespace host_sim
