// Compares a ping as an Spd2 file stores it with the ping the simulator published: every field
// the driver derives from the published ping (the ping's header and reference-node sample, and
// each beam's footprint, raw footprint, transducer offset, uncertainties and launch angles), each
// within its stored resolution.
#pragma once

#include "recording/mberesult/mbe_ping.h"
#include "tools/host_simulator/spd2_reader.h"

#include <string>

namespace Vexlo::Spd2 {
class CPing;
class CSPDNodeData;
}

namespace host_sim {

// Empty when every stored field of `stored` holds what `published` gives it, otherwise the first
// field that differs: where (the ping, or "beam B of N") and the field, stored against published.
// `published` holds the beams the file keeps, in the order it keeps them; `sample` is the
// reference-node sample the file stores at the ping's time (null: none). `record` and
// `sample_record` are the ping's and the sample's records as their bytes hold them (null: none),
// whose status words, tide, applied shift and flag bytes are compared as stored. A `reduced` file
// (DTM format 7) keeps no launch angles.
std::string CompareSpd2PingFields(const Vexlo::Spd2::CPing& stored, const Vexlo::Spd2::CSPDNodeData* sample,
                                  const Spd2StoredPing* record, const Spd2StoredNodeSample* sample_record,
                                  const Vexlo::MbeResult::CommonPing& published, bool reduced);

// What CompareSpd2PingFields compares, for the verdicts.
extern const char* const kSpd2FieldsCompared;

} // namespace host_sim
