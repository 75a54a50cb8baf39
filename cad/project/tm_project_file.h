// CTMProjectFile: the one class through which the program reads and writes CAD project files of
// the CAD engine (cad/engine/tm_engine.h). An object creates an engine context, opens, imports or
// creates a project, offers operations on its layers, records, attributes and terrain model, saves
// it on request and closes it when destroyed (without saving). The engine keeps one current
// project per process, so only one object may be open at a time; callers create it, test
// m_nStatus (0 = open), use it within one task on their thread and delete it.
//
// Every operation keeps the code of each engine call in m_nStatus (0 success; codes of
// tm_engine.h). Operations returning BOOL return TRUE when their last engine call returned 0
// unless said otherwise. Where several calls are made and the first failure matters, m_nStatus
// keeps the first non-zero code: codes are never added up.
//
// Messages are never shown in boxes: the texts go to the process log (SLog) at warning or error
// severity, and the last one is kept in m_strMessage. A question (deleting a layer) is answered
// through the confirmation callback (SetConfirmation); without one the answer is "cancel".
//
// Record and point descriptions are fixed-layout structs (they are copied by callers as bytes):
// their sizes and field offsets are asserted below.
#pragma once

#include "cad/engine/tm_engine.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/combo_box.h"
#include "platform/mfc/list_box.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/dc.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Attribute blocks.

struct TMPointAttributes {
    double dKp = 0.0;       // "kp", chainage (km when coordinates are metres)
    double dRadius1 = 0.0;  // "radius1", signed arc radius of the segment starting here
    double dRadius2 = 0.0;  // "radius2"
    int32_t nSetRec = 0;    // "setrec", SET record the point belongs to; 0 = none
    int32_t nPad = 0;       // alignment of the stored block
    double dAttr1 = 0.0;    // "attr1"
    double dAttr2 = 0.0;    // "attr2"
};
static_assert(sizeof(TMPointAttributes) == 48);
static_assert(offsetof(TMPointAttributes, nSetRec) == 24);
static_assert(offsetof(TMPointAttributes, dAttr1) == 32);

struct TMLineAttributes {
    int32_t bScaled = 0;          // computed on reading: |kpscalefactor| differs from 1 by > 1e-6
    int32_t nPad = 0;
    double dKpScaleFactor = 0.0;  // "kpscalefactor"
    int32_t nRadiusPoints = 0;    // "radiuspoints"
    int32_t nPad2 = 0;
};
static_assert(sizeof(TMLineAttributes) == 24);
static_assert(offsetof(TMLineAttributes, dKpScaleFactor) == 8);
static_assert(offsetof(TMLineAttributes, nRadiusPoints) == 16);

struct TMLinkAttributes {
    char szHyperlink[256] = {}; // "hyperlink"
    char szComment[256] = {};   // "comment1"
};
static_assert(sizeof(TMLinkAttributes) == 512);

// ---------------------------------------------------------------------------------------------
// Descriptions.

struct TMLayerInfo {
    int32_t nIndex = 0;
    char szName[17] = {};
    int32_t nColor = 0;
    int32_t nColor2 = 0;
    BOOL bVisible = FALSE;
    BOOL bLocked = FALSE;
    BOOL bIsolated = FALSE;
    BOOL bCurrent = FALSE;
    int32_t nObjects = 0;   // filled by GetLayerInfo only
    BOOL bDtmLinked = FALSE; // filled by GetLayerInfo only
};
static_assert(offsetof(TMLayerInfo, nColor) == 24);
static_assert(sizeof(TMLayerInfo) == 56);

struct TMRecInfo {
    int32_t nRecord = 0;
    int32_t nType = 0;
    int32_t nLayer = 0;
    int32_t nColor = 0;
    int32_t nValueA = 0;
    int32_t nLink = 0;
    int32_t nValueB = 0;
    int32_t nValueC = 0;
    int32_t nStatus = 0;
    int32_t nCount = 0;   // SET points (radius points included), PLINE control points, text length
    char szName[81] = {};
    char szHyperlink[256] = {};
    char szComment[256] = {};
};
static_assert(offsetof(TMRecInfo, szName) == 40);
static_assert(offsetof(TMRecInfo, szHyperlink) == 121);
static_assert(sizeof(TMRecInfo) == 636);

struct TMPointInfo {
    int32_t nRecord = 0;
    int32_t nPad = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    TMPointAttributes attr;
    int32_t bRadiusPoint = 0;
    int32_t nPad2 = 0;
};
static_assert(offsetof(TMPointInfo, x) == 8);
static_assert(offsetof(TMPointInfo, attr) == 32);
static_assert(sizeof(TMPointInfo) == 88);

struct TMSegmentInfo {
    int32_t nRecord = 0;
    int32_t nIndex = 0; // 1-based
    double x1 = 0.0, y1 = 0.0, z1 = 0.0;
    double x2 = 0.0, y2 = 0.0, z2 = 0.0;
    double dKp1 = 0.0, dKp2 = 0.0;
    double dRadius = 0.0; // the start point's radius1
    double dAttr1 = 0.0, dAttr2 = 0.0;
};
static_assert(offsetof(TMSegmentInfo, x1) == 8);
static_assert(sizeof(TMSegmentInfo) == 96);

struct TMLineInfo {
    char szPath[260] = {};
    char szName[81] = {};
    char pad[3] = {};
    int32_t nCount = 0;
    int32_t nKind = 0; // 0 point, 1 line, 2 route
    int32_t nReserved = 0;
    int32_t nPad = 0;
    double dStartX = 0.0, dStartY = 0.0;
    double dEndX = 0.0, dEndY = 0.0;
    double dReserved1 = 0.0, dReserved2 = 0.0;
    double dAttr1 = 0.0, dAttr2 = 0.0;
    double dRadius = 0.0;
    double dKp1 = 0.0, dKp2 = 0.0;
    int32_t nColor = 0;
    int32_t nMarker = 0; // -1 point, 0 line
    int32_t nRecord = 0;
    int32_t nPad2 = 0;
};
static_assert(offsetof(TMLineInfo, nCount) == 344);
static_assert(offsetof(TMLineInfo, dStartX) == 360);
static_assert(sizeof(TMLineInfo) == 464);

struct TMProjectHeader {
    float fVersion = 0.0f;
    int32_t nCounter1 = 0;
    int32_t nCounter2 = 0;
};

// The view (display settings): world window, aspect, pixel size, validity and engine values.
struct TMViewPort {
    double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
    double aspect = 0.0;
    int32_t width = 0, height = 0;
    int32_t valid = 0;
    int32_t value1 = 0, value2 = 0, value3 = 0;
};
static_assert(sizeof(TMViewPort) == 64);

// One profile point: the PLINE it came from, its control-point index (1-based) and position.
struct sProfileAttr {
    int32_t nRecord = 0;
    int32_t nIndex = 0;
    double x = 0.0;
    double y = 0.0;
};
static_assert(sizeof(sProfileAttr) == 24);

struct TMProfile {
    double dStartX = 0.0, dStartY = 0.0, dEndX = 0.0, dEndY = 0.0;
    std::vector<sProfileAttr> points;
};
using TMProfileList = std::list<std::unique_ptr<TMProfile>>;

class CArchive;
// A profile's point array in the class library's archive: the element count (as CArray writes
// it), then each point's record, index, x and y (24 bytes, little-endian). Loading checks the
// count against the bytes left and replaces the points.
void SerializeProfilePoints(CArchive& ar, std::vector<sProfileAttr>& points);

// A range of control points (1-based, inclusive).
struct CpRange {
    int32_t nFirst = 0;
    int32_t nLast = 0;
};

// Segment measures (no project): chord-to-arc length, bearing (degrees) at the start.
double TMSegmentLength(const TMSegmentInfo& segment, bool use3d, bool useRadius);
double TMSegmentBearing(const TMSegmentInfo& segment, bool useRadius);
void TMSegmentLengthAndBearing(const TMSegmentInfo& segment, double& length, double& bearing, bool use3d,
                               bool useRadius);
// 0 when a or b is 0; a / b when ||a| - |b|| > 5e-6; else -1 when the signs differ, 1 otherwise.
double KpScaleRatio(double a, double b);
// x != 0 and ||x| - 1| > 1e-6.
bool IsKpScaled(double x);

class CTMProjectFile {
public:
    // Answers a question (text, MB_ flags) with IDOK/IDYES or IDCANCEL/IDNO.
    using Confirmation = std::function<int(const char* text, UINT type)>;

    // Opens, imports (".dxf", ".dwg", ".dgn") or creates the project. A null file name makes a
    // scratch project without a file (saved only under a name given to SaveProject); a name of
    // fewer than 4 characters or of 256 or more is refused (kTmBadArgument): no file of the
    // working folder is ever opened in its place. A missing project is created in memory (from
    // "Template.pro" of its folder when there is one) and written only by SaveProject.
    // Success: m_nStatus == 0.
    //
    // Each object has an engine context, and so a project, of its own: several objects may be
    // open at once, on one thread or on several (one thread at a time per object), and every
    // member call acts on the object's own project. The new context stays selected on the
    // constructing thread, so the engine's calls made there directly act on this project until
    // another object is constructed; the destructor gives the thread back the selection it had
    // before. Direct engine calls elsewhere select the object's context first (ContextScope).
    CTMProjectFile(const char* file_name, BOOL load_attributes, BOOL show_messages, BOOL create_survey_lines);
    virtual ~CTMProjectFile();
    CTMProjectFile(const CTMProjectFile&) = delete;
    CTMProjectFile& operator=(const CTMProjectFile&) = delete;

    // Selects a context on the calling thread for a scope and restores the thread's previous
    // selection at its end. A context of 0 (an object that has none) selects nothing.
    class ContextScope {
    public:
        explicit ContextScope(int32_t context)
        {
            m_bSelected = context > 0 && TM_ContextSelect(context, &m_nPrevious) == kTmOk;
        }
        ~ContextScope()
        {
            if (m_bSelected) {
                TM_ContextSelect(m_nPrevious, nullptr);
            }
        }
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        int32_t m_nPrevious = 0;
        bool m_bSelected = false;
    };
    // The object's engine context (0 when it has none).
    int32_t GetContext() const { return m_nContext; }

    // Folder of the attribute definition file "LineDatabaseManager.adf" (with trailing '/');
    // empty = the running program's folder. Process-wide; for tests and tools.
    static void SetAttributeFolder(const std::string& folder);
    // Answers the class's questions (process-wide); null = every question is cancelled.
    static void SetConfirmation(Confirmation confirmation);

    // ----- lifecycle, lock and save
    // Writes the project under the name given (null: its current name); a name that ends neither
    // in ".pro" nor in ".~pr" (letter case ignored) gets ".pro" added.
    BOOL SaveProject(const char* file_name, int32_t write_option, BOOL show_messages);
    // As SaveProject, but under exactly the name given, whatever it ends in: for a writer whose
    // output path is named by its caller (the DTM output's CAD projects).
    BOOL SaveProjectExactly(const char* file_name, int32_t write_option, BOOL show_messages);
    BOOL CompressProject(BOOL show_messages);
    void SynchronizeSets();
    BOOL CheckLockFile();
    CString GetLockStatusText() const;
    // Why the last save could not write the file, when the system refused a step of it (a full
    // disk is named as one: "the disk is full (No space left on device)"); empty when the save
    // succeeded or failed for another reason (a lock, a bad name).
    CString GetWriteErrorText() const;
    BOOL IsDirty();
    void SetDirtyFlag(int32_t flag);
    BOOL IsValidRecord(int32_t record);
    BOOL IsValidPoint(int32_t point_number);
    CString GetFileName(BOOL folder_only) const;
    // Refuses (FALSE, name unchanged) a path of 256 characters or more.
    BOOL SetFileName(const char* path);
    int32_t GetObjectCount();
    int32_t GetMaxObjects();
    BOOL SetMaxObjects(int32_t n);
    float GetVersion(BOOL engine);
    TMProjectHeader ReadProjectHeader();
    BOOL SetView(int32_t view);
    int32_t GetView() const { return m_nView; }
    double GetUnitFactor();
    int32_t SetUnitFactor(double factor);
    CString GetUnitName();
    static CString GetRecTypeName(int32_t type);
    static CString GetLineKindName(int32_t kind);

    // ----- layers
    int32_t GetNumLayers();
    int32_t FindLayer(const char* name);
    int32_t GetOrCreateLayer(const char* name);
    void CreateSurveyLinesLayer();
    int32_t SetCurrentLayer(const char* name);
    BOOL SetCurrentLayerByIndex(int32_t index);
    int32_t SetCurrentLayerIndex(int32_t index);
    int32_t GetCurrentLayerIndex() const { return m_nCurrentLayer; }
    void ResetLayerState(int32_t index);
    CString GetLayerName(int32_t index);
    BOOL RenameLayer(int32_t index, const char* name);
    BOOL GetLayerInfo(TMLayerInfo& info);
    BOOL GetLayerInfo(int32_t index, int32_t* colour, int32_t* colour2, BOOL* visible, BOOL* locked, BOOL* isolated,
                      BOOL* current, BOOL* dtm_linked = nullptr);
    BOOL SetLayerInfo(const TMLayerInfo& info);
    BOOL SetLayerInfo(int32_t index, int32_t colour, int32_t colour2, BOOL visible, BOOL locked, BOOL isolate,
                      BOOL make_current);
    int32_t GetLayerColor(int32_t index);
    BOOL SetLayerColors(int32_t index, int32_t colour, int32_t colour2 = -1);
    BOOL SetLayerVisible(int32_t index, BOOL visible);
    BOOL SetLayerLocked(int32_t index, BOOL locked);
    BOOL IsLayerVisible(int32_t index);
    BOOL IsLayerLocked(int32_t index);
    BOOL IsDtmLayer(int32_t index);
    BOOL IsLayerFlag10(int32_t index);
    void SetLayerDtm(int32_t index, BOOL flag);
    int32_t GetIsolatedLayer();
    int32_t EndIsolation();
    BOOL DeleteLayer(int32_t index, BOOL ask);
    BOOL DeleteLayer(const char* name, BOOL ask);
    void SetNewLayerColors(int32_t colour, int32_t colour2);
    void GetNewLayerColors(int32_t& colour, int32_t& colour2) const;
    int32_t GetLayerNames(CStringArray& names, CArray<int32_t, int32_t>& indices, BOOL skip_layer0);
    // The layers' names with their indices as item data; the control's item count.
    int32_t FillLayerComboBox(CComboBox& combo, BOOL skip_layer0);
    // The same for a list box (drawing suspended while filling); a layer whose terrain model is
    // linked is listed as "<name> (linked)".
    int32_t FillLayerListBox(CListBox& list, BOOL skip_layer0);

    // ----- creating records
    CString GetRecName(int32_t record);
    BOOL PutRecName(int32_t record, const char* name);
    int32_t NewPoint(TMRecInfo& rec, const TMPointInfo& point);
    BOOL NewPoint(double x, double y, double z, const char* name, int32_t* point_number, int32_t* record,
                  double radius, BOOL circle, int32_t layer);
    BOOL NewPoint(double x, double y, double z, double radius, BOOL circle, int32_t layer);
    BOOL NewPoint(double x, double y, double z, const char* name, double radius, BOOL circle, int32_t layer);
    int32_t FindOrNewPoint(TMRecInfo& rec, TMPointInfo& point, BOOL find);
    int32_t NewPointArray(const double* x, const double* y, const double* z, int32_t n, int32_t layer);
    int32_t PutPointLabel(int32_t record);
    int32_t NewPolyline(const double* xy, int32_t count, const char* name, int32_t layer);
    BOOL NewPolyline(double x1, double y1, double x2, double y2, const char* name, int32_t layer);
    int32_t NewPolyline(TMRecInfo& rec, const TMSegmentInfo& segment);
    BOOL NewCircle(double x, double y, double radius, int32_t layer);
    int32_t NewLine(const double* x, const double* y, const double* z, int32_t n, const char* name, int32_t layer,
                    int32_t colour);
    int32_t NewLine(const double* xyz, int32_t n, const char* name, int32_t layer, int32_t colour);
    int32_t AddPointsToSet(int32_t set, const double* x, const double* y, const double* z, int32_t n);
    BOOL NewSet(const int32_t* point_numbers, int32_t count, const char* name, int32_t layer);
    BOOL NewSet(const double* x, const double* y, const double* z, int32_t n, const char* name, int32_t layer);
    int32_t SetRecInfo(TMRecInfo& rec, const TMSegmentInfo& segment);
    int32_t AppendPointToSet(int32_t set, const TMRecInfo& rec, TMSegmentInfo& segment);
    BOOL NewText(double x, double y, double z, const char* text, int32_t layer);
    BOOL GetTextInfo(int32_t record, TMPointInfo& point);
    int32_t GetImageNames(CStringArray& names);
    BOOL NewImage(const char* file_name, double first, double second, double third, double fourth);
    CString GetBlockName(const TMRecInfo& rec);
    BOOL GetBlockInsert(int32_t record, TMRecInfo& rec, TMPointInfo* point = nullptr);
    BOOL PutBlockInsert(TMRecInfo& rec, BOOL create, const TMPointInfo* point = nullptr);

    // ----- attributes
    BOOL LoadAttributeDefinitions(BOOL load);
    static BOOL HasAttribute(int32_t definition, int32_t record);
    BOOL GetPointAttributes(int32_t record, TMPointAttributes& attributes);
    BOOL GetPointAttributes(int32_t record, double* kp, double* radius1, double* radius2, int32_t* setrec,
                            double* attr1, double* attr2);
    BOOL PutPointAttributes(int32_t record, const TMPointAttributes& attributes);
    BOOL PutPointAttributes(int32_t record, double kp, double radius1, double radius2, int32_t setrec, double attr1,
                            double attr2);
    BOOL GetLineAttributes(int32_t record, TMLineAttributes& attributes);
    BOOL PutLineAttributes(int32_t record, const TMLineAttributes& attributes);
    BOOL GetLinkAttributes(int32_t record, TMLinkAttributes& attributes);
    BOOL PutLinkAttributes(int32_t record, const TMLinkAttributes& attributes);
    BOOL AttributesLoaded() const { return m_bAttributes; }

    // ----- selecting, deleting, editing
    // The caller owns the vector's contents (no raw array to free).
    int32_t SelectLayerRecords(const char* layer_name, int32_t kind, std::vector<int32_t>& records);
    int32_t CountObjectsOnLayer(const char* layer_name, int32_t kind);
    int32_t CountPoints(const char* layer_name, BOOL include_set_points, BOOL visible_only);
    int32_t CountSingleSegmentLines(const char* layer_name, BOOL visible_only);
    int32_t CountMultiSegmentLines(const char* layer_name, BOOL visible_only);
    int32_t FindSingleSegmentLine(const char* name, const char* layer_name);
    BOOL SearchObject(double x, double y, int32_t& found, int32_t option);
    BOOL DeleteRecord(int32_t record);
    int32_t CopyRecord(int32_t record);
    BOOL ReversePolyline(int32_t record);
    int32_t GetElementCount(int32_t record);
    BOOL ConvertPlineToSet(int32_t record, int32_t mode, BOOL to_converted_layer, int32_t* set = nullptr);
    BOOL LinkDtmLayer(int32_t layer);
    BOOL QueryDtmLink(int32_t layer);
    // Whether the layer is in m_setDtmLayers (no engine call).
    BOOL IsDtmLinked(int32_t layer) const;
    BOOL QuickProfile(TMProfile& profile);
    BOOL QuickProfileSelected(TMProfile& profile);
    BOOL QuickProfilePoints(TMProfile& profile);
    TMProfileList QuickProfiles(double x1, double y1, double x2, double y2);

    // ----- reading records and points
    BOOL GetRecInfo(int32_t record, TMRecInfo& rec);
    BOOL PutRecInfo(int32_t record, const TMRecInfo& rec);
    BOOL GetSegmentCount(int32_t record, TMRecInfo& rec, int32_t& count);
    BOOL LinkLayerRecords(int32_t layer_a, int32_t layer_b, int32_t record);
    BOOL SetRecLink(TMRecInfo* rec, const int32_t* link);
    BOOL GetPoint(int32_t point_record, TMPointInfo& point);
    BOOL GetPointCoordinates(int32_t point_record, TMRecInfo& rec, TMPointInfo& point);
    BOOL PutPoint(int32_t point_record, const TMPointInfo& point);
    BOOL SetPointXyz(int32_t point_record, const TMRecInfo& rec, const TMPointInfo& point);
    int32_t GetSetOfPoint(int32_t point_number);
    int32_t GetSetPointNumber(int32_t set, int32_t n);
    BOOL GetSetPoint(int32_t set, TMPointInfo& point, int32_t n);
    BOOL GetSetPointInfo(int32_t set, TMPointInfo& point, int32_t n);
    BOOL GetSetSegment(int32_t set, TMSegmentInfo& segment, int32_t n);
    BOOL GetPlineSegment(int32_t pline, TMSegmentInfo& segment, int32_t n);
    BOOL GetRecAndPlineSegment(int32_t pline, TMRecInfo& rec, TMSegmentInfo& segment, int32_t n);
    // The segments (owned by the vector); the count, 0 on failure.
    int32_t GetPolylineControlPoints(int32_t set, std::vector<TMSegmentInfo>& segments);
    int32_t GetPlineControlPoints(int32_t pline, std::vector<TMSegmentInfo>& segments);
    BOOL GetLineInfo(int32_t record, TMLineInfo& info);
    int32_t CollectRecordNames(CStringArray& names, CArray<int32_t, int32_t>& records, int32_t kind,
                               BOOL include_unnamed);
    // The collected records with their numbers as item data, or " No <caption> found" selected;
    // the number of records.
    int32_t FillRecordComboBox(CComboBox& combo, int32_t kind, BOOL include_unnamed);
    int32_t FillRecordListBox(CListBox& list, int32_t kind, BOOL include_unnamed);
    // A report list: column 0 headed by the kind's caption, column 1 "Layer" when asked.
    int32_t FillRecordListCtrl(CListCtrl& list, int32_t kind, BOOL with_layer_column, BOOL include_unnamed);

    // ----- line operations
    BOOL PutPlineSegment(int32_t pline, const TMSegmentInfo& segment, int32_t n);
    BOOL PutPlineSegmentAndInfo(int32_t pline, const TMRecInfo& rec, const TMSegmentInfo& segment, int32_t n);
    BOOL AddPlineCp(int32_t pline, int32_t n);
    BOOL DeletePlineCp(int32_t pline, int32_t n);
    BOOL PutSetSegment(int32_t set, const TMSegmentInfo& segment, int32_t n);
    BOOL PutSetSegmentAndInfo(int32_t set, const TMRecInfo& rec, const TMSegmentInfo& segment, int32_t n);
    BOOL InsertSetPoint(int32_t set, int32_t n, BOOL radius_point);
    BOOL DeleteSetPoints(int32_t set, int32_t from, int32_t to);
    BOOL InsertRadiusPoints(int32_t set);
    void InsertAllRadiusPoints();
    BOOL RemoveRadiusPoints(int32_t set);
    void RemoveAllRadiusPoints();
    BOOL RadiiFromRadiusPoints(int32_t set);
    void AllRadiiFromRadiusPoints();
    BOOL ClearRadii(int32_t set);
    void ClearAllRadii();
    int32_t GetRadiusPointCount(int32_t set);
    double GetKpScaleFactor(int32_t set);
    BOOL ComputeKp(int32_t set, double start_kp, int32_t start, int32_t end, BOOL use3d);
    BOOL ScaleKp(int32_t set, double kp_start, double kp_end, int32_t start, int32_t end, BOOL use3d);
    BOOL SetKpScale(int32_t set, double scale);
    BOOL SetKpValues(int32_t set, const double* kps, int32_t count, int32_t start, int32_t end);
    int32_t KpDirection(int32_t set);
    BOOL MoveSet(int32_t set, double dx, double dy);
    BOOL MovePoint(int32_t point_record, double dx, double dy);
    BOOL IsClosed(int32_t set, BOOL same_point);
    BOOL CloseLine(int32_t set);
    BOOL ReverseSet(int32_t set, BOOL negate_scale);
    int32_t OffsetLine(int32_t set, double offset, const char* prefix, int32_t first, int32_t last);
    int32_t CrossLineAtKp(int32_t set, double kp, double before, double after, const char* prefix, BOOL relative,
                          double angle_degrees, int32_t decimals);
    int32_t RemoveSmallSections(int32_t set, double min_length, int32_t start, int32_t end);

    // ----- conversion (drawings); built in tm_conversion.cpp
    // Makes a new project beside a ".dxf"/".dwg" drawing (any case): the path with only its
    // extension replaced by ".pro" (the path's case kept). FALSE, nothing done, for another
    // extension; FALSE with kTmExists when that project exists already (never replaced silently);
    // else TRUE when the drawing was imported (m_nStatus 0).
    BOOL ImportDwg(const char* file_name);
    BOOL DwgIn(BOOL dxf, const char* file_name);
    // Writes the view's records as DXF (dxf TRUE) or DWG; a null name is the project's name. The
    // extension is appended when missing (the path's case kept). Writing DWG fails with
    // kTmUnsupported. The outcome text is in m_strMessage and, unless quiet, in the log.
    BOOL ExportDwg(BOOL dxf, const char* file_name, BOOL option, BOOL quiet);
    // As ImportDwg for ".dgn".
    BOOL ImportDgn(const char* file_name);
    BOOL DgnIn(const char* dgn_name, const char* second_name, int32_t a, int32_t b, int32_t c, int32_t d);
    BOOL ExportDgn(const char* file_name, const char* second_name, const char* third_name);

    // ----- terrain model; built in tm_dtm.cpp (LinkDtmLayer/QueryDtmLink above are core)
    BOOL LinkDtm(int32_t layer, int32_t* dtm_reference);
    BOOL CheckDtm(int32_t layer, int32_t* dtm_reference);
    BOOL GetDtmElevation(int32_t dtm_reference, double x, double y, double* z, int32_t* vertex_a = nullptr,
                         int32_t* vertex_b = nullptr, int32_t* vertex_c = nullptr);
    void SetLinkSettings(double angle_radians, double distance, BOOL keep);
    int32_t GetLinkSettings(double* angle_radians, double* distance);
    BOOL AddPlineToProfile(int32_t pline, TMProfile& profile, BOOL reset);
    BOOL GetDtmTriangleSets(double x, double y, double* z, int32_t layer, int32_t sets[3]);
    BOOL DtmEdge(int32_t layer, int32_t value, int32_t* out);
    // The first contour level and the contour interval of the engine's contour settings.
    int32_t SetContourValues(double first, double third);
    int32_t GetContourValues(double* first, double* third);
    BOOL GenerateContours(int32_t layer, double angle_radians, double distance, double first, double third);
    BOOL GetPolysegArea(int32_t record, double* out1, double* out2);

    // ----- display; built in tm_display.cpp
    // Registers the drawing callbacks with the engine (point marks by the point-mark mode).
    int32_t RegisterDrawCallbacks();
    // 0 fits the view to the project first and then uses 1.2.
    void ZoomView(double factor);
    void PanView(int32_t direction, double fraction);
    void CentreView(double x, double y);
    void SetViewWindow(double x1, double y1, double x2, double y2);
    void PushView();
    BOOL PopView();
    BOOL IsViewUndrawn() const;
    double ViewWidthToHeight() const;
    void PixelToWorld(int32_t px, int32_t py, double* x, double* y) const;
    void WorldToPixel(double x, double y, int32_t pixel[2]) const;
    // Draws the view into the device context (rect null: its paint rectangle); TRUE when the
    // engine drew (a view without records draws nothing and answers FALSE).
    BOOL DrawProject(CDC* dc, const RECT* rect, BOOL keep_aspect);
    BOOL DrawProjectScaled(CDC* dc, const RECT* rect, BOOL keep_aspect, double unit);
    BOOL GetGridSettings(int32_t* on, double* a, double* b, int32_t* c, int32_t* d);
    int32_t SetGridSettings(BOOL on, double a, double b, int32_t c, int32_t d);
    int32_t GetPointMarkMode();
    int32_t SetPointMarkMode(int32_t mode);
    void UndoInit(int32_t n);
    void SetUndoCommand();
    BOOL Undo();
    static CString GetModuleFolder(BOOL cut, BOOL keep_slash);
    // TRUE when the file is missing or at most 2.5 MB; otherwise the warning is asked through the
    // confirmation (without one: cancelled, FALSE).
    BOOL CheckLineDatabaseSize(const char* path);

    // ----- state
    int32_t m_nStatus = 0;
    char m_szFileName[256] = {};
    CString m_strMessage;
    BOOL m_bAttributes = FALSE;
    int32_t m_nAttrPoint = -1;
    int32_t m_nAttrLine = -1;
    int32_t m_nAttrPointTML = -1;
    int32_t m_nAttrLineTML = -1;
    int32_t m_nAttrComments = -1;
    int32_t m_nAttrHyperLink = -1;
    int32_t m_nContext = 0;
    // The context selected on the constructing thread before this object's.
    int32_t m_nPreviousContext = 0;
    int32_t m_nLockStatus = 0;
    // The system's error number of the step the last save failed at (TM_GetWriteError), 0 when
    // none.
    int32_t m_nWriteError = 0;
    int32_t m_nView = 0;
    int32_t m_nCurrentLayer = 0;
    std::set<int32_t> m_setDtmLayers;
    std::set<int32_t> m_setPlainLayers;
    int32_t m_nNewLayerColor2 = 14;
    int32_t m_nNewLayerColor = 14;
    int32_t m_nUndoCommand = 0;
    BOOL m_bUndoAvailable = FALSE;
    TMViewPort m_ViewPort;
    std::vector<TMViewPort> m_arrViewPorts;

protected:
    // Stores an engine code in m_nStatus and returns it.
    int32_t Keep(int32_t code) { m_nStatus = code; return code; }
    // Keeps the first non-zero code of a sequence (m_nStatus when it is already non-zero).
    int32_t KeepFirst(int32_t code) { if (m_nStatus == 0) m_nStatus = code; return code; }
    // Writes a message to the log (and m_strMessage).
    void Report(bool error, const CString& text);
    // Asks a question through the confirmation callback.
    int Ask(const CString& text, UINT type);
    int32_t ResolveLayer(int32_t layer) const { return layer < 0 ? m_nCurrentLayer : layer; }
    BOOL WalkSelection(const std::function<bool(int32_t record)>& visit);

private:
    static std::string AttributeFolder();
    // SaveProject, with or without ".pro" added to a name that ends neither in ".pro" nor ".~pr".
    BOOL Save(const char* file_name, int32_t write_option, BOOL show_messages, bool add_extension);
    BOOL m_bShowMessages = FALSE;
};
