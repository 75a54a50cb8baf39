// The set-up block of a datum transformation assembled from the database set-up's header
// records, and the release of what set-ups leave behind process-wide.
#pragma once

#include "geodesy/geodetic_setup.h"

class CHdrList;
class CShiftList;
class CSpheroidCatalogue;
class CSysDefList;

// The geodetic records of the header list as a record map (records of the wrong size left out).
GeodeticRecordMap CollectGeodeticRecords(const CHdrList& headers);
// Whether a system definition of the list has system type 11 (GNSS).
bool HasGnssSystem(const CSysDefList* systems);

// Fills `block` from the header records (check mode 0 silent, 1 report and check the horizontal
// files, 2 also the water-level model); 1 on success, 0 on failure (the block keeps what was
// filled up to the stop; with check mode 1 or more the stop's warning is logged). Records that
// the assembly resolves or reverses are written back into the header list. The survey datum's
// ellipsoid and projection are offered as the process-wide defaults and stay so while `keep`
// holds them (without `keep` they are released before returning). With a shift catalogue and a
// spheroid catalogue, HARN grids and prime meridians given on a shift record first move onto the
// datum whose ellipsoid they belong to (`MoveEllipsoidCorrection`). `result`, when given, receives
// the assembly's result with what stopped it (`GeodeticSetupResult::problem`, also logged with
// check mode 1 or more).
int32_t BuildSetupBlockFromRecords(sGeodeticSetup* block, CHdrList* headers, const CSysDefList* systems,
                                   int32_t check_mode, const CGeodeticSetupServices& services,
                                   CGeodeticSide* keep = nullptr, CShiftList* catalogue = nullptr,
                                   const CSpheroidCatalogue* spheroids = nullptr,
                                   GeodeticSetupResult* result = nullptr);

// Clears the process-wide default ellipsoid and projection.
void ReleaseProcessDefaults();
// Zeroes the block, then ReleaseProcessDefaults; 0 for no block, else 1.
int32_t ClearSetupBlock(sGeodeticSetup* block);
