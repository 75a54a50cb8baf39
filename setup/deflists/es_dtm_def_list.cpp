/*
 * Moves two kinds of set-up records between lists in memory, blocks of a set-up file and IPC
 * buffers. The echosounder DTM list picks a file layout from the set-up version and passes older
 * layouts through the conversions in es_dtm_records, so that its records in memory have the
 * current layout. The height list has one layout of its own, but also reads older height blocks
 * and spreads their extra settings over the objects. That step needs the object, observation and
 * node lists filled beforehand. Readers append to the list and leave in it what they added before
 * a failure.
 */
#include "setup/deflists/es_dtm_def_list.h"

#include "setup/deflists/es_dtm_records.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"

#include <cstring>
#include <vector>

using namespace setup_record;

namespace {

int32_t dtm_key(const sEsDtmDef& r) { return r.nKey; }
int32_t height_key(const sHeightDef& r) { return r.nSystemId; }

// Reader and writer share these limits, so a block written for version 14 is read back as 568-byte
// records and one written for 15 as 768-byte records.
constexpr uint32_t kLastLayout568 = 14;
constexpr uint32_t kLastLayout768 = 21;

void stamp_height(sHeightDef& r)
{
    r.nSize = sizeof(sHeightDef);
    r.byVersion = 1;
}

// The node of the system's first observation whose first node moves with its object.
const sNodeDef* first_moving_node(int32_t system, const CObsDefList& observations, const CNodeDefList& nodes)
{
    for (POSITION p = observations.GetHeadPosition(); p;) {
        const sObsDef* o = observations.GetNextRecord(p);
        // A skipped observation does not end the search: if it has no first node, or that node is
        // unknown or of type 1, 2 or 5, the system's next observation is tried. List order
        // therefore decides which node wins.
        if (o->nSystemId != system || o->nNodeA <= 0) {
            continue;
        }
        const sNodeDef* n = nodes.Find(o->nNodeA);
        if (n && !(n->nType == 1 || n->nType == 2 || n->nType == 5)) {
            return n;
        }
    }
    return nullptr;
}

// Record length of a height block; 0 marks an id that ReadOldHeightBlock refuses before it touches
// the file.
UINT old_height_size(int32_t block)
{
    switch (block) {
    case 24: return 336;
    case 25: return 400;
    case 28: return 2368;
    case 30: return 3456;
    case 31: return sizeof(sHeightDef);
    default: return 0;
    }
}

} // namespace

sEsDtmDef* CEsDtmDefList::Find(int32_t key) const { return find_key(key, dtm_key); }
int CEsDtmDefList::Compare(const CEsDtmDefList& other) const { return compare_lists(other, dtm_key); }

int CEsDtmDefList::WriteBlock(CFile& file, int32_t version)
{
    // As unsigned, version -1 becomes 4294967295 and selects the current layout.
    const auto v = static_cast<uint32_t>(version);
    const ULONGLONG start = BeginFileBlock(file);
    for (POSITION p = GetHeadPosition(); p;) {
        sEsDtmDef* r = GetNextRecord(p);
        if (v <= kLastLayout568) {
            // Cleared first because the conversion leaves the buffer untouched when it refuses a
            // record, while all 568 bytes are written either way.
            uint8_t old[kEsDtmDefSize568] = {};
            ConvertEsDtmDef968To568(old, *r);
            set_i32(old, 0, static_cast<int32_t>(kEsDtmDefSize568));
            file.Write(old, sizeof old);
        } else if (v <= kLastLayout768) {
            uint8_t old[kEsDtmDefSize768];
            InitEsDtmDef768(old);
            ConvertEsDtmDef968To768(old, *r);
            set_i32(old, 0, static_cast<int32_t>(kEsDtmDefSize768));
            file.Write(old, sizeof old);
        } else {
            // Stamps the record in the list itself, so writing the current layout changes nSize in
            // memory too.
            r->nSize = sizeof(sEsDtmDef);
            file.Write(r, sizeof *r);
        }
    }
    EndFileBlock(file, start, file.GetPosition() - start, kBlockId);
    return 1;
}

int CEsDtmDefList::ReadBlock(CFile& file, int32_t version)
{
    const auto v = static_cast<uint32_t>(version);
    sFileBlockHeader h{};
    ULONGLONG end = 0;
    if (!read_block_header(file, h, end)) {
        return 0;
    }
    while (file.GetPosition() < end) {
        auto* r = new sEsDtmDef{};
        r->Init();
        bool whole = false;
        if (v <= kLastLayout568) {
            uint8_t old[kEsDtmDefSize568] = {};
            std::memset(old + 512, 0xFF, 20);
            whole = ReadExact(file, old, sizeof old);
            if (whole) {
                // The upgrade takes its kept flag bits from this word. An implausible 1000003
                // (0xF4243) would otherwise turn on all four kept bits (0x30003).
                if (get_i32(old, 12) > 1000000) {
                    set_i32(old, 12, 0);
                }
                // The upgrade tests this switch with > 0, so -5 would count as off; normalised to
                // 1 it sets flag bit 0x1000.
                if (get_i32(old, 8) != 0 && get_i32(old, 8) != 1) {
                    set_i32(old, 8, 1);
                }
                // Bytes 60 and 426 are the last ones of the 17-byte field at 44 and the 31-byte
                // field at 396; clearing them makes both fields end in a zero byte before they are
                // copied.
                old[60] = 0;
                old[426] = 0;
                UpgradeEsDtmDef568(*r, old);
            }
        } else if (v <= kLastLayout768) {
            uint8_t old[kEsDtmDefSize768] = {};
            std::memset(old + 468, 0xFF, 20);
            std::memset(old + 524, 0xFF, 80);
            whole = ReadExact(file, old, sizeof old);
            if (whole) {
                UpgradeEsDtmDef768(*r, old);
            }
        } else {
            whole = ReadExact(file, r, sizeof *r);
        }
        // The list takes ownership only in AddOwned, so an incomplete record must be deleted here.
        if (!whole) {
            delete r;
            return 0;
        }
        AddOwned(r);
    }
    return 1;
}

int CEsDtmDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sEsDtmDef&) {});
}

int CEsDtmDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sEsDtmDef& r) { r.Init(); });
}

// With `all` set, nAttr1 and the ids are reset unconditionally. Without it the ids become -1 only
// if they are all 0, and nAttr1 stays: a single id of 7 among zeros leaves the whole record as it
// was.
void CEsDtmDefList::ResetIds(sEsDtmDef* r, BOOL all)
{
    if (!r) {
        return;
    }
    if (all) {
        r->nAttr1 = 0;
        std::fill(std::begin(r->anIds), std::end(r->anIds), -1);
        return;
    }
    for (int32_t id : r->anIds) {
        if (id != 0) {
            return;
        }
    }
    std::fill(std::begin(r->anIds), std::end(r->anIds), -1);
}

sHeightDef* CHeightDefList::Find(int32_t system) const { return find_key(system, height_key); }
int CHeightDefList::Compare(const CHeightDefList& other) const { return compare_lists(other, height_key); }

int CHeightDefList::WriteBlock(CFile& file) { return write_block(file, kBlockId, stamp_height); }

int CHeightDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sHeightDef&) {});
}

int CHeightDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sHeightDef&) {});
}

int CHeightDefList::ReadBlock(CFile& file)
{
    sFileBlockHeader h{};
    ULONGLONG end = 0;
    if (!read_block_header(file, h, end)) {
        return 0;
    }
    while (file.GetPosition() < end) {
        auto* r = new sHeightDef{};
        if (!ReadExact(file, r, sizeof *r)) {
            delete r;
            return 0;
        }
        AddOwned(r);
    }
    return 1;
}

// Each old record first yields a height record; its other settings then go to an object found by
// the path system, observation, first moving node, object. If two records lead to the same object,
// the later one overwrites the settings of the earlier.
int CHeightDefList::ReadOldHeightBlock(CFile& file, int32_t block, CObjDefList* objects,
                                       const CObsDefList* observations, const CNodeDefList* nodes,
                                       ILegacyTideConverter* converter)
{
    const UINT size = old_height_size(block);
    if (size == 0) {
        return 0;
    }
    sFileBlockHeader h{};
    ULONGLONG end = 0;
    if (!read_block_header(file, h, end)) {
        return 0;
    }
    std::vector<uint8_t> old(size);
    while (file.GetPosition() < end) {
        std::fill(old.begin(), old.end(), 0);
        if (!ReadExact(file, old.data(), size)) {
            return 0;
        }
        auto* height = new sHeightDef{};
        // Block 31 already has the current layout and holds no object settings, so a plain copy
        // finishes the record.
        if (block == kBlockId) {
            std::memcpy(height, old.data(), sizeof *height);
            AddOwned(height);
            continue;
        }
        stamp_height(*height);
        height->nSystemId = get_i32(old.data(), 0);
        height->nValue = get_i32(old.data(), 4);
        // Added before the object is looked up, so the height survives even when no object can be
        // found for the system.
        AddOwned(height);

        if (height->nSystemId <= 0 || !observations || !nodes || !objects) {
            continue;
        }
        const sNodeDef* node = first_moving_node(height->nSystemId, *observations, *nodes);
        sObjDef* object = node ? objects->Find(node->nObjectId) : nullptr;
        if (!object) {
            continue;
        }
        const uint8_t* o = old.data();
        // Both slots are cleared and then filled from the front. With both switches set they get
        // the values at 24 and 16; with only the one at 320 set, the value at 16 moves up to slot
        // 0. Offsets up to 331 are read, which even the 336-byte record holds.
        object->anList3[0] = 0;
        object->anList3[1] = 0;
        int next = 0;
        if (get_i32(o, 328) != 0) {
            object->anList3[next++] = get_i32(o, 24);
        }
        if (get_i32(o, 320) != 0) {
            object->anList3[next] = get_i32(o, 16);
        }
        if (block != 30) {
            continue;
        }
        sLegacyTideRecord tide{};
        // -1 stays unless the switch at 324 is on and the code at 8 is 1 (giving -2) or 2 (giving
        // 1).
        tide.nModel = -1;
        if (get_i32(o, 324) != 0) {
            if (get_i32(o, 8) == 1) {
                tide.nModel = -2;
            } else if (get_i32(o, 8) == 2) {
                tide.nModel = 1;
            }
        }
        tide.nSetting1 = -1;
        set_f32(tide.abySetting2, 0, static_cast<float>(get_f64(o, 32)));
        tide.nSetting3 = get_i32(o, 20);
        // The two copies form one unbroken run: record bytes 336 to 1395 land at 16 to 1075 of the
        // tide record, so its layout must not shift.
        copy_bytes(&tide, 16, o, 336, 16);
        copy_bytes(&tide, 32, o, 352, 1044);
        if (converter) {
            object->anList4[0] = static_cast<int32_t>(converter->ConvertTideSettings(tide));
        }
        // A non-zero value leaves nAttr1 as the object had it; nothing is reset.
        if (get_i32(o, 1396) == 0) {
            object->nAttr1 = -1;
        }
        object->nAttr3 = get_i32(o, 1408);
        // The value at 1404 counts only while its switch at 1400 is on.
        object->nAttr2 = get_i32(o, 1400) == 0 ? 0 : get_i32(o, 1404);
        object->nAttr4 = get_i32(o, 12);
    }
    return 1;
}
