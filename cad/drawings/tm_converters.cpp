/*
 * Converts between drawing files and the records of the engine's current project. The TM_
 * functions at the end pick the format and hand over to import_drawing or export_drawing. An
 * import reads the whole file into a drawing in memory, then adds its entities one by one, and a
 * guard puts the project back when one is refused. An export gathers the selected records into a
 * drawing and then writes it, so the selection must be made beforehand.
 */
#include "cad/drawings/tm_converters.h"

#include "cad/drawings/drawing_files.h"
#include "cad/engine/engine_model.h"
#include "cad/engine/tm_engine.h"
#include "foundation/logging/slog.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

using namespace Vexlo::cad::drawings;

namespace {

constexpr size_t file_name_max = 255;

// The limit counts bytes without the terminating null: a name of 255 passes, one of 256 is
// refused.
bool usable_name(const char* name) { return name != nullptr && *name != '\0' && std::strlen(name) <= file_name_max; }

constexpr size_t layer_name_max = static_cast<size_t>(Vexlo::TmEngine::kLayerNameMax); // bytes

// A layer name of at most layer_name_max bytes: longer ones cut before the first character
// (of UTF-8) that does not fit whole, so that no character is left in pieces.
std::string project_layer_name(const std::string& wanted)
{
    if (wanted.size() <= layer_name_max) {
        return wanted;
    }
    // wanted[end] is the first byte dropped, and exists because the name is longer than the limit.
    // With 16 bytes, "abcdefghijklmnoÄ" (17) starts at end 16, the second byte of Ä; one step back
    // finds its first byte, and 15 letters are kept.
    size_t end = layer_name_max;
    while (end > 0 && (static_cast<unsigned char>(wanted[end]) & 0xC0) == 0x80) {
        --end; // wanted[end] continues a character begun before it
    }
    return wanted.substr(0, end);
}

// The layer of that name, created when missing; -1 when it cannot be made.
int32_t layer_for(const std::string& wanted, int32_t colour)
{
    const std::string name = project_layer_name(wanted);
    if (name != wanted) {
        SLog::log_plain(SLog::Warning, "layer \"%s\" of the drawing goes to layer \"%s\": layer names hold %zu bytes",
                        wanted.c_str(), name.c_str(), layer_name_max);
    }
    // Layer 0 is taken as it is, neither looked up nor created.
    if (name.empty() || name == "0") {
        return 0;
    }
    int32_t index = -1;
    if (TM_GetLayerIndex(name.c_str(), &index) == kTmOk) {
        return index;
    }
    // The colour counts only here: the first entity to name a new layer sets it, and later ones
    // find the layer by name and leave it alone.
    if (TM_NewLayer(colour, colour, 0, 1, 0, 0, 0, name.c_str(), &index) != kTmOk) {
        return -1;
    }
    return index;
}

// Adds one entity to the project and returns the first engine code that is not kTmOk. By then the
// layer and some points may already exist; the caller's import_guard removes them. The entity must
// have at least one vertex, as v[0] is read unchecked.
int32_t import_entity(const entity& e, int32_t view)
{
    const int32_t layer = layer_for(e.layer, e.colour);
    if (layer < 0) {
        return kTmNoLayer;
    }
    int32_t record = 0;
    int32_t code = kTmOk;
    const auto& v = e.vertices;
    switch (e.kind) {
    case entity_kind::point: {
        int32_t point = 0;
        code = TM_NewPtRec(v[0][0], v[0][1], v[0][2], layer, view, 0, &point, &record);
        break;
    }
    case entity_kind::text:
        // The colour goes in with the call, which is why texts are left out of the TM_SetRecInfo
        // step below.
        code = TM_NewTextRec(v[0][0], v[0][1], v[0][2], e.text_height, 0.0, 0.0, 0.0, 0, layer, e.colour, view, 0, 0,
                             0, 0, static_cast<int32_t>(e.text.size()), e.text.c_str(), &record);
        break;
    case entity_kind::line: {
        // A PLINE has x and y per vertex and a single elevation, so it can hold the line only if
        // all heights are exactly equal. Otherwise the line becomes a SET of points with their own
        // heights: ends at 5.5 and 6 give two point records and one SET.
        bool flat = true;
        for (const auto& q : v) {
            flat = flat && q[2] == v[0][2];
        }
        // A closed line repeats its first vertex at the end: with 4 vertices n is 5, and i = 4
        // wraps to 4 % 4 = 0.
        const size_t n = v.size() + (e.closed ? 1 : 0);
        if (flat) {
            std::vector<double> xy;
            for (size_t i = 0; i < n; ++i) {
                xy.push_back(v[i % v.size()][0]);
                xy.push_back(v[i % v.size()][1]);
            }
            code = TM_NewPlineRec(layer, view, static_cast<int32_t>(n), xy.data(), &record);
            if (code == kTmOk) {
                code = TM_PlineSetHeader(record, 0, 0.0, v[0][2]);
            }
        } else {
            // The points must be made first, since a SET refers to them by number.
            std::vector<int32_t> numbers;
            for (const auto& q : v) {
                int32_t point = 0, point_record = 0;
                code = TM_NewPtRec(q[0], q[1], q[2], layer, view, 0, &point, &point_record);
                if (code != kTmOk) {
                    return code;
                }
                numbers.push_back(point);
            }
            if (e.closed) {
                // Closing repeats the first point's number instead of making a second point at the
                // same place.
                numbers.push_back(numbers.front());
            }
            code = TM_NewSetRec(layer, view, static_cast<int32_t>(numbers.size()), numbers.data(), &record);
        }
        break;
    }
    }
    if (code == kTmOk && e.kind != entity_kind::text) {
        // The calls that create points, PLINEs and SETs take no colour. For a SET only its own
        // record is coloured here, not the points made for it.
        code = TM_SetRecInfo(record, 1, e.colour);
    }
    return code;
}

// What an import changes in the project, put back when it fails: records, points and layers
// are only appended to (numbers are not reused before compression), and the layers' terrain
// models are marked stale.
class import_guard {
public:
    // Must be built before the first entity is added. Sizes are enough for records and points,
    // which only grow; the layers are copied whole because existing ones change too.
    import_guard() : project_(Vexlo::TmEngine::current())
    {
        if (project_ != nullptr) {
            records_ = project_->records.size();
            points_ = project_->points.size();
            layers_ = project_->layers;
            dirty_ = project_->dirty;
        }
    }
    // No destructor calls this: each failing path of the import has to.
    void restore()
    {
        // The saved sizes mean nothing for another project, so nothing is touched if the current
        // one has changed.
        if (project_ == nullptr || project_ != Vexlo::TmEngine::current()) {
            return;
        }
        project_->records.erase(project_->records.begin() + static_cast<ptrdiff_t>(records_), project_->records.end());
        project_->points.erase(project_->points.begin() + static_cast<ptrdiff_t>(points_), project_->points.end());
        project_->layers = layers_;
        project_->dirty = dirty_;
    }

private:
    Vexlo::TmEngine::Project* project_;
    size_t records_ = 0;
    size_t points_ = 0;
    std::vector<Vexlo::TmEngine::Layer> layers_;
    bool dirty_ = false;
};

// The kinds of entity the drawing holds and the import leaves out, with their counts, at the
// errors' level (the log shows it at its default level): nothing goes missing unannounced.
void log_left_out(const char* file_name, const drawing& d)
{
    if (d.left_out.empty()) {
        return;
    }
    std::string kinds;
    for (const auto& [kind, count] : d.left_out) {
        // Builds a list such as "1 RAY, 2 XLINE".
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    }
    SLog::log_plain(SLog::Error, "importing %s leaves out entities of kinds it does not read: %s", file_name, kinds.c_str());
}

int32_t import_drawing(const char* file_name, drawing_format format, int32_t view)
{
    if (!usable_name(file_name)) {
        return kTmBadArgument;
    }
    // Nothing thrown ends the process: a drawing that cannot be read or held (memory running out
    // among them) fails the import with its reason, and the project is left as it was.
    drawing d;
    try {
        d = read_drawing(file_name, format);
    } catch (const drawing_error& error) {
        SLog::log_plain(SLog::Error, "%s", error.what());
        return kTmFileError;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, so that lack of memory gives kTmLimit
        // and not kTmFileError.
        SLog::log_plain(SLog::Error, "cannot read %s: there is not memory enough to hold it", file_name);
        return kTmLimit;
    } catch (const std::exception& error) {
        SLog::log_plain(SLog::Error, "cannot read %s: %s", file_name, error.what());
        return kTmFileError;
    }
    // Logged before anything is added, so it appears even if an entity is refused later. Kinds
    // left out do not fail the import.
    log_left_out(file_name, d);
    import_guard guard;
    // Declared outside the try so that the handler can still name the entity that failed.
    size_t i = 0;
    try {
        for (; i < d.entities.size(); ++i) {
            const int32_t code = import_entity(d.entities[i], view);
            if (code != kTmOk) {
                guard.restore();
                SLog::log_plain(SLog::Error, "cannot import %s: entity %zu of %zu (layer \"%s\") was refused with code %d; "
                                "the project is left as it was", file_name, i + 1, d.entities.size(),
                                d.entities[i].layer.c_str(), static_cast<int>(code));
                return code;
            }
        }
    } catch (const std::exception& error) {
        guard.restore();
        const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
        SLog::log_plain(SLog::Error, "cannot import %s: entity %zu of %zu failed (%s); the project is left as it was",
                        file_name, i + 1, d.entities.size(), memory ? "not memory enough" : error.what());
        return memory ? kTmLimit : kTmFileError;
    }
    return kTmOk;
}

std::string layer_name(int32_t layer)
{
    // Room for 16 bytes and the terminating null.
    char name[17] = {};
    return TM_GetLayerName(layer, name) == kTmOk ? std::string(name) : std::string("0");
}

// The selected records of the current project as a drawing.
int32_t export_selection(drawing& d)
{
    int32_t record = 0;
    // Each search starts one past the record found last, also after a continue, so the loop moves
    // on past records it cannot export.
    for (int32_t from = 1; TM_Search4SelectRec(0, 0, from, 1, &record) == kTmOk; from = record + 1) {
        int32_t type = 0, layer = 0, colour = 0, a = 0, link = 0, b = 0, c = 0, status = 0, count = 0;
        if (TM_GetRecInfo(record, &type, &layer, &colour, &a, &link, &b, &c, &status, &count) != kTmOk) {
            continue;
        }
        entity e;
        e.layer = layer_name(layer);
        e.colour = colour;
        if (type == kTmPoint) {
            int32_t point = 0;
            double x = 0, y = 0, z = 0;
            if (TM_PtRec2PtNum(record, &point) != kTmOk || TM_GetPtXyz(point, &x, &y, &z) != kTmOk) {
                continue;
            }
            e.vertices = {{x, y, z == kTmUndefinedHeight ? 0.0 : z}};
        } else if (type == kTmPline) {
            int32_t value = 0;
            double station = 0, elevation = 0;
            TM_PlineGetHeader(record, &value, &station, &elevation);
            if (elevation == kTmUndefinedHeight) {
                elevation = 0.0;
            }
            e.kind = entity_kind::line;
            for (int32_t n = 1; n <= count; ++n) {
                double x = 0, y = 0;
                if (TM_PlineGetCp(record, n, &x, &y) == kTmOk) {
                    e.vertices.push_back({x, y, elevation});
                }
            }
        } else if (type == kTmSet) {
            e.kind = entity_kind::line;
            for (int32_t n = 1; n <= count; ++n) {
                int32_t point = 0;
                double x = 0, y = 0, z = 0;
                // A SET may hold negative numbers, which are no vertices of the line: {p1, -p2,
                // p2, p3} gives three vertices, without the radius point -p2.
                if (TM_GetSetPoint(record, n, &point) == kTmOk && point > 0 && TM_GetPtXyz(point, &x, &y, &z) == kTmOk) {
                    e.vertices.push_back({x, y, z == kTmUndefinedHeight ? 0.0 : z});
                }
            }
        } else if (type == kTmText) {
            int32_t ints[4] = {};
            double doubles[7] = {};
            std::vector<char> text(4000, '\0');
            if (TM_GetTextRec(record, static_cast<int32_t>(text.size()), ints, doubles, text.data()) != kTmOk) {
                continue;
            }
            e.kind = entity_kind::text;
            e.text = text.data();
            e.text_height = doubles[0];
            // A text's own colour replaces the one from TM_GetRecInfo.
            e.colour = ints[1];
            e.vertices = {{doubles[4], doubles[5], doubles[6]}};
        } else {
            continue;
        }
        if (e.kind == entity_kind::line) {
            // The reverse of the closing done on import: five vertices with the last equal to the
            // first become four and the closed flag. The minimum of 3 keeps a line of two equal
            // points from shrinking to one vertex.
            if (e.vertices.size() >= 3 && e.vertices.front() == e.vertices.back()) {
                e.vertices.pop_back();
                e.closed = true;
            }
            if (e.vertices.size() < 2) {
                continue;
            }
        }
        // Brings colours into 0 to 15: 17 becomes 1. Negative ones are caught first, since their
        // remainder could be negative.
        e.colour = e.colour < 0 ? 0 : e.colour % 16;
        bool known = false;
        // Lists each layer once, in order of first use.
        for (const auto& l : d.layers) {
            known = known || l == e.layer;
        }
        if (!known) {
            d.layers.push_back(e.layer);
        }
        d.entities.push_back(std::move(e));
    }
    return kTmOk;
}

int32_t export_drawing(const char* file_name, drawing_format format)
{
    if (!usable_name(file_name)) {
        return kTmBadArgument;
    }
    // Tested before the project is looked at, so DWG gives this code even with no project open,
    // and no file is created.
    if (format == drawing_format::dwg) {
        return kTmUnsupported;
    }
    int32_t count = 0;
    // Only the return code matters: it tells whether a project is open.
    if (TM_GetObjectCount(&count) != kTmOk) {
        return kTmNoProject;
    }
    drawing d;
    export_selection(d);
    try {
        write_drawing(d, file_name, format);
    } catch (const drawing_error& error) {
        SLog::log_plain(SLog::Error, "%s", error.what());
        return kTmFileError;
    }
    return kTmOk;
}

} // namespace

int32_t TM_DwgIn(int32_t dxf, int32_t view, const char* file_name)
{
    return import_drawing(file_name, dxf != 0 ? drawing_format::dxf : drawing_format::dwg, view);
}

// Only dxf and the file name have an effect; the unnamed arguments are accepted and ignored.
int32_t TM_DwgOut(double, double, double, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t dxf,
                  int32_t, int32_t, const char* file_name)
{
    return export_drawing(file_name, dxf != 0 ? drawing_format::dxf : drawing_format::dwg);
}

int32_t TM_DgnIn(int32_t view, int32_t, int32_t, int32_t, int32_t, const char* file_name, const char*, int32_t* out)
{
    // Set before the import runs, so the caller finds 0 there on failure too.
    if (out != nullptr) {
        *out = 0;
    }
    return import_drawing(file_name, drawing_format::dgn, view);
}

int32_t TM_DgnOut(int32_t, int32_t, const char* file_name, const char*, const char*, int32_t* out)
{
    if (out != nullptr) {
        *out = 0;
    }
    return export_drawing(file_name, drawing_format::dgn);
}
