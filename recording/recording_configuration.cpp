/*
 * Turns the settings blocks the host shares into the recording's in-memory set-up and answers the
 * writers' questions about it. OnCommandInit reads the definition lists and builds one container
 * per survey system from them; OnCommandSettings and OnCommandSplit renew the parts that change
 * between recordings. Each command reads into locals with the buffer's cross-process lock held,
 * and only when no step left a reason does it take m_mutex and move the result into the members,
 * so a refused command leaves the earlier set-up standing. UpdateSystemsLocked then joins the
 * systems with the DTM definitions, snippet settings and observation deviations. Init has to come
 * first for systems to exist, since the settings command only updates those already built.
 */
#include "recording/recording_configuration.h"

#include "channel/ipc_record_buffer.h"
#include "models/dredging/dredge_bays.h"
#include "models/dredging/dredge_head_model.h"
#include "models/svp/setup_profile.h"
#include "foundation/units/units_library.h"
#include "recording/es/side_scan_device.h"
#include "setup/deflists/def_list.h"
#include "setup/observations/buffer_hold.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sub_lists.h"

#include "foundation/files/path_text.h"
#include "foundation/logging/output_failures.h"
#include "foundation/logging/slog.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace Vexlo::Recording {

// The five definition lists of one CMD_INIT, kept together so that they are replaced as a whole.
// View hands out pointers to the members; they stay good when the owning unique_ptr is moved,
// because the lists themselves stay where they are.
struct RecordingConfiguration::SetupLists {
    CHdrList headers;
    CNodeDefList nodes;
    CObjDefList objects;
    CObsDefList observations;
    CSysDefList systems;

    Vexlo::Es::EsSetupLists View() const { return {&systems, &observations, &nodes, &objects, &headers}; }
};

namespace {

// Settings buffer blocks (from 1).
enum : int {
    // ReadRecord and the lists' ReadFromIpc are given these numbers as they stand, while the calls
    // on Buffer() count blocks from 0, hence the `block - 1` in the helpers below.
    kNodeBlock = 3,
    kObservationBlock = 4,
    kObjectBlock = 5,
    kSystemBlock = 6,
    kHeaderBlock = 7,
    kGeodeticBlock = 10,
    kEsDtmBlock = 11,
    kSnippetBlock = 12,
    kRecordingSettingsBlock = 13,
    kDtmFileBlock = 14,
    kGridFileBlock = 15,
    kRecordingIdBlock = 16,
    kLineBlock = 17,
    kProfileHeaderBlock = 18,
    kProfilePointBlock = 19,
};

// Header record kinds the builders read, with their sizes.
constexpr int32_t kSinglebeamRec = 219;
constexpr uint32_t kSinglebeamSize = 352;
constexpr int32_t kRawDataRec = 234;
constexpr uint32_t kRawDataSize = 176;
constexpr int32_t kMultibeamRec = 220;
constexpr uint32_t kMultibeamSize = 360;
constexpr int32_t kMultitransducerRec = 221;
constexpr uint32_t kMultitransducerSize = 336;
constexpr int32_t kSnippetsRec = 243;
constexpr uint32_t kSnippetsSize = 208;
constexpr int32_t kSideScanRec = 173;
constexpr uint32_t kSideScanSize = 40;
constexpr int32_t kSideScanChannelRec = 174;
constexpr uint32_t kSideScanChannelSize = 52;
constexpr int32_t kDredgingRec = 207;
constexpr uint32_t kDredgingSize = 552;
constexpr int32_t kAdcpRec = 262;
constexpr uint32_t kAdcpSize = 112;
constexpr int32_t kFlsRec = 273;
constexpr uint32_t kFlsSize = 108;

// Byte positions of the grid settings in an echosounder DTM definition.
size_t layer_offset(int32_t grid, int32_t k) { return grid <= 0 ? 468 + 4 * k : 504 + 60 * grid + 4 * k; }
// Grid 0 (and any negative index) has a field of its own, while the later grids sit in arrays
// whose base is set back by one entry, so that grid 1 lands on the first element: 800 + 4 * 1 =
// 804 here, 878 for its options and 824 for its value.
size_t value_mode_offset(int32_t grid) { return grid <= 0 ? 528 : 800 + 4 * grid; }
size_t option_offset(int32_t grid) { return grid <= 0 ? 532 : 876 + 2 * grid; }
size_t value_offset(int32_t grid) { return grid <= 0 ? 536 : 816 + 8 * grid; }
constexpr size_t kLayerNameOffset = 544;
constexpr size_t kLayerNameSize = 17;

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment for T. The
// offset is used as it is: callers check the grid and layer index before they compute it.
template <class T> T def_field(const sEsDtmDef& d, size_t offset)
{
    T v{};
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&d) + offset, sizeof v);
    return v;
}
template <class T> void set_def_field(sEsDtmDef& d, size_t offset, T v)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&d) + offset, &v, sizeof v);
}

// The record must hold at least offset + 4 bytes; the callers rely on the record sizes given to
// CHdrSubList for that.
int32_t rec_i32(const uint8_t* record, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, record + offset, 4);
    return v;
}

// Checks that the block exists and that its records fit it; `record_size` > 0 also demands
// that size. False with the reason otherwise.
bool check_block(CIpcRecordBuffer& buffer, int block, int32_t record_size, std::string& error)
{
    auto& m = buffer.Buffer();
    // Blocks count from 1, so a block number equal to the count still exists: with 19 blocks, 19
    // passes and 20 is missing.
    if (block > m.GetBlockCount()) {
        error = "settings block " + std::to_string(block) + " is missing";
        return false;
    }
    const int32_t size = m.GetBlockSize(block - 1);
    const int32_t count = m.GetRecordCount(block - 1);
    const int32_t rsize = m.GetRecordSize(block - 1);
    // The product is taken in 64 bits, as 70000 records of 70000 bytes would overflow 32 bits and
    // could pass as a small size. Negative counts are refused first, so later casts to size_t
    // hold.
    if (count < 0 || rsize < 0 || static_cast<int64_t>(count) * rsize > size) {
        error = "settings block " + std::to_string(block) + " is truncated: " + std::to_string(count) +
                " records of " + std::to_string(rsize) + " bytes in " + std::to_string(size) + " bytes";
        return false;
    }
    // The size is demanded only where there are records: an empty block passes whatever record
    // size it states.
    if (record_size > 0 && count > 0 && rsize != record_size) {
        error = "settings block " + std::to_string(block) + " holds records of " + std::to_string(rsize) +
                " bytes where " + std::to_string(record_size) + " are expected";
        return false;
    }
    return true;
}

// Record 1 of a block into a fixed record: the block must hold one whole record of exactly
// that size. `optional_size`: any record size up to the room is taken (the rest zero).
template <size_t N>
bool read_fixed_record(CIpcRecordBuffer& buffer, int block, std::array<uint8_t, N>& out, bool any_size,
                       std::string& error)
{
    // With any_size the exact size check is switched off by passing 0, and the upper limit N is
    // tested further down instead.
    if (!check_block(buffer, block, any_size ? 0 : static_cast<int32_t>(N), error)) {
        return false;
    }
    auto& m = buffer.Buffer();
    const int32_t rsize = m.GetRecordSize(block - 1);
    if (m.GetRecordCount(block - 1) < 1) {
        return true; // nothing written: the previous content stays
    }
    if (any_size && static_cast<size_t>(rsize) > N) {
        error = "settings block " + std::to_string(block) + " holds records of " + std::to_string(rsize) +
                " bytes, more than the " + std::to_string(N) + " expected";
        return false;
    }
    // The record goes into a zeroed copy first, so `out` changes only after a successful read, and
    // a record shorter than N ends in zeros rather than in bytes left from an earlier command.
    std::array<uint8_t, N> copy{};
    if (buffer.ReadRecord(block, 1, copy.data(), copy.size())) {
        out = copy;
    }
    return true;
}

// The host's path fields whose paths were refused for filling their field without an end,
// each reported once in the process.
std::mutex g_refusedPathsMutex;
// Keyed by field name plus path text, so the same path refused in two different fields is reported
// for each. Guarded by g_refusedPathsMutex, as it is shared by the whole process.
std::set<std::string> g_refusedPaths;

// A path of at most kMaxPathCharacters bytes with its terminating NUL, read within `size` bytes.
// A path that fills its field without an end was cut to it and names another file than the
// host meant: it is refused (empty), logged and noted as lost output, once. `what` names the
// field in the message.
std::string path_field(const uint8_t* data, size_t size, const char* what)
{
    // The smaller of the two sizes bounds the search for the end, so neither the block's bytes nor
    // the longest allowed path is exceeded.
    const size_t field = std::min(size, kMaxPathCharacters);
    std::string text;
    std::string shown;
    if (PathFieldText(reinterpret_cast<const char*>(data), field, text, shown)) {
        return text;
    }
    std::lock_guard lock(g_refusedPathsMutex);
    // insert tells whether the entry is new; only the first refusal is logged and noted, while
    // later ones return the empty path silently.
    if (g_refusedPaths.insert(std::string(what) + shown).second) {
        const std::string cause = "The host's " + std::string(what) + " fills its " + std::to_string(field) +
                                  "-byte field without an end ('" + shown +
                                  "'): the path is refused and nothing is recorded into it";
        SLog::log_plain(SLog::Error, "%s", cause.c_str());
        Vexlo::Logging::NoteOutputFailure(cause);
    }
    return {};
}

// Takes the whole block as one text field. An empty block gives an empty text and success, and so
// does a refused path: the command then goes on without a file name instead of failing.
bool read_block_text(CIpcRecordBuffer& buffer, int block, const char* what, std::string& out, std::string& error)
{
    if (!check_block(buffer, block, 0, error)) {
        return false;
    }
    auto& m = buffer.Buffer();
    const int32_t size = m.GetBlockSize(block - 1);
    const uint8_t* data = m.GetBlockData(block - 1);
    out = size > 0 && data != nullptr ? path_field(data, static_cast<size_t>(size), what) : std::string();
    return true;
}

// Runs `read` with the settings buffer's cross-process lock held; `reason` tells why it could
// not (the buffer cannot be locked, or a read raised the buffer's error).
template <class Read> void read_settings_locked(CIpcRecordBuffer& settings, std::string& reason, Read read)
{
    // The hold lasts until this function returns, also when `read` throws, so the host cannot
    // change the blocks between the checks and the reads that depend on them.
    CIpcBufferHold held(settings);
    if (!held.IsLocked()) {
        reason = "the settings buffer could not be locked";
        return;
    }
    // An exception becomes a reason here, so it refuses the command instead of leaving the command
    // handler. `read` reports its own failed checks through the same string, which is why an empty
    // reason means success to the callers.
    try {
        read();
    } catch (const std::exception& e) {
        reason = std::string("the settings buffer could not be read: ") + e.what();
    }
}

// Returns false in every case, so that a command can refuse and return in one statement; the
// caller may pass no error string.
bool refuse_command(std::string* error, const std::string& reason)
{
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

template <class List> int list_size(const List& list) { return static_cast<int>(list.GetCount()); }

// A missing entry gives all zeros, a shorter one is filled up with zeros and a longer one is cut
// to N bytes.
template <size_t N> std::array<uint8_t, N> header_copy(const CHdrList& headers, int32_t rec_id)
{
    std::array<uint8_t, N> out{};
    if (const sHdrEntry* e = headers.FindEntry(rec_id, 1); e != nullptr && e->pData != nullptr) {
        std::memcpy(out.data(), e->pData, std::min<size_t>(N, e->Size));
    }
    return out;
}

} // namespace

// The lists exist from the start, empty, so m_lists is never null and the getters work before the
// first CMD_INIT.
RecordingConfiguration::RecordingConfiguration() : m_lists(std::make_unique<SetupLists>()) {}

// Defined here because SetupLists is complete only in this file, and the unique_ptr needs the
// complete type to delete it.
RecordingConfiguration::~RecordingConfiguration() = default;

// The source is not asked here but on the next accepted OnCommandInit, and it runs with m_mutex
// held, so other threads wait for it.
void RecordingConfiguration::SetCrsWktSource(CrsWktSource source)
{
    std::lock_guard lock(m_mutex);
    m_crsSource = std::move(source);
}

// Asked once by each accepted OnCommandSettings, with m_mutex held; the line already held stays
// until then.
void RecordingConfiguration::SetSurveyLineSource(SurveyLineSource source)
{
    std::lock_guard lock(m_mutex);
    m_lineSource = std::move(source);
}

// A datum given after CMD_INIT is not set up here: that happens on the next OnCommandInit. Until
// it reports itself set up, the block as read is served and the line stays unconverted.
void RecordingConfiguration::SetChartDatum(std::unique_ptr<IRecordingChartDatum> datum)
{
    std::lock_guard lock(m_mutex);
    m_chartDatum = std::move(datum);
}

// Replaces the lists and the systems as a whole. When the command is refused, the members, the
// systems and the selected units are as they were.
bool RecordingConfiguration::OnCommandInit(CIpcRecordBuffer& settings, std::string* error)
{
    std::string reason;
    auto lists = std::make_unique<SetupLists>();
    std::array<uint8_t, kLineRecordSize> line{};
    std::array<uint8_t, kGeodeticSetupSize> geodetic{};
    {
        // The held records seed the locals because read_fixed_record leaves its target alone when
        // a block has no record. m_mutex is released again before the settings buffer is locked,
        // so the two locks are not held together and readers do not wait for the host.
        std::lock_guard lock(m_mutex);
        line = m_lineRecord;
        geodetic = m_geodeticSetup;
    }
    read_settings_locked(settings, reason, [&] {
        // The checks all run before the first list is read, and the first one that fails ends the
        // chain with its reason. The header block takes any record size; the four definition
        // blocks must match their structures.
        const bool whole = check_block(settings, kHeaderBlock, 0, reason) &&
                           check_block(settings, kObjectBlock, sizeof(sObjDef), reason) &&
                           check_block(settings, kNodeBlock, sizeof(sNodeDef), reason) &&
                           check_block(settings, kObservationBlock, sizeof(sObsDef), reason) &&
                           check_block(settings, kSystemBlock, sizeof(sSysDef), reason) &&
                           read_fixed_record(settings, kLineBlock, line, false, reason) &&
                           read_fixed_record(settings, kGeodeticBlock, geodetic, true, reason);
        if (whole) {
            // A second CMD_INIT replaces the lists: they are read into new ones.
            lists->headers.ReadFromIpc(settings, kHeaderBlock);
            lists->objects.ReadFromIpc(settings, kObjectBlock);
            lists->nodes.ReadFromIpc(settings, kNodeBlock);
            lists->observations.ReadFromIpc(settings, kObservationBlock);
            lists->systems.ReadFromIpc(settings, kSystemBlock);
        }
    });
    if (!reason.empty()) {
        return refuse_command(error, reason);
    }
    // The survey's length unit becomes the units library's current unit (the per-system data and
    // the DTM writer read it).
    lists->headers.SelectSurveyUnits();
    // Built into a local map without m_mutex, so readers keep using the old systems during the
    // longest part of the command.
    SystemsMap systems;
    // The systems get the address of m_profile, which is a member and stays in place;
    // OnCommandSettings refills it there instead of swapping it for another object.
    BuildSystems(*lists, &m_profile, systems);
    std::lock_guard lock(m_mutex);
    std::string wkt;
    // Without a source, or when it fails, the text is cleared, so the reference system of an
    // earlier survey does not stay behind.
    if (m_crsSource && m_crsSource(lists->headers, wkt)) {
        m_crsWkt = wkt;
    } else {
        m_crsWkt.clear();
    }
    m_projectName = header_copy<kProjectNameRecordSize>(lists->headers, 2);
    m_projectData = header_copy<kProjectDataRecordSize>(lists->headers, 3);
    m_mediaFormat = header_copy<kMediaFormatRecordSize>(lists->headers, 4);
    m_lineRecord = line;
    m_geodeticSetup = geodetic;
    if (m_chartDatum) {
        // The datum gets the block just stored, which is the previous one when the host wrote no
        // record.
        m_chartDatum->Setup(m_geodeticSetup);
    }
    // The new lists must be in place before UpdateSystemsLocked runs, because it looks up objects
    // and observations in m_lists.
    m_lists = std::move(lists);
    // Systems the new set-up no longer holds are dropped with the old map.
    m_systems = std::move(systems);
    // The new systems have not been joined with anything yet; this applies the DTM definitions and
    // snippet settings kept from the last OnCommandSettings to them.
    UpdateSystemsLocked();
    return true;
}

// Renews what may change before each recording: objects, file names, recording id, DTM and snippet
// definitions, velocity profile and survey line. The set of systems stays that of the last
// CMD_INIT; they are only joined anew. A refused command changes no member.
bool RecordingConfiguration::OnCommandSettings(CIpcRecordBuffer& settings, std::string* error)
{
    std::string reason;
    auto objects = std::make_unique<CObjDefList>();
    std::string dtm_file;
    std::map<int32_t, std::string> grid_names;
    std::array<uint8_t, kRecordingIdRecordSize> recording_id{};
    std::array<uint8_t, kLineRecordSize> line{};
    std::array<uint8_t, sizeof(sRecordingSettingsRecord)> recording_settings{};
    CEsDtmDefList definitions;
    CSnippetSettingsArray snippets;
    CHdrSubList profile_headers;
    CHdrSubList profile_points;
    {
        // These three are seeded with the held content for the same reason as in OnCommandInit: a
        // block without a record keeps the previous values.
        std::lock_guard lock(m_mutex);
        recording_id = m_recordingId;
        line = m_lineRecord;
        std::memcpy(recording_settings.data(), &m_settings, sizeof m_settings);
    }
    read_settings_locked(settings, reason, [&] {
        const bool whole =
            check_block(settings, kObjectBlock, sizeof(sObjDef), reason) &&
            read_block_text(settings, kDtmFileBlock, "DTM file name", dtm_file, reason) &&
            check_block(settings, kGridFileBlock, 0, reason) &&
            read_fixed_record(settings, kRecordingIdBlock, recording_id, false, reason) &&
            read_fixed_record(settings, kLineBlock, line, false, reason) &&
            read_fixed_record(settings, kRecordingSettingsBlock, recording_settings, false, reason) &&
            check_block(settings, kEsDtmBlock, sizeof(sEsDtmDef), reason) &&
            check_block(settings, kSnippetBlock, CSnippetSettings::kRecordSize, reason) &&
            check_block(settings, kProfileHeaderBlock, static_cast<int32_t>(Vexlo::Svp::kProfileHeaderSize), reason) &&
            check_block(settings, kProfilePointBlock, static_cast<int32_t>(Vexlo::Svp::kProfilePointSize), reason);
        if (whole) {
            objects->ReadFromIpc(settings, kObjectBlock);
            auto& m = settings.Buffer();
            const int32_t count = ReadableRecordCount(settings, kGridFileBlock);
            const int32_t rsize = m.GetRecordSize(kGridFileBlock - 1);
            // Record i names the file of grid index i, from 0. A record without data still gets an
            // entry with an empty name, so it counts in GetGridCount and GetGridFileName does not
            // fall back on the default name for it.
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* record = m.GetRecord(kGridFileBlock - 1, i);
                grid_names[i] = record != nullptr ? path_field(record, static_cast<size_t>(rsize), "grid file name") : "";
            }
            definitions.ReadFromIpc(settings, kEsDtmBlock);
            snippets.ReceiveFromBuffer(settings, kSnippetBlock);
            profile_headers.ReadFromIpc(settings, kProfileHeaderBlock);
            profile_points.ReadFromIpc(settings, kProfilePointBlock);
        }
    });
    if (!reason.empty()) {
        return refuse_command(error, reason);
    }
    // The profile as given (header order, points of the first header's id), then prepared with
    // implausible points dropped; without a header record there is no profile.
    Vexlo::Svp::CRayTracingModel model;
    if (Vexlo::Svp::LoadVelocityProfile(model, profile_headers, profile_points, false)) {
        model.BuildModel(2, GetConvToMeters(), true);
    }
    std::lock_guard lock(m_mutex);
    // Only the objects are renewed inside the held lists; nodes, observations, systems and headers
    // stay as CMD_INIT read them.
    m_lists->objects.RemoveAll();
    m_lists->objects.CopyFrom(objects.get());
    m_dtmFileName = dtm_file;
    m_gridFileNames = std::move(grid_names);
    m_recordingId = recording_id;
    m_lineRecord = line;
    std::memcpy(&m_settings, recording_settings.data(), sizeof m_settings);
    // This also drops the definitions UpdateSystemsLocked made for snippet systems; it makes them
    // again below where they are still needed. Until then m_esDtmIndex holds positions in the old
    // vector, so FindDtmLocked must not be called in between.
    m_esDtmDefs.clear();
    for (POSITION p = definitions.GetHeadPosition(); p != nullptr;) {
        m_esDtmDefs.push_back(*definitions.GetNextRecord(p));
    }
    m_snippets = snippets;
    m_rayTracing = std::move(model);
    // Refilled in place, one velocity per profile item in the model's order, because the systems
    // were given this object's address when they were built.
    m_profile.samples.clear();
    for (const Vexlo::Svp::CVelocityProfileItem& item : m_rayTracing.items) {
        m_profile.samples.push_back(item.velocity);
    }
    // The systems take the profile's deviation only from a profile with points.
    m_profile.parameter_bytes =
        m_rayTracing.items.empty() ? 0 : Vexlo::Es::SurveySoundVelocitySource::kFilledParameterBytes;
    m_profile.sound_velocity_sd = m_rayTracing.velocity_sd;
    // Snippet grid names: every entry's grid file is that of grid index 0 with its grid kind.
    for (INT_PTR i = 0; i < m_snippets.GetSize(); ++i) {
        // With at least one snippet entry, grid 0 always gets a name, if only an empty one. Thus a
        // command with no grid files and one snippet gives a grid count of 1, and grid 0 then has
        // an empty name instead of the default one.
        if (m_gridFileNames.find(0) == m_gridFileNames.end()) {
            m_gridFileNames[0] = "";
        }
        // This is a copy, so the changed output has to be written back through the entry that
        // FindBySystemId returns from the held array.
        CSnippetSettings entry = m_snippets.GetAt(i);
        CSnippetSettings::Output output = entry.GetOutput();
        output.text = CString(m_gridFileNames[0].c_str());
        output.setting14 = m_settings.nGridKind0;
        if (CSnippetSettings* held = m_snippets.FindBySystemId(entry.m_nSystemId)) {
            held->SetOutput(output);
        }
    }
    // Comes after the outputs are filled in: the join hands the systems pointers into m_snippets
    // and takes setting15 from the output for the definitions it makes.
    UpdateSystemsLocked();
    // The session's active line (none when the session cannot be read), converted to true or
    // grid coordinates as the survey-line mode asks.
    m_hasLine = m_lineSource && m_lineSource(m_line);
    if (!m_hasLine) {
        // Resets the line, as a source that fails may have filled part of it.
        m_line = CSurveyLine();
    } else if (m_surveyLineMode >= 0 && m_chartDatum && m_chartDatum->IsSetUp()) {
        // The result is not needed: when the datum cannot convert, the line is unchanged and stays
        // in the session's coordinates. A negative mode skips the conversion altogether.
        m_chartDatum->TransformLine(m_line, m_surveyLineMode);
    }
    return true;
}

// Reads only what a new file needs and leaves systems and definitions alone. The two blocks differ
// when empty: an empty file name block clears the DTM file name, while an empty id block keeps the
// previous recording id.
bool RecordingConfiguration::OnCommandSplit(CIpcRecordBuffer& settings, std::string* error)
{
    std::string reason;
    std::string dtm_file;
    std::array<uint8_t, kRecordingIdRecordSize> recording_id{};
    {
        std::lock_guard lock(m_mutex);
        recording_id = m_recordingId;
    }
    read_settings_locked(settings, reason, [&] {
        if (read_block_text(settings, kDtmFileBlock, "DTM file name", dtm_file, reason)) {
            read_fixed_record(settings, kRecordingIdBlock, recording_id, false, reason);
        }
    });
    if (!reason.empty()) {
        return refuse_command(error, reason);
    }
    std::lock_guard lock(m_mutex);
    m_dtmFileName = dtm_file;
    m_recordingId = recording_id;
    return true;
}

// Works on its arguments alone, so it runs without m_mutex. The systems are filed under their own
// key and a later one with the same key replaces the earlier, so the order of the sections below
// decides which one stays.
void RecordingConfiguration::BuildSystems(const SetupLists& lists, const Vexlo::Es::SurveySoundVelocitySource* profile,
                                          SystemsMap& systems)
{
    const Vexlo::Es::EsSetupLists view = lists.View();
    const auto insert = [&systems, profile](std::unique_ptr<EchosounderInfoContainer> system) {
        system->SetProfileSource(profile);
        // The key is read before the move, since `system` is null afterwards.
        const int32_t key = system->GetKey();
        systems[key] = std::move(system);
    };
    // Echosounders.
    CHdrSubList singlebeams(kSinglebeamRec, lists.headers, kSinglebeamSize);
    for (POSITION p = singlebeams.GetHeadPosition(); p != nullptr;) {
        auto system = std::make_unique<EchosounderInfoContainer>();
        system->InitSinglebeam(singlebeams.GetNextRecord(p), kSinglebeamSize, view);
        insert(std::move(system));
    }
    CHdrSubList raw(kRawDataRec, lists.headers, kRawDataSize);
    for (POSITION p = raw.GetHeadPosition(); p != nullptr;) {
        const uint8_t* r = raw.GetNextRecord(p);
        const size_t offsets[2] = {4, 8};
        const int32_t keys[2] = {rec_i32(r, 4), rec_i32(r, 8)};
        // A raw data record only points to a singlebeam record by the two numbers at bytes 4 and
        // 8. The system is set up from that singlebeam record; without a match none is built.
        if (const uint8_t* g = singlebeams.FindByKeys(offsets, keys, 2)) {
            auto system = std::make_unique<EchosounderInfoContainer>();
            system->InitSinglebeam(g, kSinglebeamSize, view);
            insert(std::move(system));
        }
    }
    CHdrSubList multibeams(kMultibeamRec, lists.headers, kMultibeamSize);
    for (POSITION p = multibeams.GetHeadPosition(); p != nullptr;) {
        auto system = std::make_unique<EchosounderInfoContainer>();
        system->InitMultibeam(multibeams.GetNextRecord(p), kMultibeamSize, false, view);
        insert(std::move(system));
    }
    CHdrSubList multitransducers(kMultitransducerRec, lists.headers, kMultitransducerSize);
    for (POSITION p = multitransducers.GetHeadPosition(); p != nullptr;) {
        auto system = std::make_unique<EchosounderInfoContainer>();
        system->InitMultitransducer(multitransducers.GetNextRecord(p), kMultitransducerSize, view);
        insert(std::move(system));
    }
    // Snippets: with the multibeam record of the same system.
    CHdrSubList snippets(kSnippetsRec, lists.headers, kSnippetsSize);
    for (POSITION p = snippets.GetHeadPosition(); p != nullptr;) {
        const uint8_t* s = snippets.GetNextRecord(p);
        const size_t offset = 4;
        const int32_t key = rec_i32(s, 4);
        // A snippets record without a multibeam record of the same number at byte 4 builds no
        // system.
        if (const uint8_t* m = multibeams.FindByKeys(&offset, &key, 1)) {
            auto system = std::make_unique<CSnippetsSystem>();
            system->InitMultibeam(m, kMultibeamSize, true, view);
            insert(std::move(system));
        }
    }
    // Side-scan sonars with their channels.
    CHdrSubList sidescans(kSideScanRec, lists.headers, kSideScanSize);
    CHdrSubList channels(kSideScanChannelRec, lists.headers, kSideScanChannelSize);
    for (POSITION p = sidescans.GetHeadPosition(); p != nullptr;) {
        const uint8_t* s = sidescans.GetNextRecord(p);
        auto system = std::make_unique<CSideScanSystem>();
        C6041SideScanDevice device;
        sH920nDevice record{};
        // The copy is bounded by both sizes, so a structure larger than the record keeps zeros at
        // its end.
        std::memcpy(&record, s, std::min(sizeof record, static_cast<size_t>(kSideScanSize)));
        device.InitFromRecord(record, 0);
        for (POSITION c = channels.GetHeadPosition(); c != nullptr;) {
            const uint8_t* channel = channels.GetNextRecord(c);
            // A channel belongs to the sonar whose number at byte 0 equals the channel's number at
            // byte 4. The channels are gathered before Init, which takes the finished device.
            if (rec_i32(channel, 4) == rec_i32(s, 0)) {
                sH920n copy{};
                std::memcpy(&copy, channel, std::min(sizeof copy, static_cast<size_t>(kSideScanChannelSize)));
                device.AddChannel(&copy);
            }
        }
        system->Init(device, view);
        insert(std::move(system));
    }
    // Dredge heads: the cells of the bays' head grids, 9801 per head matrix of the dredge type
    // and, for types 7 and 8 with a head model, the usable cells of a flat 61 x 61 model as wide
    // and long as the record's head size.
    CHdrSubList dredging(kDredgingRec, lists.headers, kDredgingSize);
    for (POSITION p = dredging.GetHeadPosition(); p != nullptr;) {
        const uint8_t* r = dredging.GetNextRecord(p);
        // Types outside the two lists below count no head matrix, but their bay cells are still
        // added.
        const int32_t type = rec_i32(r, 16);
        int32_t heads = 0;
        if (type == 1 || type == 2 || type == 5 || type == 7 || type == 8 || type == 9) {
            heads = 1;
        } else if (type == 3) {
            heads = 2;
        }
        int32_t cells = 0;
        if (rec_i32(r, 44) != 0) {
            // The cells of the head grids of the dredge's bays.
            Vexlo::Dredging::CDredgeBayContainer bays;
            bays.Update(rec_i32(r, 0), lists.headers, lists.nodes);
            cells += bays.GetTotalCellCount();
        }
        // Type 3 adds 2 * 9801 = 19602 cells. Type 7 with a head model and no bays comes to 9801
        // plus at most 61 * 61 = 3721, so no more than 13522.
        cells += 9801 * heads;
        if (rec_i32(r, 36) > 0 && (type == 7 || type == 8)) {
            float size = 0.0f;
            std::memcpy(&size, r + 308, sizeof size);
            Vexlo::Dredging::CDredgeHeadModel model;
            model.BuildShape(Vexlo::Dredging::CDredgeHeadModel::SHAPE_FLAT, size, size, 0.0, 61, 61, false);
            cells += model.Cells.CountValidCells();
        }
        auto system = std::make_unique<CDredgeheadSystem>();
        system->Init(r, kDredgingSize, view, cells);
        insert(std::move(system));
    }
    CHdrSubList adcps(kAdcpRec, lists.headers, kAdcpSize);
    for (POSITION p = adcps.GetHeadPosition(); p != nullptr;) {
        auto system = std::make_unique<EchosounderInfoContainer>();
        system->InitAdcp(adcps.GetNextRecord(p), kAdcpSize, view);
        insert(std::move(system));
    }
    CHdrSubList fls(kFlsRec, lists.headers, kFlsSize);
    for (POSITION p = fls.GetHeadPosition(); p != nullptr;) {
        auto system = std::make_unique<EchosounderInfoContainer>();
        system->InitFls(fls.GetNextRecord(p), kFlsSize, view);
        insert(std::move(system));
    }
}

// Call with m_mutex held after each change to m_esDtmDefs. The index stores positions rather than
// pointers, because a push_back can move the vector's elements.
void RecordingConfiguration::RebuildDtmIndexLocked()
{
    m_esDtmIndex.clear();
    m_hasGridLayers.fill(false);
    for (size_t i = 0; i < m_esDtmDefs.size(); ++i) {
        const sEsDtmDef& d = m_esDtmDefs[i];
        m_esDtmIndex.emplace(d.nKey, i); // the first definition of a system wins
        for (int32_t g = 0; g < kGridIndexCount; ++g) {
            // A grid has layers as soon as one definition gives it a layer index of 0 or more; the
            // flag in the condition ends the search there and skips the grid for later
            // definitions.
            for (int32_t k = 0; k < kLayersPerGrid && !m_hasGridLayers[static_cast<size_t>(g)]; ++k) {
                m_hasGridLayers[static_cast<size_t>(g)] = def_field<int32_t>(d, layer_offset(g, k)) >= 0;
            }
        }
    }
}

// Call with m_mutex held, once lists, definitions and snippet settings are in place. For each
// system it applies the DTM definition, then the snippet settings, making a definition where only
// those exist, and last the deviations of the sensors on the system's object.
void RecordingConfiguration::UpdateSystemsLocked()
{
    RebuildDtmIndexLocked();
    for (auto& [key, system] : m_systems) {
        const int32_t id = system->GetSystemId();
        // Looked up afresh for each system, as the push_back below can move the definitions in
        // memory.
        const sEsDtmDef* definition = FindDtmLocked(id);
        system->ApplyDtmDefinition(&m_lists->objects, definition);
        CSnippetSettings* snippet = id > 0 ? m_snippets.FindBySystemId(id) : nullptr;
        system->SetSnippetSettings(snippet);
        if (snippet != nullptr && definition == nullptr) {
            sEsDtmDef d{};
            d.nKey = id;
            // Both settings on give 0x1000 | 0x4000 = 0x5000.
            uint32_t flags = 0;
            if (snippet->m_nSetting1 != 0) {
                flags |= 0x1000;
            }
            if (snippet->m_nSetting7 != 0) {
                flags |= 0x4000;
            }
            d.dwFlags = flags;
            // The zeroed definition would name layer 0 everywhere, as 0 is a valid index; -1 marks
            // the entries as unused before the single layer of grid 0 is set.
            for (int32_t g = 0; g < kGridIndexCount; ++g) {
                for (int32_t k = 0; k < kLayersPerGrid; ++k) {
                    set_def_field<int32_t>(d, layer_offset(g, k), -1);
                }
            }
            set_def_field<int32_t>(d, layer_offset(0, 0), snippet->GetOutput().setting15);
            const std::string name(snippet->m_strFirstText.GetString());
            // At most 16 of the 17 bytes are copied, so the zeroed definition keeps the
            // terminating NUL for a longer name.
            std::memcpy(reinterpret_cast<uint8_t*>(&d) + kLayerNameOffset, name.data(),
                        std::min(name.size(), kLayerNameSize - 1));
            m_esDtmDefs.push_back(d);
            // Without this the new definition could not be found: the getters need it, and a later
            // system with the same id would get a second one.
            RebuildDtmIndexLocked();
        }
        const int32_t object_id = system->GetObjectId();
        // A system without a known object keeps the deviations it has.
        if (const sObjDef* object = object_id > 0 ? m_lists->objects.Find(object_id) : nullptr) {
            // The first entry of each of the object's two lists is taken as the id of its heading
            // and its motion observation; either may be missing, and the default deviations then
            // stand in.
            const sObsDef* heading = m_lists->observations.Find(object->anList1[0]);
            const sObsDef* motion = m_lists->observations.Find(object->anList2[0]);
            // An observation's deviation: |scale factor| times its a-priori standard deviation.
            const float heading_sd =
                heading != nullptr ? static_cast<float>(std::fabs(heading->dScale) * static_cast<double>(heading->fAttr1))
                                   : GetDefaultObsStdDev(57);
            // One motion deviation serves pitch and roll alike: a scale of -0.5 and a deviation of
            // 0.2 give 0.1 for both. The 0 for a missing observation is not used, as the two lines
            // below then take the defaults.
            const float motion_sd =
                motion != nullptr ? static_cast<float>(std::fabs(motion->dScale)) * motion->fAttr1 : 0.0f;
            const float pitch_sd = motion != nullptr ? motion_sd : GetDefaultObsStdDev(46);
            const float roll_sd = motion != nullptr ? motion_sd : GetDefaultObsStdDev(47);
            system->SetSensorDeviations(pitch_sd, roll_sd, heading_sd, 0.0f);
        }
    }
}

// The pointer leads into m_esDtmDefs, so it holds only while m_mutex is held and no definition is
// added. Ids of 0 and below have no definition, even if a record carries such a key.
const sEsDtmDef* RecordingConfiguration::FindDtmLocked(int32_t system_id) const
{
    if (system_id <= 0) {
        return nullptr;
    }
    const auto it = m_esDtmIndex.find(system_id);
    return it != m_esDtmIndex.end() ? &m_esDtmDefs[it->second] : nullptr;
}

bool RecordingConfiguration::HasGridLayers(int32_t grid) const
{
    std::lock_guard lock(m_mutex);
    return grid >= 0 && grid < kGridIndexCount && m_hasGridLayers[static_cast<size_t>(grid)];
}

// Takes effect with the next OnCommandSettings; the line already held is not converted again.
void RecordingConfiguration::SetSurveyLineMode(int32_t mode)
{
    std::lock_guard lock(m_mutex);
    m_surveyLineMode = mode;
}

int32_t RecordingConfiguration::GetSurveyLineMode() const
{
    return locked(m_surveyLineMode);
}

int32_t RecordingConfiguration::GetGridKind(int32_t grid) const
{
    std::lock_guard lock(m_mutex);
    if (grid <= 0) {
        return m_settings.nGridKind0;
    }
    // Grids 1 to 3 come from the array, grid 2 from acGridKinds[1]; a kind outside 0 to 3 there
    // counts as 0. The kind of grid 0 is returned as the host gave it.
    if (grid >= 4) {
        return 0;
    }
    const int32_t kind = m_settings.acGridKinds[grid - 1];
    return kind >= 0 && kind <= 3 ? kind : 0;
}

std::string RecordingConfiguration::GetGridFileName(int32_t grid) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_gridFileNames.find(grid);
    // The default serves only an index without an entry; an entry with an empty name is returned
    // as empty.
    return it != m_gridFileNames.end() ? it->second : m_defaultGridFileName;
}

int32_t RecordingConfiguration::GetGridCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int32_t>(m_gridFileNames.size());
}

std::array<uint8_t, kGeodeticSetupSize> RecordingConfiguration::GetGeodeticSetup() const
{
    std::lock_guard lock(m_mutex);
    return m_chartDatum && m_chartDatum->IsSetUp() ? m_chartDatum->GetGeodeticSetup() : m_geodeticSetup;
}

// `use` runs with m_mutex held, so the datum cannot be replaced meanwhile; the reference must not
// be kept beyond the call. False means that `use` was not called.
bool RecordingConfiguration::WithChartDatum(const std::function<void(IRecordingChartDatum&)>& use)
{
    std::lock_guard lock(m_mutex);
    if (!m_chartDatum || !m_chartDatum->IsSetUp()) {
        return false;
    }
    use(*m_chartDatum);
    return true;
}

double RecordingConfiguration::GetGridDistanceLimit() const
{
    return locked(m_settings.dGridDistanceLimit);
}

int32_t RecordingConfiguration::GetLayerIndex(int32_t system_id, int32_t grid, int32_t k) const
{
    std::lock_guard lock(m_mutex);
    const sEsDtmDef* d = FindDtmLocked(system_id);
    // The bounds are checked before the offset is computed. The -1 is the same value that marks an
    // unused layer, so callers need no separate case for an unknown system; a negative grid reads
    // grid 0.
    if (d == nullptr || k < 0 || k >= kLayersPerGrid || grid >= kGridIndexCount) {
        return -1;
    }
    return def_field<int32_t>(*d, layer_offset(grid, k));
}

int32_t RecordingConfiguration::GetGridValueMode(int32_t system_id, int32_t grid) const
{
    std::lock_guard lock(m_mutex);
    const sEsDtmDef* d = FindDtmLocked(system_id);
    return d != nullptr && grid < kGridIndexCount ? def_field<int32_t>(*d, value_mode_offset(grid)) : 0;
}

double RecordingConfiguration::GetGridValue(int32_t system_id, int32_t grid) const
{
    std::lock_guard lock(m_mutex);
    const sEsDtmDef* d = FindDtmLocked(system_id);
    return d != nullptr && grid < kGridIndexCount ? def_field<double>(*d, value_offset(grid)) : 0.0;
}

bool RecordingConfiguration::GetGridOption(int32_t system_id, int32_t grid, int32_t bit) const
{
    if (bit < 0 || bit >= 16) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    const sEsDtmDef* d = FindDtmLocked(system_id);
    // With options of 0x0005, bit 2 gives 5 >> 2 = 1 and so true, while bit 1 gives 2, whose
    // lowest bit is 0, and so false.
    return d != nullptr && grid < kGridIndexCount && ((def_field<uint16_t>(*d, option_offset(grid)) >> bit) & 1u) != 0;
}

int32_t RecordingConfiguration::GetDtmFormat() const
{
    return locked(m_settings.nDtmFormat);
}

std::string RecordingConfiguration::GetDtmFileName() const
{
    return locked(m_dtmFileName);
}

std::array<uint8_t, kProjectNameRecordSize> RecordingConfiguration::GetProjectNameRecord() const
{
    return locked(m_projectName);
}

std::array<uint8_t, kProjectDataRecordSize> RecordingConfiguration::GetProjectDataRecord() const
{
    return locked(m_projectData);
}

std::array<uint8_t, kMediaFormatRecordSize> RecordingConfiguration::GetMediaFormatRecord() const
{
    return locked(m_mediaFormat);
}

std::array<uint8_t, kLineRecordSize> RecordingConfiguration::GetLineRecord() const
{
    return locked(m_lineRecord);
}

std::string RecordingConfiguration::GetCrsWkt() const
{
    return locked(m_crsWkt);
}

std::array<uint8_t, kRecordingIdValueSize> RecordingConfiguration::GetRecordingId() const
{
    std::lock_guard lock(m_mutex);
    std::array<uint8_t, kRecordingIdValueSize> out{};
    // Only the leading bytes of the stored record form the id; the rest of the record is left out.
    std::memcpy(out.data(), m_recordingId.data(), out.size());
    return out;
}

bool RecordingConfiguration::GetSurveyLine(CSurveyLine& line) const
{
    std::lock_guard lock(m_mutex);
    // `line` is left untouched when there is no line.
    if (m_hasLine) {
        line = m_line;
    }
    return m_hasLine;
}

void RecordingConfiguration::WithDefinitions(
    const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const
{
    std::lock_guard lock(m_mutex);
    // The references are to the held objects, not copies, and the next command may replace them,
    // so `use` must not keep them.
    use(m_lists->objects, m_lists->nodes, m_systems);
}

// Changes made by `use` go into the held container and last until the next CMD_INIT builds new
// ones. A key from GetSystemKeys may be gone by then, which gives false.
bool RecordingConfiguration::WithSystem(int32_t key, const std::function<void(EchosounderInfoContainer&)>& use)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_systems.find(key);
    if (it == m_systems.end()) {
        return false;
    }
    use(*it->second);
    return true;
}

sRecordingSettingsRecord RecordingConfiguration::GetRecordingSettings() const
{
    return locked(m_settings);
}

// Includes the definitions UpdateSystemsLocked made for snippet systems, not only those the host
// sent.
std::vector<sEsDtmDef> RecordingConfiguration::GetEsDtmDefinitions() const
{
    return locked(m_esDtmDefs);
}

std::vector<int32_t> RecordingConfiguration::GetSystemKeys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int32_t> keys;
    for (const auto& [key, system] : m_systems) {
        keys.push_back(key);
    }
    return keys;
}

Vexlo::Svp::CVelocityProfile RecordingConfiguration::GetVelocityProfile() const
{
    std::lock_guard lock(m_mutex);
    // Hands back the profile part of the ray-tracing model as a copy, which later commands do not
    // change.
    return m_rayTracing;
}

std::array<int, 5> RecordingConfiguration::GetListSizes() const
{
    std::lock_guard lock(m_mutex);
    // The order is that of settings blocks 3 to 7.
    return {list_size(m_lists->nodes), list_size(m_lists->observations), list_size(m_lists->objects),
            list_size(m_lists->systems), list_size(m_lists->headers)};
}

} // namespace Vexlo::Recording
