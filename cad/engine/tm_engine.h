// The CAD project engine: the `TM_` calls through which the project adapter (CTMProjectFile)
// reads and writes CAD project files. Every context (TM_ContextCreate) has a project of its own,
// and each call acts on the project of the context selected on the calling thread
// (TM_ContextSelect; a new context is selected on the thread that creates it), or on the
// process's default project when the thread selected none. Contexts are independent: users on
// several threads, or several users on one thread that select their context before their calls,
// never see each other's project. The calls on one context are not synchronised and belong to
// the context's holder, one thread at a time.
//
// Conventions of every call:
// - The result is a code: 0 success, a positive TmError value otherwise (never negative except
//   where a call says so). Out-values are written only on success unless the call says otherwise.
// - Record numbers count from 1 and stay stable while records are deleted: a deleted record is a
//   tombstone (TM_ValidRec fails for it) until TM_CompressProject renumbers the live records.
// - Point numbers count from 1; each POINT record owns one point number. In a SET the control
//   points are signed point numbers, 1-based by position; a negative number marks a radius point.
// - Layer indices count from 0; layer 0 always exists and cannot be deleted. Layer names hold at
//   most 16 characters, record names at most 80 (buffers of 17 and 81 bytes).
// - Coordinates are project units (metres unless the unit settings say otherwise); the undefined
//   height is kTmUndefinedHeight.
// - Record types: 1 POINT, 3 PLINE, 4 TEXT, 5 SET, 7 TABLE, 8 ATTRIBUTE, 10 BLOCK. Type masks for a
//   selection by layer or view are 1 << type; kTmMaskAll (1983) selects every kind.
//
// The project file, its lock file and the attribute definition file are this engine's own formats
// (engine_file.h, attribute_definitions.h); projects cannot be exchanged with other CAD programs
// except through the drawing converters.
#pragma once

#include <cstdint>

constexpr double kTmUndefinedHeight = -9.99e29;

enum TmRecordType : int32_t {
    kTmPoint = 1,
    kTmPline = 3,
    kTmText = 4,
    kTmSet = 5,
    kTmTable = 7,
    kTmAttribute = 8,
    kTmBlock = 10,
};

constexpr int32_t kTmMaskAll = 1983;
// SET insert position meaning "after the last control point" (TM_SetAddPt).
constexpr int32_t kTmSetAppend = 100000;
// Record status bit of temporary profile polylines (TM_QuickProfile).
constexpr int32_t kTmStatusProfile = 0x80;

// Codes returned by the engine (0 = success).
enum TmError : int32_t {
    kTmOk = 0,
    kTmBadArgument = 1,      // null pointer, negative count, text too long, value out of range
    kTmNoProject = 2,        // no project is open
    kTmNoRecord = 3,         // record number out of range or deleted
    kTmWrongType = 4,        // the record is not of the kind the call needs
    kTmNoPoint = 5,          // point number out of range or deleted
    kTmNoLayer = 6,          // layer index out of range, name unknown
    kTmNameInUse = 7,        // a layer of that name exists already
    kTmFileError = 8,        // the file cannot be opened, read, written or renamed
    kTmFormatError = 9,      // the file is not a project of this engine, or it is damaged
    kTmLocked = 10,          // the lock file is held by another process
    kTmLimit = 11,           // the object limits would be exceeded
    kTmNotFound = 12,        // a search found nothing
    kTmNoAttribute = 13,     // attribute definition or field unknown, or the record lacks it
    kTmNoDtm = 14,           // the layer has no terrain model, or the position is outside it
    kTmNoPolyseg = 15,       // polyseg handle unknown
    kTmGeometry = 16,        // degenerate geometry (zero-length line, arc that does not fit)
    kTmUnsupported = 17,     // the call's function is not available in this engine
    kTmExists = 18,          // the target file exists already
};

// The engine's text for a code ("record not found" ...), for logs.
const char* TM_ErrorText(int32_t code);

// ---------------------------------------------------------------------------------------------
// Settings blocks moved as a whole.

// Units: factor to metres, two further doubles, unit code ('M' 77 metres, 'E' 69 other), two ints,
// six texts (zero-terminated, cut to their buffers).
struct TmUnitSettings {
    double factor = 1.0;
    double value2 = 0.0;
    double value3 = 0.0;
    int32_t code = 'M';
    int32_t value5 = 0;
    int32_t value6 = 0;
    char text1[8] = {};
    char text2[12] = {};
    char text3[12] = {};
    char text4[32] = {};
    char text5[12] = {};
    char text6[12] = {};
};

// A layer's values as TM_GetLayerInfo gives them: two doubles, then values 3 to 11.
// value3/value4 colours, value6 terrain-model flag, value7 visible (1), value8 locked (1).
struct TmLayerValues {
    double d1 = 0.0;
    double d2 = 0.0;
    int32_t colour = 0;   // value 3
    int32_t colour2 = 0;  // value 4
    int32_t value5 = 0;
    int32_t dtm = 0;      // value 6
    int32_t visible = 1;  // value 7
    int32_t locked = 0;   // value 8
    int32_t value9 = 0;
    int32_t value10 = 0;
    int32_t value11 = 0;
};

// Terrain-model link settings: d[0] maximum link angle (radians, 0 = no limit), d[1] maximum link
// distance (project units, 0 = no limit); i[3] "link on change" flag. Other values are stored and
// handed back unchanged.
struct TmLinkSettings {
    double d[3] = {};
    int32_t i[10] = {};
    char text[4][256] = {};
};

// Contour settings: d[0] first contour level, d[2] contour interval; i[3] kept as given.
struct TmContourSettings {
    double d[3] = {};
    int32_t i[13] = {};
    char text[3][256] = {};
};

// A block insert: position, scales, rotation (radians) and seven integers (layer, colour, view,
// four engine values).
struct TmBlockInsert {
    double x = 0.0, y = 0.0, z = 0.0;
    double scale_x = 1.0, scale_y = 1.0, scale_z = 1.0;
    double rotation = 0.0;
    int32_t layer = 0, colour = 0, view = 0;
    int32_t value[4] = {};
};

// ---------------------------------------------------------------------------------------------
// Context, project lifecycle and project-wide settings.
//
// Lock file: the project path with its extension replaced by ".plk". TM_ReadProject and
// TM_WriteProject create it, hold an flock on it while they read or write (shared while reading,
// exclusive while writing), write two lines (holder "pid host", then "Locked for Read" or "Locked
// for Write") and remove it afterwards. Lock status values: 1 not locked, 2 lock file cannot be
// opened, 3 locked by this process (a lock file that an ended writer of this host and user left,
// taken over), 4 locked by another user (a lock file of another host or another user), 5
// temporarily locked for reading by another process, 6 temporarily locked for writing by another
// process. With 2, 4, 5 or 6 TM_WriteProject writes nothing and fails with kTmLocked (or
// kTmFileError for 2); TM_ReadProject fails on 6 and reads on 1, 3, 4 and 5.
//
// Files are written atomically: to "<path>.tmp<pid>" first, flushed, then renamed over the path.

// A new context (handle >= 1) with no project open, selected on the calling thread.
int32_t TM_ContextCreate(int32_t* context);
// Drops the context and its project (nothing is written); a thread that had it selected falls
// back to the default project.
int32_t TM_ContextDestroy(int32_t context);
// Selects the context (0: the default project) on the calling thread; previous (may be null)
// receives the handle selected before. kTmBadArgument, nothing changed, for an unknown handle.
int32_t TM_ContextSelect(int32_t context, int32_t* previous);
// Object limits: maximum records, maximum points, third limit (kept). mode is ignored.
int32_t TM_GetMaxObjects(int32_t* records, int32_t* points, int32_t* third);
int32_t TM_SetMaxObjects(int32_t mode, int32_t records, int32_t points, int32_t third);
// Reads a project file into the current project (closing the previous one).
int32_t TM_ReadProject(const char* path, int32_t* lock_status);
// Starts an empty project for the path (layer 0 only); nothing is written. kTmExists is never
// returned: a new project replaces the file only when it is written.
int32_t TM_NewProject(const char* path, int32_t* lock_status);
// option: 0 write as is, 1 compress (renumber) before writing. Empty path = the project's path.
int32_t TM_WriteProject(int32_t option, const char* path, int32_t* lock_status);
// The system's error number (errno) of the step that failed in the last TM_WriteProject of the
// current context that reached the file system: ENOSPC when the disk is full, EDQUOT when the
// user's quota is; 0 when it succeeded or failed for another reason (a lock held, a bad
// argument).
int32_t TM_GetWriteError(int32_t* error);
int32_t TM_CloseProject();
// Gives the current project another path (a project read from a template becomes the new
// project); nothing is written.
int32_t TM_NewProjectPath(const char* path);
// Renumbers records and points, dropping tombstones; SET control points and "setrec" attribute
// values (int attributes named "setrec") follow the new numbers.
int32_t TM_CompressProject();
// User setting 1: 1 (default) keeps the undo data of compression; other settings are stored.
int32_t TM_SetUserSettings(int32_t setting, int32_t value);
int32_t TM_IsProjectDirty(int32_t* dirty);
int32_t TM_SetDirtyFlag(int32_t dirty);
// 0 when the record exists and is not deleted; option is ignored.
int32_t TM_ValidRec(int32_t record, int32_t option);
int32_t TM_ValidPoint(int32_t point_number);
// The highest record number in use (tombstones included): records are 1 .. count.
int32_t TM_GetObjectCount(int32_t* count);
// Versions as integers: major * 100 + minor (512 = 5.12).
int32_t TM_GetEngineVersion(int32_t* version);
int32_t TM_GetDbaseVersion(int32_t* version);
int32_t TM_SetAppVersion(int32_t major, int32_t minor);
// Reads a project file's header without opening it: values[0] format revision, values[1] database
// version (as TM_GetDbaseVersion), values[2] application major, values[3] application minor,
// values[4] layer count, values[5] attribute definition count, values[6] unit code, values[7] 0,
// values[8] record count, values[9] point count, values[10] and values[11] 0.
int32_t TM_ReadProjectHeader(const char* path, int32_t values[12]);
int32_t TM_GetUnitSettings(TmUnitSettings* settings);
int32_t TM_SetUnitSettings(const TmUnitSettings* settings);

// ---------------------------------------------------------------------------------------------
// Layers.

int32_t TM_NumLayers(int32_t* count);
// Creates a layer after the last one: colours, then a..e as value5, visible, locked, value9 and
// value10; name 1 to 16 characters, unique ignoring case.
int32_t TM_NewLayer(int32_t colour, int32_t colour2, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                    const char* name, int32_t* index);
int32_t TM_SetCurrentLayer(const char* name);
int32_t TM_GetLayerIndex(const char* name, int32_t* index);
// name: a buffer of at least 17 bytes.
int32_t TM_GetLayerName(int32_t index, char* name);
int32_t TM_SetLayerName(int32_t index, const char* name);
int32_t TM_GetLayerInfo(int32_t index, TmLayerValues* values);
int32_t TM_SetLayerInfo(int32_t index, const TmLayerValues* values);
// flag 1 with a layer: only that layer is shown; flag 0 ends the isolation.
int32_t TM_GetLayerIsolate(int32_t* flag, int32_t* layer);
int32_t TM_SetLayerIsolate(int32_t flag, int32_t layer);
// kind 0 points, 1 PLINEs, 2 texts, 3 SETs, 4 every other type.
int32_t TM_DeleteObjectsOnLayer(int32_t kind, int32_t layer);
// Deletes an empty layer above 0; records on higher layers move down one index.
int32_t TM_DeleteLayer(int32_t layer);

// ---------------------------------------------------------------------------------------------
// Records: creation, naming, descriptions.

int32_t TM_GetRecName(int32_t record, int32_t size, char* name);
int32_t TM_PutRecName(int32_t record, int32_t length, const char* name);
int32_t TM_GetRecInfo(int32_t record, int32_t* type, int32_t* layer, int32_t* colour, int32_t* value_a,
                      int32_t* link, int32_t* value_b, int32_t* value_c, int32_t* status, int32_t* count);
// selector 1 colour, 8 linked record, 32 value B, 128 status bit 0x80 (value & 0x80), 1024 layer.
int32_t TM_SetRecInfo(int32_t record, int32_t selector, int32_t value);
int32_t TM_DeleteRecs(int32_t record);
int32_t TM_CopyRec(int32_t record, int32_t* new_record);
// Converts a PLINE (target type 5) into a SET on the layer, or a SET (target 3) into a PLINE.
// mode and option are stored in the new records' value A and value C.
int32_t TM_ConvertRec(int32_t record, int32_t target_type, int32_t mode, int32_t option, int32_t layer);
// mode 3 remembers the highest record number and clears the selection; mode 7 selects every live
// record created since mode 3.
int32_t TM_ChangeRecStatus(int32_t mode, int32_t a, int32_t b);
int32_t TM_CloseRec(int32_t record);

// Points.
int32_t TM_NewPtRec(double x, double y, double z, int32_t layer, int32_t view, int32_t option,
                    int32_t* point_number, int32_t* record);
int32_t TM_FirstAvailablePt(int32_t* point_number);
// Creates count (<= 10) point records named by names[i] (17 bytes each); created, point_numbers
// and records receive what was made; work (810 bytes) and outs (5) are cleared. Options are kept.
int32_t TM_PutPtArray(const double* x, const double* y, const double* z, const char (*names)[17], int32_t count,
                      int32_t layer, int32_t view, int32_t o1, int32_t o2, int32_t o3, int32_t o4, int32_t o5,
                      char* work, int32_t* created, int32_t* point_numbers, int32_t* records, int32_t* outs);
int32_t TM_PtRec2PtNum(int32_t record, int32_t* point_number);
int32_t TM_PtNum2PtRec(int32_t point_number, int32_t* record);
int32_t TM_GetPtXyz(int32_t point_number, double* x, double* y, double* z);
int32_t TM_PutPtXyz(int32_t point_number, double x, double y, double z);
// Point label: stored with the record (size, four doubles, six ints); only kept and handed back.
int32_t TM_PutPtLabel(int32_t record, double size, double a, double b, double c, double d, int32_t i1, int32_t i2,
                      int32_t i3, int32_t i4, int32_t i5, int32_t i6);

// PLINEs: control points as x/y pairs.
int32_t TM_NewPlineRec(int32_t layer, int32_t view, int32_t count, const double* xy, int32_t* record);
int32_t TM_CreatePlineCircle(double x, double y, double radius, int32_t view, int32_t layer, int32_t* record);
int32_t TM_PlineGetHeader(int32_t pline, int32_t* value, double* begin_station, double* elevation);
int32_t TM_PlineSetHeader(int32_t pline, int32_t value, double begin_station, double elevation);
int32_t TM_PlineGetCp(int32_t pline, int32_t n, double* x, double* y);
int32_t TM_PlineMoveCp(double x, double y, int32_t pline, int32_t n);
// Inserts a control point at position n (1 .. count + 1).
int32_t TM_PlineAddCp(double x, double y, int32_t pline, int32_t n);
int32_t TM_PlineDeleteCp(int32_t pline, int32_t n);
// Reverses the control points from .. to (1-based, inclusive).
int32_t TM_PlineReverse(int32_t pline, int32_t from, int32_t to);

// SETs.
int32_t TM_NewSetRec(int32_t layer, int32_t view, int32_t count, const int32_t* point_numbers, int32_t* record);
int32_t TM_GetSetPoint(int32_t set, int32_t n, int32_t* point_number);
// Inserts a signed point number at position (1 .. count + 1, or kTmSetAppend for the end).
int32_t TM_SetAddPt(int32_t mode, int32_t set, int32_t position, int32_t point_number);
// Removes control points from .. to (1-based, inclusive) from the SET; the point records stay.
int32_t TM_SetDelPt(int32_t mode, int32_t set, int32_t from, int32_t to);
int32_t TM_SetReverseElems(int32_t mode, int32_t set, int32_t from, int32_t to);
// The begin station of a SET or PLINE (project units).
int32_t TM_GetBegStation(int32_t record, double* station);

// Texts: ints {justification, colour, font, flags}, doubles {height, angle, width, slant, x, y, z}.
int32_t TM_NewTextRec(double x, double y, double z, double height, double angle, double width, double slant,
                      int32_t justification, int32_t layer, int32_t colour, int32_t view, int32_t a, int32_t b,
                      int32_t c, int32_t d, int32_t length, const char* text, int32_t* record);
// capacity: size of text (the text is cut to capacity - 1 and terminated).
int32_t TM_GetTextRec(int32_t record, int32_t capacity, int32_t ints[4], double doubles[7], char* text);
int32_t TM_ModifyTextRec(int32_t record, const double doubles[7], const int32_t ints[4], int32_t length,
                         const char* text);

// Images (raster references, not records): four doubles (x, y, width, height), two ints, name.
int32_t TM_NumImages(int32_t* count);
int32_t TM_GetImageInfo(int32_t index, double values[4], int32_t ints[2], char name[256]);
int32_t TM_NewImage(double a, double b, double c, double d, int32_t e, int32_t view, const char* file_name,
                    int32_t* record);

// Blocks: name up to 63 characters.
int32_t TM_GetBlockInsert(int32_t record, char name[64], TmBlockInsert* insert);
int32_t TM_NewBlockInsert(const char* name, const TmBlockInsert* insert, int32_t* record);
int32_t TM_ModifyBlockInsert(int32_t record, const char* name, const TmBlockInsert* insert);

// ---------------------------------------------------------------------------------------------
// Selection. Each record carries a selection flag.

// mode 3: the selection becomes the records of the type; mode 0: adds them. a, b ignored.
int32_t TM_SelectByType(int32_t type, int32_t a, int32_t mode, int32_t b);
int32_t TM_SelectByLayer(const char* layer_name, int32_t mask, int32_t a, int32_t mode, int32_t b);
// Keeps selected only the records of the view whose type is in the mask (mode 0).
int32_t TM_SelectByView(int32_t view, int32_t mask, int32_t a, int32_t mode, int32_t b);
int32_t TM_SelectFlagCount(int32_t a, int32_t b, int32_t* count);
// The first selected record at or after from (direction 1) or at or before it (direction -1);
// kTmNotFound when there is none.
int32_t TM_Search4SelectRec(int32_t a, int32_t b, int32_t from, int32_t direction, int32_t* record);
// Finds the object nearest (x, y) within the box half-widths dx, dy: points by position, PLINEs and
// SETs by their nearest segment. out1..3 receive the nearest position (x, y, distance); found the
// record (0 when none); option and the other arguments are kept.
int32_t TM_SearchObject(double x, double y, double z, double dx, double dy, int32_t a, int32_t b, int32_t c,
                        int32_t view, int32_t d, int32_t e, int32_t f, double* out1, double* out2, double* out3,
                        int32_t* found, int32_t option, int32_t* out4, int32_t* out5);

// ---------------------------------------------------------------------------------------------
// Attributes. Definitions come from an attribute definition file (attribute_definitions.h);
// values are stored per record and definition.

int32_t TM_LoadAttribDefFile(const char* path);
int32_t TM_GetNumAttribDefs(int32_t* count);
// name: at least 64 bytes.
int32_t TM_AttribIndexName(int32_t index, char* name);
int32_t TM_RecHasAttribute(int32_t definition, int32_t record, int32_t* has);
int32_t TM_GetDblAttrib(int32_t definition, const char* name, int32_t record, int32_t instance, double* value);
int32_t TM_GetIntAttrib(int32_t definition, const char* name, int32_t record, int32_t instance, int32_t* value);
int32_t TM_PutDblAttrib(int32_t definition, const char* name, int32_t record, int32_t instance, double value);
int32_t TM_PutIntAttrib(int32_t definition, const char* name, int32_t record, int32_t instance, int32_t value);
// The record's values of the definition packed as a C struct of its fields (natural alignment:
// doubles at multiples of 8, ints at 4, strings of 256 bytes at 1, size rounded up to 8).
int32_t TM_GetAttribBuffer(int32_t definition, int32_t record, int32_t instance, int32_t size, void* buffer);
int32_t TM_GetStringAttrib(int32_t definition, const char* name, int32_t record, int32_t instance, int32_t size,
                           char* text);
int32_t TM_PutStringAttrib(int32_t definition, const char* name, int32_t record, int32_t instance, int32_t size,
                           const char* text);

// ---------------------------------------------------------------------------------------------
// Polysegs: temporary line-and-arc chains built from records, kept until deleted.

// mode 0: the record's own geometry; mode 1: with stationing from the record's begin station.
// a, b receive the element count and the record's type.
int32_t TM_ComputePolysegRec(int32_t record, int32_t mode, double tolerance, int32_t* a, int32_t* b,
                             int32_t* polyseg);
int32_t TM_NewPolyseg(int32_t* polyseg);
int32_t TM_DeletePolyseg(int32_t polyseg);
int32_t TM_IsPolysegClosed(int32_t polyseg, int32_t* closed);
int32_t TM_AddLine2Polyseg(int32_t polyseg, double x1, double y1, double z1, double x2, double y2, double z2);
// Offsets to the right (positive) or left (negative) of the direction of travel.
int32_t TM_OffsetPolyseg(int32_t polyseg, double offset, int32_t* offset_polyseg);
int32_t TM_StationPolyseg(int32_t polyseg, double begin_station);
int32_t TM_GetPolysegBegStation(int32_t polyseg, double* begin_station);
// The point at station (from the begin station) and the unit direction (east, north) there.
int32_t TM_LocateStationOnPolyseg(int32_t polyseg, double station, double* x, double* y, double* z, double* east,
                                  double* north);
// area: enclosed area (closing chord included); out1 perimeter, out2 length; value 0.
int32_t TM_AreaOfPolyseg(int32_t polyseg, double* area, double* out1, double* out2, int32_t* value);
// Makes a record from a polyseg: type 5 a SET of new point records (arcs get radius1 on their
// start points when the "PointTML" definition is loaded), type 3 a PLINE. a..e are kept.
int32_t TM_PolysegToRec(int32_t polyseg, int32_t a, int32_t b, int32_t c, int32_t source, int32_t d,
                        int32_t type, int32_t value_c, int32_t layer, int32_t colour, int32_t value_a,
                        int32_t* new_record);
// Azimuth (radians clockwise from north) and distance from (x1, y1) to (x2, y2).
int32_t TM_Inverse(double x1, double y1, double x2, double y2, double* azimuth, double* distance);

// ---------------------------------------------------------------------------------------------
// Terrain model of a layer. TM_CheckDtm and the link settings are part of the engine core; the
// triangulation, elevations, contours and profiles live in engine_dtm.cpp.

// linked: 1 when the layer's terrain model is linked (Layer::dtm present and dtm_linked, see
// engine_model.h; any change on the layer clears dtm_linked); reference: the model's reference
// for TM_GetDtmElevation, written only when linked; value, value2: the model's triangle and
// vertex counts (0 without a model).
int32_t TM_CheckDtm(int32_t layer, int32_t* value, int32_t* reference, int32_t* value2, int32_t* linked);
int32_t TM_GetLinkSettings(TmLinkSettings* settings);
int32_t TM_SetLinkSettings(const TmLinkSettings* settings);
int32_t TM_DtmLink(int32_t layer, int32_t* reference);
int32_t TM_GetDtmElevation(int32_t reference, double x, double y, int32_t* vertex_a, int32_t* vertex_b,
                           int32_t* vertex_c, int32_t* value, int32_t* inside, double* z);
int32_t TM_DtmEdge(int32_t layer, int32_t value, int32_t* out);
int32_t TM_GetContourSettings(TmContourSettings* settings);
int32_t TM_SetContourSettings(const TmContourSettings* settings);
int32_t TM_GenerateContours(int32_t mode, int32_t layer, int32_t contour_layer, int32_t contour_layer2);
// Creates count temporary PLINEs (status bit kTmStatusProfile) along the line over the layers
// matching the pattern ("*" all); out and value are kept. Negative result on failure.
int32_t TM_QuickProfile(int32_t mode, const char* layers, double x1, double y1, double x2, double y2, int32_t* out,
                        int32_t* count, double* value);
