// The chart-datum reduction: a datum transformation that also knows the survey's vertical datum
// (a geoid model, a level model and a fixed height offset, each tied to a datum of the
// transformation) and reduces heights between a datum's ellipsoid and the chart datum.
//
// Height models come from the legacy geoid code through `CHeightModelSource` (the catalogue of
// height models and its loader). A model look-up that gives no value, or a datum conversion that
// fails inside a reduction, makes the reduction fail (-999.0, status bits say which) instead of
// counting as 0 m.
#pragma once

#include "geodesy/datum_trafo.h"

#include <cstdint>
#include <memory>
#include <string>

// One loaded geoid or level model.
class CHeightModel {
public:
    virtual ~CHeightModel() = default;
    // Queried in grid coordinates (true) or geographic degrees (false).
    virtual bool IsFileBased() const = 0;
    // The model's height at (x, y): latitude and longitude in degrees or easting and northing;
    // -999.0 when it has none there.
    virtual double GetHeight(double x, double y, double z) = 0;
};

class CProjectSettings;

// The height-model catalogue and loader of the geoid code. The project settings (may be null)
// place project model files and the project's temporary folder.
class CHeightModelSource {
public:
    virtual ~CHeightModelSource() = default;
    // The datum selector of a model's file (0 survey datum, -2 WGS84, -3 GRS80).
    virtual int32_t FileDatum(int32_t id) const = 0;
    // The catalogue file of a model id (empty when it needs none).
    virtual std::string CatalogueFile(int32_t id) const = 0;
    // Resolves a model file to its path in place; false when it cannot be found.
    virtual bool ResolveFile(int32_t id, std::string& file, const CProjectSettings* settings) const = 0;
    // The geoid code's check of a model id and its file (resolved in place): 0 when the model
    // exists, can be used and its file is found, else the check's bits.
    virtual int32_t CheckFile(int32_t id, std::string& file, const CProjectSettings* settings) const = 0;
    // The folder for private copies of project (".pro") model files, without a trailing
    // separator; empty for none.
    virtual std::string TempFolder(const CProjectSettings* settings) const = 0;
    // Loads a model: geoid (level false) or level model; null when it cannot be loaded.
    virtual std::unique_ptr<CHeightModel> Load(int32_t id, bool level, const std::string& file, double unit_factor,
                                               double height_offset) const = 0;
};

struct sChartDatumState {
    int32_t horizontal_datum = 0;
    int32_t code = 0;
    int32_t geoid_datum = 0;
    int32_t geoid_id = 0;
    std::string geoid_file;
    bool geoid_grid_query = false;
    int32_t level_datum = 0;
    int32_t level_id = 1000;
    std::string level_file;
    bool level_grid_query = false;
    double height_offset = 0.0;
    double unit_factor = 1.0;
};

// A full description of a vertical datum (the selectors as given, not yet side indices; an
// empty file name stands for the catalogue's file of its id).
struct sChartDatumDescription {
    int32_t geoid_id = 0;
    int32_t geoid_datum = 0;
    std::string geoid_file;
    int32_t level_id = 1000;
    int32_t level_datum = 0;
    std::string level_file;
    double height_offset = 0.0;
    double unit_factor = 1.0;
    int32_t horizontal_datum = 0;
};

// Two states describe the same vertical datum: every field equal.
bool CompareChartDatumState(const sChartDatumState& a, const sChartDatumState& b);

// Height-model blocks: fills one (zeroed after its first eight bytes) with the selector in all
// three datum fields, the ids, offset, standard deviation (not above 0: none known here, 0) and
// file names (empty ones from the catalogue of `models` when given).
void FillHeightModelBlock(sHeightModelBlock& block, int32_t selector, int32_t geoid_id, int32_t level_id,
                          double offset, double standard_deviation, const char* geoid_file = nullptr,
                          const char* level_file = nullptr, const CHeightModelSource* models = nullptr);
// Copies or compares the selected parts (all three: the whole block).
void CopyHeightModelBlockParts(const sHeightModelBlock& from, sHeightModelBlock& to, bool geoid, bool level,
                               bool offset);
bool CompareHeightModelBlockParts(const sHeightModelBlock& a, const sHeightModelBlock& b, bool geoid, bool level,
                                  bool offset);

struct sHdrEntry;

class CChartDatum : public CDatumTrafo {
public:
    static constexpr double kNoValue = -999.0;
    static constexpr uint32_t kNotLoaded = 0x10;
    static constexpr uint32_t kGeoidUnavailable = 0x400;
    static constexpr uint32_t kLevelUnavailable = 0x800;
    static constexpr uint32_t kConversionFailed = 0x1000;
    static constexpr uint32_t kGeoidNoValue = 0x4000;
    static constexpr uint32_t kLevelNoValue = 0x8000;

    CChartDatum(const CHeightModelSource* models, const CDatumTrafoServices* services = nullptr);
    // Set up as the datum transformation, then the vertical datum of height-model block 1 of the
    // working set-up with its models loaded.
    CChartDatum(const sGeodeticSetup& block, int32_t a, int32_t b, const CHeightModelSource* models,
                const CDatumTrafoServices* services = nullptr);
    CChartDatum(class CHdrList& headers, const class CSysDefList* systems, int32_t a, int32_t b, int32_t check_mode,
                const class CGeodeticSetupServices& setup_services, const CHeightModelSource* models,
                const CDatumTrafoServices* services = nullptr);
    ~CChartDatum();
    CChartDatum(const CChartDatum&) = delete;
    // The other's set-up and sides, then its vertical datum with this object's own models loaded
    // (the model source stays this object's).
    CChartDatum& operator=(const CChartDatum& other);
    // The same object, or the same working set-up, sides and vertical datum.
    bool operator==(const CChartDatum& other) const;
    bool operator!=(const CChartDatum& other) const { return !(*this == other); }
    // Forgets the vertical datum (models released).
    void ResetChartDatum(bool release);
    // Copies a state; false when either is missing.
    static bool CopyState(const sChartDatumState* from, sChartDatumState* to);

    // With `reset`: ReleaseModels and ResetState; with a block: the vertical datum of its
    // height-model block 2 (`second_block`) or 1. Returns LoadModels.
    int32_t Reinitialise(const sGeodeticSetup* block, bool second_block, bool reset);
    int32_t SetupFromBlock(const sHeightModelBlock* block, bool reset);
    int32_t SetupFromIds(int32_t geoid_id, int32_t level_id, double offset, double unit_factor, int32_t selector,
                         bool reset);
    // Whether the block describes the state in use.
    bool BlockMatches(const sHeightModelBlock* block) const;

    // ---- further set-up forms; each returns LoadModels (-999 for a missing source where
    // marked). The "unless unchanged" forms return the code at once when the source describes
    // the state in use, else release the models and reset the state before building. ----
    int32_t SetupFromState(const sChartDatumState* state, bool reset); // -999 without a state
    int32_t SetupFromStateUnlessUnchanged(const sChartDatumState* state);
    // One id (its low 16 bits as geoid and level id) with an offset on a datum.
    int32_t SetupFromId(int32_t id, double offset, int32_t selector, bool reset);
    int32_t SetupFromIdUnlessUnchanged(int32_t id, double offset, int32_t selector);
    int32_t SetupFromIdsUnlessUnchanged(int32_t geoid_id, int32_t level_id, double offset, double unit_factor,
                                        int32_t selector);
    int32_t SetupFromDescription(const sChartDatumDescription& description, bool reset);
    int32_t SetupFromDescriptionUnlessUnchanged(const sChartDatumDescription& description);
    int32_t SetupFromSetupUnlessUnchanged(const sGeodeticSetup* block, bool second_block);
    int32_t SetupFromBlockUnlessUnchanged(const sHeightModelBlock* block);
    // RecId-228 record data (block 2 with `second_block`); -999 without a record.
    int32_t SetupFromRecord(const sChartDatumRecord* record, bool second_block, bool reset);
    int32_t SetupFromRecordUnlessUnchanged(const sChartDatumRecord* record, bool second_block);
    // A header-record entry of RecId 228 (its block 1); -999 for none or another record.
    int32_t SetupFromHeaderEntry(const sHdrEntry* entry, bool reset);
    int32_t SetupFromHeaderEntryUnlessUnchanged(const sHdrEntry* entry);

    // ---- tests without change ----
    bool DescriptionMatches(const sChartDatumDescription& description) const;
    bool StateMatchesId(int32_t id, double offset, int32_t selector) const;
    bool StateMatchesIds(int32_t geoid_id, int32_t level_id, double offset, double unit_factor,
                         int32_t selector) const;
    bool StateEquals(const sChartDatumState* state) const;
    // Takes the state without releasing or loading models; false for none.
    bool SetStateNoLoad(const sChartDatumState* state);

    // ---- node results (heights: ellipsoidal at 304, at chart datum 296, second reduced 264) ----
    // T of the node's geographic position; mode 2 also writes the height at chart datum (the
    // second reduced height keeps its difference to it). -999.0 passes through.
    double ReduceNodeHeight(sFiltNodeResult& node, int32_t mode);
    // With the position test, the geographic and WGS84 positions from the grid first, mode 2.
    double ReduceNodeHeightFull(sFiltNodeResult* node);
    // The reduction D of `from` taken over (mode 2 writes the node's heights); -999.0 for none.
    double TakeNodeReduction(sFiltNodeResult* node, const sFiltNodeResult& from, int32_t mode);
    double TakeNodeReductionFull(sFiltNodeResult* node, const sFiltNodeResult* from);
    // T of a station's position on its own datum; mode 2 sets its height to its two height terms
    // plus T. -999.0 for none or a negative datum selector.
    double ReduceStationHeight(struct sStation* station, int32_t mode);
    // The field at offset 32 is set and the position is not all zero.
    static bool HasNodePosition(const sFiltNodeResult* node);

    // ---- the special datum selectors of height models ----
    // The first datum index classified GRS80 (level 2); -999 when none or not set up.
    int32_t FindGrs80Datum() const;
    // The last datum index classified WGS84 at level 2, else 1; -1 when none; -999 not set up.
    int32_t FindWgs84Datum() const;
    // 0 and -2 kept; -3 to the GRS80 datum (true when found); others false.
    bool ResolveModelSelector(int32_t& selector) const;
    int32_t ModelSelectorFor(int32_t selector) const;
    int32_t GeoidModelSelector() const;
    int32_t LoadModels();
    // One model as LoadModels loads it, without status bits of their own: its id (unchanged when
    // already loaded or outside the loading range), or -999 when it cannot be loaded (the id then
    // falls back to 0, or 1000 for the level model).
    int32_t LoadGeoidModel();
    int32_t LoadLevelModel();
    void ReleaseModels();
    void ResetState();

    // The separation T, or -999.0; mode 0 computes T, mode 1 turns a height above chart datum
    // into an ellipsoidal height, mode 2 the reverse.
    double ReduceHeight(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                        int32_t to_selector, int32_t radians, int32_t mode);
    double ReduceHeightXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                           int32_t from_selector, int32_t to_selector, int32_t radians, int32_t mode);
    // Mode 1 (2) on a copy written back; a vertical datum that is not loaded falls back to
    // `Convert`, a failed reduction returns -999.0 and leaves the point.
    double ConvertFromChartDatum(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                                 int32_t to_selector, int32_t radians);
    double ConvertToChartDatum(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                               int32_t to_selector, int32_t radians);
    // The same over separate values (z may be null: 0, not written back); -999.0 without x or y,
    // or when not set up (the values then unchanged).
    double ConvertFromChartDatumXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                                    int32_t from_selector, int32_t to_selector, int32_t radians);
    double ConvertToChartDatumXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                                  int32_t from_selector, int32_t to_selector, int32_t radians);
    // The plain datum conversions.
    double ConvertPoint(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                        int32_t to_selector, int32_t radians)
    {
        return Convert(point, from_form, to_form, from_selector, to_selector, radians);
    }
    double ConvertPointXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                           int32_t from_selector, int32_t to_selector, int32_t radians)
    {
        return ConvertXYZ(x, y, z, from_form, to_form, from_selector, to_selector, radians);
    }

    // Project settings that resolve model files and give the folder of private copies. Each
    // answers whether settings are present afterwards. Set: owned ones deleted, the given ones
    // kept (not owned, may be null); Create: owned ones deleted, an owned copy of the source's
    // loaded state taken; Release: owned ones deleted; Ensure: owned settings of the current
    // project (not watching for reloads: they live until the models are next released) when
    // none are present. Releasing the models deletes owned settings too.
    bool SetProjectSettings(const CProjectSettings* settings);
    bool CreateProjectSettings(const CProjectSettings& source);
    bool ReleaseProjectSettings();
    bool EnsureProjectSettings();
    const CProjectSettings* ProjectSettings() const { return settings_; }
    // The catalogue through the model source (no source: datum 0, no file, false).
    int32_t ModelFileDatum(int32_t id) const;
    std::string ModelCatalogueFile(int32_t id) const;
    // Whether the file resolves (rewritten in place to its path), or passes the geoid code's
    // model-file check, with the given project settings.
    bool ModelFileResolves(int32_t id, std::string& file, const CProjectSettings* settings) const;
    bool ModelFileChecks(int32_t id, std::string& file, const CProjectSettings* settings) const;

    const sChartDatumState& State() const { return state_; }
    uint32_t Status() const { return status_; }
    double GeoidValue() const { return geoid_value_; }
    double LevelValue() const { return level_value_; }
    bool HasGeoidModel() const { return geoid_ != nullptr; }
    bool HasLevelModel() const { return level_ != nullptr; }

private:
    int32_t SetupFromHeightBlock(const sHeightModelBlock& block);
    int32_t BuildState(const sChartDatumDescription& description);
    // The source matched (the code at once) or not (models released, state reset).
    bool Unchanged(bool matches);
    std::string CatalogueFileOf(int32_t id) const;
    int32_t ResolveHeightModels();
    bool PrepareModelFile(std::string& file, int32_t id, bool geoid);
    double ConvertWithin(double* p, int32_t from_form, int32_t to_form, int32_t from_side, int32_t to_side);
    double Chart(double* point, int32_t from_form, int32_t to_form, int32_t from_selector, int32_t to_selector,
                 int32_t radians, int32_t mode);
    double ChartXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form, int32_t from_selector,
                    int32_t to_selector, int32_t radians, int32_t mode);

    const CHeightModelSource* models_;
    const CProjectSettings* settings_ = nullptr;
    std::unique_ptr<CProjectSettings> owned_settings_;
    sChartDatumState state_;
    std::unique_ptr<CHeightModel> geoid_;
    std::unique_ptr<CHeightModel> level_;
    std::string geoid_copy_; // private copies made for this object, deleted with its models
    std::string level_copy_;
    uint32_t status_ = kNotLoaded;
    double separation_ = 0.0;
    double geoid_value_ = 0.0;
    double level_value_ = 0.0;
    uint32_t serial_;
};
