// The engine's in-memory project: what the `TM_` calls (tm_engine.h) read and change, and what
// the project file (engine_file.h) holds. Parts of the engine in other files (terrain model,
// drawing converters) reach the current project through Vexlo::TmEngine::current().
#pragma once

#include "cad/engine/tm_engine.h"
#include "foundation/base/memory_advice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Vexlo::TmEngine {

// The allocator of the project's record and point arrays: the standard one, with the advice
// that a new large array will be filled at once (foundation/base/memory_advice.h) (they are filled as they grow and copied when they do).
template <class T>
struct LargeArrayAllocator {
    using value_type = T;
    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        T* data = std::allocator<T>().allocate(n);
        Vexlo::AdviseFilledAtOnce(data, n * sizeof(T));
        return data;
    }
    void deallocate(T* data, size_t n) noexcept { std::allocator<T>().deallocate(data, n); }
    template <class U>
    bool operator==(const LargeArrayAllocator<U>&) const noexcept
    {
        return true;
    }
};

constexpr int32_t kLayerNameMax = 16;
constexpr int32_t kRecordNameMax = 80;
constexpr int32_t kTextMax = 3999;
constexpr int32_t kBlockNameMax = 63;
constexpr int32_t kStringAttributeMax = 255;
constexpr int32_t kPathMax = 4095;

// A stored attribute value; the field's kind (attribute_definitions.h) says which member counts.
struct AttributeValue {
    double d = 0.0;
    int32_t i = 0;
    std::string s;
};

enum class FieldKind : int32_t { Double = 0, Int = 1, String = 2 };

struct AttributeField {
    std::string name;
    FieldKind kind = FieldKind::Double;
};

struct AttributeDefinition {
    std::string name;
    std::vector<AttributeField> fields;
    // Index of the field of that name (exact), or -1.
    int32_t find(const std::string& field) const;
};

struct PointLabel {
    double size = 0.0;
    double d[4] = {};
    int32_t i[6] = {};
    bool present = false;
};

// What a record holds beyond its header: a line's control points, a SET's point numbers, a
// text, a block insert, a point's label, attribute values. Which members count depends on the
// record's type.
struct RecordPayload {
    // POINT
    PointLabel label;
    // PLINE: control points; SET: begin station shared
    std::vector<std::array<double, 2>> cps;
    int32_t pline_value = 0;
    double begin_station = 0.0;
    double elevation = kTmUndefinedHeight;
    // SET: signed point numbers (negative = radius point)
    std::vector<int32_t> set_points;
    // TEXT: ints {justification, colour, font, flags}, doubles {height, angle, width, slant, x, y, z}
    std::string text;
    std::array<int32_t, 4> text_ints{};
    std::array<double, 7> text_doubles{};
    // BLOCK
    std::string block_name;
    TmBlockInsert insert;
    // Attribute values: definition index -> field index -> value.
    std::map<int32_t, std::map<int32_t, AttributeValue>> attributes;
};

// One record. A project may hold a million of them, nearly all plain points: the header stays
// small (88 bytes) and the payload lives out of line, allocated on its first change. A
// record without one reads as a default payload (no label, no points, undefined elevation).
struct Record {
    int32_t type = 0;
    int32_t layer = 0;
    int32_t colour = 0;
    int32_t value_a = 0;
    int32_t link = 0;
    int32_t value_b = 0;
    int32_t value_c = 0;
    int32_t status = 0;
    int32_t view = 0;
    int32_t point_number = 0; // POINT
    bool deleted = false;     // tombstone until compression
    bool selected = false;    // selection flag (not stored in the file)
    bool closed = false;      // PLINE, SET
    std::string name;         // at most kRecordNameMax

    // The payload to read: the record's own, or the shared default when it has none.
    const RecordPayload& data() const { return extra_.payload ? *extra_.payload : no_payload(); }
    // The payload to change, allocated (as the default) on first use.
    RecordPayload& edit()
    {
        if (!extra_.payload) {
            extra_.payload = std::make_unique<RecordPayload>();
        }
        return *extra_.payload;
    }
    // False while the record reads as the default payload.
    bool has_payload() const { return extra_.payload != nullptr; }

private:
    // Copies of a record copy its payload; moves take it.
    struct Box {
        std::unique_ptr<RecordPayload> payload;
        Box() = default;
        Box(const Box& other) : payload(other.payload ? std::make_unique<RecordPayload>(*other.payload) : nullptr) {}
        Box(Box&&) noexcept = default;
        Box& operator=(const Box& other)
        {
            if (this != &other) {
                payload = other.payload ? std::make_unique<RecordPayload>(*other.payload) : nullptr;
            }
            return *this;
        }
        Box& operator=(Box&&) noexcept = default;
        ~Box() = default;
    };
    static const RecordPayload& no_payload()
    {
        static const RecordPayload none;
        return none;
    }

    Box extra_;
};

static_assert(std::is_nothrow_move_constructible_v<Record>, "the record array moves its records when it grows");
static_assert(sizeof(Record) <= 96, "a point record stays small: payloads belong in RecordPayload");

struct PointEntry {
    int32_t record = 0; // 0 = free
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Terrain model of one layer (built by TM_DtmLink, engine_dtm.cpp); opaque to the core.
struct DtmModel;

struct Layer {
    std::string name; // 1 .. kLayerNameMax characters
    TmLayerValues values;
    // Link state: true while the terrain model matches the layer's points (any change of a point,
    // record or SET on the layer clears it).
    bool dtm_linked = false;
    std::shared_ptr<DtmModel> dtm;
};

struct Image {
    double values[4] = {};
    int32_t ints[2] = {};
    int32_t view = 0;
    std::string file_name;
};

// A polyseg element: a line (radius 0) or an arc from start to end with a signed radius (positive:
// centre right of the chord from start to end, as the SETs' radius1).
struct PolysegElement {
    double x1 = 0.0, y1 = 0.0, z1 = 0.0;
    double x2 = 0.0, y2 = 0.0, z2 = 0.0;
    double radius = 0.0;
};

struct Polyseg {
    std::vector<PolysegElement> elements;
    double begin_station = 0.0;
    bool closed = false;
    int32_t source_record = 0;
};

struct Project {
    std::string path;
    std::vector<Layer> layers; // layer 0 always present
    std::vector<Record, LargeArrayAllocator<Record>> records; // record number r at index r - 1
    std::vector<PointEntry, LargeArrayAllocator<PointEntry>> points; // point number p at index p - 1
    std::vector<AttributeDefinition> definitions;
    std::vector<Image> images;
    TmUnitSettings units;
    TmLinkSettings link;
    TmContourSettings contour;
    int32_t current_layer = 0;
    int32_t isolate_flag = 0;
    int32_t isolated_layer = -1;
    int32_t app_major = 0;
    int32_t app_minor = 0;
    bool dirty = false;
    int32_t watermark = 0; // TM_ChangeRecStatus mode 3
    std::map<int32_t, int32_t> user_settings;

    // Live record of that number and, when given, of that type; nullptr otherwise.
    Record* record(int32_t number, int32_t type = 0);
    // The live POINT record owning the point number; nullptr otherwise.
    PointEntry* point(int32_t number);
    // Marks the layer's terrain model stale.
    void touch_layer(int32_t layer);
    // Marks stale the layers of every SET using the point and the point's own layer.
    void touch_point(int32_t point_number);
};

// The state one project user works on: the process's default engine (calls made with no context
// selected) or the engine of one context.
struct Engine {
    std::unique_ptr<Project> project; // null while no project is open
    int32_t max_records = 1000000;
    int32_t max_points = 1000000;
    int32_t max_third = 500;
    std::map<int32_t, Polyseg> polysegs;
    int32_t next_polyseg = 1;
    // The system's error number of the step that failed in the last TM_WriteProject (see
    // TM_GetWriteError).
    int write_error = 0;
};

// The engine of the context selected on the calling thread, or the default engine when none is.
Engine& engine();
// The open project of that engine, or nullptr.
Project* current();
// Drops everything the engines hold, every context included (tests; TM_CloseProject keeps the
// limits).
void reset_engine();
// Context handles: a new engine with its own handle (> 0), selected on the calling thread; its
// removal (false for an unknown handle); the selection of the calling thread (0: the default
// engine; false, nothing changed, for an unknown handle) and the handle selected there.
int32_t create_context();
bool destroy_context(int32_t context);
bool select_context(int32_t context);
int32_t selected_context();

} // namespace Vexlo::TmEngine
