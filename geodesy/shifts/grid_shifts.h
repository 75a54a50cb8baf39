// Datum shifts through grid files: NADCON (types 2 and 3), NTv2 (type 12), the RD shift (NTv2
// for the position, Helmert at a fixed height for the height, type 9) and the OSTN shifts
// (easting/northing grids between two Transverse Mercator grids, types 6 and 16).
//
// A grid that cannot shift a point (outside the grid, no-data node, unusable file) leaves the
// output unwritten, so the datum transformation refuses the conversion instead of handing on an
// unshifted position as a shifted one. A shift whose grid the catalogue does not name, or whose
// files cannot be read, says so (`Unusable`, naming the shift id or the files) and converts no
// point: the Helmert part of its record is no stand-in for the grid. That holds for NADCON
// (type 2), NTv2 (12), the RD shift (9: only shift ids 59 and 9282 have a grid, the NTv2 grid of
// shift id 259) and OSTN (6, 16), and for a HARN shift (3) whose grid the shift record alone
// names. A HARN shift between datums of which one carries its HARN grid (a datum record of shift
// type 3) is the base Helmert shift: the pair acts as that datum's ellipsoid correction.
#pragma once

#include "geodesy/shifts/datum_shift.h"
#include "geodesy/shifts/grid_sets.h"
#include "geodesy/core/projection.h"

#include <memory>
#include <string>

// One entry of the shift catalogue as the grid shifts need it: its type and the resolved paths of
// its grid files (the ".las"/".los" pair, the ".gsb" file, the easting/northing pair).
struct sShiftFileEntry {
    int32_t type = 0;
    std::string first_path;
    std::string second_path;
};

// The catalogue and folder look-up of grid files; false for an id it does not hold.
class CShiftFileResolver {
public:
    virtual ~CShiftFileResolver() = default;
    virtual bool Resolve(int32_t shift_id, sShiftFileEntry& entry) const = 0;
};

// Why a grid of a kind ("NADCON", "HARN", ...) named by a shift id cannot be had: the catalogue
// does not hold the id (`known` false), or holds it as an entry of another type.
std::string MissingGridEntryText(const char* grid, int32_t shift_id, bool known, int32_t entry_type);
// Why the files of a catalogue entry give no grid: the files by name (as resolved, the bare name
// when no suite folder holds it) and the loader's error when there is one.
std::string UnusableGridFilesText(const char* grid, const sShiftFileEntry& entry, int32_t shift_id,
                                  const std::string& error);

class CNadConShift : public CDatumShift {
public:
    CNadConShift() { path_ = 1; }
    void Attach(std::unique_ptr<CNadconGridPair> pair) { pair_ = std::move(pair); }
    int Initialise() override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;
    int32_t GridSetKind() const override { return pair_ != nullptr ? pair_->Kind() : -1; }

private:
    bool Shift(const sGeoPoint& in, sGeoPoint& out);
    std::unique_ptr<CNadconGridPair> pair_;
};

class CNTv2Shift : public CDatumShift {
public:
    CNTv2Shift() { path_ = 1; }
    void Attach(std::unique_ptr<CNtv2GridSet> set) { set_ = std::move(set); }
    int Initialise() override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;
    void ApplyGridShift(const sGeoPoint& in, sGeoPoint& out) override;
    const sDatumEllipsoid* SourceSide() const { return source_; }

protected:
    // The geographic operation: the grid (or, without one, the base Helmert shift).
    bool Shift(const sGeoPoint& in, sGeoPoint& out);
    std::unique_ptr<CNtv2GridSet> set_;
    const sDatumEllipsoid* source_ = nullptr;
    const sDatumEllipsoid* target_ = nullptr;
};

// The RD shift: NTv2 for latitude and longitude, Helmert at a fixed height (43 m on the side
// opposite Bessel 1841) for the height; a record without Helmert parameters carries the height
// as the NTv2 shift does. Catalogue ids 59 and 9282 load the grid of entry 259.
class CRDNAPTRANS : public CNTv2Shift {
public:
    explicit CRDNAPTRANS(const CShiftFileResolver* resolver) : resolver_(resolver) {}
    int Configure(int32_t shift_id) override;
    int Initialise() override;
    void ApplyGridShift(const sGeoPoint& in, sGeoPoint& out) override;

    bool fixed = false;
    double from_height = 0.0;
    double to_height = 0.0;

private:
    const CShiftFileResolver* resolver_;
};

// The OSTN shifts: GRS80 geographic to a Transverse Mercator grid, the easting/northing grid
// shifts, the Airy 1830 Transverse Mercator grid back to geographic. Ids 53 and 1039 take the
// OSTN02 files, 55 and 7708 the OSTN15 files; any other id the files of its type (6 OSTN02, 16
// OSTN15), through the resolver's entry of the id when it is one of that grid, else through the
// built-in entry 53 or 55.
class COSTNShift : public CDatumShift {
public:
    COSTNShift(const CShiftFileResolver* resolver, int32_t shift_type) : resolver_(resolver), type_(shift_type)
    {
        path_ = 2;
    }
    int Configure(int32_t shift_id) override;
    int LoadGrids(const double parameters[7]) override;
    int Initialise() override;
    void GridToGeographic(const sGridPoint& in, sGeoPoint& out) override;
    void GeographicToGrid(const sGeoPoint& in, sGridPoint& out) override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;
    const CShiftGridPair* Grids() const { return pair_.get(); }

private:
    bool Shift(const sGeoPoint& in, sGeoPoint& out);
    // Metres per unit of the projected easting and northing (the survey unit).
    double GridMetresPerUnit() const;
    const CShiftFileResolver* resolver_;
    int32_t type_ = 0;
    int32_t shift_id_ = 0;
    const sDatumEllipsoid* airy_ = nullptr;
    const sDatumEllipsoid* grs80_ = nullptr;
    std::unique_ptr<CProjection> airy_tm_;
    std::unique_ptr<CProjection> grs80_tm_;
    std::unique_ptr<CShiftGridPair> pair_;
};

// Makes the grid shift classes of the shift factory, with the files the resolver names.
class CGridShiftClasses final : public CShiftClassSource {
public:
    explicit CGridShiftClasses(const CShiftFileResolver& resolver) : resolver_(resolver) {}
    std::unique_ptr<CDatumShift> MakeShift(int32_t shift_id, int32_t shift_type, const sDatumRecord* from,
                                           const sDatumRecord* to, const sDatumEllipsoid* from_ellipsoid,
                                           const sDatumEllipsoid* to_ellipsoid) const override;

private:
    const CShiftFileResolver& resolver_;
};
