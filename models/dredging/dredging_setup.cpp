/*
 * Packs the dredging setup into a flat byte layout, unpacks that layout and three older ones, and
 * keeps the bytes in a settings store. A reader and a writer each walk a single pointer forward,
 * so the order of the calls is the layout, and ToBuffer and the version 4 path of FromBuffer must
 * stay in step. Lengths are checked once, before any field beyond the version is read, and the
 * final offset is compared with the expected size. Save goes through ToBuffer and Load through
 * FromBuffer, so the store holds the same bytes as the transport buffer.
 */
#include "models/dredging/dredging_setup.h"

#include "foundation/settings/registry_settings.h"

#include <cstring>
#include <vector>

namespace Vexlo::Dredging {

namespace {

constexpr size_t text_field = 260;
constexpr size_t provider_block = 304;
// 16 bytes less than the full block: the older form lacks the first RealList entry (8 bytes), Int3
// and Int4 (4 each).
constexpr size_t short_provider_block = 288;
constexpr size_t material_block = 304;
constexpr size_t dumping_block = 52;

// Byte sizes of the packed versions 1 to 4.
constexpr size_t layout_size[] = {0, 748, 1120, 1380, CDredgingSetup::packed_size};
// These checks add up the sections of each version in stored order, so a changed block size stops
// the build instead of shifting the fields behind it.
static_assert(4 + 4 + text_field + 4 + text_field + 24 + 4 + 48 + 80 + 2 * provider_block + material_block
                  + dumping_block + 40 + 8
              == CDredgingSetup::packed_size);
static_assert(4 + 4 + text_field + 4 + text_field + 24 + 4 + 48 + 80 + short_provider_block + material_block
                  + dumping_block + 40 + 8
              == 1380);
static_assert(4 + 4 + text_field + 4 + 24 + 4 + 48 + 80 + short_provider_block + material_block + dumping_block
                  + 40 + 8
              == 1120);
// 296 is the design part without Text2 (4 + 260 + 4 + 24 + 4), and 72 is the version 1 production
// part with its three interleaved reals.
static_assert(4 + 296 + 72 + 80 + short_provider_block + 8 == 748);

// Sequential little-endian reads; the caller has checked the length of the whole layout.
class PackedReader {
public:
    explicit PackedReader(const uint8_t* bytes) : p_(bytes) {}
    int32_t i32() { return take<int32_t>(); }
    double f64() { return take<double>(); }
    std::string text()
    {
        const char* chars = reinterpret_cast<const char*>(p_);
        // strnlen stops at the field's end, so a field without a zero byte yields 260 characters
        // and never runs into the next one.
        std::string value(chars, strnlen(chars, text_field));
        // The pointer moves by the whole field, not by the length of the text, to stay on the
        // layout.
        p_ += text_field;
        return value;
    }
    size_t offset(const uint8_t* start) const { return static_cast<size_t>(p_ - start); }

private:
    template <typename T>
    T take()
    {
        T value;
        // Copying the bytes avoids an unaligned access, since doubles can start at offsets such as
        // 532 that are not multiples of 8.
        std::memcpy(&value, p_, sizeof value);
        p_ += sizeof value;
        return value;
    }
    const uint8_t* p_;
};

class PackedWriter {
public:
    explicit PackedWriter(uint8_t* bytes) : p_(bytes) {}
    void i32(int32_t v) { put(v); }
    void f64(double v) { put(v); }
    // At most 259 characters, then zeros to the end of the field.
    void text(const std::string& v)
    {
        // Clearing the whole field first supplies both the terminating zero and the padding, and
        // leaves no old buffer bytes behind a short text.
        std::memset(p_, 0, text_field);
        std::memcpy(p_, v.data(), std::min(v.size(), text_field - 1));
        p_ += text_field;
    }
    size_t offset(const uint8_t* start) const { return static_cast<size_t>(p_ - start); }

private:
    template <typename T>
    void put(T v)
    {
        std::memcpy(p_, &v, sizeof v);
        p_ += sizeof v;
    }
    uint8_t* p_;
};

void write_provider(PackedWriter& w, const CDredgingEMHoistProviderSettings& r)
{
    w.i32(r.Number);
    w.text(r.Text1);
    w.i32(r.Int1);
    w.f64(r.Real1);
    for (size_t i = 0; i < CDredgingEMHoistProviderSettings::real_list_count; ++i) {
        // The vector's length is not fixed by its type, so a short list is filled up with 0 and
        // extra entries are dropped; the block keeps its size either way.
        w.f64(i < r.RealList.size() ? r.RealList[i] : 0.0);
    }
    w.i32(r.Int2);
    w.i32(r.Int3);
    w.i32(r.Int4);
}

void read_provider(PackedReader& in, CDredgingEMHoistProviderSettings& r)
{
    r.Number = in.i32();
    r.Text1 = in.text();
    r.Int1 = in.i32();
    r.Real1 = in.f64();
    // Sizes the list to exactly two entries, so the loop below consumes 16 bytes whatever the
    // record held before.
    r.RealList.assign(CDredgingEMHoistProviderSettings::real_list_count, 0.0);
    for (double& v : r.RealList) {
        v = in.f64();
    }
    r.Int2 = in.i32();
    r.Int3 = in.i32();
    r.Int4 = in.i32();
}

} // namespace

void CDredgingSetup::Reset()
{
    Design.Reset();
    Production.Reset();
    Hoist.Reset();
    Dumping.Reset();
    Various.Reset();
}

bool CDredgingSetup::operator==(const CDredgingSetup& o) const
{
    return Design == o.Design && Production == o.Production && Hoist == o.Hoist && Dumping == o.Dumping
           && Various == o.Various;
}

// The buffer carries no length here, so the caller must provide packed_size bytes; the result is
// only known after everything has been written.
int32_t CDredgingSetup::ToBuffer(void* buffer) const
{
    uint8_t* start = static_cast<uint8_t*>(buffer);
    PackedWriter w(start);
    w.i32(4);
    w.i32(Design.Int1);
    w.text(Design.Text1);
    w.i32(Design.Int2);
    w.text(Design.Text2);
    w.f64(Design.Real1);
    w.f64(Design.Real2);
    w.f64(Design.Real3);
    w.i32(Design.Int3);

    w.i32(Production.Int1);
    w.i32(Production.Int2);
    w.i32(Production.Int3);
    // Real1 is stored after Int3, unlike the declaration order in the record; FromBuffer reads it
    // at the same place.
    w.f64(Production.Real1);
    w.i32(Production.Int4);
    w.i32(Production.Int5);
    w.f64(Production.Real2);
    w.i32(Production.Int6);
    w.f64(Production.Real3);
    for (size_t i = 0; i < CDredgingProductionSettings::real_list_count; ++i) {
        w.f64(i < Production.RealList.size() ? Production.RealList[i] : 0.0);
    }

    write_provider(w, Hoist.Providers[0]);
    write_provider(w, Hoist.Providers[1]);

    const CMaterial& m = Dumping.Material;
    w.i32(m.Int1);
    w.text(m.Name);
    for (double v : {m.Real1, m.Real2, m.Real3, m.Real4, m.Real5}) {
        w.f64(v);
    }
    w.i32(Dumping.Int1);
    w.f64(Dumping.Real1);
    w.f64(Dumping.Real2);
    w.i32(Dumping.Int2);
    w.i32(Dumping.Int3);
    // Int5 goes before Int4 in the stored form. Swapping these two lines would exchange the values
    // for existing data without changing the size, so the size check would not notice.
    w.i32(Dumping.Int5);
    w.i32(Dumping.Int4);
    w.f64(Dumping.Real3);
    w.f64(Dumping.Real4);
    for (size_t i = 0; i < CDredgingDumping::int_list_count; ++i) {
        w.i32(i < Dumping.IntList.size() ? Dumping.IntList[i] : 0);
    }
    w.f64(Various.Real1);
    return w.offset(start) == packed_size ? 1 : 0;
}

int32_t CDredgingSetup::FromBuffer(const void* buffer, size_t length)
{
    // Resetting first means a refused buffer leaves defaults rather than the previous setup, and
    // fields an older version does not store keep their defaults.
    Reset();
    if (buffer == nullptr || length < 4) {
        return 0;
    }
    const uint8_t* start = static_cast<const uint8_t*>(buffer);
    PackedReader in(start);
    const int32_t version = in.i32();
    // The version is range-checked before it indexes layout_size. A buffer longer than its layout
    // is accepted and the rest ignored; a version 3 buffer of 1379 bytes is refused.
    if (version < 1 || version > 4 || length < layout_size[version]) {
        return 0;
    }

    Design.Int1 = in.i32();
    Design.Text1 = in.text();
    Design.Int2 = in.i32();
    if (version >= 3) {
        Design.Text2 = in.text();
    }
    Design.Real1 = in.f64();
    Design.Real2 = in.f64();
    Design.Real3 = in.f64();
    Design.Int3 = in.i32();

    if (version == 1) {
        Production.Int1 = in.i32();
        // Version 1 keeps some material and dumping values among the production fields. They are
        // stored straight into Dumping, which the version 2 and later branch further down does not
        // touch for this version.
        Dumping.Material.Real4 = in.f64();
        Production.Int2 = in.i32();
        Production.Real1 = in.f64();
        Production.Int3 = in.i32();
        Dumping.Material.Real5 = in.f64();
        Production.Int4 = in.i32() == 0 ? 2 : 0;
        Production.Int5 = in.i32();
        Production.Real2 = in.f64();
        Dumping.Real2 = in.f64();
        Production.Int6 = in.i32();
        Production.Real3 = in.f64();
    } else {
        Production.Int1 = in.i32();
        Production.Int2 = in.i32();
        Production.Int3 = in.i32();
        Production.Real1 = in.f64();
        Production.Int4 = in.i32();
        Production.Int5 = in.i32();
        Production.Real2 = in.f64();
        Production.Int6 = in.i32();
        Production.Real3 = in.f64();
    }
    Production.RealList.assign(CDredgingProductionSettings::real_list_count, 0.0);
    for (double& v : Production.RealList) {
        v = in.f64();
    }

    if (version == 4) {
        read_provider(in, Hoist.Providers[0]);
        read_provider(in, Hoist.Providers[1]);
    } else {
        // One provider of an older layout: it becomes provider 1, marked by Int3 when it
        // was stored as provider 1; provider 2 keeps its defaults.
        CDredgingEMHoistProviderSettings& first = Hoist.GetProvider(1);
        first.Number = in.i32();
        first.Text1 = in.text();
        first.Int1 = in.i32();
        first.Real1 = in.f64();
        // The short block holds only the second entry; the first keeps its default of 15.0 from
        // the Reset above.
        first.RealList[1] = in.f64();
        first.Int2 = in.i32();
        // The stored number survives only as this mark: a stored 1 gives Int3 = 1, a stored 2
        // gives Int3 = 0, and both end with Number 1 to match the slot.
        if (first.Number == 1) {
            first.Int3 = 1;
        } else {
            first.Int3 = 0;
            first.Number = 1;
        }
        Hoist.GetProvider(2).Int3 = 0;
    }

    // For version 1 this is skipped, so the material name stays "Undefined" and IntList keeps its
    // ten entries of 1.
    if (version >= 2) {
        CMaterial& m = Dumping.Material;
        m.Int1 = in.i32();
        m.Name = in.text();
        m.Real1 = in.f64();
        m.Real2 = in.f64();
        m.Real3 = in.f64();
        m.Real4 = in.f64();
        m.Real5 = in.f64();
        Dumping.Int1 = in.i32();
        Dumping.Real1 = in.f64();
        Dumping.Real2 = in.f64();
        Dumping.Int2 = in.i32();
        Dumping.Int3 = in.i32();
        Dumping.Int5 = in.i32();
        Dumping.Int4 = in.i32();
        Dumping.Real3 = in.f64();
        Dumping.Real4 = in.f64();
        Dumping.IntList.assign(CDredgingDumping::int_list_count, 0);
        for (int32_t& v : Dumping.IntList) {
            v = in.i32();
        }
    }
    Various.Real1 = in.f64();
    return in.offset(start) == layout_size[version] ? 1 : 0;
}

void CDredgingSetup::Save(ISettingsProvider& settings) const
{
    // The vector has the full packed size that ToBuffer requires.
    std::vector<uint8_t> bytes(packed_size);
    ToBuffer(bytes.data());
    settings.WriteValue("Dredging Setup Size", static_cast<int>(packed_size));
    settings.WriteValue("Dredging Setup", bytes.data(), static_cast<UINT>(bytes.size()));
}

int32_t CDredgingSetup::Load(ISettingsProvider& settings)
{
    int32_t size = 0;
    if (!settings.ReadValue("Dredging Setup Size", &size, sizeof size)) {
        return 0;
    }
    // The stored size becomes an allocation: no packed layout is shorter than its version
    // field or longer than 1700 bytes, so other sizes are refused before anything is made.
    if (size < 4 || static_cast<size_t>(size) > packed_size) {
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    if (!settings.ReadValue("Dredging Setup", bytes.data(), static_cast<UINT>(bytes.size()))) {
        return 0;
    }
    // The returns above leave the setup untouched, but from here on FromBuffer resets it, so bytes
    // with an unknown version or too short a length end in defaults and 0.
    return FromBuffer(bytes.data(), bytes.size());
}

} // namespace Vexlo::Dredging
