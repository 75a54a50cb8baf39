// Engine core: codes, context, project lifecycle, project-wide settings and layers.
#include "cad/engine/engine_dtm.h"
#include "cad/engine/engine_file.h"
#include "cad/engine/engine_internal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace Vexlo::TmEngine {

// The index returned is also the key under which records store the field's value. A missing name
// gives -1, so callers test the sign before casting to size_t.
int32_t AttributeDefinition::find(const std::string& field) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == field) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Record numbers start at 1, so number 1 is records[0] and 0 can stand for no record. A type of 0
// accepts each type. Deleted records keep their slot, and with it the numbers of the others, but
// are treated here as absent.
Record* Project::record(int32_t number, int32_t type)
{
    if (number < 1 || number > static_cast<int32_t>(records.size())) {
        return nullptr;
    }
    Record& r = records[static_cast<size_t>(number - 1)];
    if (r.deleted || (type != 0 && r.type != type)) {
        return nullptr;
    }
    return &r;
}

// A point exists only while its slot names a record that is not deleted and has the type kTmPoint.
// A slot with record 0 is unused.
PointEntry* Project::point(int32_t number)
{
    if (number < 1 || number > static_cast<int32_t>(points.size())) {
        return nullptr;
    }
    PointEntry& p = points[static_cast<size_t>(number - 1)];
    if (p.record == 0 || record(p.record, kTmPoint) == nullptr) {
        return nullptr;
    }
    return &p;
}

// Drops only the link mark; the model stays in the layer, but TM_CheckDtm reports it as absent
// from then on. A layer out of range still marks the project as changed.
void Project::touch_layer(int32_t layer)
{
    dirty = true;
    if (layer >= 0 && layer < static_cast<int32_t>(layers.size())) {
        layers[static_cast<size_t>(layer)].dtm_linked = false;
    }
}

void Project::touch_point(int32_t point_number)
{
    dirty = true;
    if (PointEntry* p = point(point_number)) {
        // point() has already confirmed that the record exists, so the index p->record - 1 is in
        // range.
        touch_layer(records[static_cast<size_t>(p->record - 1)].layer);
    }
}


bool valid_layer_name(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    // Length is counted in bytes, so a UTF-8 name with multi-byte characters reaches the limit
    // with fewer characters. TM_GetLayerName relies on the limit for its buffer of kLayerNameMax +
    // 1 bytes.
    const size_t n = std::strlen(name);
    return n >= 1 && n <= static_cast<size_t>(kLayerNameMax);
}

// Case is ignored, so "Road" and "ROAD" are one name, and TM_NewLayer and TM_SetLayerName refuse
// the second. A null name gives -1, which lets TM_SetCurrentLayer and TM_GetLayerIndex answer
// kTmNoLayer without a null test of their own.
int32_t find_layer(const Project& p, const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < p.layers.size(); ++i) {
        if (strcasecmp(p.layers[i].name.c_str(), name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void copy_text(char* out, size_t capacity, const std::string& text)
{
    // Without this return, capacity - 1 would wrap round to the largest size_t and the copy would
    // not be bounded.
    if (capacity == 0) {
        return;
    }
    // One byte is kept for the terminator: capacity 4 turns "abcdef" into "abc" and a zero.
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::unique_ptr<Project> make_empty_project(const std::string& path)
{
    auto p = std::make_unique<Project>();
    p->path = path;
    // A project starts with one layer at index 0. TM_DeleteLayer refuses to remove that index and
    // falls back to it for the current layer.
    Layer zero;
    zero.name = "0";
    zero.values.colour = 7;
    zero.values.colour2 = 7;
    p->layers.push_back(zero);
    // Two bytes are the letter and its terminator.
    std::memcpy(p->units.text1, "m", 2);
    return p;
}

} // namespace Vexlo::TmEngine

using namespace Vexlo::TmEngine;

// The result is a string literal: it stays valid for the whole run and must not be freed. An
// unknown code also gets a text, so the result is not null.
const char* TM_ErrorText(int32_t code)
{
    switch (code) {
    case kTmOk: return "success";
    case kTmBadArgument: return "bad argument";
    case kTmNoProject: return "no project is open";
    case kTmNoRecord: return "record not found";
    case kTmWrongType: return "wrong record type";
    case kTmNoPoint: return "point not found";
    case kTmNoLayer: return "layer not found";
    case kTmNameInUse: return "layer name in use";
    case kTmFileError: return "file error";
    case kTmFormatError: return "not a project file of this engine, or damaged";
    case kTmLocked: return "project locked by another process";
    case kTmLimit: return "object limit reached";
    case kTmNotFound: return "nothing found";
    case kTmNoAttribute: return "attribute not found";
    case kTmNoDtm: return "no terrain model";
    case kTmNoPolyseg: return "polyseg not found";
    case kTmGeometry: return "degenerate geometry";
    case kTmUnsupported: return "not supported by this engine";
    case kTmExists: return "file exists";
    default: return "unknown code";
    }
}

// Each context has a project of its own: users on different threads (a recording writing its
// project while a settings command reads a line database) or nested users on one thread never
// see or replace each other's project.
int32_t TM_ContextCreate(int32_t* context)
{
    if (context == nullptr) {
        return kTmBadArgument;
    }
    *context = create_context();
    return kTmOk;
}

int32_t TM_ContextDestroy(int32_t context)
{
    // Numbers below 1 are refused before destroy_context is called, so context 0, which
    // TM_ContextSelect lets through to select_context, cannot be destroyed here.
    return context >= 1 && destroy_context(context) ? kTmOk : kTmBadArgument;
}

int32_t TM_ContextSelect(int32_t context, int32_t* previous)
{
    // Read before the switch, because afterwards the old selection can no longer be asked for. A
    // nested user passes this number back in to restore it; *previous is written only when the
    // switch succeeds.
    const int32_t before = selected_context();
    if (context < 0 || !select_context(context)) {
        return kTmBadArgument;
    }
    if (previous != nullptr) {
        *previous = before;
    }
    return kTmOk;
}

int32_t TM_GetMaxObjects(int32_t* records, int32_t* points, int32_t* third)
{
    if (records == nullptr || points == nullptr || third == nullptr) {
        return kTmBadArgument;
    }
    const Engine& e = engine();
    *records = e.max_records;
    *points = e.max_points;
    *third = e.max_third;
    return kTmOk;
}

int32_t TM_SetMaxObjects(int32_t, int32_t records, int32_t points, int32_t third)
{
    // Objects that already exist are not compared with the new limits. The third limit may be 0,
    // the other two must be at least 1.
    if (records < 1 || points < 1 || third < 0) {
        return kTmBadArgument;
    }
    Engine& e = engine();
    e.max_records = records;
    e.max_points = points;
    e.max_third = third;
    return kTmOk;
}

int32_t TM_NewProject(const char* path, int32_t* lock_status)
{
    if (path == nullptr || lock_status == nullptr || std::strlen(path) > static_cast<size_t>(kPathMax)) {
        return kTmBadArgument;
    }
    Engine& e = engine();
    // Replaces an open project without saving it, even when it is dirty. An empty path is accepted
    // here, but then TM_WriteProject needs a path of its own.
    e.project = make_empty_project(path);
    // Polysegs belong to the engine and not to the project, so they must be cleared whenever the
    // project is replaced, or they would outlive it.
    e.polysegs.clear();
    *lock_status = 1;
    return kTmOk;
}

int32_t TM_ReadProject(const char* path, int32_t* lock_status)
{
    if (path == nullptr || lock_status == nullptr || *path == '\0' || std::strlen(path) > static_cast<size_t>(kPathMax)) {
        return kTmBadArgument;
    }
    // The file is read into a local project first, so a failed read leaves the open project and
    // its polysegs in place.
    std::unique_ptr<Project> project;
    const int32_t code = read_project_file(path, project, *lock_status);
    if (code != kTmOk) {
        return code;
    }
    Engine& e = engine();
    e.project = std::move(project);
    e.polysegs.clear();
    return kTmOk;
}

int32_t TM_WriteProject(int32_t option, const char* path, int32_t* lock_status)
{
    // Reset before the checks, so that TM_GetWriteError reports 0 and not an earlier error when
    // this call is refused early.
    engine().write_error = 0;
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (lock_status == nullptr || (path != nullptr && std::strlen(path) > static_cast<size_t>(kPathMax))) {
        return kTmBadArgument;
    }
    // A null or empty path means the project's own path. Both can be empty after TM_NewProject
    // with an empty path, hence the test that follows.
    const std::string target = (path == nullptr || *path == '\0') ? p->path : std::string(path);
    if (target.empty()) {
        return kTmBadArgument;
    }
    // Has to come before the write for its effect to reach the file.
    if (option == 1) {
        TM_CompressProject();
    }
    const int32_t code = write_project_file(*p, target, *lock_status, engine().write_error);
    // A successful write to another path makes that path the project's own, so the next write
    // without a path goes there. After a failure the path and the dirty flag stay as they were.
    if (code == kTmOk) {
        p->path = target;
        p->dirty = false;
    }
    return code;
}

int32_t TM_GetWriteError(int32_t* error)
{
    if (error == nullptr) {
        return kTmBadArgument;
    }
    *error = engine().write_error;
    return kTmOk;
}

// Unsaved changes are dropped without a warning, so a caller who cares asks TM_IsProjectDirty
// first. Closing with no project open also succeeds.
int32_t TM_CloseProject()
{
    Engine& e = engine();
    e.project.reset();
    e.polysegs.clear();
    return kTmOk;
}

int32_t TM_NewProjectPath(const char* path)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (path == nullptr || *path == '\0' || std::strlen(path) > static_cast<size_t>(kPathMax)) {
        return kTmBadArgument;
    }
    // Changes only the path in memory; the next TM_WriteProject without a path writes to it.
    p->path = path;
    p->dirty = true;
    return kTmOk;
}

int32_t TM_SetUserSettings(int32_t setting, int32_t value)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    p->user_settings[setting] = value;
    return kTmOk;
}

int32_t TM_IsProjectDirty(int32_t* dirty)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (dirty == nullptr) {
        return kTmBadArgument;
    }
    *dirty = p->dirty ? 1 : 0;
    return kTmOk;
}

// Overrides the flag in both directions; after a call with 0, TM_IsProjectDirty reports no changes
// until the next one is made.
int32_t TM_SetDirtyFlag(int32_t dirty)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    p->dirty = dirty != 0;
    return kTmOk;
}

int32_t TM_ValidRec(int32_t record, int32_t)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    // The return code is the answer, and a deleted record counts as not found. The second
    // parameter is ignored.
    return p->record(record) != nullptr ? kTmOk : kTmNoRecord;
}

int32_t TM_ValidPoint(int32_t point_number)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    return p->point(point_number) != nullptr ? kTmOk : kTmNoPoint;
}

// Counts record slots, deleted ones included, so the result is the highest record number: three
// records with the second deleted give 3. A loop from 1 to the count must skip gaps with
// TM_ValidRec.
int32_t TM_GetObjectCount(int32_t* count)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    *count = static_cast<int32_t>(p->records.size());
    return kTmOk;
}

int32_t TM_GetEngineVersion(int32_t* version)
{
    if (version == nullptr) {
        return kTmBadArgument;
    }
    *version = kEngineVersion;
    return kTmOk;
}

int32_t TM_GetDbaseVersion(int32_t* version)
{
    if (version == nullptr) {
        return kTmBadArgument;
    }
    *version = kDatabaseVersion;
    return kTmOk;
}

int32_t TM_SetAppVersion(int32_t major, int32_t minor)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    p->app_major = major;
    p->app_minor = minor;
    return kTmOk;
}

// Works without an open project. The array parameter is really a pointer, so its length is not
// checked and the caller must provide room for 12 values.
int32_t TM_ReadProjectHeader(const char* path, int32_t values[12])
{
    if (path == nullptr || values == nullptr) {
        return kTmBadArgument;
    }
    return read_project_header(path, values);
}

int32_t TM_GetUnitSettings(TmUnitSettings* settings)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (settings == nullptr) {
        return kTmBadArgument;
    }
    *settings = p->units;
    return kTmOk;
}

int32_t TM_SetUnitSettings(const TmUnitSettings* settings)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    // The negated comparison also refuses NaN, for which factor > 0.0 is false; a test for factor
    // <= 0.0 would let it through.
    if (settings == nullptr || !(settings->factor > 0.0)) {
        return kTmBadArgument;
    }
    p->units = *settings;
    // The texts are kept terminated whatever the caller left in them.
    p->units.text1[sizeof(p->units.text1) - 1] = '\0';
    p->units.text2[sizeof(p->units.text2) - 1] = '\0';
    p->units.text3[sizeof(p->units.text3) - 1] = '\0';
    p->units.text4[sizeof(p->units.text4) - 1] = '\0';
    p->units.text5[sizeof(p->units.text5) - 1] = '\0';
    p->units.text6[sizeof(p->units.text6) - 1] = '\0';
    p->dirty = true;
    return kTmOk;
}

// ---------------------------------------------------------------------------------------------
// Layers.

int32_t TM_NumLayers(int32_t* count)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    *count = static_cast<int32_t>(p->layers.size());
    return kTmOk;
}

int32_t TM_NewLayer(int32_t colour, int32_t colour2, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                    const char* name, int32_t* index)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (!valid_layer_name(name) || index == nullptr) {
        return kTmBadArgument;
    }
    if (find_layer(*p, name) >= 0) {
        return kTmNameInUse;
    }
    // The highest possible layer index is therefore 65534.
    if (p->layers.size() >= 65535) {
        return kTmLimit;
    }
    Layer layer;
    layer.name = name;
    layer.values.colour = colour;
    layer.values.colour2 = colour2;
    layer.values.value5 = a;
    layer.values.visible = b;
    layer.values.locked = c;
    layer.values.value9 = d;
    layer.values.value10 = e;
    // Appending keeps the existing layer indices valid, which records, the current layer and the
    // isolated layer refer to.
    p->layers.push_back(layer);
    p->dirty = true;
    *index = static_cast<int32_t>(p->layers.size() - 1);
    return kTmOk;
}

int32_t TM_SetCurrentLayer(const char* name)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    const int32_t index = find_layer(*p, name);
    if (index < 0) {
        return kTmNoLayer;
    }
    p->current_layer = index;
    return kTmOk;
}

int32_t TM_GetLayerIndex(const char* name, int32_t* index)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (index == nullptr) {
        return kTmBadArgument;
    }
    const int32_t found = find_layer(*p, name);
    if (found < 0) {
        return kTmNoLayer;
    }
    *index = found;
    return kTmOk;
}

int32_t TM_GetLayerName(int32_t index, char* name)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (name == nullptr) {
        return kTmBadArgument;
    }
    if (index < 0 || index >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    copy_text(name, kLayerNameMax + 1, p->layers[static_cast<size_t>(index)].name);
    return kTmOk;
}

int32_t TM_SetLayerName(int32_t index, const char* name)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (!valid_layer_name(name)) {
        return kTmBadArgument;
    }
    if (index < 0 || index >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    // A match with the layer itself is allowed, so a change of case works: renaming layer 3 from
    // "road" to "Road" finds index 3 and passes.
    const int32_t other = find_layer(*p, name);
    if (other >= 0 && other != index) {
        return kTmNameInUse;
    }
    p->layers[static_cast<size_t>(index)].name = name;
    p->dirty = true;
    return kTmOk;
}

int32_t TM_GetLayerInfo(int32_t index, TmLayerValues* values)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (values == nullptr) {
        return kTmBadArgument;
    }
    if (index < 0 || index >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    *values = p->layers[static_cast<size_t>(index)].values;
    return kTmOk;
}

int32_t TM_SetLayerInfo(int32_t index, const TmLayerValues* values)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (values == nullptr) {
        return kTmBadArgument;
    }
    if (index < 0 || index >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    Layer& layer = p->layers[static_cast<size_t>(index)];
    // A changed dtm value breaks the link to the model. The comparison must come before the copy
    // below, after which both values would be equal.
    if (layer.values.dtm != values->dtm) {
        layer.dtm_linked = false;
    }
    layer.values = *values;
    p->dirty = true;
    return kTmOk;
}

int32_t TM_GetLayerIsolate(int32_t* flag, int32_t* layer)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (flag == nullptr || layer == nullptr) {
        // Both pointers are required, although the layer is reported as -1 while isolation is off.
        return kTmBadArgument;
    }
    *flag = p->isolate_flag;
    *layer = p->isolate_flag ? p->isolated_layer : -1;
    return kTmOk;
}

int32_t TM_SetLayerIsolate(int32_t flag, int32_t layer)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    // Switching off ignores the layer argument, so an invalid one does no harm. The stored -1
    // matches no layer, which TM_DeleteLayer relies on.
    if (flag == 0) {
        p->isolate_flag = 0;
        p->isolated_layer = -1;
        return kTmOk;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    p->isolate_flag = 1;
    p->isolated_layer = layer;
    return kTmOk;
}

int32_t TM_DeleteObjectsOnLayer(int32_t kind, int32_t layer)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    if (kind < 0 || kind > 4) {
        return kTmBadArgument;
    }
    // Walked by index because delete_record takes the record number, which is i + 1.
    for (size_t i = 0; i < p->records.size(); ++i) {
        Record& r = p->records[i];
        if (r.deleted || r.layer != layer) {
            continue;
        }
        // Maps the record type to the numbering of kind; 4 gathers the types that have no number
        // of their own.
        const int32_t k = r.type == kTmPoint ? 0 : r.type == kTmPline ? 1 : r.type == kTmText ? 2 : r.type == kTmSet ? 3 : 4;
        if (k == kind) {
            delete_record(*p, static_cast<int32_t>(i + 1));
        }
    }
    // Runs even when nothing matched, so the project is marked as changed and the layer's terrain
    // model loses its link in either case.
    p->touch_layer(layer);
    return kTmOk;
}

int32_t TM_DeleteLayer(int32_t layer)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (layer == 0) {
        return kTmBadArgument;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    // This pass only looks, so a refusal leaves the records and layers unchanged.
    for (const Record& r : p->records) {
        if (!r.deleted && r.layer == layer) {
            return kTmBadArgument; // the layer still holds objects
        }
    }
    // Layers are addressed by position, so erasing one moves the later ones down and the stored
    // indices must follow. When layer 2 of 5 goes, records on 3 and 4 move to 2 and 3, while those
    // on 0 and 1 stay.
    for (Record& r : p->records) {
        if (r.layer == layer) {
            r.layer = 0; // tombstones only
        } else if (r.layer > layer) {
            --r.layer;
        }
    }
    p->layers.erase(p->layers.begin() + layer);
    if (p->current_layer == layer) {
        p->current_layer = 0;
    } else if (p->current_layer > layer) {
        --p->current_layer;
    }
    // With isolation off the index is -1 and neither branch applies, because layer is at least 1
    // here.
    if (p->isolated_layer == layer) {
        p->isolate_flag = 0;
        p->isolated_layer = -1;
    } else if (p->isolated_layer > layer) {
        --p->isolated_layer;
    }
    p->dirty = true;
    return kTmOk;
}

// ---------------------------------------------------------------------------------------------
// Terrain-model state and link settings (the model itself: engine_dtm.cpp).

int32_t TM_CheckDtm(int32_t layer, int32_t* value, int32_t* reference, int32_t* value2, int32_t* linked)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    const Layer& l = p->layers[static_cast<size_t>(layer)];
    // A model counts only if it exists and its link is intact. An edit through touch_layer clears
    // the link, so the counts then read 0 although the model is still held.
    const bool live = l.dtm_linked && l.dtm;
    // The model's reference is a point number of it; the counts are its triangles and vertices.
    if (value != nullptr) {
        *value = live ? dtm_triangle_count(*l.dtm) : 0;
    }
    if (value2 != nullptr) {
        *value2 = live ? dtm_vertex_count(*l.dtm) : 0;
    }
    if (linked != nullptr) {
        *linked = live ? 1 : 0;
    }
    // Unlike the other outputs, reference is left untouched when there is no live model, so the
    // caller should check linked first. Each of the four pointers may be null.
    if (reference != nullptr && live) {
        *reference = dtm_reference(*l.dtm);
    }
    return kTmOk;
}

int32_t TM_GetLinkSettings(TmLinkSettings* settings)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (settings == nullptr) {
        return kTmBadArgument;
    }
    *settings = p->link;
    return kTmOk;
}

int32_t TM_SetLinkSettings(const TmLinkSettings* settings)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (settings == nullptr || settings->d[0] < 0.0 || settings->d[1] < 0.0) {
        return kTmBadArgument;
    }
    p->link = *settings;
    // The reference keeps the array type, so sizeof gives the full length of the text. Setting its
    // last byte to zero terminates it whatever the caller passed in.
    for (auto& text : p->link.text) {
        text[sizeof(text) - 1] = '\0';
    }
    p->dirty = true;
    return kTmOk;
}

int32_t TM_GetContourSettings(TmContourSettings* settings)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (settings == nullptr) {
        return kTmBadArgument;
    }
    *settings = p->contour;
    return kTmOk;
}

int32_t TM_SetContourSettings(const TmContourSettings* settings)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (settings == nullptr) {
        return kTmBadArgument;
    }
    // Copied first and terminated afterwards in the project's own copy, because the caller's
    // struct is const.
    p->contour = *settings;
    for (auto& text : p->contour.text) {
        text[sizeof(text) - 1] = '\0';
    }
    p->dirty = true;
    return kTmOk;
}
