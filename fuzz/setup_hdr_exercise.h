// The queries and upkeep that read fields of header records, run by the setup fuzz targets on
// whatever list their input produced.
#pragma once

#include "setup/headers/hdr_list.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <exception>
#include <string>
#include <vector>

inline void ExerciseHeaderList(CHdrList& list)
{
    try {
        std::string text;
        list.GetWkt(text);
        std::vector<uint8_t> points;
        list.GetObjectShape(-1, points);
        list.GetVersionText();
        list.GetLineName();
        list.GetLineNameNumber();
        list.GetMetaDataFlag();
        int32_t number = 0;
        list.FindWgs84Datum(number, TRUE);
        uint8_t projection[80], grid[176], parameters[64], block[576];
        list.GetProjectionSetup(projection, grid, parameters);
        list.GetChartDatumReference(block, TRUE);
        list.GetObjectIndex();
        list.GetDriverSettingNames(1);
        const CHdrSubList ellipsoids(13, list, 72);
        list.RemapEllipsoidReferences(ellipsoids);
        list.CheckDatumShift();
        list.CompleteDatumShifts();
        list.SyncGnssSystems();
        CSysDefList systems;
        list.CheckGnssPositions(systems);
        list.CheckFixedNodeDatums();
        list.GetMetaDataVersion();
    } catch (const std::exception&) {
        // A metadata version text that is no number.
    }
}
