-- A small dataset with the columns the EPSG manager reads, in the dataset's column order.
CREATE TABLE epsg_unitofmeasure (uom_code INTEGER PRIMARY KEY, unit_of_meas_name TEXT NOT NULL,
  unit_of_meas_type TEXT, target_uom_code INTEGER NOT NULL, factor_b DOUBLE PRECISION, factor_c DOUBLE PRECISION);
CREATE TABLE epsg_ellipsoid (ellipsoid_code INTEGER PRIMARY KEY, ellipsoid_name TEXT NOT NULL,
  semi_major_axis DOUBLE PRECISION NOT NULL, uom_code INTEGER NOT NULL, inv_flattening DOUBLE PRECISION,
  semi_minor_axis DOUBLE PRECISION);
CREATE TABLE epsg_primemeridian (prime_meridian_code INTEGER PRIMARY KEY, prime_meridian_name TEXT NOT NULL,
  greenwich_longitude DOUBLE PRECISION NOT NULL, uom_code INTEGER NOT NULL);
CREATE TABLE epsg_datum (datum_code INTEGER PRIMARY KEY, datum_name TEXT NOT NULL, datum_type TEXT NOT NULL,
  ellipsoid_code INTEGER, prime_meridian_code INTEGER);
CREATE TABLE epsg_datumensemblemember (datum_ensemble_code INTEGER, datum_code INTEGER, datum_sequence INTEGER);
CREATE TABLE epsg_scope (scope_code INTEGER PRIMARY KEY, scope TEXT NOT NULL);
CREATE TABLE epsg_usage (usage_code INTEGER PRIMARY KEY, object_table_name TEXT NOT NULL, object_code INTEGER NOT NULL,
  extent_code INTEGER NOT NULL, scope_code INTEGER NOT NULL);
CREATE TABLE epsg_extent (extent_code INTEGER PRIMARY KEY, extent_name TEXT NOT NULL, extent_description TEXT,
  bbox_south_bound_lat DOUBLE PRECISION, bbox_west_bound_lon DOUBLE PRECISION, bbox_north_bound_lat DOUBLE PRECISION,
  bbox_east_bound_lon DOUBLE PRECISION);
CREATE TABLE epsg_coordinatereferencesystem (coord_ref_sys_code INTEGER PRIMARY KEY, coord_ref_sys_name TEXT NOT NULL,
  area_of_use_code INTEGER, coord_ref_sys_kind TEXT NOT NULL, coord_sys_code INTEGER, datum_code INTEGER,
  base_crs_code INTEGER, projection_conv_code INTEGER, cmpd_horizcrs_code INTEGER, cmpd_vertcrs_code INTEGER);
CREATE TABLE epsg_coordoperation (coord_op_code INTEGER PRIMARY KEY, coord_op_name TEXT NOT NULL,
  coord_op_type TEXT NOT NULL, source_crs_code INTEGER, target_crs_code INTEGER, coord_op_method_code INTEGER);
CREATE TABLE epsg_coordoperationmethod (coord_op_method_code INTEGER PRIMARY KEY, coord_op_method_name TEXT NOT NULL);
CREATE TABLE epsg_coordoperationparam (parameter_code INTEGER PRIMARY KEY, parameter_name TEXT NOT NULL);
CREATE TABLE epsg_coordoperationparamvalue (coord_op_code INTEGER NOT NULL, coord_op_method_code INTEGER NOT NULL,
  parameter_code INTEGER NOT NULL, parameter_value DOUBLE PRECISION);
CREATE TABLE epsg_versionhistory (version_history_code INTEGER PRIMARY KEY, version_date TEXT,
  version_number TEXT NOT NULL);
