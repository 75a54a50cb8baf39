/*
 * Reads a recorded setup file block by block and turns its raw records into vehicles, nodes,
 * systems, sound-velocity profiles, echosounder settings and computation settings. Extract loads
 * the blocks, splits the header block into entries that the later steps search by record kind, and
 * runs the steps that the flags ask for. Their order matters: nodes need vehicles, systems need
 * nodes, and computation settings are made for the vehicles present by then. Lengths are converted
 * to the target unit on the way. ReadDatabaseHeader is a shorter path that takes just a time and
 * the object names.
 */
#include "surveyconfig/extractor/settings_extractor.h"

#include "foundation/base/unicode.h"
#include "foundation/text/coordinate_formats.h"
#include "foundation/units/length_unit.h"
#include "serialization/byte_vector_archive.h"
#include "setup/blocks/block_file.h"
#include "setup/deflists/es_dtm_records.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/records/record_bytes.h"
#include "surveyconfig/extractor/vehicle_computation_record.h"
#include "surveyconfig/system_kinds.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace Vexlo::SurveyConfig {

namespace {

using namespace setup_record;

// Header-record kinds (RecIds) read here.
namespace rec {
constexpr int32_t kObservation = 65;
constexpr int32_t kObservationValues = 68;
constexpr int32_t kVersion = 151;
constexpr int32_t kSurveyUnit = 153;
constexpr int32_t kObject = 166;
constexpr int32_t kProfileHeader = 193;
constexpr int32_t kProfilePoint = 194;
constexpr int32_t kReferencePoint = 197;
constexpr int32_t kVariableNode = 201;
constexpr int32_t kSquatModel = 213;
constexpr int32_t kSquatPoint = 214;
constexpr int32_t kSinglebeam = 219;
constexpr int32_t kMultibeam = 220;
constexpr int32_t kMotionSensor = 226;
constexpr int32_t kMetaData = 233;
constexpr int32_t kGnssPosition = 258;
constexpr int32_t kObject2 = 267;
} // namespace rec

// Blocks of the setup file (setup/blocks/block_file.h names the others).
constexpr int32_t kBlockEchosounders = setup_block::kEchosounderDefinitions;
constexpr int32_t kBlockSystemsOld = setup_block::kSystemDefinitionsV2;
constexpr int32_t kBlockHeaders = setup_block::kHeaderDefinitions;
constexpr int32_t kBlockComputations = 34;
constexpr int32_t kBlockHistory = setup_block::kHistory;
constexpr int32_t kBlockSystems = setup_block::kSystemDefinitions;
constexpr int32_t kBlockTides = 44;

// Definitions are copied straight into the struct, so its size is also the step from one stored
// definition to the next.
constexpr size_t kSysDefSize = sizeof(sSysDef);
constexpr size_t kHistoryRecordSize = 564;
constexpr size_t kAdjDefSize = 176;
// These are the twenty int32 that ExtractComputationSettings reads for each entry; the size and
// that array must change together.
constexpr size_t kAdjObsSize = 80;

// Observation types of the setup that the extractor distinguishes.
constexpr int32_t kObsHeading = 11;
constexpr int32_t kObsRovDepth = 51;
constexpr int32_t kObsTide = 59;
constexpr int32_t kObsSoundVelocity = 81;
constexpr int32_t kObsType91 = 91;

// Walks the blocks of a setup file: wanted(id) says whether to read a block's data, take(id,
// data) receives it and returns true to stop. A block whose length passes the end of the file
// ends the walk. False when the file cannot be opened or has no whole block count.
bool walk_blocks(const std::string& path, const std::function<bool(int32_t)>& wanted,
                 const std::function<bool(int32_t, std::vector<uint8_t>&&)>& take)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    file.seekg(0, std::ios::end);
    // The size is taken up front so that a block length can be tested against the bytes left
    // before a buffer of that length is allocated.
    const std::streamoff file_size = file.tellg();
    file.seekg(0, std::ios::beg);
    uint32_t count = 0;
    if (!file.read(reinterpret_cast<char*>(&count), 4)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t header[8];
        // A count that promises more blocks than the file holds ends the walk here, and the blocks
        // already handed over still count, since the result stays true.
        if (!file.read(reinterpret_cast<char*>(header), 8)) {
            break;
        }
        const int32_t id = get_i32(header, 0);
        const uint32_t length = get_u32(header, 4);
        const std::streamoff position = file.tellg();
        if (static_cast<std::streamoff>(length) > file_size - position) {
            break;
        }
        if (wanted(id)) {
            std::vector<uint8_t> data(length);
            if (length > 0 && !file.read(reinterpret_cast<char*>(data.data()), length)) {
                break;
            }
            if (take(id, std::move(data))) {
                break;
            }
        } else {
            // The data of an unwanted block is passed over without being read, which leaves the
            // file at the next block header.
            file.seekg(length, std::ios::cur);
        }
    }
    return true;
}

// A zero-terminated text of a record, taken as UTF-8 and converted from the code page when it
// is not (left as it was when that fails).
std::string record_text(const HeaderEntry& entry, size_t offset, size_t field_size)
{
    if (offset >= entry.data.size()) {
        return {};
    }
    // The field is cut to the bytes that the entry has, so a caller may pass a size that reaches
    // past the end, as ExtractVehicles does for the object name.
    std::string text = get_text(entry.data.data(), offset, std::min(field_size, entry.data.size() - offset));
    if (!is_valid_utf8(text)) {
        try {
            text = ansi_to_utf8(text);
        } catch (...) {
            // the text stays as it was
        }
    }
    return text;
}

// The offset is not checked here or in the two readers below. They rely on ParseHeaderEntries,
// which pads an entry to the size that GetHeaderRecordSize gives for its kind.
int32_t i32(const HeaderEntry& e, size_t offset)
{
    return get_i32(e.data.data(), offset);
}

float f32(const HeaderEntry& e, size_t offset)
{
    return get_f32(e.data.data(), offset);
}

double f64(const HeaderEntry& e, size_t offset)
{
    return get_f64(e.data.data(), offset);
}

std::string definition_name(const sSysDef& d)
{
    return get_text(&d, offsetof(sSysDef, szName), sizeof d.szName);
}

// Ids made from stored numbers (system number x 100 + observation number, and the like) are
// computed wide and kept modulo 2^32, so numbers near the int32 limits cannot overflow.
int32_t wrap32(int64_t value)
{
    // For system number 30000000 the slot would be 3000000000, which becomes -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// System 22 with observation 7 gives 2207, and system 3 alone gives 300. ExtractSystems and the
// decoding of observation codes must form ids in the same way, or the computation lists would name
// systems that do not exist.
int32_t slot_of(int32_t system_number, int32_t extra = 0)
{
    return wrap32(int64_t{system_number} * 100 + extra);
}

void append_unique(std::vector<int32_t>& list, int32_t id)
{
    if (std::find(list.begin(), list.end(), id) == list.end()) {
        list.push_back(id);
    }
}

} // namespace

// Each entry is a 4-byte size, a version byte, a 4-byte kind, the data and 4 more bytes that are
// not read, so 20 bytes of data take 33 in the block. Parsing stops at the first entry that does
// not fit, and the entries before it are kept.
std::vector<HeaderEntry> ParseHeaderEntries(const std::vector<uint8_t>& block)
{
    std::vector<HeaderEntry> entries;
    size_t at = 0;
    // The size test below keeps the position within the block, so this unsigned subtraction cannot
    // wrap around.
    while (block.size() - at >= 13) {
        HeaderEntry e;
        e.size = get_u32(block.data(), at);
        e.version = get_u8(block.data(), at + 4);
        e.rec_id = get_i32(block.data(), at + 5);
        if (e.size > block.size() - at - 13) {
            break; // the entry runs past its block
        }
        // A record stored shorter than its kind requires is filled up with zeros, so later reads
        // at fixed offsets find 0 instead of running past the data. A longer record keeps all its
        // bytes.
        const size_t padded = std::max<size_t>(e.size, GetHeaderRecordSize(e.rec_id));
        e.data.assign(padded, 0);
        if (e.size > 0) {
            std::memcpy(e.data.data(), block.data() + at + 9, e.size);
        }
        e.first = e.data.size() >= 4 ? get_i32(e.data.data(), 0) : 0;
        entries.push_back(std::move(e));
        at += 13 + static_cast<size_t>(entries.back().size);
    }
    return entries;
}

// Finds the first observation record with the number v at byte 4 and returns the system number
// stored at byte 44. A result of 0 stands for a negative number or one that no record has.
int32_t GetObservationSystemNumber(int32_t v, const std::vector<HeaderEntry>& headers)
{
    if (v < 0) {
        return 0;
    }
    for (const HeaderEntry& e : headers) {
        if (e.rec_id == rec::kObservation && i32(e, 4) == v) {
            return i32(e, 44);
        }
    }
    return 0;
}

// A code is the kind times 1000000 plus a number whose form depends on the kind. Code 46000020 of
// kind 46 leaves 20 and gives system 2; code 40030005 of kind 40 leaves 30005 and gives 3. Code
// 51000007 of kind 51 leaves observation 7, and if that belongs to system 22 the result is 2207,
// the id that ExtractSystems gives the same observation.
int32_t DecodeObservationCode(int32_t kind, int32_t code, const std::vector<HeaderEntry>& headers)
{
    // Computed in 64 bits because the product and the difference can both leave the int32 range;
    // such a result counts as not decodable and gives 0.
    const int64_t v64 = static_cast<int64_t>(code) - static_cast<int64_t>(kind) * 1000000;
    if (v64 < INT32_MIN || v64 > INT32_MAX) {
        return 0;
    }
    const int32_t v = static_cast<int32_t>(v64);
    switch (kind) {
    case 11: return GetObservationSystemNumber(v, headers);
    case 30: case 46: return v / 10;
    case 40: return v / 10000;
    case 51: case 59: return wrap32(v + 100ll * GetObservationSystemNumber(v, headers));
    default: return 0;
    }
}

// Whether a block was found is kept apart from its data, since a block may be present and empty.
// ReadSetupBlocks needs this to know when it can stop.
struct NIVRaDbSettingsExtractor::Blocks {
    std::vector<uint8_t> headers, systems, echosounders, computations, tides;
    bool have_headers = false, have_systems = false, have_echosounders = false, have_computations = false,
         have_tides = false;
};

NIVRaDbSettingsExtractor::NIVRaDbSettingsExtractor(const std::string& database_path, double target_unit_factor)
    : m_sDatabasePath(database_path), m_dTargetUnitFactor(target_unit_factor)
{
}

// Header and system blocks are required. The echosounder, computation and tide blocks may be
// absent, and their vectors then stay empty, which the steps that use them test for.
bool NIVRaDbSettingsExtractor::ReadSetupBlocks(Blocks& b) const
{
    auto wanted = [](int32_t id) {
        return id == kBlockHeaders || id == kBlockSystemsOld || id == kBlockSystems || id == kBlockEchosounders ||
               id == kBlockComputations || id == kBlockTides;
    };
    auto take = [&b](int32_t id, std::vector<uint8_t>&& data) {
        switch (id) {
        case kBlockHeaders: b.headers = std::move(data); b.have_headers = true; break;
        // Both system block numbers fill the same member; which record layout it holds is judged
        // later from the setup version, not from the block number.
        case kBlockSystemsOld:
        case kBlockSystems: b.systems = std::move(data); b.have_systems = true; break;
        case kBlockEchosounders: b.echosounders = std::move(data); b.have_echosounders = true; break;
        case kBlockComputations: b.computations = std::move(data); b.have_computations = true; break;
        // The filter above lets six ids through and five are handled by the other cases, so the
        // tide block is what arrives here.
        default: b.tides = std::move(data); b.have_tides = true; break;
        }
        return b.have_headers && b.have_systems && b.have_echosounders && b.have_computations && b.have_tides;
    };
    return walk_blocks(m_sDatabasePath, wanted, take) && b.have_headers && b.have_systems;
}

// Returns true when the configuration ends up with at least one vehicle. Without the vehicle flag
// that depends on vehicles the caller's configuration already held, so a run for profiles alone
// can fill them and still return false.
bool NIVRaDbSettingsExtractor::Extract(ExtractedConfiguration& configuration, int32_t flags)
{
    if (m_sDatabasePath.empty()) {
        return false;
    }
    Blocks blocks;
    if (!ReadSetupBlocks(blocks)) {
        return false;
    }
    // The header entries come first, because the time, the unit factor and the setup version below
    // are all looked up in them.
    m_HeaderEntries = ParseHeaderEntries(blocks.headers);
    const HeaderEntry* meta = FindHeaderRecord(rec::kMetaData);
    // The day comes from byte 60 and the seconds from byte 64 of the metadata record. This one
    // time stamps the vehicles, the echosounder settings and the computation settings that have a
    // stored record.
    m_Time = meta ? CVEXLOTime(sDaySeconds{i32(*meta, 60), 0, f64(*meta, 64)}) : CVEXLOTime();
    m_dSetupUnitFactor = GetSetupUnitFactor();
    m_nSetupVersion = GetSetupVersion();

    // The configuration is filled in a copy that replaces it only when every step has read its
    // data, so a damaged block leaves the caller's configuration as it was. Copies of vehicles
    // leave the extra word out; it is carried over by hand.
    ExtractedConfiguration out = configuration;
    for (size_t i = 0; i < out.m_Vehicles.size(); ++i) {
        out.m_Vehicles[i].m_nExtra = configuration.m_Vehicles[i].m_nExtra;
    }
    std::vector<SkippedSystem> skipped;
    bool old_computation_format = false;

    if (flags & extract_flag::kUnitFactor) {
        out.m_dUnitFactor = m_dSetupUnitFactor;
        out.m_sNote = "Jaja we still have to do this";
    }
    // The computation step needs the definitions too, since IsPositionSystem looks system numbers
    // up in them, so they are parsed even when no vehicles are asked for.
    if (flags & (extract_flag::kVehicles | extract_flag::kComputation)) {
        ParseSystemDefinitions(blocks.systems);
    }
    if (flags & extract_flag::kVehicles) {
        // Each of these four steps uses the result of the one before: nodes are handed to vehicles
        // by vehicle id, the reference node is picked among those nodes, and systems go to the
        // vehicle that carries their node.
        ExtractVehicles(out);
        ExtractNodes(out);
        SetReferenceNodesAtOrigin(out);
        ExtractSystems(out, skipped);
    }
    if (flags & extract_flag::kProfiles) {
        ExtractSoundVelocityProfiles(out);
    }
    if (flags & extract_flag::kEchosounders) {
        ExtractEchosounderSettings(out, blocks.echosounders);
    }
    if (flags & extract_flag::kComputation) {
        if (!blocks.tides.empty()) {
            // A damaged tide block keeps what was read and the extraction goes on.
            serialize_from_bytes(blocks.tides, m_TideSettings);
        }
        // This runs last because it makes one settings object per vehicle in out and looks up,
        // changes and adds systems on those vehicles.
        ExtractComputationSettings(out, blocks.computations, old_computation_format);
    }
    std::vector<int32_t> extras;
    for (const Vehicle& v : out.m_Vehicles) {
        extras.push_back(v.m_nExtra);
    }
    configuration = out;
    for (size_t i = 0; i < extras.size(); ++i) {
        configuration.m_Vehicles[i].m_nExtra = extras[i];
    }
    return !configuration.m_Vehicles.empty();
}

// ---- queries ---------------------------------------------------------------------------

const HeaderEntry* NIVRaDbSettingsExtractor::FindHeaderRecord(int32_t rec_id) const
{
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec_id) {
            return &e;
        }
    }
    return nullptr;
}

int32_t NIVRaDbSettingsExtractor::CountObjectRecords() const
{
    return static_cast<int32_t>(std::count_if(m_HeaderEntries.begin(), m_HeaderEntries.end(),
                                              [](const HeaderEntry& e) { return e.rec_id == rec::kObject; }));
}

// Without a version record the setup counts as version 22, which selects the current layouts:
// ParseSystemDefinitions reads the definitions, and ExtractEchosounderSettings takes records of
// the full sEsDtmDef size.
int32_t NIVRaDbSettingsExtractor::GetSetupVersion() const
{
    const HeaderEntry* e = FindHeaderRecord(rec::kVersion);
    return e ? i32(*e, 4) : 22;
}

// The factor is the double at byte 40 of the survey unit record; a setup without that record
// counts as 1.0.
double NIVRaDbSettingsExtractor::GetSetupUnitFactor() const
{
    const HeaderEntry* e = FindHeaderRecord(rec::kSurveyUnit);
    return e ? f64(*e, 40) : 1.0;
}

std::vector<uint8_t> NIVRaDbSettingsExtractor::GetMetaDataBlock() const
{
    std::vector<uint8_t> block(21, 0);
    if (const HeaderEntry* e = FindHeaderRecord(rec::kMetaData)) {
        std::memcpy(block.data(), e->data.data() + 1024, 21);
    }
    return block;
}

// A definition and its detail record are joined by two keys, nKey1 at byte 4 and nKey2 at byte 8,
// and the first match wins. FindMotionSensorRecord joins in the same way with another record kind.
const HeaderEntry* NIVRaDbSettingsExtractor::FindSingleBeamRecord(const sSysDef& d) const
{
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec::kSinglebeam && i32(e, 4) == d.nKey1 && i32(e, 8) == d.nKey2) {
            return &e;
        }
    }
    return nullptr;
}

const HeaderEntry* NIVRaDbSettingsExtractor::FindMotionSensorRecord(const sSysDef& d) const
{
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec::kMotionSensor && i32(e, 4) == d.nKey1 && i32(e, 8) == d.nKey2) {
            return &e;
        }
    }
    return nullptr;
}

// Multibeam records are joined by the system id at byte 4 and not by the definition's keys.
const HeaderEntry* NIVRaDbSettingsExtractor::FindMultibeamRecord(const sSysDef& d) const
{
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec::kMultibeam && i32(e, 4) == d.nSystemId) {
            return &e;
        }
    }
    return nullptr;
}

// Three keys must agree here, and they sit at bytes 8, 12 and 16, not at byte 4 as in the records
// above.
const HeaderEntry* NIVRaDbSettingsExtractor::FindGnssPositionRecord(const sSysDef& d) const
{
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec::kGnssPosition && i32(e, 8) == d.nKey1 && i32(e, 12) == d.nKey2 &&
            i32(e, 16) == d.nKey3) {
            return &e;
        }
    }
    return nullptr;
}

// The destination must have room for 576 bytes. It and unit_type are written only on success, so
// after false they hold what the caller put there.
bool NIVRaDbSettingsExtractor::GetGnssPositionBlock(int32_t system_number, uint8_t* destination,
                                                    int32_t& unit_type) const
{
    auto it = m_SystemDefinitions.find(system_number);
    if (it == m_SystemDefinitions.end() || it->second.nType != system_type::kPosition) {
        return false;
    }
    const HeaderEntry* e = FindGnssPositionRecord(it->second);
    if (e == nullptr) {
        return false;
    }
    std::memcpy(destination, e->data.data() + 32, 576);
    unit_type = i32(*e, 24);
    return true;
}

// Joins the observations of one system with their value records through the observation number,
// which both hold at byte 4. A key of 0 takes observations of any type, another key just that
// type. An observation without a value record is left out, so neither pointer of a pair is null.
// The pointers lead into m_HeaderEntries and end with it.
std::vector<std::pair<const HeaderEntry*, const HeaderEntry*>>
NIVRaDbSettingsExtractor::CollectObservations(const sSysDef& d, int32_t key) const
{
    std::vector<std::pair<const HeaderEntry*, const HeaderEntry*>> pairs;
    for (const HeaderEntry& obs : m_HeaderEntries) {
        if (obs.rec_id != rec::kObservation || i32(obs, 44) != d.nSystemId || (key != 0 && obs.first != key)) {
            continue;
        }
        for (const HeaderEntry& values : m_HeaderEntries) {
            if (values.rec_id == rec::kObservationValues && i32(values, 4) == i32(obs, 4)) {
                pairs.emplace_back(&obs, &values);
                // One value record per observation is enough; without the break a second one would
                // give the same observation twice.
                break;
            }
        }
    }
    return pairs;
}

// An index past the last pair gives two null pointers, so the caller must test one before use.
std::pair<const HeaderEntry*, const HeaderEntry*>
NIVRaDbSettingsExtractor::CollectObservationPair(const sSysDef& d, int32_t key, size_t index) const
{
    const auto pairs = CollectObservations(d, key);
    return index < pairs.size() ? pairs[index] : std::pair<const HeaderEntry*, const HeaderEntry*>{nullptr, nullptr};
}

// Codes 0 and 10 both become 10, the value that ExtractSystems tests for a survey vessel; 11, 14
// and 15 pass unchanged and other codes become 0.
int32_t NIVRaDbSettingsExtractor::MapObjectType(int32_t code)
{
    switch (code) {
    case 0: case 10: return 10;
    case 11: case 14: case 15: return code;
    default: return 0;
    }
}

void NIVRaDbSettingsExtractor::SetReferenceNodesAtOrigin(ExtractedConfiguration& configuration) const
{
    for (Vehicle& v : configuration.m_Vehicles) {
        // A vehicle without a node at the origin keeps the reference node id it had.
        if (const NodeDef* origin = v.m_Nodes.FindAtOrigin()) {
            v.m_nRefNodeId = origin->m_nId;
        }
    }
}

// Depends on ParseSystemDefinitions having run. For a setup of version 15 or below the map is
// empty, so the answer is false for any number.
bool NIVRaDbSettingsExtractor::IsPositionSystem(int32_t system_number) const
{
    auto it = m_SystemDefinitions.find(system_number);
    return it != m_SystemDefinitions.end() && it->second.nType == system_type::kPosition;
}

// ---- the steps -------------------------------------------------------------------------

void NIVRaDbSettingsExtractor::ParseSystemDefinitions(const std::vector<uint8_t>& block)
{
    m_SystemDefinitions.clear();
    // Setups of version 15 and below hold the older 512-byte definitions, whose layout this
    // program does not read (setup/deflists/sys_def_list.h): they give no systems.
    if (m_nSetupVersion <= 15) {
        return;
    }
    // Bytes at the end that do not make up a whole definition are ignored. When two definitions
    // share an id, the later one replaces the earlier.
    for (size_t at = 0; block.size() - at >= kSysDefSize; at += kSysDefSize) {
        sSysDef d;
        std::memcpy(&d, block.data() + at, kSysDefSize);
        m_SystemDefinitions[d.nSystemId] = d;
    }
}

void NIVRaDbSettingsExtractor::ApplySquatModel(Vehicle& vehicle, double sd) const
{
    IVehicleSquatSetup* setup = vehicle.SetSquatSetupKind(setup_kind::kSquatTable);
    setup->SetStdDev(sd / m_dTargetUnitFactor);
    // The cast holds because the setup was requested as a squat table two lines above; with
    // another kind requested there it would be invalid.
    auto& table = static_cast<VehicleSquatTableSetup&>(*setup);
    // Each squat model of kind 4 replaces the table with the first run of its points; a model of
    // another kind ends the walk.
    const size_t n = m_HeaderEntries.size();
    for (size_t i = 0; i < n; ++i) {
        const HeaderEntry& e = m_HeaderEntries[i];
        if (e.rec_id != rec::kSquatModel) {
            continue;
        }
        if (i32(e, 28) != setup_kind::kSquatTable) {
            break;
        }
        table.Reset();
        // Set again after Reset, so that the deviation does not depend on what Reset leaves in the
        // table.
        table.SetStdDev(sd / m_dTargetUnitFactor);
        size_t j = i + 1;
        // Other record kinds may stand between a model and its points. The search stops at the
        // next model as well, so a model without points gives an empty table and does not take
        // over the points of its successor.
        while (j < n && m_HeaderEntries[j].rec_id != rec::kSquatPoint && m_HeaderEntries[j].rec_id != rec::kSquatModel) {
            ++j;
        }
        for (; j < n && m_HeaderEntries[j].rec_id == rec::kSquatPoint; ++j) {
            const HeaderEntry& p = m_HeaderEntries[j];
            table.InsertPair(f64(p, 16) / m_dTargetUnitFactor, f64(p, 24) / m_dTargetUnitFactor);
        }
        // The loop's own increment then lands on the first record that is not a point of this run.
        // With a model at 10 and points at 11 to 13, j ends at 14 and i becomes 13, so a model at
        // 14 is not missed.
        i = j - 1;
    }
}

void NIVRaDbSettingsExtractor::ExtractVehicles(ExtractedConfiguration& out) const
{
    // The maps join objects and reference points by the int32 at the start of each record. They
    // also put the vehicles in ascending id order, and of two records with the same id the later
    // one counts.
    std::map<int32_t, const HeaderEntry*> objects;
    std::map<int32_t, const HeaderEntry*> reference_points;
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec::kObject || e.rec_id == rec::kObject2) {
            objects[e.first] = &e;
        } else if (e.rec_id == rec::kReferencePoint) {
            reference_points[e.first] = &e;
        }
    }
    const double scale = GetScale();
    for (const auto& [id, object] : objects) {
        auto rp = reference_points.find(id);
        // The type, the draft and the squat deviation come from the reference point, so an object
        // without one gives no vehicle.
        if (rp == reference_points.end()) {
            continue;
        }
        const HeaderEntry& ref = *rp->second;
        Vehicle v;
        v.m_Time = m_Time;
        v.m_nVehicleId = id;
        v.SetName(record_text(*object, 4, object->data.size()));
        v.m_nObjectType = MapObjectType(i32(ref, 4));
        auto* draft = static_cast<VehicleDraftSetupManual*>(v.SetDraftSetupKind(setup_kind::kDraftManual));
        draft->m_dDraft = f32(ref, 12) * scale;
        draft->SetStdDev(f32(ref, 16) * scale);
        // The deviation is passed as stored, unlike the draft values above, because
        // ApplySquatModel does its own conversion to the target unit.
        ApplySquatModel(v, f32(ref, 20));
        v.m_dExtraA = f32(ref, 28) * scale;
        v.m_dExtraB = f32(ref, 24) * scale;
        v.m_dUnitScale = m_dTargetUnitFactor;
        out.m_Vehicles.push_back(std::move(v));
    }
}

void NIVRaDbSettingsExtractor::ExtractNodes(ExtractedConfiguration& out) const
{
    const double scale = GetScale();
    // The node records are decoded once and then dealt out by the vehicle id at byte 28. A node
    // whose id matches no vehicle is dropped.
    std::vector<NodeDef> nodes;
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id != rec::kVariableNode) {
            continue;
        }
        NodeDef n(i32(e, 4), record_text(e, 8, 20), i32(e, 28), f32(e, 32) * scale, f32(e, 36) * scale,
                  f32(e, 40) * scale);
        n.m_sd[0] = f32(e, 44) * scale;
        n.m_sd[1] = f32(e, 48) * scale;
        n.m_sd[2] = f32(e, 52) * scale;
        nodes.push_back(n);
    }
    for (Vehicle& v : out.m_Vehicles) {
        v.m_Nodes.Clear();
        for (const NodeDef& n : nodes) {
            if (n.m_nVehicleId == v.m_nVehicleId) {
                v.m_Nodes.Add(n);
            }
        }
    }
}

// Works in two passes. The first turns each definition, by its type, into no system, one or
// several and gathers them in made; a definition whose detail record is not found gives none. The
// second hands the gathered systems to the vehicles. Where a vehicle is expected to carry the
// system's node, a node id that no vehicle has means that the system is not placed.
void NIVRaDbSettingsExtractor::ExtractSystems(ExtractedConfiguration& out, std::vector<SkippedSystem>& skipped) const
{
    const double scale = GetScale();
    const LengthUnit setup_unit(m_dSetupUnitFactor);
    SystemContainer made;
    for (const auto& [number, d] : m_SystemDefinitions) {
        const std::string name = definition_name(d);
        const double latency = d.fAttr2;
        switch (d.nType) {
        case 1:
            if (const HeaderEntry* r = FindSingleBeamRecord(d)) {
                SystemSbe s(d, r->data.data(), scale);
                s.m_nSlotId = slot_of(number);
                made.InsertSystem(s);
            }
            break;
        case 2: case 26: case 27: case 35: case 44:
            skipped.push_back(SkippedSystem{name, d.nType});
            break;
        case 3:
            if (const HeaderEntry* r = FindMotionSensorRecord(d)) {
                SystemMru s;
                s.m_nSystemId = number;
                s.m_sName = name;
                s.m_nSlotId = slot_of(number);
                s.SetUsage(false, true, true, true);
                s.m_nNodeId = i32(*r, 12);
                // In these three words a stored 0 means true, so the comparison turns the value
                // round; 1 for roll gives false for m_bRollHeelStarboard.
                s.m_bRollHeelStarboard = i32(*r, 20) == 0;
                s.m_bPitchBowUp = i32(*r, 16) == 0;
                s.m_bHeaveUp = i32(*r, 24) == 0;
                s.m_AngleRotationType = i32(*r, 28);
                s.m_dAngleDegConv = f64(*r, 40);
                // The unit code picks the factor from heave to metres: 9 takes the factor stored
                // in the record, 1 is the foot with 0.3048, and other codes count as metres.
                switch (i32(*r, 36)) {
                case 9: s.m_dHeaveMeterConv = f64(*r, 48); break;
                case 1: s.m_dHeaveMeterConv = 0.3048; break;
                default: s.m_dHeaveMeterConv = 1.0; break;
                }
                s.m_dHeaveDelay = f32(*r, 60);
                s.m_dSDRollPitch = f32(*r, 180);
                // The fixed heave deviation goes from the sensor's unit to metres and then to the
                // target unit: 0.1 foot with a target factor of 1 becomes 0.03048. It must follow
                // the switch that sets the factor.
                s.m_dSDHeaveFixed = f32(*r, 188) * s.m_dHeaveMeterConv / m_dTargetUnitFactor;
                s.m_dSDHeaveVariable = f32(*r, 192);
                s.m_dCmOPitch = f32(*r, 196);
                s.m_dCmORoll = f32(*r, 200);
                s.m_dCmOHeave = f32(*r, 204);
                s.m_dSDPitchOffset = f32(*r, 208);
                s.m_dSDRollOffset = f32(*r, 212);
                s.m_dTotalLatency = s.m_dOnlineAppliedLatency = latency;
                made.InsertSystem(s);
            }
            break;
        case 5: {
            // A definition of this type is described by its observations and not by a detail
            // record. The first heading observation supplies the node, and its number goes into
            // the slot: system 5 with observation 12 gets slot 512.
            const auto [obs, values] = CollectObservationPair(d, kObsHeading, 0);
            if (obs != nullptr) {
                SystemMru s;
                s.m_nSystemId = number;
                s.m_sName = name;
                s.SetUsageHeadingOnly();
                s.m_nNodeId = i32(*obs, 28);
                s.m_nSlotId = slot_of(number, i32(*values, 4));
                s.m_dCmOHeading = f64(*values, 48) + f64(*values, 40);
                s.m_dSDHeading = f32(*values, 56);
                s.m_dTotalLatency = s.m_dOnlineAppliedLatency = latency;
                made.InsertSystem(s);
            }
            break;
        }
        case 12:
            if (const HeaderEntry* r = FindGnssPositionRecord(d)) {
                SystemPos s;
                s.m_nSystemId = number;
                s.m_sName = name;
                s.m_nNodeId = i32(*r, 12);
                // The position record names its own unit, so its deviations are converted from
                // that unit and not with the general scale used for other lengths.
                const double factor =
                    setup_unit.LengthUnitFactor(GetSystemUnitId(i32(*r, 24), m_dSetupUnitFactor)) / m_dTargetUnitFactor;
                s.m_dSD[0] = f32(*r, 620) * factor;
                s.m_dSD[1] = f32(*r, 624) * factor;
                s.m_dSD[2] = f32(*r, 628) * factor;
                s.m_dTotalLatency = latency;
                s.m_nSlotId = slot_of(number);
                made.InsertSystem(s);
            }
            break;
        case 20:
            if (const HeaderEntry* r = FindMultibeamRecord(d)) {
                SystemMbe s(d, r->data.data(), scale);
                s.m_nSlotId = slot_of(number);
                // The 16-bit value at byte 8 of the record decides between the two kinds: up to 5
                // the settings just read are turned into a pipe tracker, above that they stay a
                // multibeam system.
                if (get_u16(r->data.data(), 8) <= 5) {
                    made.InsertSystem(SystemPipeTracker(s));
                } else {
                    made.InsertSystem(s);
                }
            }
            break;
        case 22:
        case 31:
            // One definition can give several systems here, one per observation, each with the id
            // made of system and observation number. Type 22 accepts any observation type, while
            // type 31 keeps depth, sound velocity and type 91.
            for (const auto& [obs, values] : CollectObservations(d, 0)) {
                const int32_t obs_type = obs->first;
                if (d.nType == 31 && obs_type != kObsRovDepth && obs_type != kObsSoundVelocity &&
                    obs_type != kObsType91) {
                    continue;
                }
                SystemObs s;
                s.m_sName = name + " " + record_text(*obs, 8, 20);
                s.m_nObsType = obs_type;
                s.m_nUnitID = GetSystemUnitId(i32(*obs, 40), m_dSetupUnitFactor);
                s.m_nNodeId = i32(*obs, 28);
                s.m_nSystemId = s.m_nSlotId = slot_of(number, i32(*obs, 4));
                s.m_dCmO = f64(*values, 48) + f64(*values, 40);
                s.m_dScaleFactor = f64(*values, 32);
                const double sd = f32(*values, 56);
                // The deviation is converted in one of three ways: type 91 under a type 31
                // definition stays as stored, sound velocity takes the general scale, and the rest
                // go through the observation's own unit and scale factor. A type 91 observation
                // under type 22 falls into the last group.
                if (d.nType == 31 && obs_type == kObsType91) {
                    s.m_dSD = sd;
                } else if (obs_type == kObsSoundVelocity) {
                    s.m_dSD = sd * scale;
                } else {
                    s.m_dSD = sd * setup_unit.LengthUnitFactor(s.m_nUnitID) * s.m_dScaleFactor / m_dTargetUnitFactor;
                }
                s.m_dTotalLatency = s.m_dOnlineAppliedLatency = latency;
                made.InsertSystem(s);
            }
            break;
        default: break;
        }
    }

    // Each system goes to the first vehicle that carries its node; a tide observation goes to
    // every such vehicle; a survey vessel takes no depth or type-91 observation.
    for (const auto& [id, system] : made) {
        const auto* obs = dynamic_cast<const SystemObs*>(system.get());
        const bool tide = obs != nullptr && obs->m_nObsType == kObsTide;
        for (Vehicle& v : out.m_Vehicles) {
            // This test comes before the node test, so the system can still go to a later vehicle
            // that carries the node and is not a survey vessel.
            if (v.m_nObjectType == 10 && obs != nullptr &&
                (obs->m_nObsType == kObsRovDepth || obs->m_nObsType == kObsType91)) {
                continue;
            }
            // A tide observation passes even where its node is missing, so it reaches each vehicle
            // of the configuration; other systems need the node.
            if (v.m_Nodes.FindById(system->m_nNodeId) == nullptr && !tide) {
                continue;
            }
            v.m_Systems.InsertSystem(*system);
            if (!tide) {
                break;
            }
        }
    }
}

void NIVRaDbSettingsExtractor::ExtractSoundVelocityProfiles(ExtractedConfiguration& out) const
{
    const double scale = GetScale();
    // The map gives the profiles in ascending id order, and of two headers with the same id the
    // later one is used.
    std::map<int32_t, const HeaderEntry*> headers;
    for (const HeaderEntry& e : m_HeaderEntries) {
        if (e.rec_id == rec::kProfileHeader) {
            headers[e.first] = &e;
        }
    }
    // An angle takes 13 bytes: two int32, a float and a letter, for degrees, minutes, seconds and
    // hemisphere. Latitude starts at byte 32 and longitude at 48.
    auto angle = [](const HeaderEntry& e, size_t at) {
        const char letter = static_cast<char>(e.data[at + 12]);
        return DmsPartsToDegrees(i32(e, at), i32(e, at + 4), f32(e, at + 8), letter);
    };
    for (const auto& [id, h] : headers) {
        SoundVelocityProfileEntry entry;
        entry.m_Time.SetDateTime(i32(*h, 4), i32(*h, 8), i32(*h, 12), i32(*h, 16), i32(*h, 20), f64(*h, 24));
        entry.m_nProfileId = id;
        entry.m_dLatitude = angle(*h, 32);
        entry.m_dLongitude = angle(*h, 48);
        entry.m_dValue1 = f32(*h, 92) * scale;
        entry.m_dValue2 = f32(*h, 96) * scale;
        // Points are matched by profile id over all entries, so they need not follow their header,
        // and they keep their stored order. Velocity is scaled like depth because it is a length
        // per second.
        for (const HeaderEntry& p : m_HeaderEntries) {
            if (p.rec_id == rec::kProfilePoint && p.first == id) {
                entry.m_Points.emplace_back(f32(p, 4) * scale, f32(p, 8) * scale);
            }
        }
        out.m_SoundVelocityProfiles.push_back(std::move(entry));
    }
}

void NIVRaDbSettingsExtractor::ExtractEchosounderSettings(ExtractedConfiguration& out,
                                                          const std::vector<uint8_t>& block) const
{
    out.m_EchosounderSettings.clear();
    if (block.empty()) {
        return;
    }
    // The setup version fixes the record size, and with it the step through the block: up to 14 it
    // is the 568-byte layout, 15 to 21 the 768-byte one, from 22 on the current one. A wrong
    // choice would shift each record after the first.
    const size_t size = m_nSetupVersion <= 14 ? kEsDtmDefSize568
                        : m_nSetupVersion <= 21 ? kEsDtmDefSize768
                                                : sizeof(sEsDtmDef);
    const double scale = GetScale();
    for (size_t at = 0; block.size() - at >= size; at += size) {
        sEsDtmDef record;
        record.Init();
        if (size == kEsDtmDefSize568) {
            UpgradeEsDtmDef568(record, block.data() + at);
        } else if (size == kEsDtmDefSize768) {
            UpgradeEsDtmDef768(record, block.data() + at);
        } else {
            std::memcpy(&record, block.data() + at, size);
        }
        // The constructor parses the list text at once. That stays valid, because the fields
        // scaled below lie outside the text at bytes 320 to 351; the double at 312 ends just
        // before it.
        EchosounderSettings settings(record);
        sEsDtmDef& r = settings.GetRecord();
        // These eight-byte fields and the two floats after them are lengths held in the raw
        // record; they are rewritten in place, so the stored record is then in the target unit.
        for (size_t offset : {264, 272, 280, 288, 312, 424, 432}) {
            set_f64(&r, offset, get_f64(&r, offset) * scale);
        }
        for (size_t offset : {456, 460}) {
            set_f32(&r, offset, static_cast<float>(get_f32(&r, offset) * scale));
        }
        settings.SetTime(m_Time);
        out.m_EchosounderSettings.push_back(settings);
    }
}

// Fills the settings from three parts of one stream, which must be read in order: the computation
// definitions, some items passed over, and one record per vehicle. The definitions give position
// systems by priority, may replace position deviations on the vehicles, and decide through
// indicator which mode is possible. The vehicle records then fill the lists and values, and add
// draft and sound-speed systems to their vehicles.
void NIVRaDbSettingsExtractor::ExtractComputationSettings(ExtractedConfiguration& out,
                                                          const std::vector<uint8_t>& block,
                                                          bool& old_format) const
{
    out.m_ComputationSettings.clear();
    // Made before the block is looked at, so each vehicle has settings with default values even
    // when the block is empty or older than version 4.
    for (const Vehicle& v : out.m_Vehicles) {
        ComputationSettings s;
        s.m_nVehicleId = v.m_nVehicleId;
        out.m_ComputationSettings.push_back(s);
    }
    if (block.empty()) {
        return;
    }
    ByteVector bytes = block;
    ByteVectorArchive archive(bytes);
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version < 4) {
        old_format = true;
        return;
    }
    const double scale = GetScale();
    // Stays true while the priority 0 definitions meet the conditions below; once false it is not
    // set back. It gives mode 1 for the vehicles, otherwise mode 2 or 3.
    bool indicator = true;
    const uint32_t definitions = ReadCount(archive, kAdjDefSize + 4);
    for (uint32_t k = 0; k < definitions; ++k) {
        uint8_t def[kAdjDefSize];
        archive.read_bytes(def, kAdjDefSize);
        const uint32_t count = ReadCount(archive, kAdjObsSize);
        std::vector<std::array<int32_t, 20>> entries;
        for (uint32_t e = 0; e < count; ++e) {
            std::array<int32_t, 20> entry{};
            for (int32_t& word : entry) {
                archive.read_int32(word);
            }
            entries.push_back(entry);
        }
        const int32_t primary = get_i32(def, 56);
        const int32_t level = get_i32(def, 60);
        const int32_t priority = get_i32(def, 168);
        // The test stands after the entries have been read, because skipping a definition earlier
        // would leave the stream in the middle of it.
        if (level != 0) {
            continue;
        }
        for (const auto& entry : entries) {
            const int32_t usage = entry[0];
            const int32_t mode = entry[6];
            float apriori = 0.0f;
            std::memcpy(&apriori, &entry[7], 4);
            const int32_t obs_id = entry[8];
            if (obs_id < 30000000 || obs_id >= 31000000) {
                continue;
            }
            // The code is 30000000 plus ten times the system number plus a digit: 30000032 gives
            // system 3 and digit 2.
            const int32_t s = (obs_id - 30000000) / 10;
            const int32_t digit = (obs_id - 30000000) % 10;
            if (!IsPositionSystem(s)) {
                continue;
            }
            if ((mode & 0xF) == 2 && digit <= 2) {
                for (Vehicle& v : out.m_Vehicles) {
                    if (auto* pos = dynamic_cast<SystemPos*>(v.FindSystem(s))) {
                        // Digits 0 and 1 both write the first deviation and digit 2 writes the
                        // third, so the second one keeps its value. This replaces what
                        // ExtractSystems took from the position record.
                        pos->m_dSD[digit == 2 ? 2 : 0] = apriori * scale;
                    }
                }
            }
            // The same system can appear with several digits; taking digit 0 alone keeps those
            // others from listing it again.
            if (digit == 0 && usage == 0) {
                out.m_SystemIdsByPriority[priority].push_back(s);
            }
        }
        if (priority == 0 && indicator) {
            if (!IsPositionSystem(primary)) {
                indicator = false;
            } else {
                for (const auto& entry : entries) {
                    // Here the code is 40000000 plus 10000 times the system number, so 40030005
                    // belongs to system 3. An entry of the primary system with a usage other than
                    // 2 clears the indicator. The 64-bit subtraction cannot overflow for low
                    // codes.
                    if (entry[0] != 2 && (int64_t{entry[8]} - 40000000) / 10000 == primary) {
                        indicator = false;
                        break;
                    }
                }
            }
        }
    }

    // Items before the per-vehicle records that nothing here uses.
    uint8_t byte = 0;
    uint8_t skipped[28];
    // The 30 bytes here and the groups of 17 bytes below, one byte and four int32 each, must be
    // consumed exactly, or the vehicle records would be read from the wrong place.
    archive.read_uint8(byte);
    archive.read_bytes(skipped, 28);
    archive.read_uint8(byte);
    const int32_t groups = ReadSignedCount(archive, 17);
    for (int32_t g = 0; g < groups; ++g) {
        int32_t word = 0;
        archive.read_uint8(byte).read_int32(word).read_int32(word).read_int32(word).read_int32(word);
    }
    uint8_t record_version = 0;
    archive.read_uint8(record_version);
    const uint32_t record_size = VehicleComputationRecordSize(record_version);
    const int32_t records = ReadSignedCount(archive, record_size);
    if (record_size == 0) {
        return; // records of an unknown version hold nothing
    }
    for (int32_t k = 0; k < records; ++k) {
        const VehicleComputationRecord r = ReadVehicleComputationRecord(archive, record_version);
        ComputationSettings* settings = out.FindComputationSettings(r.vehicle_id);
        // The record has already been read in full, so leaving it out does not disturb the ones
        // after it.
        if (settings == nullptr) {
            continue;
        }
        Vehicle* vehicle = out.FindVehicle(r.vehicle_id);
        if (vehicle != nullptr) {
            // The map runs from the lowest priority number up, so those systems come first in the
            // list. A system met again later keeps its first place, and systems that are not on
            // this vehicle are left out.
            for (const auto& [p, ids] : out.m_SystemIdsByPriority) {
                for (int32_t id : ids) {
                    if (vehicle->FindSystem(id) != nullptr) {
                        append_unique(settings->m_PositionSystemIds, id);
                    }
                }
            }
        }
        // Each record has ten places per list, and a place counts as used above the limits tested
        // here. List A codes hold an observation number whose system is looked up; list B codes
        // hold the system directly, so 46000020 gives 2; list C accepts 51000000 to 51999999.
        for (int i = 0; i < 10; ++i) {
            if (r.codes_a[i] > 1000000) {
                append_unique(settings->m_MotionSystemIdsA,
                              GetObservationSystemNumber(r.codes_a[i] - 11000000, m_HeaderEntries));
            }
            if (r.codes_b[i] > 1000000) {
                append_unique(settings->m_MotionSystemIdsB, (r.codes_b[i] - 46000000) / 10);
            }
            if (r.codes_c[i] > 0) {
                const int32_t v = r.codes_c[i] - 51000000;
                if (v >= 0 && v <= 999999) {
                    append_unique(settings->m_IdList4, DecodeObservationCode(51, r.codes_c[i], m_HeaderEntries));
                }
            }
        }
        settings->m_dValue = r.value * scale;
        settings->SetTime(m_Time);
        settings->m_nMode = indicator ? 1 : 2;
        if (!indicator) {
            // In these two record versions a tide strategy id of 0 or more is enough for mode 3.
            // In others the strategy must be found in the tide settings and its model must be
            // neither disabled nor MWLM; if not, mode 2 stays.
            if (record_version == 3 || record_version == 4) {
                if (r.tide_strategy_id >= 0) {
                    settings->m_nMode = 3;
                }
            } else if (const Tides::CTideStrategyBase* strategy =
                           m_TideSettings.strategies().find(static_cast<uint32_t>(r.tide_strategy_id))) {
                if (strategy->model_type() != Tides::TIDE_MODEL_DISABLED &&
                    strategy->model_type() != Tides::TIDE_MODEL_MWLM) {
                    settings->m_nMode = 3;
                    if (const auto* with_sources = dynamic_cast<const Tides::CTideStrategyWithSources*>(strategy)) {
                        for (uint32_t source_id : with_sources->source_ids()) {
                            const auto* source = dynamic_cast<const Tides::CTideSourceObservation*>(
                                m_TideSettings.sources().find(source_id));
                            // A source of another type makes the cast give null and adds nothing.
                            // For an observation source, 59000007 leaves 7, and with system 22 the
                            // id is 2207, as ExtractSystems forms it for the tide observation.
                            if (source != nullptr) {
                                const int64_t v = int64_t{source->observation_id()} - 59000000;
                                append_unique(settings->m_IdList5,
                                              wrap32(v + 100ll * GetObservationSystemNumber(wrap32(v), m_HeaderEntries)));
                            }
                        }
                    }
                }
            }
        }
        settings->m_nValue = r.int_setting;
        settings->m_fValueA = r.float_setting_a;
        settings->m_bFlag = r.byte_setting;
        settings->m_fValueB = r.float_setting_b;
        if (vehicle != nullptr) {
            // This is the id of the sound-speed system added to the vehicle below; the two must
            // stay the same.
            settings->m_nValue3 = 60001;
            vehicle->AddDraftSystem(50001, 50001, r.value * scale, vehicle->DraftSetup().GetStdDev() * scale, "Draft");
            vehicle->AddSoundVelocitySystem(60001, 60001, 0.0, 0.05 / m_dTargetUnitFactor,
                                            "Applied Surface Sound Speed");
        }
    }
}

// Takes the time from the history block and the names from the header block, without building a
// configuration. Both blocks must be present and not empty. The outputs are cleared first, and
// names are filled last, so after false the list of names is empty.
bool NIVRaDbSettingsExtractor::ReadDatabaseHeader(const std::string& path, CVEXLOTime& time,
                                                  std::vector<std::string>& names)
{
    time = CVEXLOTime();
    names.clear();
    std::vector<uint8_t> history;
    std::vector<uint8_t> headers;
    auto wanted = [](int32_t id) { return id == kBlockHistory || id == kBlockHeaders; };
    auto take = [&](int32_t id, std::vector<uint8_t>&& data) {
        (id == kBlockHistory ? history : headers) = std::move(data);
        return !history.empty() && !headers.empty();
    };
    if (!walk_blocks(path, wanted, take) || history.empty() || headers.empty()) {
        return false;
    }
    for (size_t at = 0; history.size() - at >= kHistoryRecordSize; at += kHistoryRecordSize) {
        const uint8_t* r = history.data() + at;
        // The first history record with 2 at byte 4 supplies the time, and the search ends there.
        // Its date and time parts are 16-bit values, with milliseconds added to the seconds as a
        // fraction: 12 and 500 give 12.5.
        if (get_i32(r, 4) != 2) {
            continue;
        }
        time.SetDateTime(get_i16(r, 12), get_i16(r, 14), get_i16(r, 18), get_i16(r, 20), get_i16(r, 22),
                         get_i16(r, 24) + get_i16(r, 26) / 1000.0);
        break;
    }
    // Catches a history without such a record as well, where the time still has its default value.
    if (!(time.GetDay() > 0)) {
        return false;
    }
    for (const HeaderEntry& e : ParseHeaderEntries(headers)) {
        if (e.rec_id == rec::kObject || e.rec_id == rec::kObject2) {
            // The name starts after the 4-byte id. It is passed on as stored, without the code
            // page conversion that record_text applies to vehicle names.
            names.push_back(get_text(e.data.data() + 4, 0, e.data.size() - 4));
        }
    }
    return true;
}

} // namespace Vexlo::SurveyConfig
