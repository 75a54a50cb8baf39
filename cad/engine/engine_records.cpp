// Engine records: creation, descriptions, points, PLINEs, SETs, texts, blocks, images, selection.
#include "cad/engine/engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vexlo::TmEngine {

// Appends a record and returns its number, or an error code with its sign turned, so that callers
// test for a negative result and return its negation. The colour starts as the layer's. A number
// is the position in the array plus one: the first record is 1. Appending can move the array, so
// pointers and references to records taken before this call must not be used after it.
int32_t new_record(Project& p, int32_t type, int32_t layer, int32_t view)
{
    if (layer < 0 || layer >= static_cast<int32_t>(p.layers.size())) {
        return -kTmNoLayer;
    }
    // Deleted records keep their place in the array and so count towards the limit too.
    if (static_cast<int64_t>(p.records.size()) >= engine().max_records) {
        return -kTmLimit;
    }
    Record r;
    r.type = type;
    r.layer = layer;
    r.view = view;
    r.colour = p.layers[static_cast<size_t>(layer)].values.colour;
    p.records.push_back(std::move(r));
    p.touch_layer(layer);
    return static_cast<int32_t>(p.records.size());
}

// Creates the record and the coordinate entry and links them both ways: the entry holds the record
// number, the record the point number. The two numbers differ as soon as other records exist; a
// first point after two PLINEs is record 3 and point 1.
int32_t new_point(Project& p, double x, double y, double z, int32_t layer, int32_t view, int32_t* point_number)
{
    // Tested before the record is made, so a full point table does not leave a POINT record
    // without coordinates.
    if (static_cast<int64_t>(p.points.size()) >= engine().max_points) {
        return -kTmLimit;
    }
    const int32_t rec = new_record(p, kTmPoint, layer, view);
    if (rec < 0) {
        return rec;
    }
    PointEntry entry;
    entry.record = rec;
    entry.x = x;
    entry.y = y;
    entry.z = z;
    p.points.push_back(entry);
    const int32_t number = static_cast<int32_t>(p.points.size());
    p.records[static_cast<size_t>(rec - 1)].point_number = number;
    if (point_number != nullptr) {
        *point_number = number;
    }
    return rec;
}

// Marks the record as deleted and leaves it in the array, so the numbers of the others stay valid.
// An unknown or already deleted number does nothing.
void delete_record(Project& p, int32_t record)
{
    Record* r = p.record(record);
    if (r == nullptr) {
        return;
    }
    if (r->type == kTmPoint && r->point_number >= 1 && r->point_number <= static_cast<int32_t>(p.points.size())) {
        // Frees the entry but does not remove it, since that would shift all higher point numbers.
        // SETs that name the point are not changed; functions that look it up then report
        // kTmNoPoint.
        p.points[static_cast<size_t>(r->point_number - 1)].record = 0;
    }
    r->deleted = true;
    r->selected = false;
    // Asking first matters because edit() would allocate a payload for a plain point just to clear
    // nothing.
    if (r->has_payload()) {
        r->edit().attributes.clear();
    }
    p.touch_layer(r->layer);
}

} // namespace Vexlo::TmEngine

using namespace Vexlo::TmEngine;

namespace {

// Common start of the calls below: gives the open project, or nullptr with the code to return.
Project* project_or(int32_t& code)
{
    Project* p = current();
    code = p == nullptr ? kTmNoProject : kTmOk;
    return p;
}

// The size reported by TM_GetRecInfo: control points of a PLINE, bytes of a text, numbers of a
// SET. The latter include radius points and the repeated first point of a closed SET. Types
// without a case, such as blocks, count 0.
int32_t element_count(const Project& p, const Record& r)
{
    (void)p;
    switch (r.type) {
    case kTmPoint: return 1;
    case kTmPline: return static_cast<int32_t>(r.data().cps.size());
    case kTmSet: return static_cast<int32_t>(r.data().set_points.size());
    case kTmText: return static_cast<int32_t>(r.data().text.size());
    default: return 0;
    }
}

bool finite3(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

} // namespace

int32_t TM_GetRecName(int32_t record, int32_t size, char* name)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (size < 1 || name == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    copy_text(name, static_cast<size_t>(size), r->name);
    return kTmOk;
}

// Stores the name up to its first zero byte, the given length or 80 bytes, whichever comes first,
// so the text need not end in a zero within the length. A length of 0 clears the name.
int32_t TM_PutRecName(int32_t record, int32_t length, const char* name)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (length < 0 || name == nullptr) {
        return kTmBadArgument;
    }
    Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    const size_t n = strnlen(name, static_cast<size_t>(std::min(length, kRecordNameMax)));
    r->name.assign(name, n);
    // A name has no part in the geometry, so the project is marked as changed without making the
    // layer's terrain model stale.
    p->dirty = true;
    return kTmOk;
}

int32_t TM_GetRecInfo(int32_t record, int32_t* type, int32_t* layer, int32_t* colour, int32_t* value_a,
                      int32_t* link, int32_t* value_b, int32_t* value_c, int32_t* status, int32_t* count)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!type || !layer || !colour || !value_a || !link || !value_b || !value_c || !status || !count) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    *type = r->type;
    *layer = r->layer;
    *colour = r->colour;
    *value_a = r->value_a;
    *link = r->link;
    *value_b = r->value_b;
    *value_c = r->value_c;
    *status = r->status;
    *count = element_count(*p, *r);
    return kTmOk;
}

// The selector picks the one field to change, and an unknown selector is refused before anything
// is written.
int32_t TM_SetRecInfo(int32_t record, int32_t selector, int32_t value)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    switch (selector) {
    case 1: r->colour = value; break;
    case 8: r->link = value; break;
    case 32: r->value_b = value; break;
    // Only the bits of kTmStatusProfile are taken from the value; the other status bits stay as
    // they were.
    case 128: r->status = (r->status & ~kTmStatusProfile) | (value & kTmStatusProfile); break;
    case 1024:
        if (value < 0 || value >= static_cast<int32_t>(p->layers.size())) {
            return kTmNoLayer;
        }
        // A change of layer affects two terrain models: the old layer's is marked here, while the
        // record still names it, and the new one's by the call after the switch.
        p->touch_layer(r->layer);
        r->layer = value;
        break;
    default: return kTmBadArgument;
    }
    p->touch_layer(r->layer);
    return kTmOk;
}

int32_t TM_DeleteRecs(int32_t record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (p->record(record) == nullptr) {
        return kTmNoRecord;
    }
    delete_record(*p, record);
    return kTmOk;
}

// Copies one live record. A POINT gets a coordinate entry of its own, a SET gets new points as
// well, and other types are copied with their payload. The copy is not selected.
int32_t TM_CopyRec(int32_t record, int32_t* new_record_out)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (new_record_out == nullptr) {
        return kTmBadArgument;
    }
    const Record* source = p->record(record);
    if (source == nullptr) {
        return kTmNoRecord;
    }
    // Taken by value, since the records added below can move the array and leave the source
    // pointer dangling.
    Record copy = *source;
    copy.selected = false;
    std::vector<int32_t> points;
    if (copy.type == kTmSet) {
        // The copy gets point records of its own, so editing one line never moves the other.
        for (int32_t signed_number : copy.data().set_points) {
            // All points are looked up before anything is added, so a SET with a deleted point is
            // refused with the project unchanged.
            const int32_t number = std::abs(signed_number);
            const PointEntry* entry = p->point(number);
            if (entry == nullptr) {
                return kTmNoPoint;
            }
        }
    }
    // Counts the SET and its points together, so that the record limit does not stop the copy
    // halfway: with 10 records present, a SET of 3 points needs 14.
    const int32_t limit_check = static_cast<int32_t>(p->records.size()) + 1 +
                                (copy.type == kTmSet ? static_cast<int32_t>(copy.data().set_points.size()) : 1);
    if (limit_check > engine().max_records) {
        return kTmLimit;
    }
    if (copy.type == kTmPoint) {
        const PointEntry src = *p->point(copy.point_number);
        int32_t number = 0;
        const int32_t rec = new_point(*p, src.x, src.y, src.z, copy.layer, copy.view, &number);
        if (rec < 0) {
            return -rec;
        }
        // new_point made the entry and a bare record; the full copy then replaces that record. The
        // new number must be set first, or the copy would claim the source's point.
        copy.point_number = number;
        p->records[static_cast<size_t>(rec - 1)] = copy;
        *new_record_out = rec;
        return kTmOk;
    }
    // The SET goes in ahead of its points so that its number is known when they are made to refer
    // to it. Until the loop ends it still lists the source's points.
    p->records.push_back(copy);
    const int32_t rec = static_cast<int32_t>(p->records.size());
    if (copy.type == kTmSet) {
        std::vector<int32_t> numbers;
        for (int32_t signed_number : copy.data().set_points) {
            const int32_t number = std::abs(signed_number);
            const PointEntry src = *p->point(number);
            // Entry and record are copied by value, because new_point can move both arrays.
            const Record src_rec = p->records[static_cast<size_t>(src.record - 1)];
            int32_t new_number = 0;
            const int32_t point_rec = new_point(*p, src.x, src.y, src.z, src_rec.layer, src_rec.view, &new_number);
            if (point_rec < 0) {
                return -point_rec;
            }
            Record& pr = p->records[static_cast<size_t>(point_rec - 1)];
            // Overwriting the record brings name, label and attributes across but also the
            // source's point number, so the number just issued is saved and put back.
            const int32_t keep_number = pr.point_number;
            pr = src_rec;
            pr.point_number = keep_number;
            pr.selected = false;
            // A point's reference to the source SET now names the copy.
            for (auto& [def, fields] : pr.edit().attributes) {
                if (def < 0 || def >= static_cast<int32_t>(p->definitions.size())) {
                    continue;
                }
                const int32_t f = p->definitions[static_cast<size_t>(def)].find("setrec");
                auto it = fields.find(f);
                // Only a value that names the copied SET is changed. When SET 12 is copied to 40,
                // a point with 12 here gets 40, while one that refers to another record keeps its
                // value. A definition without the field gives -1 and is passed over.
                if (f >= 0 && it != fields.end() && it->second.i == record) {
                    it->second.i = rec;
                }
            }
            // The sign carries over, so a radius point stays a radius point: -7 copied to point 21
            // is listed as -21.
            numbers.push_back(signed_number < 0 ? -new_number : new_number);
        }
        // Reached by its number again, because the points added since then may have moved the SET.
        p->records[static_cast<size_t>(rec - 1)].edit().set_points = numbers;
    }
    p->touch_layer(copy.layer);
    *new_record_out = rec;
    return kTmOk;
}

// Finds what was created between two calls. Mode 3 notes the current number of records and clears
// the selection; mode 7 selects the live records added since. With 50 records at mode 3 and three
// more created, mode 7 selects 51 to 53. Both work because new records go to the end of the array.
int32_t TM_ChangeRecStatus(int32_t mode, int32_t, int32_t)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (mode == 3) {
        p->watermark = static_cast<int32_t>(p->records.size());
        for (Record& r : p->records) {
            r.selected = false;
        }
        return kTmOk;
    }
    if (mode == 7) {
        for (size_t i = 0; i < p->records.size(); ++i) {
            Record& r = p->records[i];
            r.selected = !r.deleted && static_cast<int32_t>(i + 1) > p->watermark;
        }
        return kTmOk;
    }
    return kTmBadArgument;
}

// Closes a PLINE by its flag alone; a SET also gets its first point number again at the end.
// Either needs at least two entries.
int32_t TM_CloseRec(int32_t record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    if (r->type == kTmPline) {
        if (r->data().cps.size() < 2) {
            return kTmGeometry;
        }
        r->closed = true;
    } else if (r->type == kTmSet) {
        if (r->data().set_points.size() < 2) {
            return kTmGeometry;
        }
        // A closed SET ends on its first point record.
        if (std::abs(r->data().set_points.back()) != std::abs(r->data().set_points.front())) {
            r->edit().set_points.push_back(std::abs(r->edit().set_points.front()));
        }
        r->closed = true;
    } else {
        return kTmWrongType;
    }
    p->touch_layer(r->layer);
    return kTmOk;
}

// Replaces a PLINE by a SET or a SET by a PLINE on the given layer; other pairs are refused. The
// result is a new record with a new number, and the old one is deleted. The mode goes into value_a
// and the option into value_c.
int32_t TM_ConvertRec(int32_t record, int32_t target_type, int32_t mode, int32_t option, int32_t layer)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* source = p->record(record);
    if (source == nullptr) {
        return kTmNoRecord;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    if (target_type == kTmSet && source->type == kTmPline) {
        if (source->data().cps.empty()) {
            return kTmGeometry;
        }
        // A copy, since creating the points can move the array that the source pointer leads into.
        const Record src = *source;
        // A PLINE has one elevation for all its points; when it is undefined, the new points get
        // height 0.
        const double z = src.data().elevation == kTmUndefinedHeight ? 0.0 : src.data().elevation;
        std::vector<int32_t> numbers;
        for (const auto& cp : src.data().cps) {
            int32_t number = 0;
            const int32_t rec = new_point(*p, cp[0], cp[1], z, layer, src.view, &number);
            if (rec < 0) {
                return -rec;
            }
            numbers.push_back(number);
        }
        // A closed SET lists its first point again at the end, whereas a closed PLINE has only its
        // flag, so the repeat is added here: points 1, 2, 3 become {1, 2, 3, 1}.
        if (src.closed && numbers.size() > 1) {
            numbers.push_back(numbers.front());
        }
        const int32_t set = new_record(*p, kTmSet, layer, src.view);
        if (set < 0) {
            return -set;
        }
        Record& s = p->records[static_cast<size_t>(set - 1)];
        s.edit().set_points = numbers;
        s.colour = src.colour;
        s.value_a = mode;
        s.value_c = option;
        s.edit().begin_station = src.data().begin_station;
        s.closed = src.closed;
        // The source goes last, after every step that can fail, so it survives a refused
        // conversion.
        delete_record(*p, record);
        return kTmOk;
    }
    if (target_type == kTmPline && source->type == kTmSet) {
        const Record src = *source;
        std::vector<std::array<double, 2>> cps;
        for (int32_t signed_number : src.data().set_points) {
            // Radius points do not lie on the line, so they are left out and an arc becomes the
            // straight chord between its ends.
            if (signed_number < 0) {
                continue;
            }
            const PointEntry* e = p->point(signed_number);
            if (e == nullptr) {
                return kTmNoPoint;
            }
            cps.push_back({e->x, e->y});
        }
        const int32_t pline = new_record(*p, kTmPline, layer, src.view);
        if (pline < 0) {
            return -pline;
        }
        Record& r = p->records[static_cast<size_t>(pline - 1)];
        r.edit().cps = cps;
        r.colour = src.colour;
        r.value_a = mode;
        r.value_c = option;
        r.edit().begin_station = src.data().begin_station;
        delete_record(*p, record);
        return kTmOk;
    }
    return kTmUnsupported;
}

// ---------------------------------------------------------------------------------------------
// Points.

int32_t TM_NewPtRec(double x, double y, double z, int32_t layer, int32_t view, int32_t, int32_t* point_number,
                    int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!finite3(x, y, z) || point_number == nullptr || record == nullptr) {
        return kTmBadArgument;
    }
    // Range checks for the layer and the limits happen in new_point, whose negative result is
    // turned back into the error code.
    const int32_t rec = new_point(*p, x, y, z, layer, view, point_number);
    if (rec < 0) {
        return -rec;
    }
    *record = rec;
    return kTmOk;
}

// The number the next new point will get. Freed numbers are not filled again: after points 1 to 5
// and the deletion of 3, the answer is 6.
int32_t TM_FirstAvailablePt(int32_t* point_number)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (point_number == nullptr) {
        return kTmBadArgument;
    }
    *point_number = static_cast<int32_t>(p->points.size()) + 1;
    return kTmOk;
}

int32_t TM_PutPtArray(const double* x, const double* y, const double* z, const char (*names)[17], int32_t count,
                      int32_t layer, int32_t view, int32_t, int32_t, int32_t, int32_t, int32_t, char* work,
                      int32_t* created, int32_t* point_numbers, int32_t* records, int32_t* outs)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // One call takes at most 10 points. The three result arrays need room for count entries; the
    // names are optional.
    if (x == nullptr || y == nullptr || z == nullptr || created == nullptr || point_numbers == nullptr ||
        records == nullptr || count < 0 || count > 10) {
        return kTmBadArgument;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    // The optional outputs are cleared as a whole: the work buffer must hold at least 810 bytes
    // and the other array at least 5 integers.
    if (work != nullptr) {
        std::memset(work, 0, 810);
    }
    if (outs != nullptr) {
        std::fill(outs, outs + 5, 0);
    }
    *created = 0;
    // Points are created one after the other and counted as they are done. If one is refused,
    // those before it remain, and the counter says how many entries of the result arrays are
    // filled.
    for (int32_t i = 0; i < count; ++i) {
        if (!finite3(x[i], y[i], z[i])) {
            return kTmBadArgument;
        }
        int32_t number = 0;
        const int32_t rec = new_point(*p, x[i], y[i], z[i], layer, view, &number);
        if (rec < 0) {
            return -rec;
        }
        if (names != nullptr) {
            // Reads at most 16 characters of each 17-byte name, so a name that fills its field
            // without a closing zero is still read within bounds.
            p->records[static_cast<size_t>(rec - 1)].name.assign(names[i], strnlen(names[i], 16));
        }
        point_numbers[i] = number;
        records[i] = rec;
        ++*created;
    }
    return kTmOk;
}

// Leads from a record number to a point number; TM_PtNum2PtRec goes the other way. Both are needed
// because the two series are counted separately.
int32_t TM_PtRec2PtNum(int32_t record, int32_t* point_number)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (point_number == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    if (r->type != kTmPoint) {
        return kTmWrongType;
    }
    *point_number = r->point_number;
    return kTmOk;
}

int32_t TM_PtNum2PtRec(int32_t point_number, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (record == nullptr) {
        return kTmBadArgument;
    }
    // Finds live points only: the entry of a deleted point has record 0 and is reported as
    // kTmNoPoint.
    const PointEntry* e = p->point(point_number);
    if (e == nullptr) {
        return kTmNoPoint;
    }
    *record = e->record;
    return kTmOk;
}

int32_t TM_GetPtXyz(int32_t point_number, double* x, double* y, double* z)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (x == nullptr || y == nullptr || z == nullptr) {
        return kTmBadArgument;
    }
    const PointEntry* e = p->point(point_number);
    if (e == nullptr) {
        return kTmNoPoint;
    }
    *x = e->x;
    *y = e->y;
    *z = e->z;
    return kTmOk;
}

// Moves the point for every SET that lists it, since SETs hold point numbers and not coordinates.
int32_t TM_PutPtXyz(int32_t point_number, double x, double y, double z)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!finite3(x, y, z)) {
        return kTmBadArgument;
    }
    PointEntry* e = p->point(point_number);
    if (e == nullptr) {
        return kTmNoPoint;
    }
    e->x = x;
    e->y = y;
    e->z = z;
    // SETs on other layers may use this point, so their terrain models become stale too, not only
    // that of the point's own layer.
    p->touch_point(point_number);
    return kTmOk;
}

// Takes the record number of the point, not its point number. The label is replaced as a whole, so
// values to be kept must be passed again.
int32_t TM_PutPtLabel(int32_t record, double size, double a, double b, double c, double d, int32_t i1, int32_t i2,
                      int32_t i3, int32_t i4, int32_t i5, int32_t i6)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = p->record(record, kTmPoint);
    if (r == nullptr) {
        // The first lookup fails both for a missing record and for one of another type; a second
        // one without the type tells the two apart.
        return p->record(record) ? kTmWrongType : kTmNoRecord;
    }
    r->edit().label = PointLabel{size, {a, b, c, d}, {i1, i2, i3, i4, i5, i6}, true};
    // Marks the project as changed but leaves the terrain link alone, as a label does not move the
    // point.
    p->dirty = true;
    return kTmOk;
}

// ---------------------------------------------------------------------------------------------
// PLINEs.

namespace {

// Finds a live PLINE and sets the code in every case, to kTmOk on success. This lets callers
// return the code directly when they get nullptr.
Record* pline_or(Project* p, int32_t pline, int32_t& code)
{
    Record* r = p->record(pline);
    if (r == nullptr) {
        code = kTmNoRecord;
        return nullptr;
    }
    if (r->type != kTmPline) {
        code = kTmWrongType;
        return nullptr;
    }
    code = kTmOk;
    return r;
}

// The same lookup for SETs.
Record* set_or(Project* p, int32_t set, int32_t& code)
{
    Record* r = p->record(set);
    if (r == nullptr) {
        code = kTmNoRecord;
        return nullptr;
    }
    if (r->type != kTmSet) {
        code = kTmWrongType;
        return nullptr;
    }
    code = kTmOk;
    return r;
}

} // namespace

// Takes count pairs in the order x, y. All values are checked before the record is made, so a bad
// coordinate leaves nothing behind. TM_PolysegToRec and TM_CreatePlineCircle build their PLINEs
// through this call too.
int32_t TM_NewPlineRec(int32_t layer, int32_t view, int32_t count, const double* xy, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // The upper bound also keeps 2 * count within 32 bits: at most 20,000,000.
    if (count < 1 || count > 10000000 || xy == nullptr || record == nullptr) {
        return kTmBadArgument;
    }
    for (int32_t i = 0; i < 2 * count; ++i) {
        if (!std::isfinite(xy[i])) {
            return kTmBadArgument;
        }
    }
    const int32_t rec = new_record(*p, kTmPline, layer, view);
    if (rec < 0) {
        return -rec;
    }
    Record& r = p->records[static_cast<size_t>(rec - 1)];
    for (int32_t i = 0; i < count; ++i) {
        r.edit().cps.push_back({xy[2 * i], xy[2 * i + 1]});
    }
    *record = rec;
    return kTmOk;
}

int32_t TM_CreatePlineCircle(double x, double y, double radius, int32_t view, int32_t layer, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // Written as a negated comparison so that a radius that is not a number is refused too.
    if (!(radius > 0.0) || !std::isfinite(radius) || !std::isfinite(x) || !std::isfinite(y) || record == nullptr) {
        return kTmBadArgument;
    }
    // A closed PLINE of 72 chords: the chord error is r (1 - cos 2.5 deg), below 0.1 % of r.
    constexpr int32_t n = 72;
    std::vector<double> xy;
    // Starts north of the centre and runs clockwise: i = 0 gives (x, y + radius), i = 18 gives (x
    // + radius, y). The first point is not repeated at the end; the closed flag set below supplies
    // the last chord.
    for (int32_t i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / n;
        xy.push_back(x + radius * std::sin(t));
        xy.push_back(y + radius * std::cos(t));
    }
    const int32_t c = TM_NewPlineRec(layer, view, n, xy.data(), record);
    if (c == kTmOk) {
        p->records[static_cast<size_t>(*record - 1)].closed = true;
    }
    return c;
}

int32_t TM_PlineGetHeader(int32_t pline, int32_t* value, double* begin_station, double* elevation)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (value == nullptr || begin_station == nullptr || elevation == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    *value = r->data().pline_value;
    *begin_station = r->data().begin_station;
    *elevation = r->data().elevation;
    return kTmOk;
}

// Sets all three values at once, so a caller that wants to change one reads the others first with
// TM_PlineGetHeader.
int32_t TM_PlineSetHeader(int32_t pline, int32_t value, double begin_station, double elevation)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!std::isfinite(begin_station) || !std::isfinite(elevation)) {
        return kTmBadArgument;
    }
    Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    r->edit().pline_value = value;
    r->edit().begin_station = begin_station;
    r->edit().elevation = elevation;
    p->touch_layer(r->layer);
    return kTmOk;
}

// Control points are numbered from 1, here and in the calls below.
int32_t TM_PlineGetCp(int32_t pline, int32_t n, double* x, double* y)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (x == nullptr || y == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    if (n < 1 || n > static_cast<int32_t>(r->data().cps.size())) {
        return kTmBadArgument;
    }
    *x = r->data().cps[static_cast<size_t>(n - 1)][0];
    *y = r->data().cps[static_cast<size_t>(n - 1)][1];
    return kTmOk;
}

int32_t TM_PlineMoveCp(double x, double y, int32_t pline, int32_t n)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return kTmBadArgument;
    }
    Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    if (n < 1 || n > static_cast<int32_t>(r->data().cps.size())) {
        return kTmBadArgument;
    }
    r->edit().cps[static_cast<size_t>(n - 1)] = {x, y};
    p->touch_layer(r->layer);
    return kTmOk;
}

// The new point takes position n and those from n on move up by one: 1 puts it in front, and the
// size plus 1 appends it.
int32_t TM_PlineAddCp(double x, double y, int32_t pline, int32_t n)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return kTmBadArgument;
    }
    Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    if (n < 1 || n > static_cast<int32_t>(r->data().cps.size()) + 1) {
        return kTmBadArgument;
    }
    r->edit().cps.insert(r->edit().cps.begin() + (n - 1), {x, y});
    p->touch_layer(r->layer);
    return kTmOk;
}

int32_t TM_PlineDeleteCp(int32_t pline, int32_t n)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    // The last remaining control point cannot be deleted, so this call does not leave a PLINE
    // empty.
    if (n < 1 || n > static_cast<int32_t>(r->data().cps.size()) || r->data().cps.size() < 2) {
        return kTmBadArgument;
    }
    r->edit().cps.erase(r->edit().cps.begin() + (n - 1));
    p->touch_layer(r->layer);
    return kTmOk;
}

// Both ends of the range are included: from 2 to 4 turns A B C D E into A D C B E. The whole range
// 1 to size reverses the running direction.
int32_t TM_PlineReverse(int32_t pline, int32_t from, int32_t to)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = pline_or(p, pline, code);
    if (r == nullptr) {
        return code;
    }
    if (from < 1 || to < from || to > static_cast<int32_t>(r->data().cps.size())) {
        return kTmBadArgument;
    }
    std::reverse(r->edit().cps.begin() + (from - 1), r->edit().cps.begin() + to);
    p->touch_layer(r->layer);
    return kTmOk;
}

// ---------------------------------------------------------------------------------------------
// SETs.

int32_t TM_NewSetRec(int32_t layer, int32_t view, int32_t count, const int32_t* point_numbers, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (count < 1 || point_numbers == nullptr || record == nullptr) {
        return kTmBadArgument;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The smallest 32-bit integer has no positive counterpart, so std::abs must not see it.
        // Negative numbers are allowed as radius points, but the point behind each must be live. A
        // number may occur more than once, as in a closed SET.
        if (point_numbers[i] == std::numeric_limits<int32_t>::min() || p->point(std::abs(point_numbers[i])) == nullptr) {
            return kTmNoPoint;
        }
    }
    const int32_t rec = new_record(*p, kTmSet, layer, view);
    if (rec < 0) {
        return -rec;
    }
    p->records[static_cast<size_t>(rec - 1)].edit().set_points.assign(point_numbers, point_numbers + count);
    *record = rec;
    return kTmOk;
}

int32_t TM_GetSetPoint(int32_t set, int32_t n, int32_t* point_number)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (point_number == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = set_or(p, set, code);
    if (r == nullptr) {
        return code;
    }
    // The number comes back with its sign, so a caller has to drop the sign of a radius point
    // before using it in the point calls.
    if (n < 1 || n > static_cast<int32_t>(r->data().set_points.size())) {
        return kTmBadArgument;
    }
    *point_number = r->data().set_points[static_cast<size_t>(n - 1)];
    return kTmOk;
}

int32_t TM_SetAddPt(int32_t, int32_t set, int32_t position, int32_t point_number)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = set_or(p, set, code);
    if (r == nullptr) {
        return code;
    }
    if (point_number == std::numeric_limits<int32_t>::min() || p->point(std::abs(point_number)) == nullptr) {
        return kTmNoPoint;
    }
    const int32_t size = static_cast<int32_t>(r->data().set_points.size());
    // Appends for kTmSetAppend and above or for the position just after the end; positions from 1
    // to the size insert in front of the present entry. In {5, 6}, position 2 with point 9 gives
    // {5, 9, 6}.
    if (position >= kTmSetAppend || position == size + 1) {
        r->edit().set_points.push_back(point_number);
    } else if (position >= 1 && position <= size) {
        r->edit().set_points.insert(r->edit().set_points.begin() + (position - 1), point_number);
    } else {
        return kTmBadArgument;
    }
    p->touch_layer(r->layer);
    return kTmOk;
}

// Takes entries out of the list from one position to another, both included: {5, 6, 7, 8} from 2
// to 3 leaves {5, 8}. The points themselves stay in the project.
int32_t TM_SetDelPt(int32_t, int32_t set, int32_t from, int32_t to)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = set_or(p, set, code);
    if (r == nullptr) {
        return code;
    }
    if (from < 1 || to < from || to > static_cast<int32_t>(r->data().set_points.size())) {
        return kTmBadArgument;
    }
    r->edit().set_points.erase(r->edit().set_points.begin() + (from - 1), r->edit().set_points.begin() + to);
    p->touch_layer(r->layer);
    return kTmOk;
}

// An arc survives a reversal that covers it whole, since its radius point stays between its ends:
// {1, -5, 2} becomes {2, -5, 1}. TM_ComputePolysegRec works out the turning side from the
// positions, so no sign needs to change.
int32_t TM_SetReverseElems(int32_t, int32_t set, int32_t from, int32_t to)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    Record* r = set_or(p, set, code);
    if (r == nullptr) {
        return code;
    }
    if (from < 1 || to < from || to > static_cast<int32_t>(r->data().set_points.size())) {
        return kTmBadArgument;
    }
    std::reverse(r->edit().set_points.begin() + (from - 1), r->edit().set_points.begin() + to);
    p->touch_layer(r->layer);
    return kTmOk;
}

int32_t TM_GetBegStation(int32_t record, double* station)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (station == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    // The other record types hold this value in their payload only as a default, so they are
    // refused instead of answering 0.
    if (r->type != kTmSet && r->type != kTmPline) {
        return kTmWrongType;
    }
    *station = r->data().begin_station;
    return kTmOk;
}

// ---------------------------------------------------------------------------------------------
// Texts, images, blocks.

int32_t TM_NewTextRec(double x, double y, double z, double height, double angle, double width, double slant,
                      int32_t justification, int32_t layer, int32_t colour, int32_t view, int32_t a, int32_t b,
                      int32_t, int32_t, int32_t length, const char* text, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (text == nullptr || record == nullptr || length < 1 || length > kTextMax || !finite3(x, y, z)) {
        return kTmBadArgument;
    }
    const int32_t rec = new_record(*p, kTmText, layer, view);
    if (rec < 0) {
        return -rec;
    }
    Record& r = p->records[static_cast<size_t>(rec - 1)];
    // The length is an upper bound; a zero byte before it ends the text early.
    r.edit().text.assign(text, strnlen(text, static_cast<size_t>(length)));
    r.colour = colour;
    // The colour is kept twice, in the record's header and among the text's integers.
    // TM_GetRecInfo reads the first, TM_GetTextRec the second.
    r.edit().text_ints = {justification, colour, a, b};
    r.edit().text_doubles = {height, angle, width, slant, x, y, z};
    *record = rec;
    return kTmOk;
}

int32_t TM_GetTextRec(int32_t record, int32_t capacity, int32_t ints[4], double doubles[7], char* text)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (capacity < 1 || ints == nullptr || doubles == nullptr || text == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    if (r->type != kTmText) {
        return kTmWrongType;
    }
    std::copy(r->data().text_ints.begin(), r->data().text_ints.end(), ints);
    std::copy(r->data().text_doubles.begin(), r->data().text_doubles.end(), doubles);
    copy_text(text, static_cast<size_t>(capacity), r->data().text);
    return kTmOk;
}

// Replaces numbers and text together. Unlike on creation, a length of 0 is accepted and leaves an
// empty text.
int32_t TM_ModifyTextRec(int32_t record, const double doubles[7], const int32_t ints[4], int32_t length,
                         const char* text)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (doubles == nullptr || ints == nullptr || text == nullptr || length < 0 || length > kTextMax) {
        return kTmBadArgument;
    }
    Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    if (r->type != kTmText) {
        return kTmWrongType;
    }
    std::copy(doubles, doubles + 7, r->edit().text_doubles.begin());
    std::copy(ints, ints + 4, r->edit().text_ints.begin());
    r->edit().text.assign(text, strnlen(text, static_cast<size_t>(length)));
    p->touch_layer(r->layer);
    return kTmOk;
}

int32_t TM_NumImages(int32_t* count)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    *count = static_cast<int32_t>(p->images.size());
    return kTmOk;
}

// The index counts from 0. The name buffer must hold 256 bytes, which fits the 255 characters that
// TM_NewImage accepts at most.
int32_t TM_GetImageInfo(int32_t index, double values[4], int32_t ints[2], char name[256])
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (values == nullptr || ints == nullptr || name == nullptr) {
        return kTmBadArgument;
    }
    if (index < 0 || index >= static_cast<int32_t>(p->images.size())) {
        return kTmNotFound;
    }
    const Image& image = p->images[static_cast<size_t>(index)];
    std::copy(image.values, image.values + 4, values);
    std::copy(image.ints, image.ints + 2, ints);
    copy_text(name, 256, image.file_name);
    return kTmOk;
}

// Images are kept in a list of their own, not among the records, so the number returned is a
// position in that list counted from 1: the first image gives 1 and is read by TM_GetImageInfo at
// index 0.
int32_t TM_NewImage(double a, double b, double c, double d, int32_t e, int32_t view, const char* file_name,
                    int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (file_name == nullptr || record == nullptr || *file_name == '\0' || std::strlen(file_name) > 255) {
        return kTmBadArgument;
    }
    Image image;
    image.values[0] = a;
    image.values[1] = b;
    image.values[2] = c;
    image.values[3] = d;
    image.ints[0] = e;
    image.view = view;
    image.file_name = file_name;
    p->images.push_back(image);
    // An image belongs to no layer, so there is no terrain model to mark and only the project's
    // flag is set.
    p->dirty = true;
    *record = static_cast<int32_t>(p->images.size());
    return kTmOk;
}

int32_t TM_GetBlockInsert(int32_t record, char name[64], TmBlockInsert* insert)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (name == nullptr || insert == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    if (r->type != kTmBlock) {
        return kTmWrongType;
    }
    copy_text(name, 64, r->data().block_name);
    *insert = r->data().insert;
    // The header has the last word on layer, colour and view, since TM_SetRecInfo changes layer
    // and colour there and not in the stored insert. Without these lines a block that was moved to
    // another layer would still report its old one.
    insert->layer = r->layer;
    insert->colour = r->colour;
    insert->view = r->view;
    return kTmOk;
}

int32_t TM_NewBlockInsert(const char* name, const TmBlockInsert* insert, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (name == nullptr || insert == nullptr || record == nullptr || *name == '\0' ||
        std::strlen(name) > static_cast<size_t>(kBlockNameMax)) {
        return kTmBadArgument;
    }
    // Layer and view come from the insert, and new_record checks the layer. The record starts with
    // the layer's colour, which the insert's colour replaces below.
    const int32_t rec = new_record(*p, kTmBlock, insert->layer, insert->view);
    if (rec < 0) {
        return -rec;
    }
    Record& r = p->records[static_cast<size_t>(rec - 1)];
    r.edit().block_name = name;
    r.edit().insert = *insert;
    r.colour = insert->colour;
    *record = rec;
    return kTmOk;
}

int32_t TM_ModifyBlockInsert(int32_t record, const char* name, const TmBlockInsert* insert)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // The name must have 1 to 63 characters, so that it fits the 64-byte buffer of
    // TM_GetBlockInsert with its closing zero.
    if (name == nullptr || insert == nullptr || *name == '\0' || std::strlen(name) > static_cast<size_t>(kBlockNameMax)) {
        return kTmBadArgument;
    }
    Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    if (r->type != kTmBlock) {
        return kTmWrongType;
    }
    r->edit().block_name = name;
    r->edit().insert = *insert;
    p->touch_layer(r->layer);
    return kTmOk;
}

// ---------------------------------------------------------------------------------------------
// Selection.

int32_t TM_SelectByType(int32_t type, int32_t, int32_t mode, int32_t)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // Mode 3 starts a new selection; other modes add the matching records to the present one.
    for (Record& r : p->records) {
        const bool match = !r.deleted && r.type == type;
        r.selected = mode == 3 ? match : (r.selected || match);
    }
    return kTmOk;
}

// Selects by layer and by type together: bit n of the mask stands for record type n, so a mask of
// 6 takes types 1 and 2. Mode 3 starts afresh, other modes add to what is selected.
int32_t TM_SelectByLayer(const char* layer_name, int32_t mask, int32_t, int32_t mode, int32_t)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (!valid_layer_name(layer_name)) {
        return kTmBadArgument;
    }
    const int32_t layer = find_layer(*p, layer_name);
    // An unknown layer matches nothing, so in mode 3 the old selection is still cleared before the
    // error is returned. A caller that ignores the code then works on an empty selection instead
    // of a stale one.
    if (layer < 0) {
        for (Record& r : p->records) {
            if (mode == 3) {
                r.selected = false;
            }
        }
        return kTmNoLayer;
    }
    for (Record& r : p->records) {
        // The bound on the type keeps the shift below the sign bit of a 32-bit integer.
        const bool match = !r.deleted && r.layer == layer && r.type < 31 && (mask & (1 << r.type)) != 0;
        r.selected = mode == 3 ? match : (r.selected || match);
    }
    return kTmOk;
}

// Differs from the other two selection calls in what modes other than 3 do: they narrow the
// selection instead of adding to it. After selecting a layer, such a call leaves only that layer's
// records which lie in the view and match the mask.
int32_t TM_SelectByView(int32_t view, int32_t mask, int32_t, int32_t mode, int32_t)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // Mode 3 starts a new selection (every record of the view in the mask, as the drawing export
    // asks); other modes keep only the selected ones of the view.
    for (Record& r : p->records) {
        r.selected = (mode == 3 || r.selected) && !r.deleted && r.view == view && r.type < 31 &&
                     (mask & (1 << r.type)) != 0;
    }
    return kTmOk;
}

// Counts by running through all records each time; no running total is kept that the selection
// calls would have to maintain.
int32_t TM_SelectFlagCount(int32_t, int32_t, int32_t* count)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    *count = static_cast<int32_t>(std::count_if(p->records.begin(), p->records.end(),
                                                [](const Record& r) { return r.selected && !r.deleted; }));
    return kTmOk;
}

// Steps through the selection. The search includes the record it starts from, so a caller going on
// passes the last hit plus 1, or minus 1 when going backwards. A negative direction goes
// backwards, 0 goes forwards. Starts outside the array are brought to its ends.
int32_t TM_Search4SelectRec(int32_t, int32_t, int32_t from, int32_t direction, int32_t* record)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    if (record == nullptr) {
        return kTmBadArgument;
    }
    const int32_t n = static_cast<int32_t>(p->records.size());
    if (direction >= 0) {
        for (int32_t r = std::max(from, 1); r <= n; ++r) {
            const Record& rec = p->records[static_cast<size_t>(r - 1)];
            if (rec.selected && !rec.deleted) {
                *record = r;
                return kTmOk;
            }
        }
    } else {
        for (int32_t r = std::min(from, n); r >= 1; --r) {
            const Record& rec = p->records[static_cast<size_t>(r - 1)];
            if (rec.selected && !rec.deleted) {
                *record = r;
                return kTmOk;
            }
        }
    }
    return kTmNotFound;
}

namespace {

// Distance from a point to a segment, with the nearest place on it in qx and qy. The projection is
// clamped to the ends: for (12,3) and the segment (0,0)-(10,0), t is 1.2, cut to 1, so the nearest
// place is (10,0). A segment of length zero is treated as its start point.
double segment_distance(double px, double py, double x1, double y1, double x2, double y2, double& qx, double& qy)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    qx = x1 + t * dx;
    qy = y1 + t * dy;
    return std::hypot(px - qx, py - qy);
}

} // namespace

int32_t TM_SearchObject(double x, double y, double, double dx, double dy, int32_t, int32_t, int32_t, int32_t view,
                        int32_t, int32_t, int32_t, double* out1, double* out2, double* out3, int32_t* found,
                        int32_t, int32_t* out4, int32_t* out5)
{
    int32_t code;
    Project* p = project_or(code);
    if (p == nullptr) {
        return code;
    }
    // The comparisons are negated so that window sizes that are not numbers are refused along with
    // negative ones.
    if (found == nullptr || !std::isfinite(x) || !std::isfinite(y) || !(dx >= 0.0) || !(dy >= 0.0)) {
        return kTmBadArgument;
    }
    *found = 0;
    double best = std::numeric_limits<double>::infinity();
    double best_x = 0.0;
    double best_y = 0.0;
    // A hit must lie in the window of dx and dy on each side of the position, and among those the
    // nearest wins. Because the comparison is strict, the record with the lowest number is kept
    // when two are equally near.
    auto consider = [&](int32_t rec, double d, double qx, double qy) {
        if (std::fabs(qx - x) <= dx && std::fabs(qy - y) <= dy && d < best) {
            best = d;
            best_x = qx;
            best_y = qy;
            *found = rec;
        }
    };
    // Looks at every live record of the view. Points are tested by their position, PLINEs and SETs
    // by their segments; other types give no vertices and so are not found.
    for (size_t i = 0; i < p->records.size(); ++i) {
        const Record& r = p->records[i];
        if (r.deleted || r.view != view) {
            continue;
        }
        const int32_t rec = static_cast<int32_t>(i + 1);
        std::vector<std::array<double, 2>> vertices;
        if (r.type == kTmPoint) {
            const PointEntry* e = p->point(r.point_number);
            if (e != nullptr) {
                consider(rec, std::hypot(e->x - x, e->y - y), e->x, e->y);
            }
            continue;
        }
        if (r.type == kTmPline) {
            vertices = r.data().cps;
        } else if (r.type == kTmSet) {
            for (int32_t n : r.data().set_points) {
                // Radius points are left out, so they do not act as corners of the line.
                const PointEntry* e = n > 0 ? p->point(n) : nullptr;
                if (e != nullptr) {
                    vertices.push_back({e->x, e->y});
                }
            }
        }
        for (size_t k = 0; k + 1 < vertices.size(); ++k) {
            double qx = 0.0;
            double qy = 0.0;
            const double d = segment_distance(x, y, vertices[k][0], vertices[k][1], vertices[k + 1][0],
                                              vertices[k + 1][1], qx, qy);
            consider(rec, d, qx, qy);
        }
        // A line with one vertex has no segment for the loop above and is tested as a point.
        if (vertices.size() == 1) {
            consider(rec, std::hypot(vertices[0][0] - x, vertices[0][1] - y), vertices[0][0], vertices[0][1]);
        }
    }
    // The position and distance outputs are optional and are written even when nothing was found;
    // all three are then 0, and the infinite starting distance does not reach the caller.
    if (out1 != nullptr) {
        *out1 = best_x;
    }
    if (out2 != nullptr) {
        *out2 = best_y;
    }
    if (out3 != nullptr) {
        *out3 = *found ? best : 0.0;
    }
    if (out4 != nullptr) {
        *out4 = 0;
    }
    if (out5 != nullptr) {
        *out5 = 0;
    }
    return *found ? kTmOk : kTmNotFound;
}
