// The geodesy library's start-up wiring: registers with its resources what the layers above them
// provide, once at program start and before the library is started:
// - the coordinate-system collection that the resources own (its catalogues: the common one among
//   the setup resources, the user's "user_coords.dat" in the application data folder);
// - the chain services over the resources' EPSG dataset and collection, with which the resources
//   make their transform manager (reference systems from WKT and the chains between them);
// - the set-up record conversions (geo2/setup_records: register_setup_conversions), which also
//   give the set-up its survey-WKT applier and the project settings their coordinate-system
//   deriver;
// - the survey-line KP transformation's helper over a WKT coordinate system
//   (line_transformation_helper.h), made by CSurveyLineTransformation::CreateGeo2Helper.
// The TIN model loaders over CAD files come from the CAD adapters above the library
// (cad/geodesy_adapters: register_geodesy_adapters).
#pragma once

namespace Vexlo::geo2 {

void register_library_services();

} // namespace Vexlo::geo2
