INSERT INTO epsg_unitofmeasure VALUES (9001, 'metre', 'length', 9001, 1, 1);
INSERT INTO epsg_unitofmeasure VALUES (9002, 'foot', 'length', 9001, 0.3048, 1);
INSERT INTO epsg_unitofmeasure VALUES (9003, 'US survey foot', 'length', 9001, 12, 39.37);
INSERT INTO epsg_unitofmeasure VALUES (9005, 'Clarke''s foot', 'length', 9001, 0.3047972654, 1);
INSERT INTO epsg_unitofmeasure VALUES (9101, 'radian', 'angle', 9101, 1, 1);
INSERT INTO epsg_unitofmeasure VALUES (9102, 'degree', 'angle', 9101, 3.14159265358979, 180);
INSERT INTO epsg_unitofmeasure VALUES (9105, 'grad', 'angle', 9101, 3.14159265358979, 200);
INSERT INTO epsg_unitofmeasure VALUES (9109, 'microradian', 'angle', 9101, 1, 1000000);
INSERT INTO epsg_unitofmeasure VALUES (9110, 'sexagesimal DMS', 'angle', 9102, NULL, NULL);
INSERT INTO epsg_unitofmeasure VALUES (9201, 'unity', 'scale', 9201, 1, 1);
INSERT INTO epsg_unitofmeasure VALUES (9202, 'parts per million', 'scale', 9201, 1, 1000000);
INSERT INTO epsg_unitofmeasure VALUES (1036, 'unity per second', 'scale', 1036, 1, 1);
INSERT INTO epsg_unitofmeasure VALUES (1041, 'parts per million per year', 'scale', 1036, 1, 31556925445);
INSERT INTO epsg_unitofmeasure VALUES (1035, 'radian per second', 'angle', 1035, 1, 1);
INSERT INTO epsg_unitofmeasure VALUES (1999, 'µrad per year', 'angle', 1035, 1, 31556925445000000);
INSERT INTO epsg_unitofmeasure VALUES (1998, 'untyped', NULL, 1998, 2, 1);

INSERT INTO epsg_ellipsoid VALUES (7030, 'WGS 84', 6378137, 9001, 298.257223563, NULL);
INSERT INTO epsg_ellipsoid VALUES (7001, 'Airy 1830', 6377563.396, 9001, 299.3249646, NULL);
INSERT INTO epsg_ellipsoid VALUES (7035, 'Sphere', 6371000, 9001, 0, 6371000);
INSERT INTO epsg_ellipsoid VALUES (7990, 'Feet Test', 20000000, 9002, NULL, 19900000);
INSERT INTO epsg_ellipsoid VALUES (7991, 'Unknown Unit', 1000, 9999, 300, NULL);

INSERT INTO epsg_primemeridian VALUES (8901, 'Greenwich', 0, 9102);
INSERT INTO epsg_primemeridian VALUES (8903, 'Paris', 2.5969213, 9105);
INSERT INTO epsg_primemeridian VALUES (8990, 'Paris RGS', 2.2014025, 9110);
INSERT INTO epsg_primemeridian VALUES (8991, 'West (Test)', -2.2014025, 9110);

INSERT INTO epsg_datum VALUES (6326, 'World Geodetic System 1984 ensemble', 'ensemble', NULL, NULL);
INSERT INTO epsg_datum VALUES (1156, 'World Geodetic System 1984 (G1762)', 'dynamic geodetic', 7030, 8901);
INSERT INTO epsg_datum VALUES (6322, 'World Geodetic System 1972', 'dynamic geodetic', 7043, 8901);
INSERT INTO epsg_datum VALUES (6277, 'Ordnance Survey of Great Britain 1936', 'geodetic', 7001, 8901);
INSERT INTO epsg_datum VALUES (6807, 'Nouvelle Triangulation Francaise (Paris)', 'geodetic', 7011, 8903);
INSERT INTO epsg_datum VALUES (5103, 'North American Vertical Datum 1988', 'vertical', NULL, NULL);
INSERT INTO epsg_datum VALUES (9000, 'Test Sounding Datum', 'vertical', NULL, NULL);
INSERT INTO epsg_datum VALUES (9001, 'Engineering Test', 'engineering', NULL, NULL);
INSERT INTO epsg_datumensemblemember VALUES (6326, 1156, 1);

INSERT INTO epsg_scope VALUES (1, 'Not known.');

INSERT INTO epsg_extent VALUES (1262, 'World', 'World.', -90, -180, 90, 180);
INSERT INTO epsg_extent VALUES (1111, 'Canada - Abc', 'A test.', 40, -100, 60, -60);
INSERT INTO epsg_extent VALUES (3000, 'Pacific crossing', 'Crosses the antimeridian.', -20, 170, 10, -170);
INSERT INTO epsg_extent VALUES (3001, 'Ten wide', 'A box.', 0, 0, 10, 10);
INSERT INTO epsg_extent VALUES (3002, 'West half', 'A box.', 0, 0, 10, 5);
INSERT INTO epsg_extent VALUES (3003, 'Touching', 'A box.', 0, 10, 10, 20);
INSERT INTO epsg_extent VALUES (3004, 'Ivory''s Coast', 'A quote.', 4, -8, 11, -2);
INSERT INTO epsg_extent VALUES (3005, 'Colombia region', 'A region.', 0, -80, 10, -70);

INSERT INTO epsg_usage VALUES (1, 'epsg_coordinatereferencesystem', 4326, 1262, 1);
INSERT INTO epsg_usage VALUES (2, 'epsg_coordinatereferencesystem', 32631, 3001, 1);
INSERT INTO epsg_usage VALUES (3, 'epsg_coordinatereferencesystem', 32631, 3002, 1);
INSERT INTO epsg_usage VALUES (4, 'epsg_coordinatereferencesystem', 27700, 3003, 1);
INSERT INTO epsg_usage VALUES (5, 'epsg_datum', 6326, 1262, 1);
INSERT INTO epsg_usage VALUES (6, 'epsg_datum', 6277, 3003, 1);
INSERT INTO epsg_usage VALUES (7, 'epsg_coordoperation', 16031, 3001, 1);
INSERT INTO epsg_usage VALUES (8, 'epsg_coordoperation', 16031, 3002, 1);
INSERT INTO epsg_usage VALUES (9, 'epsg_coordoperation', 19916, 3003, 1);

INSERT INTO epsg_coordinatereferencesystem VALUES (4978, 'WGS 84', NULL, 'geocentric', 6500, 6326, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (4979, 'WGS 84', NULL, 'geographic 3D', 6423, 6326, 4978, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (4326, 'WGS 84', NULL, 'geographic 2D', 6422, 6326, 4979, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (40000, 'User 3D', NULL, 'geographic 3D', 6423, 6326, 4978, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (4900, 'Test 1 (geocentric)', NULL, 'geocentric', 6500, 6277, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (32631, 'WGS 84 / UTM zone 31N', NULL, 'projected', 4400, NULL, 4326, 16031, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (32632, 'WGS 84 / UTM zone 32N (ftUS)', NULL, 'projected', 4497, NULL, 4326, 16032, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (4277, 'OSGB 1936', NULL, 'geographic 2D', 6422, 6277, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (27700, 'OSGB 1936 / British National Grid', NULL, 'projected', 4400, NULL, 4277, 19916, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (5703, 'NAVD88 height', NULL, 'vertical', 6499, 5103, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (6360, 'NAVD88 height (ftUS)', NULL, 'vertical', 6497, 5103, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (9901, 'Test height', NULL, 'vertical', 6499, 9000, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (9902, 'Test depth', NULL, 'vertical', 6498, 9000, NULL, NULL, NULL, NULL);
INSERT INTO epsg_coordinatereferencesystem VALUES (9903, 'WGS 84 / UTM zone 31N + NAVD88 height', NULL, 'compound', NULL, NULL, NULL, NULL, 32631, 5703);
INSERT INTO epsg_coordinatereferencesystem VALUES (9904, 'OSGB 1936 + NAVD88 height', NULL, 'compound', NULL, NULL, NULL, NULL, 4277, 5703);
INSERT INTO epsg_coordinatereferencesystem VALUES (9905, 'Local grid', NULL, 'engineering', 4400, 9001, NULL, NULL, NULL, NULL);

INSERT INTO epsg_coordoperation VALUES (16031, 'UTM zone 31N', 'conversion', NULL, NULL, 9807);
INSERT INTO epsg_coordoperation VALUES (19916, 'British National Grid', 'conversion', NULL, NULL, 9807);
INSERT INTO epsg_coordoperation VALUES (1763, 'Paris to Greenwich', 'transformation', 4807, 4275, 9601);
INSERT INTO epsg_coordoperation VALUES (1764, 'No target', 'transformation', 4808, NULL, 9601);

INSERT INTO epsg_coordoperationmethod VALUES (9807, 'Transverse Mercator');
INSERT INTO epsg_coordoperationmethod VALUES (9601, 'Longitude rotation');
INSERT INTO epsg_coordoperationmethod VALUES (1025, 'Azimuthal equidistant (modified)');

INSERT INTO epsg_coordoperationparam VALUES (8801, 'Latitude of natural origin');
INSERT INTO epsg_coordoperationparam VALUES (8802, 'Longitude of natural origin');
INSERT INTO epsg_coordoperationparam VALUES (8805, 'Scale factor at natural origin');
INSERT INTO epsg_coordoperationparam VALUES (8806, 'False easting');
INSERT INTO epsg_coordoperationparam VALUES (8807, 'False northing');
INSERT INTO epsg_coordoperationparam VALUES (8605, 'X-axis translation');
INSERT INTO epsg_coordoperationparam VALUES (1040, 'Rate of change of X-axis translation');
INSERT INTO epsg_coordoperationparam VALUES (8611, 'Scale difference');
INSERT INTO epsg_coordoperationparam VALUES (9990, 'Test offset');

INSERT INTO epsg_coordoperationparamvalue VALUES (16031, 9807, 8801, 0);
INSERT INTO epsg_coordoperationparamvalue VALUES (16031, 9807, 8802, 3);
INSERT INTO epsg_coordoperationparamvalue VALUES (16031, 9807, 8805, 0.9996);
INSERT INTO epsg_coordoperationparamvalue VALUES (16031, 9807, 8806, 500000);
INSERT INTO epsg_coordoperationparamvalue VALUES (16031, 9807, 8807, 0);
INSERT INTO epsg_coordoperationparamvalue VALUES (19916, 9807, 8801, 49);
INSERT INTO epsg_coordoperationparamvalue VALUES (19916, 9807, 8802, -2);
INSERT INTO epsg_coordoperationparamvalue VALUES (19916, 9807, 8805, 0.9996012717);
INSERT INTO epsg_coordoperationparamvalue VALUES (19916, 9807, 8806, 400000);
INSERT INTO epsg_coordoperationparamvalue VALUES (19916, 9807, 8807, -100000);
INSERT INTO epsg_coordoperationparamvalue VALUES (19916, 9807, 9990, 10);

INSERT INTO epsg_versionhistory VALUES (1, '2020-01-01', '9.8');
INSERT INTO epsg_versionhistory VALUES (2, '2021-04-20', '10.019');
