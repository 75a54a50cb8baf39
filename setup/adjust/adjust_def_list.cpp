#include "setup/adjust/adjust_def_list.h"

#include "setup/blocks/block_file.h"
#include "setup/deflists/def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"

#include "foundation/units/unit_types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>

using namespace setup_record;

namespace {

int64_t abs_priority(int32_t p) { return std::llabs(static_cast<int64_t>(p)); }

// The name field up to its terminator (a field without one ends at its 50 bytes).
CString definition_name(const CAdjustDef& d)
{
    char name[sizeof(sAdjDef::szName) + 1] = {};
    std::memcpy(name, d.Parameters().szName, sizeof d.Parameters().szName);
    return CString(name);
}

bool level_admitted(const CAdjustDef* d, int32_t max_level)
{
    return static_cast<uint32_t>(d->GetLevel()) <= static_cast<uint32_t>(max_level);
}

} // namespace

CAdjDefList::~CAdjDefList() { RemoveAll(); }

void CAdjDefList::RemoveAll()
{
    while (!IsEmpty()) {
        delete static_cast<CAdjustDef*>(RemoveHead());
    }
    m_nLayoutVersion = 0;
}

void CAdjDefList::CopyFrom(const CAdjDefList& other)
{
    if (this == &other) {
        return;
    }
    RemoveAll();
    m_nLayoutVersion = other.m_nLayoutVersion;
    for (POSITION p = other.GetHeadPosition(); p;) {
        AddTail(new CAdjustDef(*other.GetNextDef(p)));
    }
}

// ---- transfer ----

namespace {

void read_entries(CAdjustDef& def, CIpcRecordBuffer& buffer, int32_t block, const CObsDefList& observations,
                  const CNodeDefList* nodes)
{
    const int32_t entries = ReadableRecordCount(buffer, block);
    for (int32_t r = 1; r <= entries; ++r) {
        sAdjObsEntry raw{};
        if (!buffer.ReadRecord(block, r, &raw, sizeof raw)) {
            continue;
        }
        const sObsDef* o = observations.Find(raw.nObsId);
        if (!o) {
            continue;
        }
        auto e = std::make_unique<sAdjObs>();
        e->rec = raw;
        e->pObs = o;
        e->pFromNode = nodes ? nodes->Find(raw.nFromNodeId) : nullptr;
        e->pToNode = nodes ? nodes->Find(raw.nToNodeId) : nullptr;
        if (def.AddObservation(e.get())) {
            e.release();
        }
    }
}

} // namespace

BOOL CAdjDefList::ReadFromIpc(CIpcRecordBuffer& buffer, int32_t first_block, const CObsDefList* observations,
                              const CNodeDefList* nodes)
{
    const int32_t n = buffer.Buffer().GetBlockCount();
    if (first_block < 1 || n < first_block) {
        return TRUE;
    }
    const int32_t pairs = (n - first_block + 1) / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        const int32_t b = first_block + 2 * k;
        auto def = std::make_unique<CAdjustDef>();
        try {
            // At most the record's own 176 bytes, whatever record size the host's block has.
            buffer.ReadRecord(b, 1, &def->Parameters(), sizeof(sAdjDef));
            if (observations) {
                read_entries(*def, buffer, b + 1, *observations, nodes);
            }
        } catch (const std::exception&) {
            // A block that the host laid out wrongly (outside the buffer, or more blocks
            // claimed than the buffer describes) ends the reading; the definition is kept with
            // what was read, like one whose reads failed.
            AddTail(def.release());
            break;
        }
        AddTail(def.release());
    }
    m_nLayoutVersion = kCurrentLayout;
    return TRUE;
}

BOOL CAdjDefList::WriteToIpc(CIpcRecordBuffer& buffer) const
{
    auto& m = buffer.Buffer();
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        const int32_t def_block = m.AddBlock(kIpcDefinitionBlockId, sizeof(sAdjDef), sizeof(sAdjDef));
        buffer.WriteRecord(def_block + 1, 1, &d->Parameters(), sizeof(sAdjDef));
        m.SetRecordCount(def_block, 1);
        const int32_t n = d->GetEntryCount();
        const int32_t entry_block =
            m.AddBlock(kIpcEntryBlockId, n * static_cast<int32_t>(sizeof(sAdjObsEntry)), sizeof(sAdjObsEntry));
        int32_t r = 0;
        for (POSITION q = d->Entries().GetHeadPosition(); q;) {
            const sAdjObsEntry wire = d->Entries().GetNext(q)->ToWire(true);
            buffer.WriteRecord(entry_block + 1, ++r, &wire, sizeof wire);
        }
        m.SetRecordCount(entry_block, n);
    }
    return TRUE;
}

BOOL CAdjDefList::WriteToFile(CFile& file) const
{
    const uint8_t version = kCurrentLayout;
    file.Write(&version, 1);
    const int32_t count = static_cast<int32_t>(GetCount());
    file.Write(&count, 4);
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        file.Write(&d->Parameters(), sizeof(sAdjDef));
        const int32_t n = d->GetEntryCount();
        file.Write(&n, 4);
        for (POSITION q = d->Entries().GetHeadPosition(); q;) {
            const sAdjObsEntry wire = d->Entries().GetNext(q)->ToWire(false);
            file.Write(&wire, sizeof wire);
        }
    }
    return TRUE;
}

namespace {

// An entry of layouts 0 to 2 (48 bytes of int32 fields; the a-priori standard deviation a
// float at 32).
void convert_entry48(const uint8_t* old, sAdjObs& e)
{
    e.rec.nUsage = get_i32(old, 0);
    e.rec.dwOptions &= ~7u;
    if (get_i32(old, 4) != 0) {
        e.rec.dwOptions |= 1;
    }
    if (get_i32(old, 12) != 0) {
        e.rec.dwOptions |= 4;
    }
    if (get_i32(old, 20) != 0) {
        e.rec.dwOptions |= 2;
    }
    e.rec.fValue8 = static_cast<float>(get_i32(old, 8));
    e.rec.fValue12 = static_cast<float>(get_i32(old, 16));
    e.rec.fTimeLimit = static_cast<float>(get_u32(old, 24));
    e.rec.fStdDev = get_f32(old, 32);
    e.rec.nObsId = get_i32(old, 36);
}

// An entry of layout 3 (80 bytes, older meaning).
void convert_entry80_layout3(const uint8_t* old, sAdjObs& e)
{
    e.rec.nUsage = get_i32(old, 0);
    e.rec.fValue8 = get_f32(old, 8);
    e.rec.dwMode = get_u32(old, 24);
    e.rec.fStdDev = get_f32(old, 28);
    e.rec.nObsId = get_i32(old, 32);
    std::memcpy(&e.rec.fValue12, old + 16, 4);
    e.rec.dwOptions &= ~(7u | 0x30u);
    if (get_i32(old, 4) != 0) {
        e.rec.dwOptions |= 1;
    }
    if (get_i32(old, 12) != 0) {
        e.rec.dwOptions |= 4;
    }
    if (get_i32(old, 20) != 0) {
        e.rec.dwOptions |= 2;
    }
    if (old[56] != 0) {
        e.rec.dwOptions |= 0x10;
    }
    if (old[68] != 0) {
        e.rec.dwOptions |= 0x20;
    }
    e.rec.fTimeLimit = get_f32(old, 52);
    std::memcpy(&e.rec.fValue56, old + 64, 4);
}

// Whole numbers of a float, saturated: a value out of the int32 range from a file must not
// overflow the conversion.
int32_t truncate_to_int(float v)
{
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

} // namespace

BOOL CAdjDefList::ReadFromFile(CFile& file, const CNodeDefList* nodes, const CObsDefList* observations,
                               bool has_version_byte)
{
    uint8_t version = 0;
    if (has_version_byte && !ReadExact(file, &version, 1)) {
        return FALSE;
    }
    m_nLayoutVersion = version;
    int32_t count = 0;
    if (!ReadExact(file, &count, 4)) {
        return FALSE;
    }
    const UINT param_size = version <= 1 ? 168 : 176;
    const UINT entry_size = version <= 2 ? 48 : 80;
    bool complete = true;
    // No allocation follows the count: a count larger than the file ends at the file's end.
    for (int32_t i = 0; i < count; ++i) {
        auto* def = new CAdjustDef();
        sAdjDef& r = def->Parameters();
        if (!ReadExact(file, &r, param_size)) {
            delete def;
            complete = false;
            break;
        }
        if (param_size == 168) {
            r.dwKinds = 0;
            r.nPriority = -1;
            r.byValue172 = 10;
            std::memset(r.abyPad2, 0, sizeof r.abyPad2);
            r.nLevel = 1;
        }
        CAdjustDef::Validate(r);
        if (version == 0) {
            uint8_t skipped[4 + 144];
            if (!ReadExact(file, skipped, sizeof skipped)) {
                delete def;
                complete = false;
                break;
            }
        }
        int32_t n = 0;
        if (!ReadExact(file, &n, 4)) {
            delete def;
            complete = false;
            break;
        }
        for (int32_t k = 0; k < n && complete; ++k) {
            uint8_t raw[80] = {};
            if (!ReadExact(file, raw, entry_size)) {
                complete = false;
                break;
            }
            auto* e = new sAdjObs;
            e->SetDefault();
            if (entry_size == 48) {
                convert_entry48(raw, *e);
            } else if (version == 3) {
                convert_entry80_layout3(raw, *e);
                // Layout 3's two trailing floats may be anything a file holds.
                e->rec.anValues60[0] = truncate_to_int(get_f32(raw, 72));
                e->rec.anValues60[1] = truncate_to_int(get_f32(raw, 76));
            } else {
                std::memcpy(&e->rec, raw, sizeof e->rec);
            }
            const sObsDef* o = observations ? observations->Find(e->rec.nObsId) : nullptr;
            if (!o) {
                delete e;
                continue;
            }
            if (entry_size == 48) {
                e->rec.fSecondTimeLimit = GetDefaultObsSecondTimeLimit(o->nType);
            } else if (version == 3) {
                e->rec.fSecondTimeLimit = GetDefaultObsSecondTimeLimit(o->nType) != 0.0f ? e->rec.fTimeLimit : 0.0f;
                if (e->rec.fTimeLimit == 0.0f) {
                    e->rec.fTimeLimit = GetDefaultObsTimeLimit(o->nType);
                }
            }
            e->pObs = o;
            e->pFromNode = nodes ? nodes->Find(e->rec.nFromNodeId) : nullptr;
            e->pToNode = nodes ? nodes->Find(e->rec.nToNodeId) : nullptr;
            if (!def->AddObservation(e)) {
                delete e;
            }
        }
        AddTail(def);
        if (!complete) {
            break;
        }
    }
    NormalisePriorities();
    UpgradeUnits(observations);
    return complete ? TRUE : FALSE;
}

int CAdjDefList::BuildFixedNodes(const CNodeDefList* nodes, CObsDefList* observations)
{
    if (!nodes || !observations) {
        return 0;
    }
    auto* def = new CAdjustDef(-1, "[Fixed Nodes]");
    bool any = false;
    for (POSITION p = nodes->GetHeadPosition(); p;) {
        const sNodeDef* node = nodes->GetNextRecord(p);
        if (node->nType != 2) {
            continue;
        }
        any = true;
        sObsDef record{};
        record.nId = node->nId;
        record.nNodeA = node->nId;
        const sObsDef* o = observations->AddCopy(record);
        auto* e = new sAdjObs;
        std::memset(&e->rec, 0, sizeof e->rec);
        e->pObs = o;
        e->pFromNode = node;
        if (!def->AddObservation(e)) {
            delete e;
        }
    }
    if (any) {
        AddHead(def);
    } else {
        delete def;
    }
    return 1;
}

BOOL CAdjDefList::ReferencesToIds(const CNodeDefList* nodes, const CObsDefList* observations)
{
    if (!nodes || !observations) {
        return FALSE;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        CAdjustDef* d = GetNextDef(p);
        for (POSITION q = d->Entries().GetHeadPosition(); q;) {
            sAdjObs* e = const_cast<CAdjustDef::EntryList&>(d->Entries()).GetNext(q);
            e->rec = e->ToWire(true);
        }
    }
    return TRUE;
}

namespace {

bool resolve(CAdjDefList& list, const CNodeDefList* nodes, const CObsDefList* observations, bool again)
{
    if (!nodes || !observations) {
        return false;
    }
    for (POSITION p = list.GetHeadPosition(); p;) {
        CAdjustDef* d = list.GetNextDef(p);
        bool removed = false;
        auto& entries = const_cast<CAdjustDef::EntryList&>(d->Entries());
        for (POSITION q = entries.GetHeadPosition(); q;) {
            const POSITION here = q;
            sAdjObs* e = entries.GetNext(q);
            const int32_t id = again ? (e->pObs ? e->pObs->nId : 0) : e->rec.nObsId;
            const sObsDef* o = observations->Find(id);
            if (!o) {
                entries.RemoveAt(here);
                delete e;
                removed = true;
                continue;
            }
            e->pObs = o;
            e->pFromNode = nodes->Find(again ? o->nNodeA : e->rec.nFromNodeId);
            e->pToNode = nodes->Find(again ? o->nNodeB : e->rec.nToNodeId);
        }
        if (removed) {
            d->UpdateObservationKinds();
        }
    }
    return true;
}

} // namespace

bool CAdjDefList::ResolveReferences(const CNodeDefList* nodes, const CObsDefList* observations)
{
    return resolve(*this, nodes, observations, false);
}

bool CAdjDefList::ReResolveReferences(const CNodeDefList* nodes, const CObsDefList* observations)
{
    return resolve(*this, nodes, observations, true);
}

// ---- lookups ----

CAdjustDef* CAdjDefList::FindDefinition(int32_t id) const
{
    if (id <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        CAdjustDef* d = GetNextDef(p);
        if (d->GetId() == id) {
            return d;
        }
    }
    return nullptr;
}

POSITION CAdjDefList::FindPosition(int32_t id) const
{
    if (id <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const POSITION here = p;
        if (GetNextDef(p)->GetId() == id) {
            return here;
        }
    }
    return nullptr;
}

int CAdjDefList::IndexOf(int32_t id) const
{
    if (id <= 0) {
        return 0;
    }
    int i = 0;
    for (POSITION p = GetHeadPosition(); p; ++i) {
        if (GetNextDef(p)->GetId() == id) {
            return i;
        }
    }
    return -1;
}

CAdjustDef* CAdjDefList::GetAt(int index) const
{
    if (index < 0) {
        return nullptr;
    }
    int i = 0;
    for (POSITION p = GetHeadPosition(); p; ++i) {
        CAdjustDef* d = GetNextDef(p);
        if (i == index) {
            return d;
        }
    }
    return nullptr;
}

int32_t CAdjDefList::NextFreeId() const
{
    std::set<int32_t> used;
    for (POSITION p = GetHeadPosition(); p;) {
        used.insert(GetNextDef(p)->GetId());
    }
    int32_t id = 1;
    while (used.count(id)) {
        ++id;
    }
    return id;
}

CString CAdjDefList::GetName(int32_t id) const
{
    const CAdjustDef* d = FindDefinition(id);
    return d ? definition_name(*d) : CString();
}

CAdjustDef* CAdjDefList::FindByPriority(int32_t priority, int32_t max_level) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        CAdjustDef* d = GetNextDef(p);
        if (level_admitted(d, max_level) && abs_priority(d->GetPriority()) == priority) {
            return d;
        }
    }
    return nullptr;
}

int32_t CAdjDefList::IdByPriority(int32_t priority, int32_t max_level) const
{
    const CAdjustDef* d = FindByPriority(priority, max_level);
    return d ? d->GetId() : -1;
}

CString CAdjDefList::GetNameByPriority(int32_t priority, int32_t max_level) const
{
    const CAdjustDef* d = FindByPriority(priority, max_level);
    return d ? GetName(d->GetId()) : CString();
}

int32_t CAdjDefList::GetMaxPriority(int32_t max_level) const
{
    int64_t best = -1;
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        if (level_admitted(d, max_level)) {
            best = std::max(best, abs_priority(d->GetPriority()));
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

int CAdjDefList::CountAtLevel(int32_t max_level) const
{
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        if (GetNextDef(p)->GetLevel() <= max_level) {
            ++n;
        }
    }
    return n;
}

namespace {

// Whether a definition up to `max_level` has any of the `kinds` bits.
bool any_has_kind(const CAdjDefList& list, int32_t max_level, uint32_t kinds)
{
    for (POSITION p = list.GetHeadPosition(); p;) {
        const CAdjustDef* d = list.GetNextDef(p);
        if (d->GetLevel() <= max_level && (d->Parameters().dwKinds & kinds)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CAdjDefList::AnyHasAnyHeightFlag(int32_t max_level) const
{
    return any_has_kind(*this, max_level, sAdjDef::kKindHeight);
}

bool CAdjDefList::AnyHasHeightSourceFlag(int32_t max_level) const
{
    return any_has_kind(*this, max_level, sAdjDef::kKindHeightSource);
}

sAdjObs* CAdjDefList::FindObservationEntryById(int32_t observation_id, int32_t usage) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        if (d->GetEntryCount() == 0) {
            continue;
        }
        sAdjObs* e = d->FindObservationById(observation_id);
        if (e && (usage < 0 || e->rec.nUsage == usage)) {
            return e;
        }
    }
    return nullptr;
}

sAdjObs* CAdjDefList::FindObservationEntry(const sObsDef* observation, int32_t usage) const
{
    return observation ? FindObservationEntryById(observation->nId, usage) : nullptr;
}

sAdjObs* CAdjDefList::FindObservationEntryIdOfDefinition(int32_t observation_id, int32_t definition_id) const
{
    const CAdjustDef* d = definition_id > 0 ? FindDefinition(definition_id) : nullptr;
    if (definition_id <= 0) {
        for (POSITION p = GetHeadPosition(); p && !d;) {
            const CAdjustDef* c = GetNextDef(p);
            if (c->GetPriority() == 0 && c->GetLevel() == 0) {
                d = c;
            }
        }
    }
    return d ? d->FindObservationById(observation_id) : nullptr;
}

sAdjObs* CAdjDefList::FindObservationEntryOfDefinition(const sObsDef* observation, int32_t definition_id) const
{
    return observation ? FindObservationEntryIdOfDefinition(observation->nId, definition_id) : nullptr;
}

// ---- node results ----

bool CAdjDefList::IsNodeStatusAcceptable(int32_t mode, int32_t status)
{
    return mode <= 0 || status == 0 || status == 1 || (status & 0x10000000) != 0 || (mode >= 2 && status == 0x200000);
}

namespace {

// The pair search shared by the two header sizes. `header` receives the header record read.
template <typename Header>
bool find_node_result(CIpcRecordBuffer& buffer, int32_t definition_id, int32_t node_id, Header* header,
                      sFiltNodeResult* node_result, int32_t mode, int32_t (*id_of)(const Header&))
{
    const int32_t blocks = buffer.Buffer().GetBlockCount();
    if (blocks <= 0) {
        return false;
    }
    for (int32_t i = 1; i <= blocks; i += 2) {
        Header h{};
        int32_t n = 0;
        try {
            // A block that the host laid out wrongly ends the search (the record reads below
            // would not tell it from a missing record, so the count asks first).
            (void)buffer.Buffer().GetRecordCount(i - 1);
            if (!buffer.ReadRecord(i, 1, &h, sizeof h) || id_of(h) != definition_id || i + 1 > blocks) {
                continue;
            }
            n = ReadableRecordCount(buffer, i + 1);
        } catch (const std::exception&) {
            return false;
        }
        for (int32_t r = 1; r <= n; ++r) {
            sFiltNodeResult result;
            result.Init();
            if (!buffer.ReadRecord(i + 1, r, &result, sizeof result) || result.nNodeId != node_id) {
                continue;
            }
            if (CAdjDefList::IsNodeStatusAcceptable(mode, result.nStatus)) {
                if (header) {
                    *header = h;
                }
                if (node_result) {
                    *node_result = result;
                }
                return true;
            }
            break;  // later records of the block are not looked at
        }
    }
    return false;
}

int32_t ie_id(const IeRecord& h) { return h.nAdjId; }
int32_t fix_id(const FixHeader& h) { return h.nAdjId; }

} // namespace

bool CAdjDefList::FindNodeResult(CIpcRecordBuffer& buffer, int32_t definition_id, int32_t node_id, IeRecord* header,
                                 sFiltNodeResult* node_result, int32_t mode) const
{
    return find_node_result<IeRecord>(buffer, definition_id, node_id, header, node_result, mode, ie_id);
}

bool CAdjDefList::FindNodeResultShortHeader(CIpcRecordBuffer& buffer, int32_t definition_id, int32_t node_id,
                                            FixHeader* header, sFiltNodeResult* node_result, int32_t mode) const
{
    return find_node_result<FixHeader>(buffer, definition_id, node_id, header, node_result, mode, fix_id);
}

CAdjustDef* CAdjDefList::FindDefinitionForNode(CIpcRecordBuffer& buffer, int32_t node_id, IeRecord* header,
                                               sFiltNodeResult* node_result, int32_t mode) const
{
    if (GetMaxPriority(0) < 0) {
        return nullptr;
    }
    // The priorities 0, 1, 2, ... in turn, each with the first level-0 definition that has it.
    // Only the priorities that definitions have are visited: a priority near 2^31 from the host
    // must not make the search count up to it.
    std::set<int64_t> priorities;
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        if (d->GetLevel() == 0) {
            priorities.insert(abs_priority(d->GetPriority()));
        }
    }
    for (int64_t priority : priorities) {
        const CAdjustDef* first = nullptr;
        for (POSITION p = GetHeadPosition(); p && !first;) {
            const CAdjustDef* d = GetNextDef(p);
            if (d->GetLevel() == 0 && abs_priority(d->GetPriority()) == priority) {
                first = d;
            }
        }
        if (first && FindNodeResult(buffer, first->GetId(), node_id, header, node_result, mode)) {
            return const_cast<CAdjustDef*>(first);
        }
    }
    return nullptr;
}

CAdjustDef* CAdjDefList::FindDefinitionForNodeAmong(CIpcRecordBuffer& buffer, const std::vector<int32_t>& ids,
                                                    int32_t node_id, IeRecord* header, sFiltNodeResult* node_result,
                                                    int32_t mode) const
{
    for (int32_t id : ids) {
        if (id <= 0) {
            continue;
        }
        CAdjustDef* d = FindDefinition(id);
        if (d && FindNodeResult(buffer, id, node_id, header, node_result, mode)) {
            return d;
        }
    }
    return nullptr;
}

CAdjustDef* CAdjDefList::FindNodeResultFor(CIpcRecordBuffer& buffer, int32_t selection, int32_t node_id,
                                           IeRecord* header, sFiltNodeResult* node_result, int32_t mode) const
{
    if (selection == -1) {
        return FindDefinitionForNode(buffer, node_id, header, node_result, mode);
    }
    CAdjustDef* d = nullptr;
    if (selection == 0) {
        for (POSITION p = GetHeadPosition(); p && !d;) {
            CAdjustDef* c = GetNextDef(p);
            if (c->GetPriority() == 0 && c->GetLevel() == 0) {
                d = c;
            }
        }
    } else if (selection > 0) {
        d = FindDefinition(selection);
    }
    return d && FindNodeResult(buffer, d->GetId(), node_id, header, node_result, mode) ? d : nullptr;
}

bool CAdjDefList::GetNodeResultOfBest(CIpcRecordBuffer& buffer, int32_t node_id, sFiltNodeResult& node_result,
                                      int32_t mode) const
{
    std::memset(&node_result, 0, sizeof node_result);
    node_result.nStatus = 2;
    return FindDefinitionForNode(buffer, node_id, nullptr, &node_result, mode) != nullptr;
}

// ---- priority order and upgrades ----

int32_t CAdjDefList::NormalisePriorities()
{
    int32_t m = GetMaxPriority(0);
    if (IsEmpty()) {
        return m;
    }
    if (m < 0) {
        POSITION head = GetHeadPosition();
        CAdjustDef* first = GetNextDef(head);
        first->Parameters().nPriority = 0;
        first->Parameters().nLevel = 0;
        m = 0;
    }
    if (m >= 0 && m_nLayoutVersion > 4 && static_cast<int64_t>(m) + 1 == GetCount()) {
        return m;
    }
    // Priorities from a file may already lie at the end of the range: the new places stop
    // there rather than wrap.
    const int64_t m0 = m;
    int64_t k = 0;
    for (int32_t level = 1; level <= 2; ++level) {
        for (POSITION p = GetHeadPosition(); p;) {
            CAdjustDef* d = GetNextDef(p);
            if (d->GetLevel() == level && d->GetPriority() < 0) {
                ++k;
                d->Parameters().nPriority = static_cast<int32_t>(-std::min<int64_t>(m0 + k, INT32_MAX));
                m = static_cast<int32_t>(std::min<int64_t>(int64_t{m} + 1, INT32_MAX));
            }
        }
    }
    if (m_nLayoutVersion < 5) {
        m_nLayoutVersion = 5;
    }
    return m;
}

int32_t CAdjDefList::BuildPriorityArray(CArray<CAdjustDef*, CAdjustDef*>& array)
{
    array.RemoveAll();
    if (IsEmpty()) {
        return -1;
    }
    const int32_t count = static_cast<int32_t>(GetCount());
    std::vector<CAdjustDef*> slots(static_cast<size_t>(count), nullptr);
    const int32_t last = count - 1;
    int32_t q = -1;
    for (int32_t level = 0; level <= 2; ++level) {
        for (POSITION p = GetHeadPosition(); p;) {
            CAdjustDef* d = GetNextDef(p);
            if (d->GetLevel() != level) {
                continue;
            }
            const int64_t c = abs_priority(d->GetPriority());
            if (q < c && c <= last) {
                if (static_cast<size_t>(c) >= slots.size()) {
                    slots.resize(static_cast<size_t>(c) + 1, nullptr);
                }
                // A definition already placed at this priority moves to the end rather than
                // dropping out of the order.
                if (CAdjustDef* displaced = slots[static_cast<size_t>(c)]) {
                    slots.push_back(displaced);
                }
                slots[static_cast<size_t>(c)] = d;
            } else {
                slots.push_back(d);
            }
        }
        const int32_t q0 = q;
        int32_t k = 0;
        for (size_t i = static_cast<size_t>(q + 1); i < slots.size();) {
            if (!slots[i]) {
                slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++q;
            sAdjDef& r = slots[i]->Parameters();
            if (r.nLevel == 0) {
                r.nPriority = q;
            } else {
                ++k;
                r.nPriority = -(q0 + k);
                if (r.nPriority >= 0) {
                    r.nLevel = 0;
                }
            }
            ++i;
        }
    }
    slots.resize(static_cast<size_t>(count));
    array.SetSize(count);
    for (int32_t i = 0; i < count; ++i) {
        array[i] = slots[static_cast<size_t>(i)];
    }
    return q;
}

void CAdjDefList::AssignPrioritiesForObjects(const CObjDefList* objects, const CObsDefList* observations,
                                             const CNodeDefList* nodes)
{
    int32_t m = GetMaxPriority(0);
    if (objects) {
        for (POSITION p = GetHeadPosition(); p;) {
            CAdjustDef* d = GetNextDef(p);
            if (d->GetPriority() >= 0) {
                continue;
            }
            for (POSITION q = objects->GetHeadPosition(); q;) {
                const sObjDef* o = objects->GetNextRecord(q);
                if (get_i32(o, 248) == -1 || !d->ObservesObject(get_i32(o, 8), nodes)) {
                    continue;
                }
                m = static_cast<int32_t>(std::min<int64_t>(int64_t{m} + 1, INT32_MAX));
                sAdjDef& r = d->Parameters();
                r.nPriority = m;
                if (m >= 0) {
                    r.nLevel = 0;
                } else if (r.nLevel == 0) {
                    r.nLevel = 1;
                }
            }
        }
    }
    m_nLayoutVersion = 1;
    NormalisePriorities();
    UpgradeUnits(observations);
}

int CAdjDefList::UpgradeUnits(const CObsDefList* observations)
{
    if (m_nLayoutVersion > 5) {
        return 0;
    }
    int changed = 0;
    if (observations) {
        for (POSITION p = GetHeadPosition(); p;) {
            changed += GetNextDef(p)->ScaleStandardDeviations(observations);
        }
    }
    m_nLayoutVersion = 6;
    return changed;
}

int CAdjDefList::FindBestDefinitionForObject(const CObjDefList* objects, const CNodeDefList* nodes,
                                             int32_t& definition_id, int32_t& value) const
{
    definition_id = -1;
    value = -1;
    if (!objects) {
        return 0;
    }
    const sObjDef* object = nullptr;
    for (POSITION p = objects->GetHeadPosition(); p && !object;) {
        const sObjDef* o = objects->GetNextRecord(p);
        if (get_i32(o, 248) == 0) {
            object = o;
        }
    }
    if (!object) {
        return 0;
    }
    value = get_i32(object, 252);
    const CAdjustDef* best = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        if (d->GetPriority() >= 0 && d->ObservesObject(get_i32(object, 8), nodes) &&
            (!best || d->GetPriority() < best->GetPriority())) {
            best = d;
        }
    }
    if (!best) {
        return 0;
    }
    definition_id = best->GetId();
    return 1;
}

// ---- time limits ----

void CAdjDefList::SetTimeLimitForObservation(int32_t observation_id, float limit, int32_t second_factor)
{
    for (POSITION p = GetHeadPosition(); p;) {
        CAdjustDef* d = GetNextDef(p);
        sAdjObs* e = d->FindObservationById(observation_id);
        if (!e) {
            continue;
        }
        e->rec.fTimeLimit = limit;
        e->rec.fSecondTimeLimit = static_cast<float>(static_cast<uint8_t>(second_factor)) * limit;
        if (limit >= 5.0f && limit <= 60.0f && limit < d->Parameters().fMinTimeLimit) {
            d->Parameters().fMinTimeLimit = limit;
        }
    }
}

void CAdjDefList::SetTimeLimitForObservationKeepSecond(int32_t observation_id, float limit)
{
    for (POSITION p = GetHeadPosition(); p;) {
        CAdjustDef* d = GetNextDef(p);
        sAdjObs* e = d->FindObservationById(observation_id);
        if (!e) {
            continue;
        }
        e->rec.fTimeLimit = limit;
        if (e->rec.fSecondTimeLimit > 0.0f) {
            e->rec.fSecondTimeLimit = limit;
        }
        if (limit >= 5.0f && limit <= 60.0f && limit < d->Parameters().fMinTimeLimit) {
            d->Parameters().fMinTimeLimit = limit;
        }
    }
}

void CAdjDefList::SetTimeLimitForType(const CObsDefList* observations, int32_t type, float limit)
{
    if (!observations) {
        return;
    }
    for (POSITION p = observations->GetHeadPosition(); p;) {
        const sObsDef* o = observations->GetNextRecord(p);
        if (o->nType == type) {
            SetTimeLimitForObservationKeepSecond(o->nId, limit);
        }
    }
}

namespace {

// One definition's value for a type: its largest entry time limit (0 when one is not positive
// and positive ones are required); nullopt-like flag when it has no entry of the type.
bool definition_max(const CAdjustDef& d, int32_t type, bool require_positive, bool used_only, float& value)
{
    bool matched = false;
    value = 0.0f;
    for (POSITION p = d.Entries().GetHeadPosition(); p;) {
        const sAdjObs* e = d.Entries().GetNext(p);
        if (!e->pObs || e->pObs->nType != type || (used_only && e->rec.nUsage != sAdjObsEntry::kUsed)) {
            continue;
        }
        matched = true;
        if (e->rec.fTimeLimit <= 0.0f && require_positive) {
            value = 0.0f;
            return true;
        }
        value = std::max(value, e->rec.fTimeLimit);
    }
    return matched;
}

} // namespace

float CAdjDefList::GetMaxTimeLimitForType(int32_t type, bool require_positive, bool used_only) const
{
    if (IsEmpty()) {
        return GetDefaultObsTimeLimit(type);
    }
    float best = 0.0f;
    bool first = true;
    for (POSITION p = GetHeadPosition(); p;) {
        float v = 0.0f;
        if (!definition_max(*GetNextDef(p), type, require_positive, used_only, v)) {
            v = GetDefaultObsTimeLimit(type);
        } else if (require_positive && v <= 0.0f) {
            return 0.0f;
        }
        best = first ? v : std::max(best, v);
        first = false;
    }
    return best;
}

float CAdjDefList::GetMinTimeLimitForType(int32_t type, bool require_positive, bool used_only) const
{
    bool found = false;
    float best = 0.0f;
    for (POSITION p = GetHeadPosition(); p;) {
        float v = 0.0f;
        if (!definition_max(*GetNextDef(p), type, require_positive, used_only, v)) {
            v = GetDefaultObsTimeLimit(type);
        }
        if (v <= 0.0f) {
            if (require_positive) {
                return 0.0f;
            }
            continue;
        }
        if (!found || v < best) {
            best = v;
        }
        found = true;
    }
    return found ? best : GetDefaultObsTimeLimit(type);
}

// ---- reference position ----

void CAdjDefList::SetReferencePosition(const double position[3], int32_t value, uint8_t coordinate_type,
                                       uint8_t option)
{
    for (POSITION p = GetHeadPosition(); p;) {
        sAdjReference& ref = GetNextDef(p)->Parameters().ref;
        ref.adPosition[0] = position[0];
        ref.adPosition[1] = position[1];
        ref.adPosition[2] = position[2];
        ref.nValue44 = value;
        ref.bySet = 1;
        ref.byCoordType = coordinate_type;
        ref.byOption = option;
    }
}

int CAdjDefList::SetReferencePositionIfAny(const double position[3], int32_t value, uint8_t coordinate_type,
                                           uint8_t option)
{
    SetReferencePosition(position, value, coordinate_type, option);
    return IsEmpty() ? 0 : 1;
}

CAdjustDef* CAdjDefList::first_with_reference() const
{
    CAdjustDef* last = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        CAdjustDef* d = GetNextDef(p);
        const sAdjReference& ref = d->Parameters().ref;
        if (ref.adPosition[0] != 0.0 || ref.adPosition[1] != 0.0) {
            return d;
        }
        last = d;
    }
    return last;
}

namespace {

void reference_values(const sAdjReference& source, double position[3], int32_t& value, uint8_t& coordinate_type,
                      uint8_t& option)
{
    sAdjReference ref = source;
    if (ref.bySet == 0) {
        ref.bySet = 1;
        ref.byCoordType = 2;
        ref.byOption = 25;
    }
    position[0] = ref.adPosition[0];
    position[1] = ref.adPosition[1];
    position[2] = ref.adPosition[2];
    value = ref.nValue44;
    coordinate_type = ref.byCoordType;
    option = ref.byOption;
}

} // namespace

void CAdjDefList::GetReferencePosition(double position[3], int32_t& value, uint8_t& coordinate_type, uint8_t& option)
{
    const CAdjustDef* d = first_with_reference();
    if (!d) {
        position[0] = position[1] = position[2] = 0.0;
        value = -1;
        coordinate_type = 2;
        option = 25;
        return;
    }
    reference_values(d->Parameters().ref, position, value, coordinate_type, option);
}

void CAdjDefList::ApplyReferencePosition(const CAdjustDef* definition)
{
    double position[3];
    int32_t value = 0;
    uint8_t coordinate_type = 0;
    uint8_t option = 0;
    if (definition) {
        reference_values(definition->Parameters().ref, position, value, coordinate_type, option);
    } else {
        GetReferencePosition(position, value, coordinate_type, option);
    }
    SetReferencePosition(position, value, coordinate_type, option);
}

void CAdjDefList::GetReferenceLatLon(double& latitude, double& longitude, bool in_radians)
{
    latitude = 0.0;
    longitude = 0.0;
    const sAdjReference* found = nullptr;
    for (POSITION p = GetHeadPosition(); p && !found;) {
        sAdjReference& ref = GetNextDef(p)->Parameters().ref;
        if (ref.bySet == 0) {
            ref.bySet = 1;
            ref.byOption = 25;
            ref.byCoordType = 2;
        }
        if (ref.adPosition[0] != 0.0 || ref.adPosition[1] != 0.0) {
            found = &ref;
        }
    }
    if (!found) {
        return;
    }
    const double x = found->adPosition[0];
    const double y = found->adPosition[1];
    const double z = found->adPosition[2];
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    if (found->byCoordType == 0) {
        latitude = x;
        longitude = y;
        if (in_radians) {
            latitude *= kDegree;
            longitude *= kDegree;
        }
    } else if (found->byCoordType == 2) {
        // Geodetic latitude of an ECEF point on WGS 84 with the height ignored (1 - e^2).
        latitude = std::atan2(z, std::sqrt(x * x + y * y) * 0.99330562000986);
        longitude = std::atan2(y, x);
        if (!in_radians) {
            latitude /= kDegree;
            longitude /= kDegree;
        }
    }
}

// ---- systems and observations across definitions ----

template <typename Test> bool CAdjDefList::any_counted(int32_t excluded_id, int32_t max_level, Test test) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        if (d->GetId() == excluded_id || (max_level != -1 && d->GetLevel() > max_level)) {
            continue;
        }
        if (test(*d)) {
            return true;
        }
    }
    return false;
}

void CAdjDefList::SetSystemHeightMode(int32_t system_id, int32_t mode)
{
    for (POSITION p = GetHeadPosition(); p;) {
        GetNextDef(p)->SetSystemHeightMode(system_id, mode);
    }
}

bool CAdjDefList::AnySystemHasHeightSource(int32_t system_id, int32_t excluded_id, int32_t max_level) const
{
    return system_id > 0 &&
           any_counted(excluded_id, max_level, [&](const CAdjustDef& d) { return d.SystemHasHeightSource(system_id); });
}

bool CAdjDefList::AnySystemHasAnyHeight(int32_t system_id, int32_t excluded_id, int32_t max_level) const
{
    return system_id > 0 &&
           any_counted(excluded_id, max_level, [&](const CAdjustDef& d) { return d.SystemHasAnyHeight(system_id); });
}

int CAdjDefList::GetSystemHeightState(int32_t system_id, int32_t excluded_id, int32_t max_level) const
{
    if (AnySystemHasHeightSource(system_id, excluded_id, max_level)) {
        return 1;
    }
    return AnySystemHasAnyHeight(system_id, excluded_id, max_level) ? 0 : -1;
}

bool CAdjDefList::IsObservationInAny(const sObsDef* o, int32_t excluded_id, int32_t max_level) const
{
    return o && o->nId > 0 &&
           any_counted(excluded_id, max_level, [&](const CAdjustDef& d) { return d.HasObservation(o); });
}

bool CAdjDefList::IsObservationUsedInAny(const sObsDef* o, int32_t excluded_id, int32_t max_level) const
{
    return o && o->nId > 0 &&
           any_counted(excluded_id, max_level, [&](const CAdjustDef& d) { return d.IsObservationUsed(o); });
}

bool CAdjDefList::IsObservationStandbyInAny(const sObsDef* o, int32_t excluded_id, int32_t max_level) const
{
    return o && o->nId > 0 &&
           any_counted(excluded_id, max_level, [&](const CAdjustDef& d) { return d.IsObservationStandby(o); });
}

bool CAdjDefList::IsObservationExcludedInAny(const sObsDef* o, int32_t excluded_id, int32_t max_level) const
{
    return o && o->nId > 0 &&
           any_counted(excluded_id, max_level, [&](const CAdjustDef& d) { return d.IsObservationExcluded(o); });
}

void CAdjDefList::UpdateAllObservationKinds()
{
    for (POSITION p = GetHeadPosition(); p;) {
        GetNextDef(p)->UpdateObservationKinds();
    }
}

void CAdjDefList::PropagateAllObservations()
{
    for (POSITION p = GetHeadPosition(); p;) {
        GetNextDef(p)->PropagateDefinition();
    }
}

void CAdjDefList::UseOffsetsOfObservedObjects(const CObjDefList* objects, const CObsDefList* observations,
                                              const CNodeDefList* nodes)
{
    for (POSITION p = GetHeadPosition(); p;) {
        GetNextDef(p)->UseOffsetsOfObservedObjects(objects, observations, nodes);
    }
}

void CAdjDefList::UpdateFilterDefinitions(IPositionFilterList* filters, const CObjDefList* objects,
                                          const CNodeDefList* nodes)
{
    for (POSITION p = GetHeadPosition(); p;) {
        GetNextDef(p)->UpdateFilterDefinitions(filters, objects, nodes);
    }
}

void CAdjDefList::UpdateHeightFlags(const CObjDefList* objects, const CNodeDefList* nodes)
{
    for (POSITION p = GetHeadPosition(); p;) {
        GetNextDef(p)->UpdateHeightFlags(objects, nodes);
    }
}

// ---- comparison and editor lists ----

int CAdjDefList::CompareLists(const CAdjDefList& other) const
{
    if (GetCount() != other.GetCount()) {
        return static_cast<int>(GetCount() - other.GetCount());
    }
    POSITION q = other.GetHeadPosition();
    for (POSITION p = GetHeadPosition(); p;) {
        if (const int c = GetNextDef(p)->Compare(*other.GetNextDef(q)); c != 0) {
            return c;
        }
    }
    return 0;
}

std::vector<CAdjDefList::ComboItem> CAdjDefList::GetComboItems(int32_t selected_id, bool with_priority_item,
                                                                int& selected_index) const
{
    std::vector<ComboItem> items;
    selected_index = -1;
    if (with_priority_item && !IsEmpty()) {
        items.push_back({CString("From Priority List"), nullptr});
        if (selected_id == 0) {
            selected_index = 0;
        }
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        if (d->GetId() == selected_id) {
            selected_index = static_cast<int>(items.size());
        }
        items.push_back({definition_name(*d), d});
    }
    return items;
}

void CAdjDefList::GetNameList(CStringArray& names, CDWordArray& ids) const
{
    names.RemoveAll();
    ids.RemoveAll();
    names.Add(CString("Priority (Computation Setup)"));
    ids.Add(static_cast<DWORD>(-1));
    for (POSITION p = GetHeadPosition(); p;) {
        const CAdjustDef* d = GetNextDef(p);
        names.Add(definition_name(*d));
        ids.Add(static_cast<DWORD>(d->GetId()));
    }
}

void CAdjDefList::SetExclusiveOption(uint32_t& options, float& value, uint32_t flags, float value1, float value2)
{
    options = flags;
    if (flags & 0x10u) {
        options &= ~0x20u;
        value = value1;
    } else if (flags & 0x20u) {
        options &= ~0x10u;
        value = value2;
    } else {
        value = 0.0f;
    }
}
