// The file-level description of a processed-sounding file: its recording, the survey
// configuration, the geodetic settings, every system with its transducers, and the fix-number
// and along-line (voetmaat) ranges of the recording. The only packet of the "Meta Data" stream.
//
// Version 1 (always written):
//   uint8 1; double voetmaat minimum; double voetmaat maximum; int32 fix number minimum;
//   int32 fix number maximum; recording identifier (recording_id.h); configuration
//   (configuration.h); geodetic record (geodetic.h); int32 n; n times { system record
//   (system.h); int32 m; m transducer records (transducer.h) }; int32 k (1 when no system
//   has type 6, else 0); k times { a default system record; int32 1; a default transducer }
// Every embedded record is written in its current version. The placeholder entries exist only
// in the file: a reader reads and drops them.
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/configuration.h"
#include "spd2/records/geodetic.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system.h"

#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

class MetaData : public ISerializable {
public:
    // Version 1 whatever version is asked for.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // A version other than 1 fails the archive with code 0, "SPD Metadata", changing nothing.
    // The system list becomes the stored count long (kept systems are read over in place and
    // lose their transducers, which come from the packet); each stored transducer is added
    // through CSystem::AddTransducer. Counts the packet cannot hold fail with code 7,
    // "SPD Metadata".
    void serialize_from(IArchive& archive) override;

    // The first system with the id; null for none.
    CSystem* FindSystem(int32_t system_id);
    const CSystem* FindSystem(int32_t system_id) const;
    // The node definition that carries the transducer: its vehicle (by the transducer's
    // vehicle id) and in it the definition of the transducer's node id. A missing system,
    // transducer, vehicle or node gives a default definition.
    CNodeDefinition GetNodeDefinition(int32_t system_id, int32_t transducer_id) const;

    std::vector<CSystem> systems;
    CConfiguration configuration;
    CGeodetic geodetic;
    double voetmaat_minimum = 0.0; // along-line position (KP) range at the recorded pings
    double voetmaat_maximum = 0.0;
    int32_t fix_number_minimum = -1;
    int32_t fix_number_maximum = -1;
    RecordingId recording_id;
};

} // namespace Vexlo::Spd2
