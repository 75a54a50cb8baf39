// The words of the library's WKT dialect: node keywords, enumeration words, parameter, method
// and model names, punctuation, and the default height-model templates. Each constant's text is
// exactly its word, letter case included; comparisons against them are byte-equal.
#pragma once

#include <string>
#include <string_view>

namespace Vexlo::geo2::wkt::kw {

// Punctuation and building blocks.
inline const std::string open_square = "[";
// Square brackets are the form used in the templates at the end of this header. WKT also allows
// round ones, and wkt_formatter can turn either form into the other.
inline const std::string close_square = "]";
inline const std::string comma = ",";
inline const std::string apostrophe = "'";
inline const std::string equals_sign = "=";
// The joint of the composed names further down, such as abridged_molodensky. It must stay declared
// above them, because each is built from it at start-up, in order of declaration; a change here
// changes every one of those names.
inline const std::string underscore = "_";
// Named with a suffix because "and" is itself an operator word in C++ and cannot be an identifier.
// It is the middle part of the two file names that cover a pair of differences.
inline const std::string and_word = "and";
// A single character; the backslash belongs to the C++ literal only.
inline const std::string double_quote = "\"";
// wkt_formatter::format views this string for each line break it writes, so laid-out text has bare
// line feeds and no carriage returns on every platform.
inline const std::string line_feed = "\n";
// As long as one level of wkt_formatter's default indentation, but the formatter builds its own
// from indent_char and indent_width, so changing this does not change the layout.
inline const std::string four_spaces = "    ";
inline const std::string empty = "";

// Node keywords.
inline const std::string AREA = "AREA";
// Its two values are the authority's name and the code, both quoted in the templates below:
// AUTHORITY["EPSG","9001"]. The conversion of an ESRI system passes on this node from the datum
// and from the system itself, but only where it is a direct child.
inline const std::string AUTHORITY = "AUTHORITY";
// Holds a quoted name and a bare direction word, as in AXIS["Gravity-related height",UP].
inline const std::string AXIS = "AXIS";
inline const std::string BBOX = "BBOX";
// The ESRI conversion steps into nodes of this keyword, so a VERTCS inside a compound system is
// replaced there as well.
inline const std::string COMPD_CS = "COMPD_CS";
inline const std::string CONCAT_MT = "CONCAT_MT";
// Inside an ESRI VERTCS this keyword marks heights above the ellipsoid, but only when no VDATUM
// stands beside it.
inline const std::string DATUM = "DATUM";
inline const std::string EXTENSION = "EXTENSION";
inline const std::string FITTED_CS = "FITTED_CS";
inline const std::string GEOCCS = "GEOCCS";
inline const std::string GEOGCS = "GEOGCS";
inline const std::string INVERSE_MT = "INVERSE_MT";
inline const std::string LOCAL_CS = "LOCAL_CS";
inline const std::string LOCAL_DATUM = "LOCAL_DATUM";
inline const std::string METADATA = "METADATA";
// In the templates below the first value names the model and the PARAMETER nodes follow as
// children.
inline const std::string PARAM_MT = "PARAM_MT";
// The first value is the name. What follows may be a number, a quoted word or a whole node: in the
// templates transformation_accuracy has 0.05 and a UNIT, while file_unit has just a UNIT.
inline const std::string PARAMETER = "PARAMETER";
inline const std::string PASSTHROUGH_MT = "PASSTHROUGH_MT";
inline const std::string PRIMEM = "PRIMEM";
inline const std::string PROJCS = "PROJCS";
inline const std::string PROJECTION = "PROJECTION";
// Not covered by PROJECTION: keywords are matched whole, which is why wkt_formatter::init lists
// both as inline.
inline const std::string PROJECTION_NAME = "PROJECTION_NAME";
// Stays on one line in the default layout. In an ESRI VERTCS it sits inside the DATUM and does not
// reach the converted node.
inline const std::string SPHEROID = "SPHEROID";
inline const std::string TOWGS84 = "TOWGS84";
inline const std::string TRANSFORM = "TRANSFORM";
// Value 0 is the name, value 1 the factor to the base unit, so UNIT["meter",1] leaves lengths
// unchanged. The ESRI conversion refuses a factor that is not finite and positive.
inline const std::string UNIT = "UNIT";
// Differs from ESRI's VERTCS by the underscore alone. The exact comparison keeps the two apart, so
// a system that was already converted is left alone when the conversion runs again.
inline const std::string VERT_CS = "VERT_CS";
// The second value is the type code, written without quotes, as in VERT_DATUM["Local Height Level
// Model",2005].
inline const std::string VERT_DATUM = "VERT_DATUM";

// Axis directions.
inline const std::string NORTH = "NORTH";
// The direction words are upper case and stand bare in an AXIS node. The lower-case south further
// down is a different word to a byte-equal comparison.
inline const std::string SOUTH = "SOUTH";
inline const std::string EAST = "EAST";
inline const std::string WEST = "WEST";
// The ESRI conversion writes this for heights, where Direction is 1 or absent.
inline const std::string UP = "UP";
// Written for depths, where Direction is -1, together with the axis name "Depth".
inline const std::string DOWN = "DOWN";
inline const std::string OTHER = "OTHER";

// Authority names.
inline const std::string EPSG = "EPSG";
inline const std::string VEXLO = "VEXLO";

// Coordinate-system kinds of the EPSG dataset.
inline const std::string geographic_2D = "geographic 2D";
// The text has a blank where the identifier has an underscore, and a capital D; "geographic_3d"
// would not match.
inline const std::string geographic_3D = "geographic 3D";
inline const std::string geocentric = "geocentric";
inline const std::string projected = "projected";
inline const std::string vertical = "vertical";
inline const std::string compound = "compound";

// Kinds of systems, axes and surfaces.
inline const std::string geographic = "geographic";
inline const std::string engineering = "engineering";
inline const std::string topocentric = "topocentric";
inline const std::string ellipsoid = "ellipsoid";
inline const std::string geoid = "geoid";
// Also the first part of grid_shift, which is spelled out on its own further down, so changing
// this word does not change that one.
inline const std::string grid = "grid";
inline const std::string position = "position";
inline const std::string height = "height";
inline const std::string depth = "depth";
// A second constant beside depth, because the comparison tells "Depth" from "depth". This one is
// the spelling of an axis name.
inline const std::string Depth_capitalised = "Depth";
// esri_vertical_to_vert_cs writes this axis name, "Depth" and "Gravity-related height" as literals
// of its own, so a new spelling has to be made in both places.
inline const std::string Ellipsoidal_height = "Ellipsoidal height";
// Contains a hyphen and a blank, unlike its identifier. The template of the local height level
// repeats the text as a literal and has to be kept equal by hand.
inline const std::string Gravity_related_height = "Gravity-related height";
inline const std::string latitude = "latitude";
inline const std::string longitude = "longitude";
// Also a building block: easting_difference_file begins with this text.
inline const std::string easting = "easting";
inline const std::string northing = "northing";
inline const std::string Local_Construction_Grid = "Local Construction Grid";

// Vertical datum type codes.
inline const std::string vertical_datum_2001 = "2001";
// The type for heights above an ellipsoid. The codes are strings because nodes hold their values
// as text; the ESRI conversion has its own copy of this one and of 2005.
inline const std::string vertical_datum_2002 = "2002";
inline const std::string vertical_datum_2003 = "2003";
inline const std::string vertical_datum_2004 = "2004";
// The type the ESRI conversion gives to a VDATUM, and the one in the template of the local height
// level.
inline const std::string vertical_datum_2005 = "2005";
inline const std::string vertical_datum_2006 = "2006";

// Projection parameters.
inline const std::string latitude_of_origin = "latitude_of_origin";
inline const std::string central_meridian = "central_meridian";
// Contains easting as a part, so parameter names have to be compared whole and not searched for.
inline const std::string false_easting = "false_easting";
inline const std::string false_northing = "false_northing";
inline const std::string scale_factor = "scale_factor";
inline const std::string standard_parallel_1 = "standard_parallel_1";
inline const std::string standard_parallel_2 = "standard_parallel_2";
// Not equal to latitude_of_origin: code that accepts either name has to compare with both. The
// spelling is "center", not "centre".
inline const std::string latitude_of_center = "latitude_of_center";
inline const std::string longitude_of_center = "longitude_of_center";
// The longer name does not match latitude_of_origin either, as "false_" stands in its middle.
inline const std::string latitude_of_false_origin = "latitude_of_false_origin";
inline const std::string longitude_of_false_origin = "longitude_of_false_origin";
inline const std::string latitude_of_standard_parallel = "latitude_of_standard_parallel";
inline const std::string longitude_of_origin = "longitude_of_origin";
inline const std::string latitude_of_1st_point = "latitude_of_1st_point";
inline const std::string longitude_of_1st_point = "longitude_of_1st_point";
inline const std::string latitude_of_2nd_point = "latitude_of_2nd_point";
inline const std::string longitude_of_2nd_point = "longitude_of_2nd_point";
inline const std::string azimuth = "azimuth";
inline const std::string rectified_grid_angle = "rectified_grid_angle";
// Ends with the whole text of standard_parallel_1. A search for the shorter name inside a longer
// one would take this parameter for it.
inline const std::string pseudo_standard_parallel_1 = "pseudo_standard_parallel_1";
inline const std::string radius_of_auxiliary_sphere = "radius_of_auxiliary_sphere";
inline const std::string zone_width = "zone_width";
inline const std::string initial_longitude = "initial_longitude";
// Lower case, as a parameter name; the model name Vertical_Offset further down differs only in its
// capitals.
inline const std::string vertical_offset = "vertical_offset";

// Ellipsoid and datum words.
inline const std::string semi_major = "semi_major";
inline const std::string semi_minor = "semi_minor";
inline const std::string flattening = "flattening";
// The prefixes src_ and tgt_ let two values of the same kind stand in one flat list of parameters
// without sharing a name.
inline const std::string src_semi_major = "src_semi_major";
inline const std::string src_semi_minor = "src_semi_minor";
inline const std::string tgt_semi_major = "tgt_semi_major";
inline const std::string tgt_semi_minor = "tgt_semi_minor";
inline const std::string src_factor = "src_factor";
inline const std::string tgt_factor = "tgt_factor";
inline const std::string src_height = "src_height";
inline const std::string tgt_height = "tgt_height";
inline const std::string model_datum_name = "model_datum_name";
inline const std::string longitude_rotation = "longitude_rotation";

// Words of projection names.
inline const std::string albers = "albers";
inline const std::string auxiliary = "auxiliary";
inline const std::string azimuthal = "azimuthal";
inline const std::string belgium = "belgium";
inline const std::string boaga = "boaga";
inline const std::string bonne = "bonne";
// One phrase with blanks, so it can only match text in which the words are separated by blanks and
// not by underscores.
inline const std::string british_national_grid = "british national grid";
inline const std::string carree = "carree";
inline const std::string cassini = "cassini";
inline const std::string center = "center";
inline const std::string conformal = "conformal";
// Also the end of polyconic: code that searches a projection name for this word has to rule out
// the longer one first.
inline const std::string conic = "conic";
inline const std::string cylindrical = "cylindrical";
// Lower case, unlike the axis direction EAST; it is also the beginning of easting.
inline const std::string east = "east";
// Joined by an underscore, while british_national_grid and new_zealand have blanks. The identifier
// does not show which of the two a text has.
inline const std::string equal_area = "equal_area";
inline const std::string equidistant = "equidistant";
inline const std::string gauss = "gauss";
inline const std::string guam = "guam";
inline const std::string hotine = "hotine";
inline const std::string hyperbolic = "hyperbolic";
inline const std::string krovak = "krovak";
inline const std::string kruger = "kruger";
inline const std::string laborde = "laborde";
inline const std::string lambert = "lambert";
inline const std::string mercator = "mercator";
inline const std::string michigan = "michigan";
inline const std::string modified = "modified";
inline const std::string new_zealand = "new zealand";
inline const std::string north = "north";
inline const std::string oblique = "oblique";
inline const std::string orientated = "orientated";
inline const std::string origin = "origin";
inline const std::string orthographic = "orthographic";
inline const std::string perspective = "perspective";
inline const std::string point = "point";
inline const std::string polar = "polar";
inline const std::string pole = "pole";
inline const std::string polyconic = "polyconic";
inline const std::string pseudo = "pseudo";
inline const std::string soldner = "soldner";
inline const std::string south = "south";
inline const std::string spherical = "spherical";
// Also used to build standard_molodensky, so a change made for projection names would reach that
// method name too.
inline const std::string standard = "standard";
inline const std::string stereographic = "stereographic";
inline const std::string swiss = "swiss";
inline const std::string tangent = "tangent";
inline const std::string transverse = "transverse";
inline const std::string tunisia = "tunisia";
inline const std::string variant = "variant";
inline const std::string web = "web";
inline const std::string west = "west";
// The digit comes first in the text, which an identifier cannot do. Being lower case, it matches a
// name such as Mercator_1SP only after that name has been folded.
inline const std::string one_sp = "1sp";
inline const std::string two_sp = "2sp";

// Transformation method names.
inline const std::string null = "null";
// The beginning of affine_zyx as well; a test for the start of a name would have to try the longer
// one first.
inline const std::string affine = "affine";
inline const std::string affine_zyx = "affine_zyx";
inline const std::string helmert = "helmert";
inline const std::string helmert_ra = "helmert_ra";
inline const std::string translation = "translation";
inline const std::string geocentric_translation = "geocentric_translation";
// Coordinate frame and position vector are two conventions for the same rotations with opposite
// signs, so parameters filed under the wrong one turn coordinates the wrong way.
inline const std::string coordinate_frame = "coordinate_frame";
inline const std::string position_vector = "position_vector";
// Contains coordinate_frame, as its time-specific counterpart does. The four time names are told
// from the plain ones only by comparing the whole text.
inline const std::string time_dependent_coordinate_frame = "time_dependent_coordinate_frame";
inline const std::string time_dependent_position_vector = "time_dependent_position_vector";
inline const std::string time_specific_coordinate_frame = "time_specific_coordinate_frame";
inline const std::string time_specific_position_vector = "time_specific_position_vector";
inline const std::string molodensky = "molodensky";
inline const std::string abridged = "abridged";
// Put together at start-up as "abridged" + "_" + "molodensky". Its parts have to be declared above
// this line.
inline const std::string abridged_molodensky = abridged + underscore + molodensky;
inline const std::string standard_molodensky = standard + underscore + molodensky;
inline const std::string iterative = "iterative";
inline const std::string iterative_molodensky = iterative + underscore + molodensky;
inline const std::string badekas = "badekas";
inline const std::string molodensky_badekas = molodensky + underscore + badekas;
// Built in two steps: molodensky_badekas is composed first, and "_coordinate_frame" is then added
// to it, giving "molodensky_badekas_coordinate_frame".
inline const std::string molodensky_badekas_coordinate_frame = molodensky_badekas + underscore + coordinate_frame;
inline const std::string molodensky_badekas_position_vector = molodensky_badekas + underscore + position_vector;
// Ends in a small d, while the system kind geographic_2D has a capital one and a blank.
inline const std::string geographic_offset_2d = "geographic_offset_2d";
inline const std::string geographic_offset_3d = "geographic_offset_3d";
inline const std::string polynomial = "polynomial";
inline const std::string polynomial_transformation = "polynomial_transformation";
inline const std::string matrix = "matrix";
inline const std::string grid_shift = "grid_shift";
inline const std::string nadcon = "nadcon";
inline const std::string ntv2 = "ntv2";
inline const std::string osnt = "osnt";
inline const std::string tin_shift = "tin_shift";
inline const std::string shift = "shift";
inline const std::string offset = "offset";
inline const std::string slope = "slope";
inline const std::string rotation = "rotation";
inline const std::string norway = "norway";
inline const std::string offshore = "offshore";
// Written out in full and not composed from norway, offshore and interpolation, so changing one of
// those words leaves this name as it is.
inline const std::string norway_offshore_interpolation = "norway_offshore_interpolation";
inline const std::string inverse = "inverse";
inline const std::string reversible = "reversible";
inline const std::string complex = "complex";
inline const std::string general = "general";
inline const std::string transformation = "transformation";
inline const std::string variant_rc = "variant_rc";

// Transformation parameters.
inline const std::string dx = "dx";
inline const std::string dy = "dy";
inline const std::string dz = "dz";
inline const std::string ex = "ex";
inline const std::string ey = "ey";
inline const std::string ez = "ez";
inline const std::string ppm = "ppm";
inline const std::string cx = "cx";
inline const std::string cy = "cy";
inline const std::string cz = "cz";
inline const std::string rate = "rate";
// Each rate_ name is a literal of its own, not built from rate, and is distinct from the plain
// parameter whose name it ends with.
inline const std::string rate_dx = "rate_dx";
inline const std::string rate_dy = "rate_dy";
inline const std::string rate_dz = "rate_dz";
inline const std::string rate_ex = "rate_ex";
inline const std::string rate_ey = "rate_ey";
inline const std::string rate_ez = "rate_ez";
inline const std::string rate_ppm = "rate_ppm";
inline const std::string t = "t";
inline const std::string t_0 = "t_0";
inline const std::string t_trans = "t_trans";
inline const std::string reference_year = "reference_year";
inline const std::string A = "A";
inline const std::string B = "B";
inline const std::string u = "u";
inline const std::string v = "v";
// A prefix and not a whole name, hence the underscore at its end. In WKT 1 the row and the column
// of a matrix element follow it, as in elt_0_1.
inline const std::string elt_ = "elt_";
inline const std::string dim = "dim";
inline const std::string num_col = "num_col";
inline const std::string num_row = "num_row";
inline const std::string option = "option";
inline const std::string factor = "factor";
inline const std::string accuracy = "accuracy";
// Gives "transformation_accuracy". Both height model templates spell that name out as a literal,
// so they do not follow a change of its parts.
inline const std::string transformation_accuracy = transformation + underscore + accuracy;
inline const std::string x_factor = "x_factor";
inline const std::string y_factor = "y_factor";
inline const std::string z_factor = "z_factor";
inline const std::string x_offset = "x_offset";
inline const std::string y_offset = "y_offset";
inline const std::string z_offset = "z_offset";

// Grid and model parameters.
inline const std::string coordinates = "coordinates";
inline const std::string data_mask = "data_mask";
inline const std::string difference_file = "difference_file";
// Gives "easting_difference_file"; the first part comes from the axis names above, which therefore
// have to precede this group.
inline const std::string easting_difference_file = easting + underscore + difference_file;
inline const std::string northing_difference_file = northing + underscore + difference_file;
// Five joints and words around one idea: "easting" + "_" + "and" + "_" + "northing" + "_" +
// "difference_file". It is a name for a single parameter, apart from the two separate ones above.
inline const std::string easting_and_northing_difference_file = easting + underscore + and_word + underscore + northing + underscore + difference_file;
inline const std::string latitude_difference_file = latitude + underscore + difference_file;
inline const std::string longitude_difference_file = longitude + underscore + difference_file;
inline const std::string latitude_and_longitude_difference_file = latitude + underscore + and_word + underscore + longitude + underscore + difference_file;
inline const std::string file_format = "file_format";
inline const std::string file_type = "file_type";
// In the templates the value of this parameter is a UNIT node and not a word, so it is found among
// the parameter's children.
inline const std::string file_unit = "file_unit";
// Used by the height correction template as well as by the geoid one, so this name alone does not
// tell which model a node describes.
inline const std::string geoid_model_name = "geoid_model_name";
inline const std::string geoid_model_file = "geoid_model_file";
inline const std::string shift_model_name = "shift_model_name";
inline const std::string shift_model_file = "shift_model_file";
inline const std::string interpolation = "interpolation";
// Its value in both templates is "tin". Compare the whole name, since interpolation is the
// beginning of it.
inline const std::string interpolation_method = "interpolation_method";
inline const std::string bilinear = "bilinear";
inline const std::string spline = "spline";
// Too short to search for inside other text: "easting" contains it as well.
inline const std::string tin = "tin";
inline const std::string binary = "binary";
inline const std::string text = "text";

// Height model names.
inline const std::string Geoid_Height_Model = "Geoid_Height_Model";
// The model name that opens the height correction template. Model names have capitals and
// underscores, unlike the lower-case parameter names inside the same node.
inline const std::string Height_Correction_Model = "Height_Correction_Model";
inline const std::string Horizontal_Offset_Model = "Horizontal_Offset_Model";
inline const std::string Fixed_Height_Offset = "Fixed_Height_Offset";
inline const std::string Vertical_Offset = "Vertical_Offset";

// Local and engineering grid parameters.
inline const std::string x_local = "x_local";
inline const std::string y_local = "y_local";
inline const std::string z_local = "z_local";
inline const std::string x_global = "x_global";
inline const std::string y_global = "y_global";
inline const std::string z_global = "z_global";
// Begins with the whole of x_local, and the other five _to names repeat their counterparts in the
// same way, so a comparison of beginnings would confuse the pairs.
inline const std::string x_local_to = "x_local_to";
inline const std::string y_local_to = "y_local_to";
inline const std::string z_local_to = "z_local_to";
inline const std::string x_global_to = "x_global_to";
inline const std::string y_global_to = "y_global_to";
inline const std::string z_global_to = "z_global_to";
inline const std::string azimuth_local = "azimuth_local";
inline const std::string azimuth_global = "azimuth_global";
inline const std::string local_rotation = "local_rotation";
inline const std::string x_scale = "x_scale";
inline const std::string y_scale = "y_scale";
inline const std::string z_scale = "z_scale";

// Metadata words.
inline const std::string code = "code";
inline const std::string comment = "comment";
inline const std::string source = "source";
inline const std::string target = "target";
inline const std::string timestamp = "timestamp";
inline const std::string type = "type";
inline const std::string version = "version";
inline const std::string vexlo_id = "vexlo_id";
inline const std::string Project = "Project";
// Blank and capitals belong to the text, so neither "positioning_system" nor "positioning system"
// matches.
inline const std::string Positioning_System = "Positioning System";
inline const std::string Fixed_Node = "Fixed Node";

// The character pools behind the shared token constants of the tokenizer.
inline const std::string brackets = "()[]";
// Two characters, the comma at index 0 and the double quote at index 1. Tokens view their text and
// do not own it, so shared tokens need characters that stay alive as long as they do, which a
// constant at namespace scope provides.
inline const std::string comma_and_quote = ",\"";

// Default geoid height model.
inline const std::string geoid_height_model_template =
    "PARAM_MT[\"Geoid_Height_Model\",PARAMETER[\"geoid_model_name\",\"Geoid Height\"],"
    "PARAMETER[\"geoid_model_file\",\"\"],PARAMETER[\"file_format\",\"SGF\"],PARAMETER[\"file_type\",\"binary\"],"
    "PARAMETER[\"file_unit\",UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],PARAMETER[\"interpolation_method\",\"tin\"],"
    "PARAMETER[\"transformation_accuracy\",0.05,UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],"
    "PARAMETER[\"vexlo_id\",\"900\"],UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]]";

// Default height correction model.
inline const std::string height_correction_model_template =
    "PARAM_MT[\"Height_Correction_Model\",PARAMETER[\"geoid_model_name\",\"Height Level\"],"
    "PARAMETER[\"geoid_model_file\",\"\"],PARAMETER[\"file_format\",\"SGF\"],PARAMETER[\"file_type\",\"binary\"],"
    "PARAMETER[\"file_unit\",UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],PARAMETER[\"interpolation_method\",\"tin\"],"
    "PARAMETER[\"transformation_accuracy\",0.05,UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],"
    "PARAMETER[\"vexlo_id\",\"1900\"],UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]]";

// Vertical system of the local height level.
inline const std::string local_height_level_template =
    "VERT_CS[\"Local Height Level\",VERT_DATUM[\"Local Height Level Model\",2005],"
    "AXIS[\"Gravity-related height\",UP],UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]]";

} // namespace Vexlo::geo2::wkt::kw
