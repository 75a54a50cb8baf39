// Finding the grid files of the datum-shift catalogue in the suite's geodetic folders, the
// presence check with its user warning, and the services of the datum transformation built on
// them: grid shift classes, HARN grids of datums, prime meridians and projection correction grids.
#pragma once

#include "geodesy/datum_trafo.h"
#include "geodesy/geodetic_setup.h"
#include "geodesy/shifts/grid_shifts.h"
#include "geodesy/shifts/shift_catalogue.h"

#include <string>

// The path of a file in the sub-folder ("NadCon", "Shift") of the suite folders 27, 23, 25 and
// 22, the first that has it (its extension spelt in any case); the name unchanged when none has
// it.
std::string GetProjectFilePath(const std::string& name, const char* sub_folder);
// The fixed file names of a shift type (4, 5, 8: RD, 6: OSTN02, 16: OSTN15); their count.
int GetShiftGridFileNames(int32_t type, std::string names[2]);
// The file names of a catalogue file name for a type (2, 3: ".las"/".los"; 12: ".gsb"; 13, 15:
// "E.bin"/"N.bin"); their count.
int MakeShiftGridFileNames(int32_t type, const std::string& catalogue_name, std::string names[2]);
// The type and file names of a catalogue id: -1 when the catalogue does not hold it.
int32_t FindShiftGridFiles(CShiftList& list, int32_t id, std::string names[2], int& count);
// 0 all found (or id below 1), 32 id not in the catalogue, 512 a file missing; the warning text
// (43024, 43004 or 43005, then 43000) in `message` when `report` is not 0, and logged as a
// warning when it is 1.
uint32_t CheckShiftGridFiles(CShiftList& list, int32_t id, std::string& message, int32_t report);

// The catalogue and folder look-up as the grid shifts, the datum transformation and the
// projections need it. One object serves one thread (the catalogue list keeps what it resolved).
class CCatalogueGridFiles final : public CShiftFileResolver, public CDatumTrafoServices, public CGridCorrectionSource {
public:
    explicit CCatalogueGridFiles(const CShiftModelSource* models = nullptr);
    bool Resolve(int32_t shift_id, sShiftFileEntry& entry) const override;
    const CShiftClassSource* ShiftClasses() const override { return &classes_; }
    const CGridCorrectionSource* GridCorrections() const override { return this; }
    std::unique_ptr<CGeographicCorrection> EllipsoidCorrection(int32_t id, double a_metres, double inverse_f,
                                                               std::string& problem) const override;
    bool PrimeMeridian(int32_t id, const char* name, double& longitude) const override;
    std::unique_ptr<CGridCorrection> Open(int16_t id, int16_t type) const override;
    CShiftList& Catalogue() const { return list_; }

private:
    mutable CShiftList list_;
    CGridShiftClasses classes_;
};

// The model check of a height-model block (the geoid code implements it): its flags, bit 2 when
// the models need the WGS84 transformation.
class CHeightModelBlockCheck {
public:
    virtual ~CHeightModelBlockCheck() = default;
    virtual uint32_t Check(const sHeightModelBlock& block, bool strict) const = 0;
};

// The services of the geodetic set-up assembly on the catalogue: shift look-up, missing-file
// flags of the grid check, pair reversal and projection correction grids; the height-model check
// is the geoid code's.
class CClassicSetupServices final : public CGeodeticSetupServices {
public:
    CClassicSetupServices(CCatalogueGridFiles& files, const CHeightModelBlockCheck& heights)
        : files_(files), heights_(heights)
    {
    }
    bool LookUpShift(int32_t id, int32_t& entry_id, int32_t& type) const override;
    uint32_t MissingFileFlags(int32_t id) const override;
    uint32_t CheckHeightModelBlock(const sHeightModelBlock& block, bool strict) const override
    {
        return heights_.Check(block, strict);
    }
    void ReversePair(sDatumShiftRecord& shift, sDatumShiftRecord* rates, sRotationCentreRecord* centre,
                     sDatumEpochRecord* epochs) const override
    {
        ReverseShiftRecords(shift, centre, rates, epochs);
    }
    const CGridCorrectionSource* GridCorrections() const override { return &files_; }

private:
    CCatalogueGridFiles& files_;
    const CHeightModelBlockCheck& heights_;
};
