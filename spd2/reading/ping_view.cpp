/*
 * Reads and edits a gathered ping directly in its stored bytes, without decoding it into an object
 * first. The constructor measures every section it will use, checks it against the packet's end,
 * and keeps pointers and byte positions; the getters then compute each value from those on demand.
 * Layout 7 and 8 keep one record per footprint, while layout 9 keeps a separate column per field,
 * so most per-beam methods branch on the layout. Setters change the shared packet memory in place,
 * so a later getter sees the change at once, but the file changes only through WriteBack. The
 * packets' byte buffers must not be resized or refilled while a view points into them.
 */
#include "spd2/reading/ping_view.h"

#include "serialization/genbin2/file_pool.h"
#include "serialization/genbin2/record_modifier.h"
#include "spd2/file/file_format.h"
#include "spd2/records/packed_offsets.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace Vexlo::Spd2 {

namespace {

// Copies the bytes instead of casting the pointer, because stored fields start at odd offsets (the
// time is at byte 1) and a direct read could be misaligned.
template <class T> T get(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The type of the argument decides how many bytes are written, so callers must pass exactly the
// width of the stored field; a wider type would overwrite the field after it.
template <class T> void put(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

Position3 plus(const Position3& a, const Position3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

[[gnu::always_inline]] inline Position3 offsets24_at(const uint8_t* p)
{
    Offsets24 o;
    std::memcpy(o.bytes, p, 9);
    Position3 out;
    o.Get(out.x, out.y, out.z);
    return out;
}

void put_offsets24(uint8_t* p, double x, double y, double z)
{
    Offsets24 o;
    o.Set(x, y, z);
    std::memcpy(p, o.bytes, 9);
}

[[noreturn, gnu::cold, gnu::noinline]] void throw_memory_range()
{
    throw View::memory_range_error();
}

// Cursor over one packet: every step is checked against the packet's end before a position
// is kept. Sizes are 64-bit so that no stored count can wrap them. Inline: every ping viewed
// takes ten or more steps, and a call per step kept the position in memory between them.
class Cursor {
public:
    explicit Cursor(const ByteVector& bytes) : size_(bytes.size()) {}
    // Returns where the step began and moves past it. Since at_ never exceeds size_, the
    // subtraction cannot wrap, whereas adding a huge count to at_ could. With size 100 and at_ 96,
    // taking 4 returns 96 and leaves 100; taking 5 throws and leaves the position unchanged.
    [[gnu::always_inline]] size_t take(uint64_t bytes)
    {
        if (bytes > size_ - at_) [[unlikely]] {
            throw_memory_range();
        }
        const size_t start = at_;
        at_ += static_cast<size_t>(bytes);
        return start;
    }
    size_t at() const { return at_; }
    void seek(size_t at)
    {
        if (at > size_) {
            throw View::memory_range_error();
        }
        at_ = at;
    }

private:
    size_t size_;
    size_t at_ = 0;
};

// The memory of one dropped view per thread (null: none); kClosedSpare once the thread's
// guard is gone, after which views are freed at once. Trivial, so that it outlives the guard.
thread_local void* spare_view = nullptr;
// Only the address of this byte matters: it is neither null nor a block from the heap, so it can
// mark the closed state without being mistaken for either.
char closed_spare_marker;
void* const kClosedSpare = &closed_spare_marker;

struct SpareViewGuard {
    bool armed = false;
    ~SpareViewGuard()
    {
        // The marker is not heap memory and must not be freed. Setting it afterwards keeps views
        // destroyed later in the thread's shutdown from storing a spare that nobody would release.
        if (spare_view != kClosedSpare) {
            ::operator delete(spare_view);
        }
        spare_view = kClosedSpare;
    }
};
thread_local SpareViewGuard spare_view_guard;

constexpr size_t kHead = 13; // version, time, ping id of the companion packets
constexpr uint32_t kClassificationId = 24;

} // namespace

// Several format versions can share one layout: 9 and 10 both give 7. A version without an entry
// gives no value, and the results are exactly the layouts the PingView constructor accepts.
std::optional<int32_t> PingViewLayout(int32_t format_version)
{
    switch (format_version) {
    case 12:
        return 9;
    case 11:
        return 8;
    case 9:
    case 10:
        return 7;
    default:
        return std::nullopt;
    }
}

void* PingView::operator new(size_t size)
{
    // The size test keeps a block of another size, such as a derived class would need, away from
    // the spare. The exchange empties the slot, so one block is never handed out twice.
    if (size == sizeof(PingView) && spare_view != nullptr && spare_view != kClosedSpare) {
        return std::exchange(spare_view, nullptr);
    }
    return ::operator new(size);
}

void PingView::operator delete(void* memory, size_t size)
{
    // One block at most is kept, in the slot of the thread that destroys the view, which need not
    // be the one that created it. A filled slot or the closed marker is not null, so in both cases
    // the memory is freed normally.
    if (memory != nullptr && size == sizeof(PingView) && spare_view == nullptr) {
        spare_view_guard.armed = true; // made for this thread, so that its end frees the spare
        spare_view = memory;
        return;
    }
    ::operator delete(memory);
}

// Holding the shared memory keeps alive the bytes that the located pointers refer to. Null memory
// and an unknown layout are refused before any byte is read; an empty packet list goes on to
// LocatePackets, which throws because it finds no ping.
PingView::PingView(const std::shared_ptr<RawPingMemory>& memory, int32_t layout) : memory_(memory), layout_(layout)
{
    if (!memory_ || (layout != 7 && layout != 8 && layout != 9)) {
        throw std::invalid_argument("no ping layout " + std::to_string(layout));
    }
    std::vector<StoredPacket>& packets = memory_->packets;
    if (packets.size() == 1 && packets.front().packet_type == kStreamPings) [[likely]] {
        LocatePing(packets.front()); // a ping without companions: nothing else to find
        return;
    }
    LocatePackets();
}

// Sorts the packets by type and lets the matching method measure each one. Optional packets that
// are absent leave their pointers null, which the getters test for; a packet that is too short
// throws, so no half-checked view is ever completed.
void PingView::LocatePackets()
{
    for (StoredPacket& packet : memory_->packets) {
        if (packet.packet_type == kStreamPings) {
            LocatePing(packet);
        } else if (packet.packet_type == kStreamRawPings) {
            LocateRaw(packet);
        } else if (packet.packet_type == kStreamTpu) {
            LocateTpu(packet);
        } else if (packet.packet_type == kStreamLaunchAngles) {
            LocateAngles(packet);
        } else if (packet.packet_type >= kStreamFirstAttribute && memory_->file_info && packet.attribute_index >= 0 &&
                   static_cast<size_t>(packet.attribute_index) < memory_->file_info->attributes.size()) {
            const FileAttribute& entry = memory_->file_info->attributes[static_cast<size_t>(packet.attribute_index)];
            // An attribute that is not wanted is skipped before its bytes are measured, so a short
            // packet of such an attribute does not stop the ping from being viewed.
            if (!entry.wanted) {
                continue;
            }
            if (!attributes_) {
                attributes_ = std::make_unique<AttributeSet>();
            }
            if (!attributes_->Add(entry.definition)) {
                continue;
            }
            // The first eight bytes are claimed before the element count at byte 4 is read. The
            // 64-bit product then keeps a large count times the element size from wrapping to a
            // small number that would pass the check.
            Cursor c(packet.bytes);
            c.take(8);
            const uint32_t count = get<uint32_t>(packet.bytes.data() + 4);
            c.take(uint64_t{count} * entry.definition.size);
        }
    }
    if (ping_ == nullptr) {
        throw std::invalid_argument("no validated-ping packet");
    }
}

void PingView::LocatePing(StoredPacket& packet)
{
    if (layout_ == 7) {
        LocatePing7(packet);
        return;
    }
    // Layouts 8 and 9 have no nested block: each section's start follows from the counts read
    // so far. Every end is a sum of a few 32-bit counts times small sizes, which 64 bits hold
    // without wrapping, and each end is at least the one before it: so checking the end only
    // where a field is about to be read, and once at the packet's end, refuses exactly the
    // packets a check per section would refuse.
    uint8_t* b = packet.bytes.data();
    const uint64_t size = packet.bytes.size();
    if (size < 99) [[unlikely]] {
        throw_memory_range();
    }
    // Traced for layout 9 with m = 1 and n = 2: aux is 109, tpu_input 113, count 129, footprints
    // 133, offsets 137, statuses 155 and quality 171. With no quality values, intensity is 172,
    // and with intensities present the end is 173 + 8 + 4 = 185.
    const uint32_t m = get<uint32_t>(b + 95);
    const uint64_t aux = 99 + uint64_t{m} * 10;
    const uint64_t tpu_input = aux + 4;
    const uint64_t count = tpu_input + 16;
    if (count + 4 > size) [[unlikely]] {
        throw_memory_range();
    }
    const uint32_t n = get<uint32_t>(b + count);
    const uint64_t footprints = count + 4;
    uint64_t offsets = 0;
    uint64_t statuses = 0;
    uint64_t quality = 0;
    uint64_t beam_offsets = 0;
    uint32_t beam_stride = 0;
    // Both layouts spend 19 bytes per footprint: 2 for the id, 9 for the offsets and 8 for the
    // status. Layout 8 interleaves them, so offsets begin 2 bytes into each record; layout 9
    // stores three columns. The common start and stride let BeamOffsetAt serve both.
    if (layout_ == 8) {
        quality = footprints + uint64_t{n} * 19;
        beam_offsets = footprints + 2;
        beam_stride = 19;
    } else {
        offsets = footprints + uint64_t{n} * 2;
        statuses = offsets + uint64_t{n} * 9;
        quality = statuses + uint64_t{n} * 8;
        beam_offsets = offsets;
        beam_stride = 9;
    }
    if (quality + 1 > size) [[unlikely]] {
        throw_memory_range();
    }
    // Any nonzero quality byte announces one byte per footprint, but only the exact value 1
    // announces intensities. GetBeamQuality and GetBeamIntensity use the same two tests, and they
    // must stay matched or the getters would read bytes not measured here.
    const uint64_t intensity = quality + 1 + (b[quality] != 0 ? uint64_t{n} : 0);
    if (intensity + 1 > size) [[unlikely]] {
        throw_memory_range();
    }
    const uint64_t end = intensity + 1 + (b[intensity] == 1 ? 8 + uint64_t{n} * 2 : 0);
    if (end > size) [[unlikely]] {
        throw_memory_range();
    }
    // A second validated-ping packet replaces the first.
    ping_ = b;
    m_ = m;
    n_ = n;
    aux_ = static_cast<size_t>(aux);
    tpu_input_ = static_cast<size_t>(tpu_input);
    footprints_ = static_cast<size_t>(footprints);
    offsets_ = static_cast<size_t>(offsets);
    statuses_ = static_cast<size_t>(statuses);
    quality_ = static_cast<size_t>(quality);
    intensity_ = static_cast<size_t>(intensity);
    beam_offsets_ = static_cast<size_t>(beam_offsets);
    beam_stride_ = beam_stride;
}

// Uses a cursor because the nested block has no stored total length and must be walked to find
// what follows. With m = 0 and an empty top list, the block takes 5 bytes, so the TPU input starts
// at 104, the footprint count is at 120 and the footprints start at 124.
void PingView::LocatePing7(StoredPacket& packet)
{
    Cursor c(packet.bytes);
    c.take(99);
    uint8_t* b = packet.bytes.data();
    const uint32_t m = get<uint32_t>(b + 95);
    c.take(uint64_t{m} * 10);
    // Pipe-marker block: version, then four nested levels of keyed lists whose innermost
    // entries are a uint16 value and a flag byte.
    c.take(1);
    auto count = [&]() {
        const uint32_t k = get<uint32_t>(b + c.take(4));
        return k;
    };
    // Depths 0 to 3 hold keys and depth 4 holds the entries, so the recursion is bounded whatever
    // the data says. Each pass consumes at least 3 bytes, so an overlarge count ends in the
    // cursor's exception instead of a very long loop.
    std::function<void(int)> level = [&](int depth) {
        const uint32_t k = count();
        for (uint32_t i = 0; i < k; ++i) {
            if (depth == 4) {
                c.take(3);
                continue;
            }
            c.take(4); // the key
            level(depth + 1);
        }
    };
    level(0);
    const size_t tpu_input = c.take(16);
    const uint32_t n = get<uint32_t>(b + c.take(4));
    const size_t footprints = c.at();
    c.take(uint64_t{n} * 16);
    const size_t quality = c.take(1);
    if (b[quality] != 0) {
        c.take(n);
    }
    const size_t intensity = c.take(1);
    if (b[intensity] == 1) {
        c.take(8 + uint64_t{n} * 2);
    }
    // A second validated-ping packet replaces the first.
    ping_ = b;
    // Members are set only after the whole packet has been measured. The positions set to 0 have
    // no counterpart in this layout, and their readers must test the layout first, as GetPingValue
    // does with aux_.
    m_ = m;
    n_ = n;
    aux_ = 0;
    tpu_input_ = tpu_input;
    footprints_ = footprints;
    offsets_ = 0;
    statuses_ = 0;
    quality_ = quality;
    intensity_ = intensity;
    beam_offsets_ = footprints + 2;
    beam_stride_ = 16;
}

// Leaves raw_ just after the count, so getters add only beam positions. The raw count is kept
// apart from n_ because nothing here requires the two to be equal; raw getters must test against
// raw_n_.
void PingView::LocateRaw(StoredPacket& packet)
{
    Cursor c(packet.bytes);
    c.take(kHead + 4);
    const uint32_t n = get<uint32_t>(packet.bytes.data() + kHead);
    c.take(uint64_t{n} * (layout_ == 7 ? 17 : 19));
    raw_ = packet.bytes.data() + kHead + 4;
    raw_n_ = n;
}

// Leaves tpu_ on the count itself, unlike raw_. From there the horizontal scale is at 4, the
// vertical scale at 6 and the values at 8: all horizontal ones first, then all vertical ones, 2
// bytes each.
void PingView::LocateTpu(StoredPacket& packet)
{
    Cursor c(packet.bytes);
    c.take(kHead + 8);
    const uint32_t n = get<uint32_t>(packet.bytes.data() + kHead);
    c.take(uint64_t{n} * 4);
    tpu_ = packet.bytes.data() + kHead;
    tpu_n_ = n;
}

// The count here has 16 bits, not 32, so the angles begin 2 bytes after angles_. Each beam takes 4
// bytes in every layout; only their arrangement differs.
void PingView::LocateAngles(StoredPacket& packet)
{
    Cursor c(packet.bytes);
    c.take(kHead + 2);
    const uint16_t n = get<uint16_t>(packet.bytes.data() + kHead);
    c.take(uint64_t{n} * 4);
    angles_ = packet.bytes.data() + kHead;
    angles_n_ = n;
}

[[noreturn, gnu::cold, gnu::noinline]] void PingView::ThrowOutOfRange()
{
    throw std::out_of_range("invalid fixed_element_size::vector_view<T> subscript");
}

// Valid only for layouts 7 and 8, where a footprint is one record. Callers handle layout 9 before
// coming here, since its id, offsets and status lie in separate columns.
size_t PingView::FootprintAt(uint32_t i) const
{
    Check(i, n_);
    return footprints_ + static_cast<size_t>(i) * (layout_ == 7 ? 16 : 19);
}

uint32_t PingView::ResolutionBits() const
{
    return GetFlags() & Resolution::kMask;
}

// The shared empty set lets callers hold a reference even when no attribute was gathered.
// Otherwise the reference is to the view's own set and ends with the view.
const AttributeSet& PingView::Attributes() const
{
    static const AttributeSet kNone;
    return attributes_ ? *attributes_ : kNone;
}

int32_t PingView::GetFileIndex() const
{
    return memory_->file_info ? memory_->file_info->file_index : 0;
}

// The constructor has found a validated-ping packet, so the list is not empty and front() is
// valid.
uint32_t PingView::GetFileOffset() const
{
    return memory_->packets.front().position;
}

uint32_t PingView::GetPingId() const
{
    return get<uint32_t>(ping_ + 75);
}

uint32_t PingView::GetPingNumber() const
{
    return get<uint32_t>(ping_ + 79);
}

float PingView::GetPingValue() const
{
    return layout_ == 7 ? 0.0f : get<float>(ping_ + aux_);
}

CVEXLOTime PingView::GetTime() const
{
    CVEXLOTime t;
    t.SetTotalSeconds(GetTotalSeconds());
    return t;
}

double PingView::GetTotalSeconds() const
{
    return get<double>(ping_ + 1);
}

double PingView::GetUnixTime() const
{
    return GetTotalSeconds() - kMjdUnixEpoch * 86400.0;
}

// Stored in tenths: 14853 gives 1485.3.
float PingView::GetSoundVelocity() const
{
    return get<uint16_t>(ping_ + 83) / 10.0f;
}

float PingView::GetSoundVelocity2() const
{
    return get<uint16_t>(ping_ + 85) / 10.0f;
}

Position3 PingView::GetReducedPosition() const
{
    return {get<double>(ping_ + 9), get<double>(ping_ + 17), get<double>(ping_ + 25)};
}

Position3 PingView::GetValidatedPosition() const
{
    return {get<double>(ping_ + 33), get<double>(ping_ + 41), get<double>(ping_ + 49)};
}

// Offsets are stored in hundredths, so 250 adds 2.5. An index at or beyond m_ is not an error: it
// gives the ping's reduced position, which is also the answer for every beam when m_ is 0.
Position3 PingView::GetReducedTransducerPosition(uint32_t i) const
{
    Position3 p = GetReducedPosition();
    if (i < m_) {
        const uint8_t* o = ping_ + 99 + static_cast<size_t>(i) * 10;
        p = plus(p, {get<int16_t>(o) * 0.01, get<int16_t>(o + 2) * 0.01, get<int16_t>(o + 4) * 0.01});
    }
    return p;
}

Position3 PingView::GetTransducerPosition(uint32_t i) const
{
    return TransducerPositionAt(i);
}

inline Position3 PingView::TransducerPositionAt(uint32_t i) const
{
    Position3 p = GetValidatedPosition();
    if (i < m_) {
        const uint8_t* o = ping_ + 99 + static_cast<size_t>(i) * 10;
        p = plus(p, {get<int16_t>(o) * 0.01, get<int16_t>(o + 2) * 0.01, get<int16_t>(o + 4) * 0.01});
    }
    return p;
}

// The divisors differ by field: 100 for the first three and 10000 for the rest, so a stored 250
// gives 2.5 or 0.025. The caller's array must have room for six values.
void PingView::GetTpuInput(double values[6]) const
{
    const uint8_t* t = ping_ + tpu_input_;
    values[0] = get<uint32_t>(t) / 100.0;
    values[1] = get<uint16_t>(t + 4) / 100.0;
    values[2] = get<uint16_t>(t + 6) / 100.0;
    values[3] = get<int16_t>(t + 8) / 10000.0;
    values[4] = get<int16_t>(t + 10) / 10000.0;
    values[5] = get<uint16_t>(t + 12) / 10000.0;
}

float PingView::GetFirstValue() const
{
    return get<float>(ping_ + 87);
}

uint32_t PingView::GetFlags() const
{
    return get<uint32_t>(ping_ + 71);
}

// An attached node sample takes precedence over the stored tide. Both are in hundredths, so -35
// gives -0.35.
float PingView::GetTide() const
{
    return (node_ ? node_->tide : get<int16_t>(ping_ + 69)) * 0.01f;
}

// A missing raw packet or an index past its end gives a zero offset, not an exception. Layout 7
// scales its 16-bit values by the code in the record's first byte; layout 9 keeps all offsets
// together, hence its stride of 9.
Position3 PingView::GetRawBeamOffset(uint32_t i) const
{
    if (raw_ == nullptr || i >= raw_n_) {
        return {};
    }
    Position3 p;
    if (layout_ == 7) {
        const uint8_t* r = raw_ + static_cast<size_t>(i) * 17;
        UnpackOffsets(get<int16_t>(r + 1), get<int16_t>(r + 3), get<int16_t>(r + 5), ResolutionFromCode(r[0]), p.x, p.y,
                      p.z);
        return p;
    }
    return offsets24_at(raw_ + (layout_ == 8 ? static_cast<size_t>(i) * 19 : static_cast<size_t>(i) * 9));
}

Position3 PingView::GetBeamOffset(uint32_t i) const
{
    return BeamOffsetAt(i);
}

inline Position3 PingView::BeamOffsetAt(uint32_t i) const
{
    Check(i, n_);
    const uint8_t* o = ping_ + beam_offsets_ + static_cast<size_t>(i) * beam_stride_;
    if (layout_ != 7) [[likely]] {
        return offsets24_at(o);
    }
    // Packed in the unit of the resolution bits of the status word that follows them.
    Position3 p;
    UnpackOffsets(get<int16_t>(o), get<int16_t>(o + 2), get<int16_t>(o + 4), get<uint32_t>(o + 6) & Resolution::kMask,
                  p.x, p.y, p.z);
    return p;
}

Position3 PingView::GetLoweredTransducerPosition(uint32_t i) const
{
    Position3 p = GetTransducerPosition(i);
    p.z -= get<float>(ping_ + 91);
    return p;
}

// Raw offsets belong to the reduced position and validated offsets to the validated one; mixing
// the pairs would give wrong coordinates. Without raw data for the beam, the result is the reduced
// transducer position itself.
Position3 PingView::GetRawBeamPosition(uint32_t i) const
{
    return plus(GetRawBeamOffset(i), GetReducedTransducerPosition(i));
}

Position3 PingView::GetBeamPosition(uint32_t i) const
{
    return plus(BeamOffsetAt(i), TransducerPositionAt(i));
}

uint16_t PingView::GetBeamId(uint32_t i) const
{
    if (layout_ == 9) {
        Check(i, n_);
        return get<uint16_t>(ping_ + footprints_ + static_cast<size_t>(i) * 2);
    }
    return get<uint16_t>(ping_ + FootprintAt(i));
}

// The returned reference is to one member that every call refills. Copy the status before asking
// for another beam, or the first value is lost.
const FootprintStatus& PingView::GetBeamStatus(uint32_t i) const
{
    size_t at = 0;
    if (layout_ == 9) {
        Check(i, n_);
        at = statuses_ + static_cast<size_t>(i) * 8;
    } else {
        at = FootprintAt(i) + (layout_ == 7 ? 8 : 11);
    }
    status_.status = get<uint32_t>(ping_ + at);
    status_.extended = get<uint32_t>(ping_ + at + 4);
    return status_;
}

// When no qualities are stored, 0 is returned before the index is checked, so an index out of
// range goes unnoticed in that case.
uint8_t PingView::GetBeamQuality(uint32_t i) const
{
    if (ping_[quality_] == 0) {
        return 0;
    }
    Check(i, n_);
    return ping_[quality_ + 1 + i];
}

float PingView::GetBeamIntensity(uint32_t i) const
{
    if (ping_[intensity_] != 1) {
        return 0.0f;
    }
    const float minimum = get<float>(ping_ + intensity_ + 1);
    const float scale = get<float>(ping_ + intensity_ + 5);
    Check(i, n_);
    // As the decoded ping reads it: step * (1 / scale) + minimum, in single precision. A
    // scale of 0 is stored when every intensity was the same: each one is the minimum.
    const float inverse = scale == 0.0f ? 0.0f : 1.0f / scale;
    // The values follow the flag byte and two floats, hence 9. With minimum -50 and scale 100, a
    // stored step of 250 gives 250 * 0.01 - 50 = -47.5.
    return static_cast<float>(get<uint16_t>(ping_ + intensity_ + 9 + static_cast<size_t>(i) * 2)) * inverse + minimum;
}

double PingView::GetTravelTime(uint32_t i) const
{
    if (raw_ == nullptr || i >= raw_n_) {
        return 0.0;
    }
    size_t at = 0;
    if (layout_ == 7) {
        at = static_cast<size_t>(i) * 17 + 13;
    } else if (layout_ == 8) {
        at = static_cast<size_t>(i) * 19 + 15;
    } else {
        // The travel times form the last column, behind 15 bytes per beam of other columns. With 3
        // beams the column starts at 45, and beam 2 is read at 53. The unit is 1e-7, so 123456
        // gives 0.0123456.
        at = static_cast<size_t>(raw_n_) * 15 + static_cast<size_t>(i) * 4;
    }
    return get<uint32_t>(raw_ + at) * 1e-7;
}

float PingView::GetHorizontalTpu(uint32_t i) const
{
    if (tpu_ == nullptr) {
        return 0.0f;
    }
    Check(i, tpu_n_);
    // The scale is a divisor: a stored 25 with scale 100 gives 0.25. A scale of 0 gives 0, which
    // avoids the division.
    const uint16_t scale = get<uint16_t>(tpu_ + 4);
    return scale == 0 ? 0.0f : get<uint16_t>(tpu_ + 8 + static_cast<size_t>(i) * 2) * (1.0f / scale);
}

float PingView::GetVerticalTpu(uint32_t i) const
{
    if (tpu_ == nullptr) {
        return 0.0f;
    }
    Check(i, tpu_n_);
    const uint16_t scale = get<uint16_t>(tpu_ + 6);
    // The vertical values come after the whole horizontal column: with 4 beams, beam 1 is read at
    // 8 + 8 + 2 = 18.
    return scale == 0 ? 0.0f
                      : get<uint16_t>(tpu_ + 8 + static_cast<size_t>(tpu_n_) * 2 + static_cast<size_t>(i) * 2) *
                            (1.0f / scale);
}

double PingView::GetLaunchAngle1(uint32_t i) const
{
    if (angles_ == nullptr) {
        return 0.0;
    }
    Check(i, angles_n_);
    // Layout 9 stores all first angles, then all second ones; the others store them in pairs. The
    // first angle is signed, so 16384 gives 90 degrees and -16384 gives -90.
    const size_t at = layout_ == 9 ? 2 + static_cast<size_t>(i) * 2 : 2 + static_cast<size_t>(i) * 4;
    return get<int16_t>(angles_ + at) * (180.0 / 32768.0);
}

double PingView::GetLaunchAngle2(uint32_t i) const
{
    if (angles_ == nullptr) {
        return 0.0;
    }
    Check(i, angles_n_);
    // With 5 beams, beam 2 is at 2 + 10 + 4 = 16 in layout 9 and at 4 + 8 = 12 in the others. This
    // angle is unsigned with half the step of the first, so 16384 gives 45 degrees.
    const size_t at = layout_ == 9 ? 2 + static_cast<size_t>(angles_n_) * 2 + static_cast<size_t>(i) * 2
                                   : 4 + static_cast<size_t>(i) * 4;
    return get<uint16_t>(angles_ + at) * (90.0 / 32768.0);
}

// Averages every step-th beam, whatever its status; a step of 0 counts as 1 because the loop would
// otherwise not advance. Without transducer offsets the base height is the same for every beam, so
// it is added once at the end instead of inside the sum.
double PingView::GetMeanBeamHeight(uint32_t step) const
{
    if (step == 0) {
        step = 1;
    }
    double sum = 0.0;
    size_t k = 0;
    for (uint32_t i = 0; i < n_; i += step) {
        const double z = GetBeamOffset(i).z;
        sum += m_ == 0 ? z : z + GetTransducerPosition(i).z;
        ++k;
        // Stops before the addition of step could wrap the 32-bit index and restart the loop. With
        // 10 beams and step 4, beams 0, 4 and 8 are taken, and the loop ends at 8 because only 2
        // remain.
        if (n_ - i <= step) {
            break;
        }
    }
    if (k == 0) {
        return 0.0;
    }
    return m_ == 0 ? sum / static_cast<double>(k) + GetValidatedPosition().z : sum / static_cast<double>(k);
}

void PingView::SetBeamStatus(uint32_t i, const FootprintStatus& status)
{
    size_t at = 0;
    if (layout_ == 9) {
        Check(i, n_);
        at = statuses_ + static_cast<size_t>(i) * 8;
    } else {
        at = FootprintAt(i) + (layout_ == 7 ? 8 : 11);
    }
    put(ping_ + at, status.status);
    put(ping_ + at + 4, status.extended);
}

void PingView::ApplyBeamStatusMask(const FootprintStatusChange& change)
{
    for (uint32_t i = 0; i < n_; ++i) {
        // A copy is needed, because the getter returns the view's reused status member.
        FootprintStatus status = GetBeamStatus(i);
        ApplyStatusChange(status, change);
        SetBeamStatus(i, status);
    }
}

// The position is turned into an offset from the reduced transducer position, the base
// GetRawBeamPosition adds back. With z_only, x and y are ignored and the horizontal offsets become
// 0. The change stays in memory, since WriteBack does not store raw ping packets.
void PingView::SetRawBeamPosition(uint32_t i, double x, double y, double z, bool z_only)
{
    if (raw_ == nullptr) {
        return;
    }
    Check(i, raw_n_);
    const Position3 base = GetReducedTransducerPosition(i);
    const double rx = z_only ? 0.0 : x - base.x;
    const double ry = z_only ? 0.0 : y - base.y;
    const double rz = z - base.z;
    if (layout_ == 7) {
        uint8_t* r = raw_ + static_cast<size_t>(i) * 17;
        const PackedOffsets16 packed =
            PackOffsets16(rx, ry, rz, z_only ? Resolution::kLargeHeight : ResolutionFromCode(r[0]));
        put(r + 1, packed.x);
        put(r + 3, packed.y);
        put(r + 5, packed.z);
        // Packing may return another resolution than the one asked for. The code must be stored
        // with the values, or GetRawBeamOffset would scale them by the wrong unit.
        r[0] = CodeFromResolution(packed.resolution);
        return;
    }
    put_offsets24(raw_ + (layout_ == 8 ? static_cast<size_t>(i) * 19 : static_cast<size_t>(i) * 9), rx, ry, rz);
}

// The base must be the same transducer position that GetBeamPosition adds, so that reading the
// beam back gives the position set here, apart from rounding.
void PingView::SetBeamPosition(uint32_t i, double x, double y, double z, bool z_only)
{
    Check(i, n_);
    const Position3 base = GetTransducerPosition(i);
    SetBeamOffset(i, z_only ? 0.0 : x - base.x, z_only ? 0.0 : y - base.y, z - base.z, z_only);
}

void PingView::SetBeamOffset(uint32_t i, double x, double y, double z, bool z_only)
{
    Check(i, n_);
    size_t status_at = 0;
    if (layout_ == 9) {
        put_offsets24(ping_ + offsets_ + static_cast<size_t>(i) * 9, x, y, z);
        status_at = statuses_ + static_cast<size_t>(i) * 8;
    } else if (layout_ == 8) {
        const size_t f = FootprintAt(i);
        put_offsets24(ping_ + f + 2, x, y, z);
        status_at = f + 11;
    } else {
        const size_t f = FootprintAt(i);
        const uint32_t status = get<uint32_t>(ping_ + f + 8);
        // The resolution bits share the status word with the beam's flags. The offsets and these
        // bits are written together, and the other bits are kept, because BeamOffsetAt takes its
        // unit from this word.
        const PackedOffsets16 packed =
            PackOffsets16(x, y, z, z_only ? Resolution::kLargeHeight : status & Resolution::kMask);
        put(ping_ + f + 2, packed.x);
        put(ping_ + f + 4, packed.y);
        put(ping_ + f + 6, packed.z);
        put(ping_ + f + 8, (status & Resolution::kClear) | packed.resolution);
        return;
    }
    const uint32_t status = get<uint32_t>(ping_ + status_at);
    put(ping_ + status_at,
        (status & Resolution::kClear) | (z_only ? Resolution::kLargeHeight : Resolution::kMillimetre));
}

// Adds to the accumulated shift at bytes 57 to 68 and moves the validated position by the same
// amount; the reduced position stays as it is. The resolution bits in the ping's flags give the
// unit of the accumulated shift, so they change together with it.
void PingView::ApplyShift(double dx, double dy, double dz)
{
    const uint32_t flags = GetFlags();
    const uint32_t before = flags & Resolution::kMask;
    const PackedOffsets32 packed = PackOffsets32(dx, dy, dz, before);
    put(ping_ + 71, (flags & Resolution::kClear) | packed.resolution);
    int32_t shift[3] = {get<int32_t>(ping_ + 57), get<int32_t>(ping_ + 61), get<int32_t>(ping_ + 65)};
    if (packed.resolution != before) {
        // The shift so far in the unit of the new resolution, so that one unit is summed.
        double x = 0.0, y = 0.0, z = 0.0;
        UnpackOffsets(shift[0], shift[1], shift[2], before, x, y, z);
        const PackedOffsets32 moved = PackOffsets32(x, y, z, packed.resolution);
        shift[0] = moved.x;
        shift[1] = moved.y;
        shift[2] = moved.z;
    }
    const int32_t add[3] = {packed.x, packed.y, packed.z};
    for (int k = 0; k < 3; ++k) {
        // Wrapping sum, as the stored 32-bit field.
        put(ping_ + 57 + 4 * k, static_cast<int32_t>(static_cast<uint32_t>(shift[k]) + static_cast<uint32_t>(add[k])));
    }
    double x = 0.0, y = 0.0, z = 0.0;
    // The position moves by the packed shift, not by the exact arguments, so that it agrees with
    // the rounded amount recorded in the shift field.
    UnpackOffsets(packed, x, y, z);
    put(ping_ + 33, get<double>(ping_ + 33) + x);
    put(ping_ + 41, get<double>(ping_ + 41) + y);
    put(ping_ + 49, get<double>(ping_ + 49) + z);
}

// Stores the validated-ping packets and, when the view holds the classification attribute, all
// attribute packets of the ping. Returns false without writing when the file index is out of
// range, or the file is not open or not in mode 1.
bool PingView::WriteBack(IPingFileAccess& files)
{
    GenBin2::FilePool& pool = files.GetFilePool();
    const int32_t index = GetFileIndex();
    if (index < 0 || static_cast<uint32_t>(index) >= pool.Size()) {
        return false;
    }
    GenBin2::File* file = pool.GetFile(static_cast<uint32_t>(index));
    if (file == nullptr || !file->is_open() || file->mode() != 1) {
        return false;
    }
    const bool classification = attributes_ && attributes_->ColumnOfId(kClassificationId) >= 0;
    bool ok = true;
    for (const StoredPacket& packet : memory_->packets) {
        if (packet.packet_type != kStreamPings && !(classification && packet.packet_type >= kStreamFirstAttribute)) {
            continue;
        }
        GenBin2::RecordHeader expected;
        // The record's identity and length are passed along with the new bytes. Edits never change
        // a packet's size, so the length still matches the record it was read from.
        expected.stream_id = packet.stream_id;
        expected.length = static_cast<uint32_t>(packet.bytes.size());
        expected.key1 = packet.packet_type;
        expected.version = packet.packet_version;
        // The write stands left of the && so that it is still attempted after an earlier failure.
        // A false result can therefore mean that some packets were written and others were not.
        ok = files.GetRecordModifier().WriteRecord(static_cast<uint32_t>(index), packet.position, expected, packet.bytes,
                                                   true) &&
             ok;
    }
    return ok;
}

} // namespace Vexlo::Spd2
