// Data of any length stored in the header list as a BLOB (a header record 269 and chunk records
// 270), the object shapes and WKT texts kept that way, and the upkeep of the geodetic records
// after the set of ellipsoid records has changed.
//
// BLOB header, record 269 (12 bytes): int32 BLOB number (1 or more), int32 chunk count, int32
// stream length. Chunk, record 270 (2060 bytes): int32 BLOB number, int32 chunk index from 0,
// int32 bytes used (1 to 2048), 2048 chunk bytes. The stream, through the byte-vector archive:
// the type text (uint32 length and characters), uint32 payload length, payload bytes; cut into
// chunks of 2048 bytes in order.
#include "setup/headers/hdr_list.h"

#include "serialization/byte_vector_archive.h"
#include "setup/records/def_records.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

using namespace setup_record;

namespace {

constexpr int32_t kBlobRecId = 269;
constexpr int32_t kChunkRecId = 270;
constexpr uint32_t kBlobSize = 12;
// Three int32 fields and the 2048 data bytes: 12 + 2048 = 2060. This and kChunkBytes must change
// together.
constexpr uint32_t kChunkSize = 2060;
constexpr size_t kChunkBytes = 2048;
constexpr int32_t kShapeRecId = 268;
constexpr uint32_t kShapeSize = 400;
constexpr int32_t kWktRecId = 272;
// Limits only the points that SetObjectShape writes into a 166 record; a shape kept as a BLOB is
// not cut to it.
constexpr int32_t kMaxObjectPoints = 1000;

// The type text is stored in the BLOB and compared on reading, so a changed string here would make
// shapes and texts already stored unreadable.
const char* const kShapeType = "application/vnd.vexlo.vessel_shape";
const char* const kWktType = "application/vnd.vexlo.wkt1";

Vexlo::ByteVector encode(const std::string& type, const std::vector<uint8_t>& payload)
{
    Vexlo::ByteVector stream;
    Vexlo::ByteVectorArchive archive(stream);
    try {
        archive.write_string(type);
        archive.write_uint32(static_cast<uint32_t>(payload.size()));
        archive.write_bytes(payload.data(), static_cast<int32_t>(payload.size()));
    } catch (const Vexlo::IArchiveException&) {
        // The stream is what was encoded.
    }
    return stream;
}

// The payload of a count-prefixed byte sequence (points or text), bounded by the payload.
bool decode_counted(const std::vector<uint8_t>& payload, size_t unit, std::vector<uint8_t>& out)
{
    out.clear();
    if (payload.size() < 4) {
        return false;
    }
    // The count is widened to 64 bits before the multiplication so that a huge count cannot wrap
    // round to a small size and pass the test. With unit 1, a count of 5 needs a payload of at
    // least 9 bytes; with 8 bytes the result is false and out stays empty. Bytes after the counted
    // items are ignored.
    const uint64_t count = get_u32(payload.data(), 0);
    const uint64_t bytes = count * unit;
    if (bytes > payload.size() - 4) {
        return false;
    }
    out.assign(payload.begin() + 4, payload.begin() + 4 + static_cast<std::ptrdiff_t>(bytes));
    return true;
}

std::vector<uint8_t> counted(const std::vector<uint8_t>& items, size_t unit)
{
    // Sized once and copied into (an insert after the count makes GCC 12 at -O2 warn of an
    // out-of-bounds copy that cannot happen).
    std::vector<uint8_t> payload(4 + items.size());
    // The count is in items, not bytes, and the division drops a remainder, so items should hold
    // whole units. A text of 5 characters gives a 9-byte payload that starts with 5.
    set_u32(payload.data(), 0, static_cast<uint32_t>(items.size() / unit));
    std::copy(items.begin(), items.end(), payload.begin() + 4);
    return payload;
}

} // namespace

int32_t CHdrList::NewBlobId() const
{
    // Collects the numbers of the BLOB headers and takes the lowest free one from 1 up: with 1, 2
    // and 4 in use the result is 3. Nothing is reserved, so the number stays free until WriteBlob
    // has added the header.
    std::set<int32_t> used;
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sHdrEntry* e = GetNextEntry(p); e->RecId == kBlobRecId) {
            used.insert(entry_field(*e, 0));
        }
    }
    int32_t id = 1;
    while (used.count(id)) {
        ++id;
    }
    return id;
}

void CHdrList::WriteBlob(int32_t number, const std::string& type, const std::vector<uint8_t>& payload)
{
    const Vexlo::ByteVector stream = encode(type, payload);
    // Rounds up to whole chunks: a stream of 5000 bytes gives 7047 / 2048 = 3 chunks, which use
    // 2048, 2048 and 904 bytes.
    const int32_t chunks = static_cast<int32_t>((stream.size() + kChunkBytes - 1) / kChunkBytes);
    const int32_t header[3] = {number, chunks, static_cast<int32_t>(stream.size())};
    // Records are only appended here. A caller that keeps a number has to remove the old header
    // and chunks first, as SetObjectShape does, or two BLOBs would share it.
    AddRecord(kBlobRecId, kBlobSize, header, -1);
    for (int32_t i = 0; i < chunks; ++i) {
        const size_t at = static_cast<size_t>(i) * kChunkBytes;
        const size_t used = std::min(kChunkBytes, stream.size() - at);
        // The record is added without data and filled through the returned pointer; the bytes used
        // at offset 8 tell ReadBlob where the content of a partly filled chunk ends.
        uint8_t* chunk = AddRecord(kChunkRecId, kChunkSize, nullptr, -1);
        set_i32(chunk, 0, number);
        set_i32(chunk, 4, i);
        set_i32(chunk, 8, static_cast<int32_t>(used));
        std::memcpy(chunk + 12, stream.data() + at, used);
    }
}

int32_t CHdrList::AddBlob(const std::string& type, const std::vector<uint8_t>& payload)
{
    const int32_t number = NewBlobId();
    WriteBlob(number, type, payload);
    return number;
}

void CHdrList::ReadBlob(int32_t number, std::string& type, std::vector<uint8_t>& payload) const
{
    // Both results are emptied first, so a missing header or chunk shows up as an empty type and
    // payload; there is no other sign of failure.
    type.clear();
    payload.clear();
    if (!HasRecord(kBlobRecId) || !HasRecord(kChunkRecId)) {
        return;
    }
    const uint8_t* header = FindRecordByInt(kBlobRecId, 0, number);
    if (!header) {
        return;
    }
    const int32_t chunks = get_i32(header, 4);
    Vexlo::ByteVector stream;
    for (int32_t i = 0; i < chunks; ++i) {
        const uint8_t* chunk = nullptr;
        // Searches the whole list for each index, so the chunks may lie in any order and between
        // other records. If an index occurs twice, the first one found is used.
        for (POSITION p = GetHeadPosition(); p && !chunk;) {
            const sHdrEntry* e = GetNextEntry(p);
            if (e->RecId == kChunkRecId && e->Size >= kChunkSize && entry_field(*e, 0) == number && entry_field(*e, 4) == i) {
                chunk = e->pData;
            }
        }
        if (!chunk) {
            return; // a missing chunk: nothing decoded
        }
        // The stated number of used bytes is held to 0 to 2048, so that a damaged value cannot
        // read past the end of the chunk.
        const int32_t used = std::clamp(get_i32(chunk, 8), 0, static_cast<int32_t>(kChunkBytes));
        stream.insert(stream.end(), chunk + 12, chunk + 12 + used);
    }
    Vexlo::ByteVectorArchive archive(stream);
    try {
        std::string t;
        archive.read_string(t);
        // The type is handed out before the payload is read, so it can be set while the payload is
        // empty. Callers therefore have to check both.
        type = t;
        uint32_t length = 0;
        archive.read_uint32(length);
        // The stated length never reserves more than the stream holds.
        if (length > stream.size() - archive.cursor()) {
            return;
        }
        // The bytes go into a local vector first, and payload gets them only after the read has
        // succeeded; an exception leaves it empty rather than half filled.
        std::vector<uint8_t> bytes(length);
        archive.read_bytes(bytes.data(), static_cast<int32_t>(length));
        payload = std::move(bytes);
    } catch (const Vexlo::IArchiveException&) {
        // The results keep what was decoded.
    }
}

void CHdrList::RemoveBlob(int32_t number)
{
    RemoveRecords(kBlobRecId, number);
    RemoveRecords(kChunkRecId, number);
}

bool CHdrList::GetObjectShape(int32_t object, std::vector<uint8_t>& points) const
{
    // The shape can live in two places: directly in a 166 record (object number at 40, point count
    // at 76, points from 80), or in a BLOB whose number stands at offset 8 of the object's shape
    // record. The 166 record is tried first, and a negative object number accepts the first one in
    // the list.
    points.clear();
    const sHdrEntry* object_entry = nullptr;
    for (POSITION p = GetHeadPosition(); p && !object_entry;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 166 && (object < 0 || entry_field(*e, 40) == object)) {
            object_entry = e;
        }
    }
    if (object_entry && object_entry->Size >= 80) {
        // The count is cut to the points that fit into the entry after its first 80 bytes. A count
        // of 0 still returns true, with no points.
        const int32_t count = std::clamp(get_i32(object_entry->pData, 76), 0,
                                         static_cast<int32_t>((object_entry->Size - 80) / kObjectPointSize));
        points.assign(object_entry->pData + 80, object_entry->pData + 80 + count * kObjectPointSize);
        return true;
    }
    const uint8_t* shape = FindShapeRecord(object, 1);
    if (!shape) {
        return false;
    }
    std::string type;
    std::vector<uint8_t> payload;
    ReadBlob(get_i32(shape, 8), type, payload);
    if (type != kShapeType || payload.empty()) {
        return false;
    }
    return decode_counted(payload, kObjectPointSize, points);
}

void CHdrList::SetObjectShape(int32_t object, const std::vector<uint8_t>& points)
{
    // The whole-number division drops an incomplete point at the end of the input; both ways of
    // storing below work with this count.
    const size_t count = points.size() / kObjectPointSize;
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 166 && e->Size >= 80 && entry_field(*e, 40) == object) {
            const size_t room = (e->Size - 80) / kObjectPointSize;
            // A 166 record is written in place and never grows, so points beyond its room or
            // beyond 1000 are dropped and the stored count says how many were kept.
            const size_t kept = std::min({count, room, static_cast<size_t>(kMaxObjectPoints)});
            set_i32(e->pData, 76, static_cast<int32_t>(kept));
            std::memcpy(e->pData + 80, points.data(), kept * kObjectPointSize);
            return;
        }
    }
    // The BLOB form is used only for an object that has a 267 record; for any other object nothing
    // is written.
    if (!FindObjectRecord(267, object)) {
        return;
    }
    const std::vector<uint8_t> payload =
        counted(std::vector<uint8_t>(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(count * kObjectPointSize)),
                kObjectPointSize);
    if (uint8_t* shape = FindShapeRecord(object, 1)) {
        // The BLOB is rewritten under its old number, so the shape record that refers to it needs
        // no change. The number has to be read before records are removed and added.
        const int32_t number = get_i32(shape, 8);
        RemoveBlob(number);
        WriteBlob(number, kShapeType, payload);
        return;
    }
    const int32_t number = NewBlobId();
    WriteBlob(number, kShapeType, payload);
    uint8_t record[kShapeSize] = {};
    // Links the new shape record to the object at 0 and to the BLOB at 8; GetObjectShape follows
    // that second field to the points.
    set_i32(record, 0, object);
    set_i32(record, 4, 1);
    set_i32(record, 8, number);
    set_i32(record, 288, 63);
    // Four triples of doubles at 296, 320, 344 and 368: zeros, zeros, ones (the scale), zeros.
    set_f64(record, 344, 1.0);
    set_f64(record, 352, 1.0);
    set_f64(record, 360, 1.0);
    AddRecord(kShapeRecId, kShapeSize, record, -1);
}

bool CHdrList::ReadTextBlob(int32_t number, std::string& text) const
{
    text.clear();
    // BLOB numbers start at 1, so 0 or less in a field means that there is no text.
    if (number <= 0) {
        return false;
    }
    std::string type;
    std::vector<uint8_t> payload;
    ReadBlob(number, type, payload);
    // A BLOB of another type, such as a shape, is refused even if its number is right; without
    // this test its bytes would come back as text.
    if (type != kWktType || payload.empty()) {
        return false;
    }
    std::vector<uint8_t> chars;
    if (!decode_counted(payload, 1, chars)) {
        return false;
    }
    text.assign(chars.begin(), chars.end());
    return !text.empty();
}

bool CHdrList::WriteTextBlob(int32_t& blob_field, const std::string& text, int32_t requested)
{
    if (text.empty()) {
        return false;
    }
    const std::vector<uint8_t> payload = counted(std::vector<uint8_t>(text.begin(), text.end()), 1);
    // The old BLOB goes before a number is chosen, so its number is free again. With 3 in the
    // field, requested -1 writes under 3 again, requested 7 writes under 7, and requested 0 takes
    // the lowest free number, which may be 3.
    if (blob_field > 0) {
        RemoveBlob(blob_field);
    }
    if (requested != -1) {
        blob_field = requested;
    }
    // Reached with 0 or less when the field had no BLOB and none was requested, or when the
    // request itself was not positive.
    if (blob_field <= 0) {
        blob_field = NewBlobId();
    }
    WriteBlob(blob_field, kWktType, payload);
    return blob_field > 0;
}

int32_t CHdrList::GetWkt(std::string& text) const
{
    text.clear();
    const uint8_t* r = FindRecord(kWktRecId, 1);
    if (!r) {
        return -1;
    }
    const int32_t number = get_i32(r, 0);
    // The number is returned only if its text could be read; a record that points to a missing or
    // foreign BLOB gives -1, just like no record.
    return ReadTextBlob(number, text) ? number : -1;
}

bool CHdrList::SetWkt(const std::string& text, int32_t requested)
{
    // Leaves before anything is touched, so an empty text does not delete the one already stored.
    if (text.empty()) {
        return false;
    }
    if (uint8_t* r = FindRecord(kWktRecId, 1)) {
        int32_t number = get_i32(r, 0);
        const bool ok = WriteTextBlob(number, text, requested);
        // WriteTextBlob may append records; the 272 record's data stays where it is.
        set_i32(FindRecord(kWktRecId, 1), 0, number);
        return ok;
    }
    // Starting from 0 makes WriteTextBlob remove nothing and, unless a positive number is
    // requested, pick a free one. The 272 record is added afterwards because only then is the
    // number known.
    int32_t number = 0;
    const bool ok = WriteTextBlob(number, text, requested);
    AddRecord(kWktRecId, 4, &number, -1);
    return ok;
}

int32_t CHdrList::GetRecordWkt(const void* record, size_t offset, std::string& text) const
{
    text.clear();
    if (!record) {
        return -1;
    }
    // The caller must make sure that the record reaches at least 4 bytes past offset; only a null
    // record is caught here.
    const int32_t number = get_i32(record, offset);
    return ReadTextBlob(number, text) ? number : -1;
}

// ---- geodetic upkeep ----

bool CHdrList::RemapEllipsoidReferences(const CHdrSubList& old_ellipsoids)
{
    // Holds only the old numbers that changed: the new number, or -1 if the ellipsoid is gone. One
    // that kept its number has no entry, and if there are none at all the list is left alone.
    std::map<int32_t, int32_t> mapped;
    for (POSITION p = old_ellipsoids.GetHeadPosition(); p;) {
        const uint8_t* s = old_ellipsoids.GetNextRecord(p);
        if (old_ellipsoids.GetRecordSize(s) < 72) {
            continue;
        }
        const uint8_t* found = FindMatchingDatum(s);
        const int32_t old_number = get_i32(s, 0);
        if (!found) {
            mapped[old_number] = -1;
        } else if (get_i32(found, 0) != old_number) {
            mapped[old_number] = get_i32(found, 0);
        }
    }
    if (mapped.empty()) {
        return false;
    }
    // Gives 0 for a number that needs no change, which the branches below tell apart from -1 and
    // from a new positive number.
    auto lookup = [&](int32_t number) {
        const auto it = mapped.find(number);
        return it == mapped.end() ? 0 : it->second;
    };
    for (POSITION p = GetHeadPosition(); p;) {
        // The position is kept before GetNextEntry moves p on, so the entry can be unlinked while
        // p already stands at the following one. The entry and its data are then freed here by
        // hand.
        POSITION at = p;
        sHdrEntry* e = GetNextEntry(p);
        // Each reference is looked up once from its old value, so two ellipsoids that swap numbers
        // 1 and 2 come out right. When the ellipsoid is gone, a 71 record is removed, while a 200
        // record falls back to number 1.
        if (e->RecId == 71 && e->Size >= 20) {
            const int32_t to = lookup(get_i32(e->pData, 16));
            if (to == -1) {
                RemoveAt(at);
                delete[] e->pData;
                delete e;
            } else if (to > 0) {
                set_i32(e->pData, 16, to);
            }
        } else if (e->RecId == 200 && e->Size >= 24) {
            const int32_t to = lookup(get_i32(e->pData, 20));
            if (to > 0) {
                set_i32(e->pData, 20, to);
            } else if (to == -1) {
                set_i32(e->pData, 20, 1);
            }
        } else if ((e->RecId == 204 || e->RecId == 258) && e->Size >= 312) {
            // These fields count ellipsoids from 0 and the map from 1, hence the + 1 and - 1: if
            // number 3 has become 2, a stored 2 is looked up as 3 and written back as 1. A lost
            // ellipsoid gives index 0. The last field ends at 308 + 4 = 312, which is the size
            // tested above.
            for (size_t offset : {size_t{32}, size_t{36}, size_t{308}}) {
                const int32_t to = lookup(get_i32(e->pData, offset) + 1);
                if (to > 0) {
                    set_i32(e->pData, offset, to - 1);
                } else if (to == -1) {
                    set_i32(e->pData, offset, 0);
                }
            }
        }
    }
    return true;
}

bool CHdrList::CheckDatumShift()
{
    const int shifts = GetRecordCount(206);
    const int ellipsoids = GetRecordCount(13);
    if (shifts == 1) {
        uint8_t* shift = FindRecord(206, 1);
        // A single shift is completed only while its int32 at 20 is 0; the branch below sets that
        // field, so a second call changes nothing and returns false.
        if (get_i32(shift, 20) != 0) {
            return false;
        }
        const int32_t a = get_i32(shift, 0);
        const int32_t b = get_i32(shift, 4);
        uint8_t* rates = FindDatumEpoch(a, b);
        const uint8_t* epochs = FindDatumEpochSetting(a, b);
        if (!rates || !epochs) {
            return false;
        }
        const int32_t kind = get_i32(epochs, 8);
        // Needs kind 1 or 2, a value of at least 1900 at 16 and another at 24 or 32: 2010.0, 0.0
        // and 2015.0 pass, but 2010.0 alone does not. The same two numbers are then written to the
        // shift and to its 246 record, so both agree.
        if ((kind == 1 || kind == 2) && get_f64(epochs, 16) >= 1900.0 &&
            (get_f64(epochs, 24) >= 1900.0 || get_f64(epochs, 32) >= 1900.0)) {
            set_i32(shift, 16, 60);
            set_i32(shift, 20, 20);
            set_i32(rates, 20, 20);
            set_i32(rates, 16, 60);
            return true;
        }
        return false;
    }
    // With several shifts, or fewer than two ellipsoids to form a pair, nothing is added.
    if (shifts > 1 || ellipsoids < 2) {
        return false;
    }
    // Without any shift, the first two ellipsoids form a pair, and a shift and its three companion
    // records are added with only that pair filled in. The result is still false, so a caller
    // cannot learn from it that records were added.
    const int32_t pair[2] = {get_i32(FindRecord(13, 1), 0), get_i32(FindRecord(13, 2), 0)};
    uint8_t shift[88] = {};
    uint8_t setting[40] = {};
    std::memcpy(shift, pair, sizeof pair);
    std::memcpy(setting, pair, sizeof pair);
    AddRecord(206, sizeof shift, shift, -1);
    AddRecord(188, sizeof setting, setting, -1);
    AddRecord(246, sizeof shift, shift, -1);
    AddRecord(247, sizeof setting, setting, -1);
    return false;
}

void CHdrList::CompleteDatumShifts()
{
    // The 188, 246 and 247 records belong to shifts, so without any 206 record they are all
    // dropped.
    if (!HasRecord(206)) {
        RemoveRecords(188, 0);
        RemoveRecords(246, 0);
        RemoveRecords(247, 0);
        return;
    }
    // Missing records are gathered in these working lists, and the header list is changed only
    // after the walk, since replacing records during it would disturb the positions in use.
    CHdrSubList settings(188, *this, 40);
    CHdrSubList rates(246, *this, 88);
    CHdrSubList epochs(247, *this, 40);
    bool add_settings = false;
    bool add_rates = false;
    bool add_epochs = false;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != 206 || e->Size < 88) {
            continue;
        }
        const int32_t a = get_i32(e->pData, 0);
        const int32_t b = get_i32(e->pData, 4);
        if (!FindDatumShiftSetting(a, b)) {
            uint8_t r[40] = {};
            set_i32(r, 0, a);
            set_i32(r, 4, b);
            settings.AddCopy(r, sizeof r);
            add_settings = true;
        }
        if (!FindDatumEpoch(a, b)) {
            uint8_t r[88] = {};
            // The first 32 bytes bring over the ellipsoid pair and the fields at 16 and 20 that
            // CheckDatumShift keeps equal in both records; the rest stays zero.
            std::memcpy(r, e->pData, 32);
            rates.AddCopy(r, sizeof r);
            add_rates = true;
        }
        if (!FindDatumEpochSetting(a, b)) {
            uint8_t r[40] = {};
            set_i32(r, 0, a);
            set_i32(r, 4, b);
            epochs.AddCopy(r, sizeof r);
            add_epochs = true;
        }
    }
    // Only a kind that really lacked something is written back, so complete sets keep their
    // records untouched.
    if (add_settings) {
        ReplaceRecords(settings, 188, 40);
    }
    if (add_rates) {
        ReplaceRecords(rates, 246, 88);
    }
    if (add_epochs) {
        ReplaceRecords(epochs, 247, 40);
    }
}

bool CHdrList::SyncGnssSystems()
{
    bool changed = false;
    for (POSITION p = GetHeadPosition(); p;) {
        POSITION at = p;
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != 71 || e->Size < 20) {
            continue;
        }
        // First pass: a 71 record without a matching ellipsoid is removed, and one whose ellipsoid
        // has another number gets that number at 16. This has to be done before the next pass asks
        // which ellipsoids have a system.
        const uint8_t* datum = FindMatchingSystemDatum(e->pData);
        if (!datum) {
            RemoveAt(at);
            delete[] e->pData;
            delete e;
            changed = true;
        } else if (get_i32(datum, 0) != get_i32(e->pData, 16)) {
            set_i32(e->pData, 16, get_i32(datum, 0));
            changed = true;
        }
    }
    // Collected first and handled afterwards, because AddRecord would extend the list while it is
    // being walked.
    std::vector<const uint8_t*> unreferenced;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 13 && e->Size >= 72 && !FindGnssSystemByEllipsoid(get_i32(e->pData, 0))) {
            unreferenced.push_back(e->pData);
        }
    }
    for (const uint8_t* ellipsoid : unreferenced) {
        // Starting at 3 makes 4 the lowest id given to an added system; with 6 as the highest in
        // the list the new one gets 7. The search is repeated for each ellipsoid so that the
        // system added just before is counted.
        int32_t highest = 3;
        for (POSITION p = GetHeadPosition(); p;) {
            if (const sHdrEntry* e = GetNextEntry(p); e->RecId == 71) {
                highest = std::max(highest, entry_field(*e, 0, 0));
            }
        }
        uint8_t r[84] = {};
        set_i32(r, 0, highest + 1);
        copy_text(r, 4, 8, ellipsoid, 4, 19);
        set_i32(r, 16, get_i32(ellipsoid, 0));
        AddRecord(71, sizeof r, r, -1);
        changed = true;
    }
    return changed;
}

bool CHdrList::CheckGnssPositions(CSysDefList& systems)
{
    const int ellipsoids = GetRecordCount(13);
    // With no ellipsoids e_max would be -1, and even the valid index 0 would count as out of
    // range.
    if (ellipsoids == 0) {
        return false;
    }
    const int32_t e_max = ellipsoids - 1;
    bool changed = false;
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != 258 || e->Size < 712) {
            continue;
        }
        uint8_t* r = e->pData;
        sSysDef* definition = nullptr;
        // Finds the system definition that belongs to this record by the three numbers at 8, 12
        // and 16. This has to happen before the number at 8 is changed below, or the match would
        // be lost.
        for (POSITION q = systems.GetHeadPosition(); q && !definition;) {
            sSysDef* d = systems.GetNextRecord(q);
            if (d->nType == 12 && d->nKey1 == get_i32(r, 8) && d->nKey2 == get_i32(r, 12) &&
                d->nKey3 == get_i32(r, 16)) {
                definition = d;
            }
        }
        // An empty name is taken from the definition; a name already in the record is never
        // overwritten.
        if (definition && text_length(r, 632, 37) == 0) {
            copy_text(r, 632, 36, definition, 80, sizeof definition->szName);
            changed = true;
        }
        const uint8_t* system = FindGnssSystem(get_i32(r, 8), 1);
        const int32_t before = get_i32(r, 8);
        // With 3 ellipsoids e_max is 2, so an index of 3 goes back to 0. The record then takes the
        // id of the system found, or a new id if there is none.
        if (get_i32(r, 32) > e_max) {
            set_i32(r, 32, 0);
            set_i32(r, 8, system ? get_i32(system, 0) : GetNextGnssSystemId());
        } else if (system && get_i32(system, 0) != before) {
            set_i32(r, 8, get_i32(system, 0));
        }
        changed = changed || get_i32(r, 8) != before;
        // The definition's first key follows the record, so that the two still match at the next
        // call.
        if (definition) {
            definition->nKey1 = get_i32(r, 8);
        }
        for (size_t offset : {size_t{36}, size_t{308}}) {
            if (get_i32(r, offset) > e_max) {
                set_i32(r, offset, 0);
                changed = true;
            }
        }
    }
    return changed;
}

bool CHdrList::CheckFixedNodeDatums()
{
    const int ellipsoids = GetRecordCount(13);
    if (ellipsoids == 0) {
        return false;
    }
    const int32_t e_max = ellipsoids - 1;
    const sHdrEntry* chart = FindEntry(228, 1);
    bool changed = false;
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != 204 || e->Size < 688) {
            continue;
        }
        uint8_t* r = e->pData;
        // Here the settings block is taken whole from the first 228 record, where it starts at 16
        // instead of 32. It is compared first, so an equal block does not count as a change, and
        // the index tests below are skipped.
        if (r[683] == 1) {
            // The vertical reference comes from the chart datum; without one the record stays.
            if (chart && chart->Size >= 592 && std::memcmp(r + 32, chart->pData + 16, kGnssSettingsBlockSize) != 0) {
                std::memcpy(r + 32, chart->pData + 16, kGnssSettingsBlockSize);
                changed = true;
            }
            continue;
        }
        for (size_t offset : {size_t{32}, size_t{36}, size_t{308}}) {
            if (get_i32(r, offset) > e_max) {
                set_i32(r, offset, 0);
                changed = true;
            }
        }
        // Runs after the range test on purpose: an index just reset to 0 no longer counts as
        // another ellipsoid, so the field at 24 and the 16 bytes at 640 are kept in that case.
        if (get_i32(r, 32) != 0 && (get_i32(r, 24) == 1 || get_i32(r, 24) == 9)) {
            set_i32(r, 24, 0);
            std::memset(r + 640, 0, 16);
            changed = true;
        }
    }
    return changed;
}
