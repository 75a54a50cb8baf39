// Builds the survey configuration of a recorded survey from its database setup file: vehicles
// with their nodes, draft and squat, the systems of each vehicle, sound-velocity profiles,
// echosounder settings, tide settings and computation settings per vehicle.
//
// The setup file is a block container (setup/blocks/block_file.h): a uint32 block count, then blocks
// of int32 id, uint32 length and data. The extractor reads block 33 (header records), 27 or 43
// (system definitions, the later wins), 23 (echosounder definitions), 34 (computation
// definitions) and 44 (tide settings).
//
// Header records in block 33, back to back: uint32 size, uint8 version, int32 RecId, size bytes
// of data, int32 link. A record shorter than its kind's catalogue size reads as if padded with
// zeros, so every field of the layouts can be read; an entry that runs past its block ends the
// list. Block lengths and stored counts are tested against the bytes there are before anything
// is allocated for them.
#pragma once

#include "models/tides/tide_settings.h"
#include "setup/records/def_records.h"
#include "surveyconfig/extractor/extracted_configuration.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vexlo::SurveyConfig {

// Flags of Extract.
namespace extract_flag {
constexpr int32_t kVehicles = 0x1;     // vehicles, nodes and systems
constexpr int32_t kUnitFactor = 0x2;   // the setup's unit factor into the configuration
constexpr int32_t kProfiles = 0x4;     // sound-velocity profiles
constexpr int32_t kEchosounders = 0x8; // echosounder settings
constexpr int32_t kComputation = 0x10; // tide and computation settings
} // namespace extract_flag

class ISettingsExtractor {
public:
    virtual int32_t GetExtractorId() const = 0;
    virtual bool Extract(ExtractedConfiguration& configuration, int32_t flags) = 0;
    virtual ~ISettingsExtractor() = default;
};

// One header record of block 33.
struct HeaderEntry {
    uint32_t size = 0;
    uint8_t version = 0;
    int32_t rec_id = 0;
    std::vector<uint8_t> data; // the record, padded with zeros to its kind's catalogue size
    int32_t first = 0;         // the record's first int32
};

// The header records of a block 33 image, in order.
std::vector<HeaderEntry> ParseHeaderEntries(const std::vector<uint8_t>& block);

// With v = code - kind x 1000000: kind 11 gives the system number of observation v; 30 and 46
// give v / 10; 40 gives v / 10000; 51 and 59 give v + 100 x the system number of observation v;
// any other kind gives 0.
int32_t DecodeObservationCode(int32_t kind, int32_t code, const std::vector<HeaderEntry>& headers);
// The system number (int32 at 44) of the first observation record (RecId 65) whose number (int32
// at 4) is v; 0 for a negative v or none.
int32_t GetObservationSystemNumber(int32_t v, const std::vector<HeaderEntry>& headers);

class NIVRaDbSettingsExtractor : public ISettingsExtractor {
public:
    // target_unit_factor: metres per unit of the lengths the configuration is to hold.
    NIVRaDbSettingsExtractor(const std::string& database_path, double target_unit_factor);

    int32_t GetExtractorId() const override { return 31; }
    // Fills the configuration by the flags (extract_flag). False for an empty path, a file that
    // cannot be read, one without header records or system definitions, and when the
    // configuration holds no vehicle afterwards. Computation definitions that end early fail
    // with the archive's IArchiveException (code 7); the configuration is then left as it was.
    bool Extract(ExtractedConfiguration& configuration, int32_t flags) override;

    // The time of the first history record of kind 2 and the names of the setup's objects;
    // false when the file cannot be read, lacks either list, or holds no valid time.
    static bool ReadDatabaseHeader(const std::string& path, CVEXLOTime& time, std::vector<std::string>& names);

    // Queries over the records read by the last extraction.
    const HeaderEntry* FindHeaderRecord(int32_t rec_id) const;
    int32_t CountObjectRecords() const;
    int32_t GetSetupVersion() const;
    double GetSetupUnitFactor() const;
    double GetScale() const { return m_dSetupUnitFactor / m_dTargetUnitFactor; }
    // 16 bytes at 1024, the int32 at 1040 and the byte at 1044 of the first meta-data record.
    std::vector<uint8_t> GetMetaDataBlock() const;
    const HeaderEntry* FindSingleBeamRecord(const sSysDef& definition) const;
    const HeaderEntry* FindMotionSensorRecord(const sSysDef& definition) const;
    const HeaderEntry* FindMultibeamRecord(const sSysDef& definition) const;
    // The 576 bytes from 32 of the GNSS position record of the positioning system with that
    // number, and its unit type; false when there is none.
    bool GetGnssPositionBlock(int32_t system_number, uint8_t* destination, int32_t& unit_type) const;
    // The observation records (65) of the definition's system (and of the observation type key,
    // when not 0), each with its values record (68).
    std::vector<std::pair<const HeaderEntry*, const HeaderEntry*>> CollectObservations(const sSysDef& definition,
                                                                                       int32_t key) const;
    std::pair<const HeaderEntry*, const HeaderEntry*> CollectObservationPair(const sSysDef& definition, int32_t key,
                                                                              size_t index) const;
    void ApplySquatModel(Vehicle& vehicle, double sd) const;
    static int32_t MapObjectType(int32_t code);
    void SetReferenceNodesAtOrigin(ExtractedConfiguration& configuration) const;

    const std::map<int32_t, sSysDef>& SystemDefinitions() const { return m_SystemDefinitions; }
    const Tides::CTideSettingsContainer& TideSettings() const { return m_TideSettings; }
    const CVEXLOTime& Time() const { return m_Time; }

private:
    struct Blocks;

    bool ReadSetupBlocks(Blocks& blocks) const;
    void ParseSystemDefinitions(const std::vector<uint8_t>& block);
    void ExtractVehicles(ExtractedConfiguration& out) const;
    void ExtractNodes(ExtractedConfiguration& out) const;
    void ExtractSystems(ExtractedConfiguration& out, std::vector<SkippedSystem>& skipped) const;
    void ExtractSoundVelocityProfiles(ExtractedConfiguration& out) const;
    void ExtractEchosounderSettings(ExtractedConfiguration& out, const std::vector<uint8_t>& block) const;
    void ExtractComputationSettings(ExtractedConfiguration& out, const std::vector<uint8_t>& block,
                                    bool& old_format) const;
    const HeaderEntry* FindGnssPositionRecord(const sSysDef& definition) const;
    bool IsPositionSystem(int32_t system_number) const;

    std::string m_sDatabasePath;
    double m_dSetupUnitFactor = 1.0;
    double m_dTargetUnitFactor;
    CVEXLOTime m_Time;
    std::map<int32_t, sSysDef> m_SystemDefinitions;
    std::vector<HeaderEntry> m_HeaderEntries;
    Tides::CTideSettingsContainer m_TideSettings;
    int32_t m_nSetupVersion = 0;
};

} // namespace Vexlo::SurveyConfig
