// Fill a vehicle with the fixed default configuration: a survey vessel with its nodes, a
// positioning system, a motion sensor and a multibeam system.
#pragma once

namespace Vexlo::SurveyConfig {

class Vehicle;

// Resets the vehicle, then: survey vessel 1 "Default Survey Boat" with reference node 40001
// ("COG" at the origin) and, unless single_node, the nodes "GPS Antenna" 40002 (5, 8, 13),
// "PRH" 40003 (0, -1, -2) and "Multibeam AC" 40004 (0, 9, -6); positioning system "Trimble"
// (id 3, slot 300) on 40002, motion sensor "Octans" (id 2, slot 200) on 40003 and multibeam
// "EM2040C" (id 4, slot 400, maker 2, model 2045) on 40004, every system on 40001 with
// single_node.
void CreateDefaultConfiguration(Vehicle& vehicle, bool single_node);
// The same with the multibeam system "Processed Points", id 9999.
void CreateDefaultProcessedPointsConfiguration(Vehicle& vehicle, bool single_node);

} // namespace Vexlo::SurveyConfig
