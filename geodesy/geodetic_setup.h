// Assembly of the set-up block of one datum side from the geodetic records, with the survey
// datum's ellipsoid and map projection built from it and offered as the process-wide defaults.
//
// The steps that belong to other subsystems (the datum-shift catalogue, the grid-file checks,
// the height-model check, the reversal of a datum pair stored the other way) are called
// through `CGeodeticSetupServices`, which those subsystems implement.
#pragma once

#include "geodesy/core/geodetic_records.h"
#include "geodesy/core/projection.h"

#include <memory>
#include <string>
#include <vector>

class CGeodeticSetupServices {
public:
    virtual ~CGeodeticSetupServices() = default;
    // The shift-catalogue entry of an id: its own id and shift type; false when not held.
    virtual bool LookUpShift(int32_t id, int32_t& entry_id, int32_t& type) const = 0;
    // Missing-file flags of the grid files of a catalogue id (0 for ids below 1 or not held).
    virtual uint32_t MissingFileFlags(int32_t id) const = 0;
    // Flags of a height-model block check (bit 2: the models need the WGS84 transformation).
    virtual uint32_t CheckHeightModelBlock(const sHeightModelBlock& block, bool strict) const = 0;
    // Reverses a pair stored from datum 1 (swaps the datums, inverts the parameters); records
    // other than the RecId-206 one may be null.
    virtual void ReversePair(sDatumShiftRecord& shift, sDatumShiftRecord* rates, sRotationCentreRecord* centre,
                             sDatumEpochRecord* epochs) const = 0;
    // Correction grids of projections; may be null.
    virtual const CGridCorrectionSource* GridCorrections() const { return nullptr; }
};

// The survey datum's side: its set-up block and the ellipsoid and projection built from it.
// The side shares them with the process-wide defaults when it offered them and they were taken;
// destroying the side releases a default slot only while that slot holds the side's own object,
// so a side that did not supply the defaults never frees what another side supplied.
class CGeodeticSide {
public:
    CGeodeticSide() = default;
    ~CGeodeticSide();
    CGeodeticSide(const CGeodeticSide&) = delete;
    CGeodeticSide& operator=(const CGeodeticSide&) = delete;

    sGeodeticSetup block{};
    std::shared_ptr<sDatumEllipsoid> ellipsoid;
    std::shared_ptr<CProjection> projection; // null for a geographic set-up (kind 1000)
    bool ellipsoid_is_default = false;
    bool projection_is_default = false;
    // Warnings logged without stopping (43027).
    std::vector<int32_t> notes;

    // Gives up the defaults this side supplied (when the slots still hold them).
    void ReleaseDefaults();
};

struct GeodeticSetupResult {
    bool usable = false;
    // The stop's warning (43020, 43021, 43022, 43024, 43026, 43028) when the check mode is 1 or
    // more, else 0.
    int32_t warning = 0;
    SetupRecordResult records = SetupRecordResult::ok;
    // What stopped the assembly, where its warning does not say it: which datum-shift records
    // contradict the way the conversions use, or leave the WGS84 datum without its way (43024).
    // Empty otherwise.
    std::string problem;
    // The datum-shift records left aside (they have no place and the conversions do not use
    // them), each with why; logged at the warning level with check mode 1 or more. Empty when
    // every record has its place.
    std::string left_aside;
};

// Assembles `side` from the records (check mode 0 none, 1 horizontal, 2 horizontal and
// vertical). `wgs84_index` is the WGS84 datum's number minus 1 as the database setup classifies
// it (-1 none). Records may be updated in place: shift ids looked up in the catalogue, the RD
// projection's correction grid, pairs reversed to run toward datum 1 (from the datum whose slot
// they fill, `PlaceShiftRecords`). A geographic set-up (kind 1000) has no projection and keeps its
// height models; a datum number above 9 is refused. A datum-shift record without a place is left
// aside (named in `left_aside`); one that contradicts the way the conversions use, or a WGS84
// datum that records left aside leave without its way to datum 1, refuses the set-up (warning
// 43024, the reason in `problem`). The WGS84 datum that a GNSS system or a height model needs is
// joined to datum 1 by a record or by a chain of them.
GeodeticSetupResult AssembleGeodeticSetup(GeodeticRecordMap& records, int32_t check_mode, bool has_gnss,
                                          int32_t wgs84_index, const CGeodeticSetupServices& services,
                                          CGeodeticSide& side);
