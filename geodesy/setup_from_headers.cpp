/*
 * Copies the geodetic records out of a header list, has them assembled into one set-up block and
 * copies the resulting bytes back into the entries they came from. Two parallel maps carry this:
 * one holds byte copies to work on, the other the entries' data pointers, and the two are matched
 * by record id and index alone. The optional ellipsoid correction step alters the copies, so it
 * has to run before the assembly. CDatumTrafo drives the same path to fill its own blocks, then
 * selects its datums and initialises itself.
 */
#include "geodesy/setup_from_headers.h"

#include "foundation/logging/slog.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/core/ellipsoid.h"
#include "geodesy/geo2_shift_models.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "setup/deflists/sys_def_list.h"
#include "setup/headers/hdr_list.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// Entries whose id is not in this table never reach the records map, so they are neither assembled
// nor written back.
constexpr int32_t kGeodeticRecIds[] = {
    geodetic_rec::kDatumEllipsoid, geodetic_rec::kProjection,       geodetic_rec::kTransverseMercator,
    geodetic_rec::kMercator,       geodetic_rec::kLambert,          geodetic_rec::kObliqueMercator,
    geodetic_rec::kTangentPlane,   geodetic_rec::kStereographic,    geodetic_rec::kRectangular,
    geodetic_rec::kLocalGrid,      geodetic_rec::kDatumShift,       geodetic_rec::kDatumShiftRates,
    geodetic_rec::kRotationCentre, geodetic_rec::kDatumEpochs,      geodetic_rec::kChartDatum,
    geodetic_rec::kSurveyUnit,     geodetic_rec::kUtcToGps,
};

constexpr int32_t kGnssSystemType = 11;

// The records with the entries' data they were copied from, in the map's order.
GeodeticRecordMap Collect(const CHdrList& headers, std::map<int32_t, std::vector<uint8_t*>>* sources)
{
    GeodeticRecordMap records;
    POSITION position = headers.GetHeadPosition();
    while (position != nullptr) {
        // GetNextEntry also advances position, so the continue below cannot loop on the same
        // entry.
        const sHdrEntry* entry = headers.GetNextEntry(position);
        if (entry == nullptr || entry->pData == nullptr) {
            continue;
        }
        for (int32_t rec_id : kGeodeticRecIds) {
            // The size must match exactly; an entry of any other size is skipped without a
            // message. Later memcpy calls into fixed structs and back into pData rely on this.
            if (entry->RecId == rec_id && entry->Size == geodetic_rec::RecordSize(rec_id)) {
                records[rec_id].emplace_back(reinterpret_cast<const char*>(entry->pData), entry->Size);
                // Pushed in the same step as the copy, so index i means the same entry in both
                // maps.
                if (sources != nullptr) {
                    (*sources)[rec_id].push_back(entry->pData);
                }
                break;
            }
        }
    }
    return records;
}

} // namespace

GeodeticRecordMap CollectGeodeticRecords(const CHdrList& headers)
{
    return Collect(headers, nullptr);
}

bool HasGnssSystem(const CSysDefList* systems)
{
    if (systems == nullptr) {
        return false;
    }
    POSITION position = systems->GetHeadPosition();
    while (position != nullptr) {
        const auto* system = static_cast<const sSysDef*>(systems->GetNext(position));
        if (system != nullptr && system->nType == kGnssSystemType) {
            return true;
        }
    }
    return false;
}

namespace {

// Every shift record whose two datum records exist gets its ellipsoid correction moved.
void MoveEllipsoidCorrections(GeodeticRecordMap& records, CShiftList& catalogue, const CSpheroidCatalogue* spheroids)
{
    // Uses find rather than operator[], which would add empty lists to the map that is assembled
    // afterwards.
    const auto datum_list = records.find(geodetic_rec::kDatumEllipsoid);
    const auto shift_list = records.find(geodetic_rec::kDatumShift);
    if (datum_list == records.end() || shift_list == records.end()) {
        return;
    }
    auto& datums = datum_list->second;
    // Finds a datum by the number in its record's first four bytes; with duplicates the first
    // wins. The pointer leads into the vector, so datums must not grow or shrink while it is in
    // use.
    const auto datum_of = [&](int32_t number) -> std::string* {
        for (std::string& bytes : datums) {
            int32_t n;
            std::memcpy(&n, bytes.data(), sizeof n);
            if (n == number) {
                return &bytes;
            }
        }
        return nullptr;
    };
    for (std::string& bytes : shift_list->second) {
        sDatumShiftRecord shift;
        std::memcpy(&shift, bytes.data(), sizeof shift);
        std::string* from_bytes = datum_of(shift.from);
        std::string* to_bytes = datum_of(shift.to);
        if (from_bytes == nullptr || to_bytes == nullptr) {
            continue;
        }
        sDatumRecord from;
        sDatumRecord to;
        std::memcpy(&from, from_bytes->data(), sizeof from);
        std::memcpy(&to, to_bytes->data(), sizeof to);
        // The work is done on local copies, and a false result leaves all three records as they
        // were. Datums are read afresh for each shift, so a later shift sees what an earlier one
        // changed.
        if (MoveEllipsoidCorrection(&shift, &from, &to, catalogue, spheroids)) {
            std::memcpy(bytes.data(), &shift, sizeof shift);
            std::memcpy(from_bytes->data(), &from, sizeof from);
            std::memcpy(to_bytes->data(), &to, sizeof to);
        }
    }
}

} // namespace

int32_t BuildSetupBlockFromRecords(sGeodeticSetup* block, CHdrList* headers, const CSysDefList* systems,
                                   int32_t check_mode, const CGeodeticSetupServices& services, CGeodeticSide* keep,
                                   CShiftList* catalogue, const CSpheroidCatalogue* spheroids,
                                   GeodeticSetupResult* result_out)
{
    if (block == nullptr || headers == nullptr) {
        return 0;
    }
    std::map<int32_t, std::vector<uint8_t*>> sources;
    GeodeticRecordMap records = Collect(*headers, &sources);
    // Both are needed; SetupFromHeaderRecords passes null for each and so skips this step.
    if (catalogue != nullptr && spheroids != nullptr) {
        MoveEllipsoidCorrections(records, *catalogue, spheroids);
    }
    CGeodeticSide local;
    // With keep the caller retains the assembled side; otherwise it ends with this call, after its
    // block has been copied out.
    CGeodeticSide& side = keep != nullptr ? *keep : local;
    const GeodeticSetupResult result = AssembleGeodeticSetup(records, check_mode, HasGnssSystem(systems),
                                                             headers->GetWgs84DatumIndex(TRUE), services, side);
    *block = side.block;
    // What the assembly resolved or reversed goes back into the entries it came from (the
    // map keeps the list's order of each RecId; a record that changed size is not written).
    for (const auto& [rec_id, list] : records) {
        // With two datum shift entries, list[1] goes to the second entry's data; a third record
        // would have no target and is passed over. Erasing or reordering records before this point
        // would send bytes to the wrong entry.
        const std::vector<uint8_t*>& targets = sources[rec_id];
        for (size_t i = 0; i < list.size() && i < targets.size(); ++i) {
            if (list[i].size() == geodetic_rec::RecordSize(rec_id)) {
                std::memcpy(targets[i], list[i].data(), list[i].size());
            }
        }
    }
    // Below 1 nothing is logged, but result_out and the return value still report the outcome.
    if (check_mode >= 1) {
        if (!result.left_aside.empty()) {
            const std::string text = "datum shift records left aside: " + result.left_aside;
            SLog::log_text(SLog::Warning, text.c_str(), 1);
        }
        for (int32_t note : side.notes) {
            SLog::log_text(SLog::Warning, GetGeodeticSetupWarning(note), 1);
        }
        if (!result.usable && result.warning != 0) {
            SLog::log_text(SLog::Warning, GetGeodeticSetupWarning(result.warning), 1);
            if (!result.problem.empty()) {
                SLog::log_text(SLog::Warning, result.problem.c_str(), 1);
            }
        }
    }
    if (result_out != nullptr) {
        *result_out = result;
    }
    return result.usable ? 1 : 0;
}

// ClearSetupBlock calls this too, so clearing a single block also drops these defaults.
void ReleaseProcessDefaults()
{
    ClearDefaultProjection();
    ClearDefaultEllipsoid();
}

int32_t ClearSetupBlock(sGeodeticSetup* block)
{
    if (block == nullptr) {
        return 0;
    }
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    ReleaseProcessDefaults();
    return 1;
}

int32_t CDatumTrafo::SetupFromHeaderRecords(CHdrList& headers, const CSysDefList* systems, int32_t a, int32_t b,
                                            int32_t check_mode, const CGeodeticSetupServices& setup_services,
                                            bool attach)
{
    // Has to come before the memsets, while both blocks are still untouched by this call.
    if (attach && IsSetUp()) {
        Release();
    }
    std::memset(static_cast<void*>(&working_), 0, sizeof working_);
    std::memset(static_cast<void*>(&pristine_), 0, sizeof pristine_);
    Reset();
    GeodeticSetupResult result;
    const int32_t built = BuildSetupBlockFromRecords(&working_, &headers, systems, check_mode, setup_services, nullptr,
                                                     nullptr, nullptr, &result);
    // Taken before SelectDatums and Initialise, so pristine_ keeps the block just as it was built.
    pristine_ = working_;
    setup_refusal_.clear();
    left_aside_ = result.left_aside;
    // Only an unmatched pair fills setup_refusal_; after any other failure it stays empty and the
    // 0 returned is the sign.
    if (result.records == SetupRecordResult::unmatched_pair) {
        setup_refusal_ = "the set-up is refused: " + result.problem;
    }
    // These steps run even when built is 0, so the caller has to check the return value.
    SelectDatums(a, b);
    Initialise();
    if (attach) {
        AttachWorkPoints();
    }
    return built;
}
