// The classic datum transformation: one geodetic set-up (the 3080-byte `sGeodeticSetup`), two
// of its datums chosen as the sides A and B, an ellipsoid and projection per side and the datum
// shift from side B to side A: the shift of each pair-slot record on the way between them, as the
// records' datum numbers join the datums (through the datums between the sides when no record
// joins them directly). Points are three doubles in one of the forms 0 geographic
// (latitude, longitude, ellipsoidal height), 1 grid (easting, northing, height through the
// side's current projection), 2 geocentric (X, Y, Z), 9 the map grid beneath a local grid.
//
// Sides are named by selectors: a datum index 0..4 (datum number - 1), -1 (the WGS84 side when
// the set-up's GNSS flag is set), -2 (the side classified WGS84/GRS80, else the set-up's WGS84
// datum), -3 (the side named GRS80-based). A selector that resolves to neither side lands on
// side A.
//
// One object serves one thread at a time: conversions write its work points.
#pragma once

#include "geodesy/shifts/datum_shift.h"
#include "geodesy/core/geodetic_records.h"
#include "geodesy/core/projection.h"

#include "platform/mfc/cstring.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CLocalGrid;
struct sFiltNodeResult;

// A geocentric position with its covariance as a computation hands it over (this program's own
// layout; nothing outside the process holds it).
struct sGeocentricCovariance {
    int32_t ids[4] = {};  // identifier words; ids[0] the node
    int32_t count = 0;    // values present; at least 3
    int32_t selector = 0; // datum selector of the position
    double xyz[3] = {};
    double covariance[10] = {}; // packed 4 x 4 of X, Y, Z and a fourth value
    int32_t further[7] = {};    // status words carried into the node result
};

// Position fields of a node result: form 0 latitude and longitude (degrees, radians on request)
// and ellipsoidal height; form 1 easting, northing and grid height. Reading zeroes the triple
// first; form 1 clearing also zeroes the convergence and sets both scale factors to 1.0.
void NodeResultGetPosition(double* triple, const sFiltNodeResult& node, int32_t form, bool radians);
void NodeResultSetPosition(const double* triple, sFiltNodeResult& node, int32_t form, bool radians);
void NodeResultClearPosition(sFiltNodeResult& node, int32_t form);

// The radius of the sphere with the ellipsoid's surface area.
double AuthalicRadius(double a, double b);
// ((k1^1.5 + k2^1.5) / 2)^(2/3).
double MeanScale(double k1, double k2);
void ScaleArray(double factor, int n, double* values);
// n x n rotation (row-major, identity beyond the first three rows and columns) into east, north,
// up at a position (degrees unless `radians`); `north_first` puts north before east, `swap_columns`
// exchanges the first two columns.
void LocalLevelMatrix(double latitude, double longitude, int n, bool swap_columns, bool north_first, bool radians,
                      double* matrix);
// n x n with the 2 x 2 rotation (cos, -sin; sin, cos) in the first two rows and columns,
// transposed or with its columns exchanged on request.
void GridRotationMatrix(double angle, int n, bool transpose, bool swap_columns, bool radians, double* matrix);
// A packed 4 x 4 covariance of X, Y, Z (and a fourth value) into north, east, up at the position
// (radians), then its 3 x 3 part turned by the grid convergence gamma (radians) into the packed
// grid covariance (easting, northing, up).
void RotateCovarianceToGrid(double latitude, double longitude, double gamma, const double* packed4,
                            double* local_packed4, double* grid_packed3);

// What the set-up needs of the grid-shift files and the shift catalogue. Every member may answer
// "not available"; a datum that needs what is not available leaves its side unusable (its
// conversions are refused) instead of converting without its correction.
class CDatumTrafoServices {
public:
    virtual ~CDatumTrafoServices() = default;
    // Grid and polynomial shift classes; null when none are built.
    virtual const CShiftClassSource* ShiftClasses() const { return nullptr; }
    // Correction grids of projections.
    virtual const CGridCorrectionSource* GridCorrections() const { return nullptr; }
    // The HARN grid pair (correction code 3) of a catalogue id for an ellipsoid of a (metres)
    // and 1/f; null when it cannot be loaded, and then `problem` says why (the id missing from the
    // catalogue, or its files by name).
    virtual std::unique_ptr<CGeographicCorrection> EllipsoidCorrection(int32_t id, double, double,
                                                                       std::string& problem) const
    {
        problem = "no HARN grid is looked up for shift id " + std::to_string(id);
        return nullptr;
    }
    // The longitude (radians east of Greenwich) of the prime meridian of a catalogue id (code
    // 8900); false when the catalogue has no such entry.
    virtual bool PrimeMeridian(int32_t, const char*, double&) const { return false; }
};

class CDatumTrafo {
public:
    // What `Convert` returns when it refuses (no point, not set up, unknown form, a combined
    // case without its local grid, crossing datums without a built shift, an unusable side).
    static constexpr double kRefused = -999.0;

    explicit CDatumTrafo(const CDatumTrafoServices* services = nullptr);
    CDatumTrafo(const sGeodeticSetup& block, int32_t a, int32_t b, const CDatumTrafoServices* services = nullptr);
    ~CDatumTrafo();
    CDatumTrafo(const CDatumTrafo&) = delete;
    CDatumTrafo& operator=(const CDatumTrafo& other);
    bool operator==(const CDatumTrafo& other) const;
    bool operator!=(const CDatumTrafo& other) const { return !(*this == other); }

    // ---- life cycle ----
    void Setup(const sGeodeticSetup* block, int32_t a, int32_t b);
    void Reinitialise();
    void ClearSetup();
    void Reset();
    void FreeObjects();
    void Release();
    void SetWorkingSetup(const sGeodeticSetup& block) { working_ = block; }
    bool IsWorkingSetup(const sGeodeticSetup* block) const;
    void SetGnssFlag(bool on);
    uint32_t SetGridIsGeographic(bool on);

    // ---- sides ----
    int32_t GetSide(int32_t selector) const;
    // 0 not set up, 1 both sides one datum, 2 otherwise.
    int32_t GetSideState() const;
    bool IsSetUp() const { return side_[kA].ellipsoid != nullptr; }
    int32_t SideA() const { return index_[kA]; }
    int32_t SideB() const { return index_[kB]; }
    // Whether every step between the sides has its shift built (false on one datum).
    bool HasShift() const;
    // The shift of the first step from side B toward side A (the only one unless the sides are
    // joined through other datums); null when none is built.
    const CDatumShift* Shift() const { return links_.empty() ? nullptr : links_.front().shift.get(); }
    // The datum numbers the conversion between the sides passes, from side B to side A (both
    // sides included); empty when the sides are one datum or no datum shift records join them.
    std::vector<int32_t> ShiftPath() const;
    const sGeodeticSetup& WorkingSetup() const { return working_; }
    void UseLocalGrids(bool on);

    // As `Setup` with the sides held (a := side B, b := side A after the release).
    void SetupKeepSides(const sGeodeticSetup* block);
    // As `Setup` without the release and without attaching the work points.
    void SetupNoAttach(const sGeodeticSetup* block, int32_t a, int32_t b);
    // As `Setup` with the block assembled from the database set-up's header records
    // (`BuildSetupBlockFromRecords`): a block whose assembly stopped is used as far as it was
    // filled, except that a datum-shift record without its place refuses every conversion with
    // the reason (the records do not say which datums the set-up's shifts join). Returns the
    // assembly's result (1 complete, 0 stopped). `attach` false: neither the release first nor
    // the work points after.
    int32_t SetupFromHeaderRecords(class CHdrList& headers, const class CSysDefList* systems, int32_t a, int32_t b,
                                   int32_t check_mode, const class CGeodeticSetupServices& setup_services,
                                   bool attach = true);

    static bool IsValidDatumEntry(const sGeodeticSetup* block, int32_t index);
    // Leading non-zero values (at most 5).
    static int32_t CountNonZero(const int32_t* values);
    // A height-model block in use: a geoid model 2..998, a level model 1001..1998 or an offset
    // beyond 1 mm; false for none.
    static bool HasHeightModel(const sHeightModelBlock* block);
    static bool HasHeightModel(const sGeodeticSetup* block);
    // A shift record with an id but type 0 takes id and type of its catalogue entry.
    static void ResolveShiftRecord(sDatumShiftRecord& record, class CShiftList& catalogue);
    // The RD projection (kind 14) without a correction grid takes the one of its shift's entry.
    static void SetRdGridCorrection(const sDatumShiftRecord* shift, sProjectionRecord* projection,
                                    class CShiftList& catalogue);
    static int32_t CountDatumEntries(const sGeodeticSetup& block);
    static int32_t CountShiftRecords(const sGeodeticSetup& block);

    // ---- conversions ----
    // Converts the point in place; returns its new third value minus the old one, or kRefused
    // (the point then unchanged).
    double Convert(double* point, int32_t from_form, int32_t to_form, int32_t from_selector, int32_t to_selector,
                   int32_t radians);
    // `Convert` over separate values (z may be null: taken as 0 and not written back).
    double ConvertXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form, int32_t from_selector,
                      int32_t to_selector, int32_t radians);
    static void PairToDegrees(double* pair);
    static void PairToRadians(double* pair);
    // Why the last `Convert` (or `ConvertXYZ`) was refused, when the reason is known: the datum
    // shift it needed cannot carry points (its grid or catalogue entry missing, named here),
    // gave no position for this point, or there is none between the sides; the set-up's records
    // or its projection's values cannot be used. Empty after a conversion that succeeded.
    const std::string& RefusalText() const { return refusal_; }

    // ---- node results ----
    // Geographic position of the node to the side's grid (no shift): grid easting, northing and
    // height, with convergence and scale factors from `second` or computed; the height change,
    // 0 for a selector that is neither side (nothing written).
    double NodeResultGeoToGrid(sFiltNodeResult& node, const sFiltNodeResult* second, int32_t selector);
    // The reverse: geographic position from the grid position; the ellipsoidal minus the grid
    // height.
    double NodeResultGridToGeo(sFiltNodeResult& node, const sFiltNodeResult* second, int32_t selector);
    // Reads the form's position, converts it, writes the target form's position; selector -1
    // means side B as source and side A as target. 0 when refused.
    double NodeResultConvert(sFiltNodeResult& node, int32_t from_form, int32_t to_form, int32_t from_selector,
                             int32_t to_selector);
    // The WGS84 position (selector -2) of the node's position of the form; cleared first, left
    // clear without a WGS84 datum. The height change, or kRefused.
    double NodeResultToWgs84(sFiltNodeResult& node, int32_t form, int32_t selector);

    // Advances the grid position by speed x time along the course (the node result's own speed
    // and course, degrees), then the geographic position on side 0 and the WGS84 one. False when
    // nothing moved or the new position could not be converted.
    bool NodeResultDeadReckon(sFiltNodeResult& node, double time);
    // A node result from a node definition's geocentric position on the side of `selector`:
    // both geographic and grid groups, convergence and scale factors, and the WGS84 position when
    // the set-up has a WGS84 datum. 1, or 0 when the position cannot be converted (the position
    // fields are then left zero).
    int NodeDefinitionToNodeResult(const struct sNodeDef& definition, sFiltNodeResult& node, int32_t selector);
    // The same from a geocentric position with its covariance: also its identifier words, its
    // seven further words (the node result's status words) and the covariance turned into the
    // local-level and grid covariances. 0 for a count below 3 (only the header filled).
    int NodeDefinitionToNodeResult(const struct sGeocentricCovariance& position, sFiltNodeResult& node,
                                   int32_t selector);
    // A fixed or DCS node definition (types 1 and 2) in another coordinate form converted to
    // `target_form` on side A (side B when it is the GNSS side), in degrees; whether it has type
    // 1 or 2. A definition whose conversion is refused keeps its coordinates, form and datum.
    bool ConvertNodeDefinition(struct sNodeDef& definition, int32_t target_form);
    // The same for every definition of the list; whether it holds one of type 1 or 2.
    bool ConvertNodeDefinitions(class CNodeDefList& definitions, int32_t target_form);
    // A node definition (type 2; 1 from a short station) from a station's position converted to
    // geocentric coordinates on side A (side B when it is the GNSS side). A station of another
    // form, or one whose conversion is refused, leaves the coordinates 0 and gives false.
    bool StationToNodeDefinition(const struct sStation& station, struct sNodeDef& node);
    bool StationToNodeDefinition(const struct sShortStation& station, struct sNodeDef& node);
    // The station's other form on its own datum (degrees): a geographic station gets easting
    // and northing (0 on a datum other than the survey datum), a grid station its latitude and
    // longitude; height and form stay. The height change, or kRefused (station unchanged).
    double StationConvert(struct sStation& station);

    // ---- geometry ----
    // Grid convergence of the target side at the point (radians, or degrees when `radians` is
    // 0), stored as that side's; 0 when refused or the side has no projection.
    double ComputeConvergence(const double* point, int32_t form, int32_t grid_form, int32_t from_selector,
                              int32_t to_selector, int32_t radians);
    double GetConvergence(int32_t selector, int32_t radians) const;
    // Convergence and scale factors of the target side at the point; 1 when computed.
    int ComputeGridFactors(const double* point, int32_t form, int32_t grid_form, int32_t from_selector,
                           int32_t to_selector, int32_t radians);
    int ComputeGridFactorsAt(int32_t side_index, int32_t grid_form);
    double GetScaleFactor(int32_t selector) const;
    double GetNorthingScaleFactor(int32_t selector) const;
    double GetMeanScaleFactor(int32_t selector) const;
    // The geodetic problems on the side's ellipsoid (angles in degrees unless `radians`); false
    // when the side has no ellipsoid or the inverse does not converge.
    bool GeodeticDirect(double latitude, double longitude, double azimuth, double distance, double* out_latitude,
                        double* out_longitude, double* reverse_azimuth, int32_t selector, int32_t radians) const;
    bool GeodeticInverse(double latitude1, double longitude1, double latitude2, double longitude2, double* distance,
                         double* azimuth, double* reverse_azimuth, int32_t selector, int32_t radians) const;
    double ComputeConvergenceGrid(const double* point, int32_t form, int32_t selector, int32_t radians)
    {
        return ComputeConvergence(point, form, 1, selector, selector, radians);
    }
    // Line scale factor between two points on the side's projection (grid form 9: the inner map
    // projection of a local grid); 0 when refused, 1.0 on a side without projection.
    double GetLineScaleFactor(const double* p1, const double* p2, int32_t form, int32_t grid_form, int32_t selector,
                              int32_t radians);
    // `ComputeLine` of the side's projection between two points (out3..out6 in degrees unless
    // `radians`); true when anything was computed.
    bool GetLineCorrections(const double* p1, const double* p2, double* out1, double* out2, double* out3,
                            double* out4, double* out5, double* out6, int mask, int32_t form, int32_t grid_form,
                            int32_t selector, int32_t radians);
    // p2 := p2 - p1 rotated into east, north, up at p1's geographic position (meaningful for
    // geocentric input); 1.
    int RotateToLocalLevel(const double* p1, double* p2, int32_t form, int32_t selector, int32_t radians);
    // Both to grid form on the side (from selector -1); p2 := p2 - p1; 1, or 0 when refused.
    int GetGridDifference(const double* p1, double* p2, int32_t form, int32_t selector, int32_t radians);
    // From a grid point along a geodesic: the new grid point; false when refused.
    bool GridDirect(double easting, double northing, double height, double azimuth, double distance,
                    double* out_easting, double* out_northing, double* out_height, int32_t selector, int32_t radians);
    // Geodesic distance and forward azimuth between two grid points; false when refused.
    bool GetGeodeticAzimuth(const double* p1, const double* p2, double* distance, double* azimuth, int32_t selector,
                            int32_t radians);
    // The UTM zone of side A's projection (kinds 1 and 2); true when no local grid is set.
    bool GetUtmZone(int32_t& zone) const;
    // 7.2921151467e-5 sin(latitude) at the point (per second; degrees unless `radians`).
    double GetEarthRateVertical(const double* point, int32_t form, int32_t selector, int32_t radians);
    // Change of the third value converting the point from the side to the WGS84 side (-2).
    double GetHeightDifference(const double* point, int32_t form, int32_t selector, int32_t radians);

    // ---- descriptions (label and value texts; see trafo_text.h) ----
    // The catalogue that names correction and shift ids (not owned; null: no names).
    void SetShiftCatalogue(class CShiftList* catalogue) { catalogue_ = catalogue; }
    // Each parameter row sets a label and a value (trimmed) and returns the value's length, 0 for
    // a refused row. Ellipsoid of datum index 0..4; shift and epoch rows of slot n - 1, n 1..3;
    // the projection of the working set-up (kinds 1..22).
    int32_t GetEllipsoidParameterCount() const;
    int32_t GetEllipsoidParameter(int32_t index, int32_t row, CString& label, CString& value) const;
    int32_t GetShiftParameterCount() const;
    int32_t GetShiftParameter(int32_t n, int32_t row, CString& label, CString& value) const;
    int32_t GetEpochParameter(int32_t n, int32_t row, CString& label, CString& value) const;
    int32_t GetProjectionParameterCount() const;
    int32_t GetProjectionParameter(int32_t row, CString& label, CString& value) const;
    // The correction name (or type name) of a datum entry (negative slot, or one datum on both
    // sides) or of a shift slot.
    CString GetGridCorrectionName(int32_t index, int32_t slot) const;
    CString GetShiftTypeText(int32_t index, int32_t slot) const;

    // ---- predicates on a side index (a datum index compared with both sides) and a slot ----
    bool IsTimeDependentSlot(int32_t index, int32_t slot) const; // types 20, 30
    bool IsSevenParameterSlot(int32_t index, int32_t slot) const; // 0, 20
    bool IsTenParameterSlot(int32_t index, int32_t slot) const;  // 10, 30
    bool IsNorthSeaShift(int32_t index, int32_t slot) const;     // 1 on International 1924 or WGS84
    // `type` 4, 5, 8 or 9 on GRS80 or Bessel 1841.
    bool IsRdShift(int32_t index, int32_t slot, int32_t type) const;
    // `type` 6 or 16 on GRS80 or Airy 1830.
    bool IsOstnShift(int32_t index, int32_t slot, int32_t type) const;
    bool IsIrishShift(int32_t index, int32_t slot) const; // 7 on GRS80 or modified Airy
    bool IsMeridianSlot(int32_t index, int32_t slot) const;
    bool IsGrs80WithCorrectionGrid(int32_t index) const;
    // Clarke 1866 or GRS80 with a NADCON grid set (kind 2) in the shift.
    bool IsNadconGridShift(int32_t index) const;
    bool IsEllipsoidClass(int32_t index, int32_t level) const;      // as WGS84
    bool IsEllipsoidClassGrs80(int32_t index, int32_t level) const; // as GRS80

private:
    static constexpr int kA = 0;
    static constexpr int kB = 1;

    struct Side {
        std::unique_ptr<sDatumEllipsoid> ellipsoid;
        std::unique_ptr<CProjection> projection; // owns the local grid (and its inner projection)
        std::string why_no_projection; // the set-up names a projection whose values define none
        const CProjection* current = nullptr;
        const CLocalGrid* local = nullptr;
        bool unusable = false; // a datum correction it needs could not be attached
        std::string why_unusable; // which, and why
        sGeocentricPoint geocentric{static_cast<const sDatumEllipsoid*>(nullptr)};
        sGridPoint grid{static_cast<const sDatumEllipsoid*>(nullptr)};
        sGeoPoint geo{static_cast<const sDatumEllipsoid*>(nullptr)};
        double convergence = 0.0;
        double scale[3] = {1.0, 1.0, 1.0};
    };

    // One step of the conversion between the sides: the shift of one pair slot, carrying points
    // from datum `from` (toward side B) to datum `to` (toward side A), or back.
    struct Link {
        std::unique_ptr<CDatumShift> shift;
        int32_t from = 0; // datum numbers
        int32_t to = 0;
        const sDatumEllipsoid* from_ellipsoid = nullptr;
        const sDatumEllipsoid* to_ellipsoid = nullptr;
        std::string refusal; // why it carries no point although its shift is built or not
    };

    void SelectDatums(int32_t a, int32_t b);
    // Builds the sides and the steps between them. The steps follow the datum numbers of the
    // pair slots' records, whatever slot holds them; a record stored the other way round is
    // reversed in the working set-up, as its datum numbers tell.
    void Initialise();
    // The steps from side B to side A along the pair slots' records (`links_`), or why there are
    // none (`no_shift_`).
    void BuildLinks();
    // `classify` false: an ellipsoid of a datum between the sides, which names no side.
    std::unique_ptr<sDatumEllipsoid> CreateEllipsoid(int32_t index, bool& unusable, std::string& why,
                                                     bool classify = true);
    void MakeSideProjection(Side& side);
    void AttachWorkPoints();
    void Switch(int side, bool inner);
    // One-step conversion towards the side `target` (kA or kB).
    double Step(double* point, int32_t from_form, int32_t to_form, int target, bool cross, int32_t radians);
    int SideOfIndex(int32_t index) const;
    const Side& TargetSideOf(int32_t selector) const;

    bool SlotTypeIs(int32_t index, int32_t slot, std::initializer_list<int32_t> types) const;
    // The test on the ellipsoid of side B when the index is side B's, then of side A when it is
    // side A's; false when not set up or for neither side.
    bool SideEllipsoidPasses(int32_t index, const std::function<bool(const sDatumEllipsoid&)>& test) const;
    int32_t ShiftRows(const sDatumShiftRecord& shift, int32_t n, int32_t row, CString& label, CString& value) const;

    const CDatumTrafoServices* services_;
    class CShiftList* catalogue_ = nullptr;
    sGeodeticSetup working_{};
    sGeodeticSetup pristine_{};
    int32_t index_[2] = {0, 0};
    int32_t wgs84_class_index_ = -1;
    int32_t grs80_name_index_ = -1;
    uint32_t flags_ = 0;
    // From side B to side A; empty on one datum, or when no records join the sides.
    std::vector<Link> links_;
    // The ellipsoids of the datums the steps pass between the sides.
    std::vector<std::unique_ptr<sDatumEllipsoid>> between_;
    // Work points of a conversion between two steps.
    sGeoPoint step_geo_[2] = {sGeoPoint(static_cast<const sDatumEllipsoid*>(nullptr)),
                              sGeoPoint(static_cast<const sDatumEllipsoid*>(nullptr))};
    sGeocentricPoint step_geocentric_[2] = {sGeocentricPoint(static_cast<const sDatumEllipsoid*>(nullptr)),
                                            sGeocentricPoint(static_cast<const sDatumEllipsoid*>(nullptr))};
    // Why there are no steps between two datums (no records join them, or the slots' records
    // cannot be matched to the datums).
    std::string no_shift_;
    // Why the set-up from header records is refused as a whole (datum-shift records that
    // contradict the way the conversions use, or leave the WGS84 datum without its way); kept
    // with the pristine set-up it belongs to.
    std::string setup_refusal_;
    // The datum-shift records of the header records that were left aside, each with why (empty
    // for a set-up from a block): no zero shift is taken for granted between datums they may
    // have been meant to join.
    std::string left_aside_;
    Side side_[2];
    double work_[3] = {};
    std::string refusal_;
};
