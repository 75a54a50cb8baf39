// The chart datum's further set-up forms, state tests, node-result reductions and the special
// datum selectors of height models; the height-model block helpers.
#include "foundation/units/units_library.h"
#include "geodesy/chart_datum.h"
#include "geodesy/core/node_fields.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_helpers.h"
#include "setup/records/result_records.h"

#include <cstring>

namespace {

// These are the four coordinates that HasNodePosition scans. One non-zero value among them is
// enough for a node to count as placed.
constexpr size_t kCdPosition[4] = {node_field::kLatitude, node_field::kLongitude, node_field::kEasting,
                                   node_field::kNorthing};
// Returned by the set-up forms for a null state or record, and by the datum searches when the
// transformation is not set up. FindWgs84Datum answers -1 instead when its search runs through
// without a match, so callers should test for a negative value rather than for this one.
constexpr int32_t kNoCode = -999;

double CdGet(const sFiltNodeResult& node, size_t offset)
{
    return node_field::Get<double>(node, offset);
}

void CdSet(sFiltNodeResult& node, size_t offset, double v)
{
    node_field::Set(node, offset, v);
}

// The limit of 260 bytes matches the char[261] file fields of the height-model block, which keep
// one byte for the terminator. State texts are cut the same way, so a name compares equal
// whichever of the two it came through.
std::string Cut260(const std::string& text)
{
    return text.substr(0, 260);
}

// Clears the whole field before copying, so the bytes behind the text are zero.
// CompareHeightModelBlockParts may compare whole blocks byte by byte, and leftovers of a longer
// earlier name would make equal blocks differ. At most 260 bytes are copied, which leaves the last
// one as terminator.
void CopyField(char (&field)[261], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

} // namespace

// Exact equality on each listed field, with no tolerance on the two doubles. The "UnlessUnchanged"
// set-up relies on this: a height offset that differs in its last bit already causes a full
// reload.
bool CompareChartDatumState(const sChartDatumState& a, const sChartDatumState& b)
{
    return a.horizontal_datum == b.horizontal_datum && a.code == b.code && a.geoid_datum == b.geoid_datum &&
           a.geoid_id == b.geoid_id && a.geoid_file == b.geoid_file && a.geoid_grid_query == b.geoid_grid_query &&
           a.level_datum == b.level_datum && a.level_id == b.level_id && a.level_file == b.level_file &&
           a.level_grid_query == b.level_grid_query && a.height_offset == b.height_offset &&
           a.unit_factor == b.unit_factor;
}

void FillHeightModelBlock(sHeightModelBlock& block, int32_t selector, int32_t geoid_id, int32_t level_id,
                          double offset, double standard_deviation, const char* geoid_file, const char* level_file,
                          const CHeightModelSource* models)
{
    // Clearing starts at byte 8, so the first eight bytes of the block keep what the caller put
    // there. Everything behind them is rebuilt below.
    std::memset(reinterpret_cast<uint8_t*>(&block) + 8, 0, sizeof block - 8);
    block.datum_selector = block.geoid_selector = block.level_selector = selector;
    block.geoid_id = GetGeoidModelIdPart(geoid_id);
    block.level_id = GetGeoidModelIdPart(level_id);
    block.height_offset = offset;
    // The catalogue's standard deviations are the geoid code's; without them none is known.
    block.standard_deviation = standard_deviation > 0.0 ? standard_deviation : 0.0;
    // A given, non-empty name wins. Otherwise the catalogue is asked with the id already reduced
    // by GetGeoidModelIdPart, and without a catalogue the file field stays empty.
    const auto file_of = [&](const char* given, int32_t id) {
        if (given != nullptr && given[0] != '\0') {
            return std::string(given);
        }
        return models != nullptr ? models->CatalogueFile(id) : std::string();
    };
    CopyField(block.geoid_file, file_of(geoid_file, block.geoid_id));
    CopyField(block.level_file, file_of(level_file, block.level_id));
}

// With all three flags set the whole block is copied, including its first eight bytes, the datum
// selector and the standard deviation. A partial copy leaves those fields of the target alone, so
// three separate calls, one per flag, do not add up to one call with all flags.
void CopyHeightModelBlockParts(const sHeightModelBlock& from, sHeightModelBlock& to, bool geoid, bool level,
                               bool offset)
{
    if (geoid && level && offset) {
        to = from;
        return;
    }
    if (geoid) {
        to.geoid_selector = from.geoid_selector;
        to.geoid_id = from.geoid_id;
        std::memcpy(to.geoid_file, from.geoid_file, sizeof to.geoid_file);
    }
    if (level) {
        to.level_selector = from.level_selector;
        to.level_id = from.level_id;
        std::memcpy(to.level_file, from.level_file, sizeof to.level_file);
    }
    if (offset) {
        to.height_offset = from.height_offset;
    }
}

// With all three flags set the blocks are compared as raw bytes, so the bytes behind a name's
// terminator and the fields outside the three parts count too. A partial comparison stops at the
// terminator of each name and compares the offset by value. With no flag set the answer is true.
bool CompareHeightModelBlockParts(const sHeightModelBlock& a, const sHeightModelBlock& b, bool geoid, bool level,
                                  bool offset)
{
    if (geoid && level && offset) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    if (geoid && (a.geoid_selector != b.geoid_selector || a.geoid_id != b.geoid_id ||
                  std::strncmp(a.geoid_file, b.geoid_file, sizeof a.geoid_file) != 0)) {
        return false;
    }
    if (level && (a.level_selector != b.level_selector || a.level_id != b.level_id ||
                  std::strncmp(a.level_file, b.level_file, sizeof a.level_file) != 0)) {
        return false;
    }
    return !offset || a.height_offset == b.height_offset;
}

std::string CChartDatum::CatalogueFileOf(int32_t id) const
{
    return models_ != nullptr ? models_->CatalogueFile(id) : std::string();
}

// Fills state_ from a description without loading anything; the callers here follow it with
// LoadModels and return that result. An empty file name is replaced by the catalogue's file for
// the reduced id.
int32_t CChartDatum::BuildState(const sChartDatumDescription& d)
{
    state_.geoid_id = GetGeoidModelIdPart(d.geoid_id);
    state_.level_id = GetGeoidModelIdPart(d.level_id);
    state_.code = state_.geoid_id;
    state_.geoid_datum = d.geoid_datum;
    state_.level_datum = d.level_datum;
    state_.horizontal_datum = d.horizontal_datum;
    state_.height_offset = d.height_offset;
    state_.unit_factor = d.unit_factor;
    state_.geoid_file = Cut260(d.geoid_file.empty() ? CatalogueFileOf(state_.geoid_id) : d.geoid_file);
    state_.level_file = Cut260(d.level_file.empty() ? CatalogueFileOf(state_.level_id) : d.level_file);
    // The code starts as the geoid id and is then replaced by what ResolveHeightModels returns.
    // The three datum selectors go through GetSide only after that call, and the match tests below
    // apply GetSide to their arguments because the stored values have passed through it.
    state_.code = ResolveHeightModels();
    state_.horizontal_datum = GetSide(state_.horizontal_datum);
    state_.geoid_datum = GetSide(state_.geoid_datum);
    state_.level_datum = GetSide(state_.level_datum);
    return state_.code;
}

// Passes the answer of a match test through and, on a mismatch, also releases the models and
// resets the state. The argument is evaluated before the call, so the test still sees the old
// state. After false the caller has to fill state_ again and load; after true it can return
// state_.code at once.
bool CChartDatum::Unchanged(bool matches)
{
    if (!matches) {
        ReleaseModels();
        ResetState();
    }
    return matches;
}

// Takes the state as it is, without the id reduction, catalogue lookup and GetSide mapping of
// BuildState. The reset runs before the copy, so with reset set the argument must not point at
// this object's own state_. A null state leaves the object unchanged.
int32_t CChartDatum::SetupFromState(const sChartDatumState* state, bool reset)
{
    if (state == nullptr) {
        return kNoCode;
    }
    if (reset) {
        ReleaseModels();
        ResetState();
    }
    state_ = *state;
    return LoadModels();
}

int32_t CChartDatum::SetupFromStateUnlessUnchanged(const sChartDatumState* state)
{
    if (state == nullptr) {
        return kNoCode;
    }
    if (Unchanged(CompareChartDatumState(*state, state_))) {
        return state_.code;
    }
    state_ = *state;
    return LoadModels();
}

// One id serves as geoid and level model and one selector serves all three datums. The empty file
// texts make BuildState take both names from the catalogue.
int32_t CChartDatum::SetupFromId(int32_t id, double offset, int32_t selector, bool reset)
{
    if (reset) {
        ReleaseModels();
        ResetState();
    }
    BuildState({id, selector, {}, id, selector, {}, offset, MetersToUnits(1.0), selector});
    return LoadModels();
}

int32_t CChartDatum::SetupFromIdUnlessUnchanged(int32_t id, double offset, int32_t selector)
{
    if (Unchanged(StateMatchesId(id, offset, selector))) {
        return state_.code;
    }
    BuildState({id, selector, {}, id, selector, {}, offset, MetersToUnits(1.0), selector});
    return LoadModels();
}

int32_t CChartDatum::SetupFromIdsUnlessUnchanged(int32_t geoid_id, int32_t level_id, double offset,
                                                 double unit_factor, int32_t selector)
{
    if (Unchanged(StateMatchesIds(geoid_id, level_id, offset, unit_factor, selector))) {
        return state_.code;
    }
    // No reset is requested here, because a failed match in Unchanged has already released the
    // models and cleared the state.
    return SetupFromIds(geoid_id, level_id, offset, unit_factor, selector, false);
}

int32_t CChartDatum::SetupFromDescription(const sChartDatumDescription& description, bool reset)
{
    if (reset) {
        ReleaseModels();
        ResetState();
    }
    BuildState(description);
    return LoadModels();
}

int32_t CChartDatum::SetupFromDescriptionUnlessUnchanged(const sChartDatumDescription& description)
{
    if (Unchanged(DescriptionMatches(description))) {
        return state_.code;
    }
    BuildState(description);
    return LoadModels();
}

// A null setup is not an error here: the present state is kept and its models are loaded. The
// forms that take a state or a record answer kNoCode for null instead.
int32_t CChartDatum::SetupFromSetupUnlessUnchanged(const sGeodeticSetup* block, bool second_block)
{
    if (block == nullptr) {
        return LoadModels();
    }
    const sHeightModelBlock& models = block->height_models[second_block ? 1 : 0];
    if (Unchanged(BlockMatches(&models))) {
        return state_.code;
    }
    SetupFromHeightBlock(models);
    return LoadModels();
}

// Works like the setup form above, with the block handed over directly.
// SetupFromRecordUnlessUnchanged ends here too, but filters out a null record first, so a null
// record gives kNoCode and not a reload.
int32_t CChartDatum::SetupFromBlockUnlessUnchanged(const sHeightModelBlock* block)
{
    if (block == nullptr) {
        return LoadModels();
    }
    if (Unchanged(BlockMatches(block))) {
        return state_.code;
    }
    SetupFromHeightBlock(*block);
    return LoadModels();
}

int32_t CChartDatum::SetupFromRecord(const sChartDatumRecord* record, bool second_block, bool reset)
{
    if (record == nullptr) {
        return kNoCode;
    }
    return SetupFromBlock(second_block ? &record->block2 : &record->block1, reset);
}

int32_t CChartDatum::SetupFromRecordUnlessUnchanged(const sChartDatumRecord* record, bool second_block)
{
    if (record == nullptr) {
        return kNoCode;
    }
    return SetupFromBlockUnlessUnchanged(second_block ? &record->block2 : &record->block1);
}

namespace {

// The record of a RecId-228 entry; null for another entry or a short one.
const sChartDatumRecord* ChartRecordOf(const sHdrEntry* entry, sChartDatumRecord& copy)
{
    // The size must match exactly, so a longer entry is refused as well as a short one. The null
    // result travels on to the record forms, which turn it into kNoCode.
    if (entry == nullptr || entry->RecId != geodetic_rec::kChartDatum || entry->pData == nullptr ||
        entry->Size != sizeof(sChartDatumRecord)) {
        return nullptr;
    }
    // Copying the bytes avoids reading the record through a pointer of unknown alignment. The
    // returned pointer refers to the caller's copy and is valid as long as that copy lives.
    std::memcpy(&copy, entry->pData, sizeof copy);
    return &copy;
}

} // namespace

// The local copy holds the record until the set-up has finished. Header entries use the first
// block of the record; the second is reached through SetupFromRecord.
int32_t CChartDatum::SetupFromHeaderEntry(const sHdrEntry* entry, bool reset)
{
    sChartDatumRecord copy;
    return SetupFromRecord(ChartRecordOf(entry, copy), false, reset);
}

int32_t CChartDatum::SetupFromHeaderEntryUnlessUnchanged(const sHdrEntry* entry)
{
    sChartDatumRecord copy;
    return SetupFromRecordUnlessUnchanged(ChartRecordOf(entry, copy), false);
}

bool CChartDatum::DescriptionMatches(const sChartDatumDescription& d) const
{
    // Compares names the way BuildState would store them: an empty one is looked up in the
    // catalogue, and both sides are cut. A 300-byte name was stored as its first 260 bytes and
    // therefore still matches itself.
    const auto file_matches = [&](const std::string& given, int32_t id, const std::string& own) {
        return Cut260(given.empty() ? CatalogueFileOf(id) : given) == Cut260(own);
    };
    return GetSide(d.horizontal_datum) == state_.horizontal_datum && GetSide(d.geoid_datum) == state_.geoid_datum &&
           GetSide(d.level_datum) == state_.level_datum && d.geoid_id == state_.geoid_id &&
           d.level_id == state_.level_id && d.height_offset == state_.height_offset &&
           d.unit_factor == state_.unit_factor && file_matches(d.geoid_file, d.geoid_id, state_.geoid_file) &&
           file_matches(d.level_file, d.level_id, state_.level_file);
}

// Compares the id with the resolved code in state_, not with geoid_id or level_id. StateMatchesIds
// below uses those two ids and the unit factor.
bool CChartDatum::StateMatchesId(int32_t id, double offset, int32_t selector) const
{
    return state_.code == id && state_.height_offset == offset && GetSide(selector) == state_.horizontal_datum;
}

bool CChartDatum::StateMatchesIds(int32_t geoid_id, int32_t level_id, double offset, double unit_factor,
                                  int32_t selector) const
{
    return GetSide(selector) == state_.horizontal_datum && state_.geoid_id == geoid_id &&
           state_.level_id == level_id && state_.height_offset == offset && state_.unit_factor == unit_factor;
}

bool CChartDatum::StateEquals(const sChartDatumState* state) const
{
    return state != nullptr && CompareChartDatumState(*state, state_);
}

// Replaces the state alone. Models loaded earlier stay as they are until a later call loads or
// releases them, so state and models may disagree in between.
bool CChartDatum::SetStateNoLoad(const sChartDatumState* state)
{
    if (state == nullptr) {
        return false;
    }
    state_ = *state;
    return true;
}

// Mode 2 writes the result into the node; other modes only return the reduction. If ReduceHeight
// gives kNoValue the heights of the node stay as they were.
double CChartDatum::ReduceNodeHeight(sFiltNodeResult& node, int32_t mode)
{
    double point[3];
    NodeResultGetPosition(point, node, 0, true);
    const double t = ReduceHeight(point, 0, 0, 0, 0, 1, 0);
    if (t == kNoValue) {
        return t;
    }
    if (mode == 2) {
        // The distance between the two reduced heights is taken before either is overwritten, so
        // the second follows the first. With ellipsoidal height 50, t = 45, chart height 6 and
        // second height 4, the difference is -2, the new chart height 5 and the new second height
        // 3.
        const double difference = CdGet(node, node_field::kSecondReduced) - CdGet(node, node_field::kChartHeight);
        const double chart = CdGet(node, node_field::kEllipsoidalHeight) - t;
        CdSet(node, node_field::kChartHeight, chart);
        CdSet(node, node_field::kSecondReduced, chart + difference);
    }
    return t;
}

// A node needs a non-zero position flag and at least one non-zero coordinate. A flagged node whose
// latitude, longitude, easting and northing are all exactly zero counts as having no position.
bool CChartDatum::HasNodePosition(const sFiltNodeResult* node)
{
    if (node == nullptr) {
        return false;
    }
    int32_t flag;
    std::memcpy(&flag, reinterpret_cast<const uint8_t*>(node) + node_field::kPositionFlag, sizeof flag);
    if (flag == 0) {
        return false;
    }
    for (size_t offset : kCdPosition) {
        if (CdGet(*node, offset) != 0.0) {
            return true;
        }
    }
    return false;
}

double CChartDatum::ReduceNodeHeightFull(sFiltNodeResult* node)
{
    if (!HasNodePosition(node)) {
        return kNoValue;
    }
    NodeResultGridToGeo(*node, nullptr, 0);
    NodeResultToWgs84(*node, 0, 0);
    return ReduceNodeHeight(*node, 2);
}

// Applies the reduction already found for another node instead of computing a new one. With from
// at ellipsoidal 50, chart 5 and second 3, d is 45; a node at ellipsoidal 52 then gets chart 7 and
// second 7 - (5 - 3) = 5.
double CChartDatum::TakeNodeReduction(sFiltNodeResult* node, const sFiltNodeResult& from, int32_t mode)
{
    if (node == nullptr) {
        return kNoValue;
    }
    const double d = CdGet(from, node_field::kEllipsoidalHeight) - CdGet(from, node_field::kChartHeight);
    if (mode == 2) {
        const double chart = CdGet(*node, node_field::kEllipsoidalHeight) - d;
        CdSet(*node, node_field::kChartHeight, chart);
        CdSet(*node, node_field::kSecondReduced, chart - (CdGet(from, node_field::kChartHeight) - CdGet(from, node_field::kSecondReduced)));
    }
    return d;
}

// The position test is made on the source node, not on the target. The target is converted first,
// because TakeNodeReduction reads its ellipsoidal height.
double CChartDatum::TakeNodeReductionFull(sFiltNodeResult* node, const sFiltNodeResult* from)
{
    if (node == nullptr || !HasNodePosition(from)) {
        return kNoValue;
    }
    NodeResultGridToGeo(*node, from, 0);
    NodeResultToWgs84(*node, 0, 0);
    return TakeNodeReduction(node, *from, 2);
}

// Returns the lowest matching index, whereas FindWgs84Datum searches from the highest index down.
int32_t CChartDatum::FindGrs80Datum() const
{
    if (!IsSetUp()) {
        return kNoCode;
    }
    const int32_t count = GetSideState();
    for (int32_t i = 0; i < count; ++i) {
        if (IsEllipsoidClassGrs80(i, 2)) {
            return i;
        }
    }
    return kNoCode;
}

int32_t CChartDatum::FindWgs84Datum() const
{
    if (!IsSetUp()) {
        return kNoCode;
    }
    const int32_t count = GetSideState();
    // The level is the outer loop, so a level 2 match at any index beats a level 1 match. With
    // three datums, where index 0 meets level 2 and index 2 meets only level 1, the answer is 0.
    for (int32_t level : {2, 1}) {
        for (int32_t i = count - 1; i >= 0; --i) {
            if (IsEllipsoidClass(i, level)) {
                return i;
            }
        }
    }
    return -1;
}

// The selectors 0 and -2 are accepted and left for the caller to interpret, while -3 is replaced
// by a datum index. When that search fails the argument has already been overwritten with kNoCode.
bool CChartDatum::ResolveModelSelector(int32_t& selector) const
{
    if (selector == 0 || selector == -2) {
        return true;
    }
    if (selector == -3) {
        selector = FindGrs80Datum();
        return selector >= 0;
    }
    return false;
}

// Maps a special selector to an index without changing it. Here -2 becomes the fixed index 1,
// while GeoidModelSelector searches for a datum for the same value.
int32_t CChartDatum::ModelSelectorFor(int32_t selector) const
{
    switch (selector) {
    case 0:
        return 0;
    case -2:
        return 1;
    case -3:
        return FindGrs80Datum();
    default:
        return kNoCode;
    }
}

// Answers 0 when no geoid is loaded or no catalogue is present. The two searches can return a
// negative value, so the result needs a check before it is used as an index.
int32_t CChartDatum::GeoidModelSelector() const
{
    if (geoid_ == nullptr || models_ == nullptr) {
        return 0;
    }
    switch (models_->FileDatum(state_.geoid_id)) {
    case -3:
        return FindGrs80Datum();
    case -2:
        return FindWgs84Datum();
    default:
        return 0;
    }
}

CChartDatum::CChartDatum(const sGeodeticSetup& block, int32_t a, int32_t b, const CHeightModelSource* models,
                         const CDatumTrafoServices* services)
    : CChartDatum(models, services)
{
    Setup(&block, a, b);
    // The block is read back from the working setup, so Setup has to run first. LoadModels comes
    // last because it works from the state filled here.
    SetupFromHeightBlock(WorkingSetup().height_models[0]);
    LoadModels();
}

CChartDatum::CChartDatum(CHdrList& headers, const CSysDefList* systems, int32_t a, int32_t b, int32_t check_mode,
                         const CGeodeticSetupServices& setup_services, const CHeightModelSource* models,
                         const CDatumTrafoServices* services)
    : CChartDatum(models, services)
{
    SetupFromHeaderRecords(headers, systems, a, b, check_mode, setup_services);
    SetupFromHeightBlock(WorkingSetup().height_models[0]);
    LoadModels();
}

CChartDatum& CChartDatum::operator=(const CChartDatum& other)
{
    // Without this test a self-assignment would reset the state before copying it. The loaded
    // models are not copied: the state is taken over and this object loads its own, through its
    // own models_.
    if (this == &other) {
        return *this;
    }
    CDatumTrafo::operator=(other);
    ReleaseModels();
    ResetState();
    state_ = other.state_;
    LoadModels();
    return *this;
}

// Loaded models are not compared, only the base transformation and the state that describes them.
bool CChartDatum::operator==(const CChartDatum& other) const
{
    return this == &other || (CDatumTrafo::operator==(other) && CompareChartDatumState(state_, other.state_));
}

void CChartDatum::ResetChartDatum(bool release)
{
    if (release) {
        ReleaseModels();
    }
    ResetState();
}

bool CChartDatum::CopyState(const sChartDatumState* from, sChartDatumState* to)
{
    if (from == nullptr || to == nullptr) {
        return false;
    }
    *to = *from;
    return true;
}

// A missing z is treated as height 0 and its result is dropped, while x and y are required. The
// work is done on a local copy, so the caller's values change only through the write-back below.
double CChartDatum::ChartXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                             int32_t from_selector, int32_t to_selector, int32_t radians, int32_t mode)
{
    if (x == nullptr || y == nullptr || !IsSetUp()) {
        return kNoValue;
    }
    double point[3] = {*x, *y, z != nullptr ? *z : 0.0};
    const double t = Chart(point, from_form, to_form, from_selector, to_selector, radians, mode);
    // A result of kNoValue alone does not block the write-back. The converted point is withheld
    // only if one of the three listed failure bits is also set in status_.
    if (t != kNoValue || (status_ & (kConversionFailed | kGeoidNoValue | kLevelNoValue)) == 0) {
        *x = point[0];
        *y = point[1];
        if (z != nullptr) {
            *z = point[2];
        }
    }
    return t;
}

// This entry point and the next differ only in the mode passed on, 1 here and 2 there.
double CChartDatum::ConvertFromChartDatumXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                                             int32_t from_selector, int32_t to_selector, int32_t radians)
{
    return ChartXYZ(x, y, z, from_form, to_form, from_selector, to_selector, radians, 1);
}

double CChartDatum::ConvertToChartDatumXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                                           int32_t from_selector, int32_t to_selector, int32_t radians)
{
    return ChartXYZ(x, y, z, from_form, to_form, from_selector, to_selector, radians, 2);
}
