/*
 * Converts between a survey's coordinate-system text (WKT) and the geodetic records of its header
 * list, and keeps both in the headers. Going to text, the records are copied into a map, checked
 * for refused datum shifts, loaded into a coordinate_manager and written out; going to records,
 * the text is read into a manager, formatted into a map and only then swapped into the headers.
 * Both ways borrow their model lists through conversion_lists. register_setup_conversions hands
 * the same conversions to other libraries as callbacks, which ReplaceGeodeticRecordsFromWkt
 * installs before it calls ApplySurveyWkt.
 */
#include "geo2/setup_records/setup_crs.h"

#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/sdb_parser.h"
#include "geo2/setup_records/sdb_reader.h"
#include "geo2/setup_records/stored_wkt.h"

#include "foundation/settings/crs_deriver.h"
#include "foundation/settings/project_settings.h"
#include "foundation/text/mbcs.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/resources/library_services.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"
#include "setup/headers/hdr_list.h"
#include "setup/headers/survey_wkt.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>

namespace Vexlo::geo2::db {

namespace {

// Decides which records CollectGeodeticRecords copies; a kind absent from this table never reaches
// the text conversion or the datum-shift check.
bool is_geodetic_kind(int32_t rec_id)
{
    static constexpr int32_t kinds[] = {11,  12,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  139,
                                        153, 188, 206, 228, 236, 237, 246, 247, 269, 270, 272};
    return std::find(std::begin(kinds), std::end(kinds), rec_id) != std::end(kinds);
}

// Both stay null until set_model_lists is called. The lists are not owned, so the caller must keep
// them alive while a conversion can still use them.
std::atomic<const wkt::geoid_model_list*> g_geoids{nullptr};
std::atomic<const wkt::shift_model_list*> g_shifts{nullptr};

// The model lists one conversion uses: the caller's (set_model_lists), else the geodetic
// resources', which are started for the conversion and released after it (the start-up is
// reference-counted, so resources already up stay up).
class conversion_lists {
public:
    conversion_lists()
    {
        geoids_ = g_geoids.load();
        shifts_ = g_shifts.load();
        // One missing list is enough to take both from the resources, so a caller's geoid list set
        // alone is ignored rather than paired with the resources' shift list.
        if (geoids_ == nullptr || shifts_ == nullptr) {
            geo2_initialize(2);
            started_ = true;
            geodetic_resources& r = geo2_get_resources();
            geoids_ = &r.get_geoid_model_list();
            shifts_ = &r.get_shift_model_list();
        }
    }
    ~conversion_lists()
    {
        // Releases only the start made by this object; with the caller's lists nothing was started
        // here and nothing may be shut down.
        if (started_) {
            geo2_shutdown();
        }
    }
    // A copy would carry started_ along and shut the resources down twice for one start.
    conversion_lists(const conversion_lists&) = delete;
    conversion_lists& operator=(const conversion_lists&) = delete;
    const wkt::geoid_model_list& geoids() const { return *geoids_; }
    const wkt::shift_model_list& shifts() const { return *shifts_; }

private:
    const wkt::geoid_model_list* geoids_ = nullptr;
    const wkt::shift_model_list* shifts_ = nullptr;
    bool started_ = false;
};

bool apply_survey_wkt(const std::string& wkt, CHdrList& headers) { return ApplyWktToGeodeticRecords(wkt, headers); }

std::string derive_from_file(const std::string& utf8_path) { return CrsWktOfSetupFile(utf8_path); }

// The set-up record conversion the library's resources reach through their interface
// (geo2_database_file_to_wkt, geo2_init_from_database). With the resources' collection the file's
// text is added to it and the collection's text returned; without one the file's own text.
class setup_file_conversion final : public setup_record_conversion {
public:
    std::string file_to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                            GeoCollection* collection, const std::filesystem::path& path, bool flag) override
    {
        // The flag matters only on this branch; without a collection it is ignored.
        if (collection != nullptr) {
            return sdb_parser::file_to_collection(geoids, shifts, *collection, path, flag);
        }
        return sdb_parser::file_to_wkt(geoids, shifts, path);
    }
    void init(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
              const setup_record_images& records, coordinate_manager& manager, bool build) override
    {
        db::init(geoids, shifts, records, manager, build);
    }
};

} // namespace

void set_model_lists(const wkt::geoid_model_list* geoids, const wkt::shift_model_list* shifts)
{
    g_geoids.store(geoids);
    g_shifts.store(shifts);
}

// Groups the records by RecId, with several records of one kind in header order. The bytes are
// copied, so the map stays valid when the headers change later.
geodetic_record_map CollectGeodeticRecords(const CHdrList& headers)
{
    geodetic_record_map records;
    for (POSITION p = headers.GetHeadPosition(); p;) {
        const sHdrEntry* e = headers.GetNextEntry(p);
        if (e != nullptr && is_geodetic_kind(e->RecId)) {
            // A record without data is kept as an empty string whatever its Size says, so it still
            // holds its place among the records of its kind.
            records[e->RecId].emplace_back(reinterpret_cast<const char*>(e->pData), e->pData ? e->Size : 0);
        }
    }
    return records;
}

// On a refusal the text stays empty and the result is false; the reason goes to the error stream.
bool BuildCrsWktFromHeaderRecords(const CHdrList& headers, std::string& text)
{
    text.clear();
    coordinate_manager manager;
    const conversion_lists lists;
    const geodetic_record_map records = CollectGeodeticRecords(headers);
    // Records whose datum shifts are refused give no text: without its shift it would declare
    // another system than the survey's.
    if (const std::string refusal = datum_shift_refusal(lists.shifts(), records); !refusal.empty()) {
        std::cerr << "Vexlo::geo2::db::BuildCrsWktFromHeaderRecords: no coordinate-system text: the set-up's datum "
                     "shifts are refused: "
                  << refusal << std::endl;
        return false;
    }
    // With build false, init fills the manager without building its operations; prepare then runs
    // before the writer reads it.
    init(lists.geoids(), lists.shifts(), records, manager, false);
    manager.prepare();
    wkt_writer writer(1);
    // Stamped with the time of writing (an empty time stamp).
    writer.metadata.name = "general";
    text = writer.write_string(manager, false);
    return !text.empty();
}

// Text stored in the headers wins over the records; they are converted only when none is stored.
bool GetHeaderListCrsWkt(const CHdrList& headers, std::string& text)
{
    text.clear();
    headers.GetWkt(text);
    if (!text.empty()) {
        return true;
    }
    return BuildCrsWktFromHeaderRecords(headers, text);
}

// Looks in three places in order: the project settings, the text stored in the headers, then text
// built from the records. The first that is not empty is returned.
bool GetSurveyCrsWkt(const CProjectSettings& settings, const CHdrList& headers, std::string& text)
{
    const auto snapshot = settings.Snapshot();
    // The settings hold the text in a multi-byte encoding, while callers get UTF-8. A missing
    // snapshot counts as no text.
    text = snapshot ? mbcs_to_utf8(snapshot->m_strCrsWkt) : std::string{};
    if (!text.empty()) {
        return true;
    }
    return GetHeaderListCrsWkt(headers, text);
}

bool ConvertWktToGeodeticRecords(const std::string& wkt, geodetic_record_map& records)
{
    records.clear();
    coordinate_manager manager;
    wkt_reader reader;
    if (wkt.empty() || !reader.read_coordinate_manager(wkt, manager, false)) {
        return false;
    }
    const conversion_lists lists;
    sdb_formatter formatter(lists.geoids(), lists.shifts());
    formatter.convert_geo_hdrlist(manager, records);
    // A partial conversion is thrown away, so callers get either the full set of records or an
    // empty map with false.
    if (!formatter.converted_everything()) {
        records.clear();
        return false;
    }
    return true;
}

// Removes the kinds in formatter_rec_ids before adding the new records, so an old record of such a
// kind goes even when the new set has none to replace it.
void ReplaceGeodeticRecords(CHdrList& headers, const geodetic_record_map& records)
{
    // The models last defined (block 2 of RecId 228) outlive the new set-up unless its models
    // (block 1) differ from the old ones.
    std::string old_chart;
    if (const uint8_t* old = headers.FindRecord(rec_chart_datum, 1)) {
        const sHdrEntry* e = headers.FindEntry(rec_chart_datum, 1);
        if (e != nullptr && e->Size == geodetic_record_size(rec_chart_datum)) {
            // The bytes must be copied here, because the loop below removes the record they belong
            // to. A record of another size is not carried over.
            old_chart.assign(reinterpret_cast<const char*>(old), e->Size);
        }
    }
    for (const int32_t id : formatter_rec_ids) {
        headers.RemoveRecords(id, 0);
    }
    for (const auto& [id, list] : records) {
        for (const std::string& r : list) {
            std::string data = r;
            // Block 1 takes bytes 16 to 591 and block 2 bytes 592 to 1167. If block 1 is equal in
            // the old and new record, the old block 2 is copied over the new one; otherwise the
            // new record keeps its own.
            if (id == rec_chart_datum && !old_chart.empty() && data.size() == old_chart.size() &&
                std::memcmp(data.data() + 16, old_chart.data() + 16, 576) == 0) {
                std::memcpy(data.data() + 592, old_chart.data() + 592, 576);
            }
            headers.AddRecord(id, static_cast<uint32_t>(data.size()), data.data(), -1);
        }
    }
}

// The headers are touched only after the whole conversion succeeded, so a false result leaves them
// as they were.
bool ApplyWktToGeodeticRecords(const std::string& wkt, CHdrList& headers)
{
    geodetic_record_map records;
    if (!ConvertWktToGeodeticRecords(wkt, records)) {
        return false;
    }
    ReplaceGeodeticRecords(headers, records);
    return true;
}

bool ReplaceGeodeticRecordsFromWkt(CHdrList& headers, CSysDefList& systems, bool fix_up, const std::string& wkt)
{
    if (wkt.empty()) {
        return false;
    }
    register_setup_conversions();
    return ApplySurveyWkt(headers, systems, fix_up, &wkt);
}

bool ReplaceGeodeticRecordsFromStoredWkt(CHdrList& headers, CSysDefList& systems, bool fix_up)
{
    std::string stored;
    headers.GetWkt(stored);
    return ReplaceGeodeticRecordsFromWkt(headers, systems, fix_up, stored);
}

// Returns two flags in one number: 0x100 when the headers took the text and 1 when it could be
// built, so 0x101 means both. After a failed build the empty text is still passed to SetWkt.
int32_t StoreBuiltCrsWkt(CHdrList& headers)
{
    std::string text;
    const bool built = BuildCrsWktFromHeaderRecords(headers, text);
    const bool stored = headers.SetWkt(text, -1);
    return (stored ? 0x100 : 0) | (built ? 1 : 0);
}

// The result tells only whether the text was built, not whether SetWkt stored it.
bool StoreBuiltCrsWktInto(CHdrList& headers, std::string& text)
{
    const bool built = BuildCrsWktFromHeaderRecords(headers, text);
    headers.SetWkt(text, -1);
    return built;
}

// True means that no text record was there and a build was tried, not that it succeeded.
bool StoreBuiltCrsWktIfMissing(CHdrList& headers)
{
    if (headers.HasRecord(rec_wkt_blob)) {
        return false;
    }
    StoreBuiltCrsWkt(headers);
    return true;
}

// Settled means that blocks 1 and 2 of the record are equal. No record counts as settled, but one
// without data or too short does not.
bool IsChartDatumSettled(const CHdrList& headers)
{
    const sHdrEntry* e = headers.FindEntry(rec_chart_datum, 1);
    if (e == nullptr) {
        return true;
    }
    if (e->pData == nullptr || e->Size < geodetic_record_size(rec_chart_datum)) {
        return false;
    }
    return std::memcmp(e->pData + 16, e->pData + 592, 576) == 0;
}

// Copies block 1 over block 2 in place, after which IsChartDatumSettled returns true. Without a
// usable record it changes nothing and returns false.
bool SettleChartDatum(CHdrList& headers)
{
    const sHdrEntry* e = headers.FindEntry(rec_chart_datum, 1);
    if (e == nullptr || e->pData == nullptr || e->Size < geodetic_record_size(rec_chart_datum)) {
        return false;
    }
    std::memmove(e->pData + 592, e->pData + 16, 576);
    return true;
}

void BeginGeodeticLibrary(bool& started, int mode)
{
    geo2_initialize(mode);
    // Set after the start, so an exception from geo2_initialize leaves the flag unchanged. The
    // flag remembers a single start, so each Begin needs its own End before the next.
    started = true;
}

void EndGeodeticLibrary(bool& started)
{
    if (started) {
        // Cleared first, so a second call with the same flag does nothing.
        started = false;
        geo2_shutdown();
    }
}

bool WriteWktFile(const std::string& folder, const std::string& name, const std::string& wkt)
{
    try {
        wkt::wkt_formatter formatter;
        formatter.init();
        // Formatting comes before the file is opened, so an exception here leaves an existing file
        // intact instead of truncated.
        const std::string text = formatter.format(wkt);
        std::ofstream file(std::filesystem::path(folder) / (name + ".wkt"), std::ios::binary | std::ios::trunc);
        file << text;
        // A failed open or write leaves the stream in an error state, which shows up here as
        // false.
        return static_cast<bool>(file.flush());
    } catch (const std::exception&) {
        return false;
    }
}

std::string CrsWktOfSetupFile(const std::string& utf8_path)
{
    if (utf8_path.empty()) {
        return {};
    }
    const conversion_lists lists;
    // Going through u8string makes the path read the bytes as UTF-8; a plain string would be taken
    // in the platform's narrow encoding.
    return sdb_parser::file_to_wkt(lists.geoids(), lists.shifts(),
                                   std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end())));
}

void register_setup_conversions()
{
    SetSurveyWktApplier(&apply_survey_wkt);
    SetCrsWktDeriver(&derive_from_file);
    register_setup_record_conversion(std::make_shared<setup_file_conversion>());
}

} // namespace Vexlo::geo2::db
