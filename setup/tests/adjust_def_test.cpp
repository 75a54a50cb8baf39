// Computation definitions and their list: the entry rules, validation, comparison, the
// settings-buffer and set-up file forms (older layouts from Python-written files), and the
// choice of a node's result by priority.
#include "platform/ipc/tests/ipc_test_support.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "setup/tests/adjust_network.h"
#include "setup/deflists/setup_enums.h"
#include "setup/tests/setup_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using adjust_test::entry;
using adjust_test::Network;

TEST(AdjustDef, EntriesAreUniqueAndTheirModesNormalised)
{
    Network n;
    // The type 1 rows show the rule most plainly: the low byte is replaced by 0x20 and the higher
    // bits stay, so 0x0305 becomes 0x0320, 0x100 becomes 0x120 and 0x33 becomes 0x20. The type 40
    // rows show that the standard deviation counts too: mode 0x20 is kept at 0.5 but becomes 0x21
    // at 0. The rows of types 69 and 32 pass through unchanged.
    const struct {
        int32_t type;
        uint32_t mode;
        float std_dev;
        uint32_t stored;
    } cases[] = {{1, 0x0305, 0.5f, 0x0320}, {30, 0x20, 0.5f, 0x21}, {69, 0x22, 0.5f, 0x22}, {40, 0x24, 0.5f, 0x21},
                 {40, 0x20, 0.0f, 0x21},   {40, 0x20, 0.5f, 0x20}, {1, 0x100, 0.5f, 0x120}, {1, 0x33, 0.5f, 0x20},
                 {31, 0x80, 0.5f, 0x81},   {32, 0x14, 0.5f, 0x14}};
    int32_t id = 1;
    auto d = n.definition(1);
    for (const auto& c : cases) {
        const sObsDef* o = n.obs(id++, c.type, 5, 0, 0);
        sAdjObs* e = d->MakeObservationEntry(o);
        // Mode and standard deviation must be in the record before the add, because AddObservation
        // is what normalises the mode, in the caller's own entry; the expectation below reads it
        // back from there.
        e->rec.dwMode = c.mode;
        e->rec.fStdDev = c.std_dev;
        ASSERT_EQ(d->AddObservation(e), 1);
        EXPECT_EQ(e->rec.dwMode, c.stored) << "type " << c.type << " mode " << c.mode;
    }
    // A second entry of an observation that has one is refused and left to the caller.
    sAdjObs* twice = d->MakeObservationEntry(n.observations.Find(1));
    EXPECT_EQ(d->AddObservation(twice), 0);
    delete twice;
    // Ten rows gave ten entries, so the refused second entry of observation 1 left the count
    // alone.
    EXPECT_EQ(d->GetEntryCount(), 10);
}

TEST(AdjustDef, TimeLimitsRiseToTheMinimum)
{
    Network n;
    auto d = n.definition(1);
    d->Parameters().fMinTimeLimit = 10.0f;
    // With a minimum of 10, a positive limit below it is raised, while 0 and negative limits stay
    // as they are. The two limits are not treated independently: in the last row the second limit
    // 3 stays below 10 beside a first limit of -1, although the second limit 5 of the first row is
    // raised.
    const struct {
        float limit;
        float second;
        float limit_after;
        float second_after;
    } cases[] = {{5, 5, 10, 10}, {0, 0, 0, 0}, {12, 0, 12, 0}, {5, 0, 10, 0}, {-1, 3, -1, 3}};
    int32_t id = 1;
    for (const auto& c : cases) {
        const sObsDef* o = n.obs(id++, 1, 5, 0, 0);
        sAdjObs* e = d->MakeObservationEntry(o);
        e->rec.fTimeLimit = c.limit;
        e->rec.fSecondTimeLimit = c.second;
        ASSERT_EQ(d->AddObservation(e), 1);
        EXPECT_EQ(e->rec.fTimeLimit, c.limit_after) << c.limit;
        EXPECT_EQ(e->rec.fSecondTimeLimit, c.second_after) << c.limit;
    }
    // Largest and smallest limits of a type; the type's default without entries.
    n.obs(50, 20, 5, 0, 0, 15.0f);
    n.obs(51, 20, 5, 0, 0, 8.0f);
    entry(*d, n.observations.Find(50), 0);
    entry(*d, n.observations.Find(51), 2);
    // Both entries count here whatever their usage: 51 was added with usage 2 and still supplies
    // the minimum of 10.
    EXPECT_EQ(d->GetMaxTimeLimitForType(20, false, false), 15.0f);
    EXPECT_EQ(d->GetMinTimeLimitForType(20, false, false), 10.0f);  // 8 was raised to the minimum
    EXPECT_EQ(d->GetMaxTimeLimitForType(20, false, true), 15.0f);
    // Type 1 does have entries in this definition, with limits up to 12, yet with the first flag
    // set the answer is 0 and not the type's default.
    EXPECT_EQ(d->GetMaxTimeLimitForType(1, true, false), 0.0f);
    EXPECT_EQ(d->GetMaxTimeLimitForType(59, false, false), GetDefaultObsTimeLimit(59));
}

TEST(AdjustDef, KindsNodesAndSystems)
{
    Network n;
    n.object(1, 0);
    n.node(11, 3, 1);
    n.node(12, 3, 1);
    n.node(13, 2, 0);
    n.system(5, 12);
    n.system(6, 2);
    const sObsDef* gps = n.obs(1, 20, 5, 11, 0);
    const sObsDef* dc = n.obs(2, 33, 7, 0, 0);
    const sObsDef* gps2 = n.obs(3, 20, 6, 12, 0);
    const sObsDef* offset = n.obs(4, 38, 6, 11, 13);
    auto d = n.definition(1);
    entry(*d, gps, 0);
    entry(*d, dc, 0);
    entry(*d, gps2, 2);
    entry(*d, offset, 2);
    // Bit 0 comes from the type 20 observation and bit 1 from type 33, giving 1 + 2 = 3. Only
    // entries in use count: gps2 is also type 20 but has usage 2, so excluding gps leaves 2.
    EXPECT_EQ(d->UpdateObservationKinds(), 3u);
    d->ExcludeObservation(gps);
    EXPECT_EQ(d->UpdateObservationKinds(), 2u);

    // Id 0 fills the empty node slots of the observations, as in dc, so it must not be taken for a
    // node in use.
    EXPECT_FALSE(d->UsesNode(0, true));
    EXPECT_TRUE(d->UsesNode(12, true));   // whatever the entry's usage
    EXPECT_TRUE(d->UsesNode(13, true));   // the to-node of the offset
    EXPECT_FALSE(d->UsesNode(13, false)); // only an offset observation touches it
    EXPECT_FALSE(d->UsesNodeFiltered(12, true, false));

    // Using an observation of a position system makes that system the primary one.
    EXPECT_EQ(d->Parameters().nPrimarySystem, -1);
    d->UseObservation(gps);
    EXPECT_EQ(d->Parameters().nPrimarySystem, 5);
    EXPECT_TRUE(d->EnsurePrimarySystem(false));
    // Excluding gps leaves no type 20 entry in use, since gps2 still has usage 2.
    // EnsurePrimarySystem then has no position system to settle on and reports false, until gps2
    // is put to use below.
    d->ExcludeObservation(gps);
    EXPECT_FALSE(d->EnsurePrimarySystem(false));
    d->UseObservation(gps2);
    EXPECT_TRUE(d->EnsurePrimarySystem(true));
    EXPECT_EQ(d->Parameters().nPrimarySystem, 6);
    EXPECT_TRUE(d->UsesSystemId(6, 1, true));
    EXPECT_FALSE(d->UsesSystemId(6, 2, true));
    EXPECT_EQ(d->GetSystemHeightState(6), 0);  // a used GPS observation is a height
    // System 5 is referred to by gps alone, and gps is excluded by now, so no used observation
    // gives it a state.
    EXPECT_EQ(d->GetSystemHeightState(5), -1);
}

TEST(AdjustDef, ValidationOfTheParameterRecord)
{
    // Row by row: a minimum of 4.9 is cleared while 5 and 60 are kept, and a limit of 61 is
    // cleared while 30 and 5 are kept. The level must agree with the sign of the priority: 0 or
    // more forces level 0 (priority 3, level 2 gives 0), and a negative one needs a level above 0
    // (priority -1, level 0 gives 1, level 2 stays).
    const struct {
        float min_limit;
        float limit;
        int32_t priority;
        int32_t level;
        double x;
        uint8_t set;
        float min_after;
        float limit_after;
        int32_t level_after;
        uint8_t option_after;
    } cases[] = {{4.9f, 30, 3, 2, 0, 0, 0, 30, 0, 25},       {5, 61, -1, 0, 0, 0, 5, 0, 1, 25},
                 {60, 5, -1, 2, 6378137, 0, 60, 5, 2, 0},      {10, 0, 0, 1, 7500000, 0, 10, 0, 0, 25},
                 {10, 0, 0, 1, 7372000, 1, 10, 0, 0, 25},      {10, 0, 0, 1, 7370000, 1, 10, 0, 0, 0}};
    for (const auto& c : cases) {
        sAdjDef r;
        CAdjustDef::InitParameters(r);
        r.fMinTimeLimit = c.min_limit;
        r.fTimeLimit = c.limit;
        r.nPriority = c.priority;
        r.nLevel = c.level;
        r.ref.adPosition[0] = c.x;
        r.ref.bySet = c.set;
        // The rows with the flag set bring their own type and option, to show that the option is
        // worked out again from the position: x = 7370000 turns the given 25 into 0, while 7372000
        // leaves 25, so the upper cut lies between them. A position at the origin also ends with
        // 25, and 6378137 with 0.
        if (c.set) {
            r.ref.byCoordType = 2;
            r.ref.byOption = 25;
        }
        CAdjustDef::Validate(r);
        EXPECT_EQ(r.fMinTimeLimit, c.min_after) << c.min_limit;
        EXPECT_EQ(r.fTimeLimit, c.limit_after) << c.limit;
        EXPECT_EQ(r.nLevel, c.level_after) << c.priority;
        // These four fields end with the same values in every row, whether or not the reference
        // was already marked as set, so they are not columns of the table.
        EXPECT_EQ(r.ref.bySet, 1);
        EXPECT_EQ(r.ref.byCoordType, 2);
        EXPECT_EQ(r.ref.nRange, 10000);
        EXPECT_EQ(r.ref.nVesselObject, -2);
        EXPECT_EQ(r.ref.byOption, c.option_after) << c.x;
    }
}

TEST(AdjustDef, ComparisonAndCopies)
{
    Network n;
    n.node(11, 3, 1);
    const sObsDef* a = n.obs(1, 20, 5, 11, 0);
    const sObsDef* b = n.obs(2, 33, 5, 0, 0);
    auto d = n.definition(1);
    entry(*d, a, 0);
    entry(*d, b, 1);
    CAdjustDef copy(*d);
    EXPECT_EQ(copy.Compare(*d), 0);
    // The change must reach the copy's entry only. If copying shared the entry records, both
    // definitions would change together and still compare equal.
    copy.FindObservation(b)->rec.fTimeLimit = 9.0f;
    EXPECT_NE(copy.CompareEntries(*d), 0);
    copy = *d;
    copy.Parameters().nPriority = 7;
    // The result tells where the difference lies: 999 for a parameter such as the priority, 888
    // for the reference position, and -1 below for a missing entry.
    EXPECT_EQ(copy.Compare(*d), 999);
    copy = *d;
    copy.Parameters().ref.adPosition[1] = 1.0;
    EXPECT_EQ(copy.Compare(*d), 888);
    copy = *d;
    copy.RemoveObservation(b);
    EXPECT_EQ(copy.Compare(*d), -1);
    // Self-assignment has to keep the one entry left after b was removed; an assignment that
    // emptied the target before copying would lose it.
    copy = copy;
    EXPECT_EQ(copy.GetEntryCount(), 1);
    // Removing by position frees the entry; a null position is an invalid argument.
    copy.RemoveObservationAt(copy.Entries().GetHeadPosition());
    EXPECT_EQ(copy.GetEntryCount(), 0);
    try {
        copy.RemoveObservationAt(nullptr);
        ADD_FAILURE() << "a null position was taken";
    } catch (CInvalidArgException* e) {
        // MFC exceptions are thrown by pointer and belong to whoever catches them; they are
        // released with Delete(), not with the delete operator.
        e->Delete();
    }
}

// ---- the list ----

using AdjustIpc = ipc_test::PrivateFolder;

sAdjDef params(int32_t id, int32_t priority, int32_t level)
{
    sAdjDef r;
    CAdjustDef::InitParametersNamed(r, id, "Def");
    r.nPriority = priority;
    r.nLevel = level;
    return r;
}

// Adds a block of `records` records of the size, each `record_size` bytes (larger than the
// record when the host's layout is larger).
template <class T>
void add_block(CIpcRecordBuffer& buffer, int32_t id, const std::vector<T>& records, int32_t record_size = sizeof(T))
{
    auto& m = buffer.Buffer();
    // Room for at least one record is reserved, so an empty vector still gives a block of non-zero
    // size; the true count, 0 in that case, is set at the end. AddBlock returns a zero-based
    // index, which SetRecordCount takes as it is, while WriteRecord counts both blocks and records
    // from 1.
    const int32_t b = m.AddBlock(id, std::max<int32_t>(1, static_cast<int32_t>(records.size())) * record_size,
                                 record_size);
    for (size_t i = 0; i < records.size(); ++i)
        buffer.WriteRecord(b + 1, static_cast<int>(i + 1), &records[i], sizeof(T));
    m.SetRecordCount(b, static_cast<int32_t>(records.size()));
}

// An entry as it travels between processes: it names its observation by id only, and the reader
// has to find the object in its own list.
sAdjObsEntry wire_entry(int32_t obs_id, int32_t usage)
{
    sAdjObsEntry e;
    e.SetDefault();
    e.nObsId = obs_id;
    e.nUsage = usage;
    return e;
}

TEST_F(AdjustIpc, SettingsBufferPairsFromTheFirstBlock)
{
    Network n;
    n.obs(101, 30, 5, 0, 0);
    n.obs(102, 20, 5, 0, 0);
    // Reading starts at block 20, counted from 1, and takes a parameter block and an entry block
    // at a time. With 24 blocks the pairs are 20/21 and 22/23, and block 24 has no partner, so 2
    // definitions result; 25 blocks complete the third pair. With 19 there is nothing to read, and
    // with 20 only an unpaired parameter block.
    const struct {
        int blocks;
        int definitions;
    } cases[] = {{24, 2}, {25, 3}, {23, 2}, {19, 0}, {20, 0}, {21, 1}};  // a last block alone is left
    for (const auto& c : cases) {
        CIpcRecordBuffer buffer(CString(("SETTINGS_" + std::to_string(c.blocks)).c_str()), 1);
        ASSERT_TRUE(buffer.Lock());
        for (int b = 1; b <= c.blocks; ++b) {
            if (b >= 20 && (b - 20) % 2 == 0) {
                // A host whose parameter records are larger than ours: only our 176 bytes count.
                std::vector<std::array<uint8_t, 400>> big(1);
                // The filler makes an overrun visible: after the memcpy only the bytes beyond our
                // record are still 0xEE, so a reader that steps or copies by the wrong size picks
                // up non-zero values.
                big[0].fill(0xEE);
                const sAdjDef r = params(b, 0, 0);
                std::memcpy(big[0].data(), &r, sizeof r);
                add_block(buffer, 16, big);
            } else if (b >= 21) {
                add_block(buffer, 18,
                          std::vector<sAdjObsEntry>{wire_entry(101, 0), wire_entry(999, 0), wire_entry(102, 1),
                                                    wire_entry(101, 2)});
            } else {
                // Blocks 1 to 19 are of another kind and only push the pairs back, so the reader
                // must honour the start block it is given.
                add_block(buffer, 1, std::vector<int32_t>{b});
            }
        }
        CAdjDefList list;
        EXPECT_TRUE(list.ReadFromIpc(buffer, 20, &n.observations, &n.nodes));
        // Unlocked before the ASSERT checks, because a failing ASSERT leaves the test function at
        // once and would skip a later Unlock.
        buffer.Unlock();
        ASSERT_EQ(list.GetCount(), c.definitions) << c.blocks;
        for (POSITION p = list.GetHeadPosition(); p;) {
            const CAdjustDef* d = list.GetNextDef(p);
            EXPECT_EQ(d->Parameters().abyPad2[0], 0);
            // The unknown observation is dropped, the repeated one kept once (the first).
            ASSERT_EQ(d->GetEntryCount(), 2) << c.blocks;
            EXPECT_EQ(d->FindObservationById(101)->rec.nUsage, 0);
            EXPECT_EQ(d->FindObservationById(102)->rec.nUsage, 1);
            EXPECT_EQ(d->Parameters().dwKinds, 0u);  // the GPS entry is on standby
        }
        if (c.definitions) {
            EXPECT_EQ(list.GetLayoutVersion(), 6);
        }
    }
}

TEST_F(AdjustIpc, WrittenListsReadBackEqual)
{
    Network n;
    n.node(11, 3, 1);
    const sObsDef* a = n.obs(101, 30, 5, 11, 0);
    const sObsDef* b = n.obs(102, 20, 5, 0, 0);
    CAdjDefList list;
    for (int32_t id = 1; id <= 3; ++id) {
        auto* d = new CAdjustDef(id, "Written");
        d->Parameters().nPriority = id - 1;
        d->Parameters().nLevel = 0;
        sAdjObs* e = entry(*d, a, 0);
        // The pointer is set so that the node reference makes the whole trip: it is written as an
        // id and must come back as a pointer to the same node of the list given to the reader.
        e->pFromNode = n.nodes.Find(11);
        if (id != 2)
            entry(*d, b, 1);
        list.AddTail(d);
    }
    CIpcRecordBuffer buffer("WRITTEN", 1);
    ASSERT_TRUE(buffer.Lock());
    EXPECT_TRUE(list.WriteToIpc(buffer));
    EXPECT_EQ(buffer.Buffer().GetBlockCount(), 6);
    EXPECT_EQ(buffer.Buffer().GetBlockId(0), 16);
    // Blocks alternate between parameters (16) and entries (18), so index 3 holds the entries of
    // the second definition. That is the one that got only observation 101, hence a single record.
    EXPECT_EQ(buffer.Buffer().GetBlockId(3), 18);
    EXPECT_EQ(buffer.Buffer().GetRecordCount(3), 1);
    CAdjDefList back;
    back.ReadFromIpc(buffer, 1, &n.observations, &n.nodes);
    buffer.Unlock();
    EXPECT_EQ(back.CompareLists(list), 0);
    EXPECT_EQ(back.FindDefinition(1)->FindObservationById(101)->pFromNode, n.nodes.Find(11));
    back.FindDefinition(3)->Parameters().fValue84 = 2.0f;
    EXPECT_EQ(back.CompareLists(list), 999);
}

// A node-result buffer: per pair an IeRecord of the computation, then node results.
struct Pair {
    // Becomes nAdjId of the pair's IeRecord, which is how a block of node results is tied to its
    // definition. The same id may occur in several pairs.
    int32_t definition;
    std::vector<std::pair<int32_t, int32_t>> nodes;  // id, status
};

void write_results(CIpcRecordBuffer& buffer, const std::vector<Pair>& pairs)
{
    for (const Pair& p : pairs) {
        IeRecord ie;
        ie.Init();
        ie.nAdjId = p.definition;
        add_block(buffer, 1, std::vector<IeRecord>{ie});
        std::vector<sFiltNodeResult> results;
        for (const auto& [id, status] : p.nodes) {
            sFiltNodeResult r;
            r.Init();
            r.nNodeId = id;
            r.nStatus = status;
            results.push_back(r);
        }
        add_block(buffer, 2, results);
    }
}

TEST_F(AdjustIpc, ANodesResultComesFromTheBestDefinition)
{
    // In mode 1 the statuses 0, 1 and 0x10000001 are accepted and 0x200000 is refused. In the
    // second case priority 1 is tried first, its result is refused, and priority -2 follows as 2.
    // In the third, definition 1 shares priority 1 with definition 2 and has no result for node 7,
    // so the search goes on to priority 2 and never looks at definition 2. A chosen id of 0 stands
    // for a null result.
    const struct {
        const char* what;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> definitions;  // id, priority, level
        std::vector<Pair> pairs;
        int32_t mode;
        int32_t chosen;
        int32_t status;
    } cases[] = {
        {"priority 0 first, wherever it is in the list",
         {{1, 1, 0}, {2, 0, 0}}, {{1, {{7, 0}}}, {2, {{7, 1}}}}, 1, 2, 1},
        {"a negative priority is tried by its magnitude",
         {{1, -2, 0}, {2, 1, 0}}, {{1, {{7, 0}}}, {2, {{7, 0x200000}}}}, 1, 1, 0},
        {"only the first of two equal priorities is tried",
         {{1, 1, 0}, {2, 1, 0}, {3, 2, 0}}, {{1, {{8, 0}}}, {2, {{7, 0}}}, {3, {{7, 1}}}}, 1, 3, 1},
        {"a level-1 definition is never chosen", {{1, 0, 1}}, {{1, {{7, 0}}}}, 1, 0, 0},
        {"a refused result does not stop the next pair",
         {{1, 0, 0}}, {{1, {{7, 0x200000}}}, {1, {{7, 0x10000001}}}}, 1, 1, 0x10000001},
        {"later records of a refused pair are not looked at",
         {{1, 0, 0}}, {{1, {{7, 0x200000}, {7, 0}}}}, 1, 0, 0},
        {"mode 2 accepts exactly 0x200000", {{1, 0, 0}}, {{1, {{7, 0x200000}}}}, 2, 1, 0x200000},
        {"mode 0 accepts every status", {{1, 0, 0}}, {{1, {{7, 0x40000000}}}}, 0, 1, 0x40000000},
        {"a priority near the top of the range is reached at once",
         {{1, 0x7FFFFFFF, 0}}, {{1, {{7, 0}}}}, 1, 1, 0},
    };
    int k = 0;
    for (const auto& c : cases) {
        // Each case gets a buffer name of its own, so blocks written for one case cannot be found
        // by the next.
        CIpcRecordBuffer buffer(CString(("NODE_RESULTS_" + std::to_string(k++)).c_str()), 1);
        ASSERT_TRUE(buffer.Lock());
        write_results(buffer, c.pairs);
        CAdjDefList list;
        for (const auto& [id, priority, level] : c.definitions) {
            auto* d = new CAdjustDef(id, "D");
            d->Parameters().nPriority = priority;
            d->Parameters().nLevel = level;
            list.AddTail(d);
        }
        IeRecord header;
        sFiltNodeResult result;
        result.Init();
        const auto start = std::chrono::steady_clock::now();
        const CAdjustDef* chosen = list.FindDefinitionForNode(buffer, 7, &header, &result, c.mode);
        // The bound is for the case with priority 0x7FFFFFFF: a search that counted up through the
        // priorities one by one would need over two thousand million rounds, so it has to step
        // straight to the priorities that exist.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        buffer.Unlock();
        EXPECT_EQ(chosen ? chosen->GetId() : 0, c.chosen) << c.what;
        // The header and result records are compared only when a definition was found; without one
        // their contents are not part of what is tested.
        if (chosen) {
            EXPECT_EQ(result.nStatus, c.status) << c.what;
            EXPECT_EQ(header.nAdjId, c.chosen) << c.what;
        }
    }
}

TEST(AdjustList, PriorityOrder)
{
    CAdjDefList list;
    EXPECT_EQ(list.NormalisePriorities(), -1);
    EXPECT_EQ(list.GetLayoutVersion(), 0);

    // One of level 0 at 0, two unplaced ones of levels 2 and 1: level 1 takes the next place.
    const std::tuple<int32_t, int32_t, int32_t> defs[] = {{1, -1, 2}, {2, 0, 0}, {3, -1, 1}};
    for (const auto& [id, priority, level] : defs) {
        auto* d = new CAdjustDef(id, "P");
        d->Parameters().nPriority = priority;
        d->Parameters().nLevel = level;
        list.AddTail(d);
    }
    // The return value is the highest place given out, which fits the -1 of the empty list.
    // Definition 2 keeps 0, definition 3 (level 1) takes place 1 and definition 1 (level 2) place
    // 2; both are stored negated because their level is not 0.
    EXPECT_EQ(list.NormalisePriorities(), 2);
    EXPECT_EQ(list.FindDefinition(3)->GetPriority(), -1);
    EXPECT_EQ(list.FindDefinition(1)->GetPriority(), -2);
    EXPECT_EQ(list.GetLayoutVersion(), 5);
    EXPECT_EQ(list.GetMaxPriority(0), 0);
    // Places are compared by magnitude: definition 1 holds -2, is reported as 2, and is found
    // again under 2 in the next line.
    EXPECT_EQ(list.GetMaxPriority(2), 2);
    EXPECT_EQ(list.IdByPriority(2, 2), 1);

    // Two level-0 definitions at one priority: both keep a place in the array.
    list.FindDefinition(3)->Parameters().nLevel = 0;
    list.FindDefinition(3)->Parameters().nPriority = 0;
    CArray<CAdjustDef*, CAdjustDef*> order;
    // Again the highest index is returned, not the count: 2 for three definitions. Of the two at
    // priority 0, definition 3 comes first, and definition 2 is renumbered to 1 so that the array
    // index and the magnitude of the priority agree.
    EXPECT_EQ(list.BuildPriorityArray(order), 2);
    ASSERT_EQ(order.GetSize(), 3);
    EXPECT_EQ(order[0]->GetId(), 3);
    EXPECT_EQ(order[1]->GetId(), 2);
    EXPECT_EQ(order[2]->GetId(), 1);
    EXPECT_EQ(order[1]->GetPriority(), 1);
    EXPECT_EQ(order[2]->GetPriority(), -2);
}

TEST(AdjustList, BestDefinitionForAnObjectAndFixedNodes)
{
    Network n;
    sObjDef* master = n.object(1, 0);
    master->nOrder = 0;
    master->nAttr5 = 44;
    n.node(11, 3, 1);
    const sObsDef* o = n.obs(101, 30, 5, 11, 0);
    CAdjDefList list;
    // Definition 2 should win with 3, the lowest priority that is not negative. Definition 4 holds
    // the same observation, but its -1 must not pass for a better value than 3.
    for (const auto& [id, priority] : {std::pair{1, 5}, std::pair{2, 3}, std::pair{3, 4}, std::pair{4, -1}}) {
        auto* d = new CAdjustDef(id, "B");
        d->Parameters().nPriority = priority;
        entry(*d, o, 0);
        list.AddTail(d);
    }
    int32_t best = 0;
    int32_t value = 0;
    EXPECT_EQ(list.FindBestDefinitionForObject(&n.objects, &n.nodes, best, value), 1);
    EXPECT_EQ(best, 2);
    // The value handed back is the nAttr5 of the object that node 11 belongs to.
    EXPECT_EQ(value, 44);

    // No fixed node: nothing changes.
    const int observations = static_cast<int>(n.observations.GetCount());
    EXPECT_EQ(list.BuildFixedNodes(&n.nodes, &n.observations), 1);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(n.observations.GetCount(), observations);
    n.node(21, 2, 0);
    n.node(22, 2, 0);
    EXPECT_EQ(list.BuildFixedNodes(&n.nodes, &n.observations), 1);
    // Nodes 21 and 22 are fixed and node 11 is not, so one definition is added, at the head of the
    // list, with an entry for each of the two. Their observations are created in the caller's
    // observation list, which is why that list grows by two as well.
    ASSERT_EQ(list.GetCount(), 5);
    POSITION head = list.GetHeadPosition();
    const CAdjustDef* fixed = list.GetNextDef(head);
    EXPECT_EQ(fixed->GetId(), -1);
    EXPECT_STREQ(fixed->Parameters().szName, "[Fixed Nodes]");
    EXPECT_EQ(fixed->GetEntryCount(), 2);
    EXPECT_EQ(n.observations.GetCount(), observations + 2);
    for (POSITION p = fixed->Entries().GetHeadPosition(); p;) {
        const sAdjObs* e = fixed->Entries().GetNext(p);
        EXPECT_EQ(e->rec.nUsage, 0);
        EXPECT_EQ(e->rec.dwMode, 0x20u);
        EXPECT_EQ(e->pObs->nNodeA, e->pFromNode->nId);
    }
}

TEST(AdjustList, TimeLimitsAcrossDefinitions)
{
    Network n;
    const sObsDef* o10 = n.obs(1, 20, 5, 0, 0, 10.0f);
    const sObsDef* o5 = n.obs(2, 20, 5, 0, 0, 5.0f);
    CAdjDefList list;
    EXPECT_EQ(list.GetMinTimeLimitForType(20, false, false), GetDefaultObsTimeLimit(20));
    auto* a = new CAdjustDef(1, "A");
    entry(*a, o10, 0);
    auto* b = new CAdjustDef(2, "B");
    entry(*b, o5, 0);
    list.AddTail(a);
    list.AddTail(b);
    EXPECT_EQ(list.GetMinTimeLimitForType(20, false, false), 5.0f);
    EXPECT_EQ(list.GetMaxTimeLimitForType(20, false, false), 10.0f);
    EXPECT_EQ(list.GetMinTimeLimitForType(59, false, false), GetDefaultObsTimeLimit(59));
    list.SetTimeLimitForObservation(2, 7.0f, 2);
    // The third argument is a factor for the second limit: 7 times 2 gives 14. Definition A does
    // not use observation 2.
    EXPECT_EQ(b->FindObservationById(2)->rec.fSecondTimeLimit, 14.0f);
    b->Parameters().fMinTimeLimit = 20.0f;
    // The second limit is not simply left alone: 14 comes down to the new limit of 6. The
    // definition's minimum drops from 20 to 6 too, as it would otherwise lie above the limit just
    // set.
    list.SetTimeLimitForObservationKeepSecond(2, 6.0f);
    EXPECT_EQ(b->FindObservationById(2)->rec.fSecondTimeLimit, 6.0f);
    EXPECT_EQ(b->Parameters().fMinTimeLimit, 6.0f);
}

TEST(AdjustList, ReferencesBecomeIdsAndBack)
{
    Network n;
    n.node(11, 3, 1);
    n.node(12, 3, 1);
    const sObsDef* a = n.obs(101, 30, 5, 11, 12);
    const sObsDef* b = n.obs(102, 20, 5, 12, 0);
    CAdjDefList list;
    auto* d = new CAdjustDef(1, "R");
    sAdjObs* e = entry(*d, a, 0);
    e->pFromNode = n.nodes.Find(11);
    entry(*d, b, 0);
    list.AddTail(d);
    EXPECT_EQ(d->Parameters().dwKinds & 3u, 1u);
    // This has to come before ResolveReferences: the ids stored here are what the entries are
    // looked up by when the lists are exchanged.
    ASSERT_TRUE(list.ReferencesToIds(&n.nodes, &n.observations));
    EXPECT_EQ(e->rec.nObsId, 101);
    EXPECT_EQ(e->rec.nFromNodeId, 11);
    // The observation does have a to-node, 12, but the entry's own pToNode was never set, and it
    // is the entry's pointer that becomes the id.
    EXPECT_EQ(e->rec.nToNodeId, 0);

    // Against lists without observation 102 its entry goes, and the kind flags follow.
    CObsDefList fewer;
    fewer.AddCopy(*a);
    ASSERT_TRUE(list.ResolveReferences(&n.nodes, &fewer));
    ASSERT_EQ(d->GetEntryCount(), 1);
    // AddCopy made a separate object, so this shows that the entry has moved to the new list and
    // no longer points at the old observation.
    EXPECT_EQ(d->FindObservationById(101)->pObs, fewer.Find(101));
    EXPECT_EQ(d->FindObservationById(101)->pFromNode, n.nodes.Find(11));
    EXPECT_EQ(d->Parameters().dwKinds & 3u, 0u);
    // Again through the observation now referred to: its own from- and to-node.
    ASSERT_TRUE(list.ReResolveReferences(&n.nodes, &fewer));
    EXPECT_EQ(d->FindObservationById(101)->pToNode, n.nodes.Find(12));
    EXPECT_FALSE(list.ResolveReferences(nullptr, &fewer));
}

TEST(AdjustList, ReferenceLatitudeAndLongitude)
{
    // ECEF of a point on the WGS 84 ellipsoid (height 0) from its geodetic coordinates.
    const double a = 6378137.0;
    const double e2 = 0.00669437999014;
    const double lat = 52.25 * M_PI / 180.0;
    const double lon = -4.5 * M_PI / 180.0;
    // nu is the radius of curvature in the prime vertical. The flattening enters z through the
    // factor 1 - e2, so the latitude cannot be had back from a plain arctangent of z over the
    // horizontal distance.
    const double nu = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    const double position[3] = {nu * std::cos(lat) * std::cos(lon), nu * std::cos(lat) * std::sin(lon),
                                nu * (1.0 - e2) * std::sin(lat)};
    CAdjDefList list;
    list.AddTail(new CAdjustDef(1, "R"));
    list.AddTail(new CAdjustDef(2, "R"));
    list.SetReferencePosition(position, 3, 2, 25);
    double phi = 0;
    double lambda = 0;
    list.GetReferenceLatLon(phi, lambda, false);
    // 1e-9 degrees of latitude is about 0.1 mm on the ground. The longitude follows directly from
    // x and y and is held to a tighter bound.
    EXPECT_NEAR(phi, 52.25, 1e-9);
    EXPECT_NEAR(lambda, -4.5, 1e-12);
    list.GetReferenceLatLon(phi, lambda, true);
    EXPECT_NEAR(phi, lat, 1e-11);

    const double geographic[3] = {10.5, 20.25, 0.0};
    // With coordinate type 0 the first two values are already latitude and longitude in degrees
    // and come back unchanged, so exact comparison is right; type 2 above was converted from ECEF.
    list.SetReferencePosition(geographic, 0, 0, 0);
    list.GetReferenceLatLon(phi, lambda, false);
    EXPECT_EQ(phi, 10.5);
    EXPECT_EQ(lambda, 20.25);
    double out[3];
    int32_t value = 0;
    // Starts at 9 so that the 0 checked at the end must have been written by the call.
    uint8_t type = 9;
    uint8_t option = 9;
    list.GetReferencePosition(out, value, type, option);
    EXPECT_EQ(out[1], 20.25);
    EXPECT_EQ(type, 0);
}

// ---- the set-up file ----

struct FileLists {
    Network n;
    FileLists()
    {
        // The entries in the stored records are looked up under these two ids, so the observations
        // must exist before a file is read.
        n.obs(101, 30, 5, 0, 0);
        n.obs(102, 20, 5, 0, 0);
    }
};

// The caller owns the returned list. Its entries point into the observations of `f`, so `f` has to
// outlive it; the tests declare `f` first for that reason.
CAdjDefList* read_layout(FileLists& f, const std::string& name, bool has_version, BOOL* ok = nullptr)
{
    const std::vector<uint8_t> bytes = setup_test::ResultRecord(name);
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    // Writing left the position at the end, where a read would find nothing.
    file.SeekToBegin();
    auto* list = new CAdjDefList;
    const BOOL r = list->ReadFromFile(file, &f.n.nodes, &f.n.observations, has_version);
    if (ok)
        *ok = r;
    return list;
}

TEST(AdjustFile, OlderLayoutsAreRead)
{
    RESULT_RECORDS_REQUIRED();
    for (const char* name : {"adjust_layout0", "adjust_layout1", "adjust_layout2", "adjust_layout0_noversion"}) {
        FileLists f;
        // Whether a version number leads the data is not found out from the data: the caller has
        // to say, and here the record's name decides.
        std::unique_ptr<CAdjDefList> list(read_layout(f, name, std::string(name).find("noversion") == std::string::npos));
        ASSERT_EQ(list->GetCount(), 2) << name;
        EXPECT_EQ(list->GetLayoutVersion(), 6) << name;
        const CAdjustDef* alpha = list->FindDefinition(1);
        const CAdjustDef* beta = list->FindDefinition(2);
        ASSERT_TRUE(alpha && beta) << name;
        EXPECT_STREQ(alpha->Parameters().szName, "Alpha");
        EXPECT_EQ(alpha->Parameters().fMinTimeLimit, 0.0f) << name;  // 3 s is no limit
        EXPECT_EQ(alpha->Parameters().fTimeLimit, 20.0f);
        EXPECT_EQ(alpha->Parameters().ref.nRange, 10000);
        // Only the layout 2 record brings levels and priorities beyond the simple ones: Beta comes
        // out at level 2 and priority -2 there, and at level 1 and priority -1 from the shorter
        // records.
        const bool short_params = std::string(name) != "adjust_layout2";
        EXPECT_EQ(alpha->GetPriority(), short_params ? 0 : 1) << name;
        EXPECT_EQ(alpha->GetLevel(), 0) << name;
        EXPECT_EQ(beta->GetLevel(), short_params ? 1 : 2) << name;
        EXPECT_EQ(beta->GetPriority(), short_params ? -1 : -2) << name;
        // Kind flags: cleared in the short records; else the file's, with bits 0 and 1 renewed.
        EXPECT_EQ(alpha->Parameters().dwKinds, short_params ? 0u : 0x74u) << name;
        ASSERT_EQ(alpha->GetEntryCount(), 2) << name;
        const sAdjObs* lat = alpha->FindObservationById(101);
        EXPECT_EQ(lat->rec.nUsage, 0);
        EXPECT_EQ(lat->rec.dwOptions, 3u);
        EXPECT_EQ(lat->rec.fValue8, 3.0f);
        EXPECT_EQ(lat->rec.fValue12, 4.0f);
        EXPECT_EQ(lat->rec.fTimeLimit, 7.0f);
        EXPECT_EQ(lat->rec.fStdDev, 0.5f);
        EXPECT_EQ(lat->rec.dwMode, 0x21u);
        const sAdjObs* gps = alpha->FindObservationById(102);
        EXPECT_EQ(gps->rec.nUsage, 1);
        EXPECT_EQ(gps->rec.dwOptions, 4u);
        EXPECT_EQ(gps->rec.fTimeLimit, 0.0f);
    }
}

TEST(AdjustFile, Layout3EntriesAreConverted)
{
    RESULT_RECORDS_REQUIRED();
    FileLists f;
    std::unique_ptr<CAdjDefList> list(read_layout(f, "adjust_layout3", true));
    ASSERT_EQ(list->GetCount(), 2);
    const CAdjustDef* alpha = list->FindDefinition(1);
    EXPECT_EQ(alpha->Parameters().byValue172, 9);
    EXPECT_EQ(alpha->GetPriority(), 1);
    const sAdjObs* lat = alpha->FindObservationById(101);
    // Stops the test here if the entry was lost in the conversion, since the checks below
    // dereference it.
    ASSERT_NE(lat, nullptr);
    EXPECT_EQ(lat->rec.fValue8, 2.5f);
    EXPECT_EQ(lat->rec.fValue12, 6.5f);
    EXPECT_EQ(lat->rec.dwOptions, 0x13u);
    EXPECT_EQ(lat->rec.dwMode, 0x41u);
    EXPECT_EQ(lat->rec.fTimeLimit, GetDefaultObsTimeLimit(30));  // 0 takes the type's default
    EXPECT_EQ(lat->rec.fSecondTimeLimit, 0.0f);
    EXPECT_EQ(lat->rec.fValue56, 0.125f);
    EXPECT_EQ(lat->rec.anValues60[0], 7);
    EXPECT_EQ(lat->rec.anValues60[1], -3);
    const sAdjObs* gps = alpha->FindObservationById(102);
    EXPECT_EQ(gps->rec.nUsage, 2);
    EXPECT_EQ(gps->rec.fTimeLimit, 12.0f);
}

TEST(AdjustFile, CurrentLayoutRoundTrip)
{
    RESULT_RECORDS_REQUIRED();
    FileLists f;
    std::unique_ptr<CAdjDefList> list(read_layout(f, "adjust_layout6", true));
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->FindDefinition(1)->FindObservationById(102)->rec.dwMode, 0x0320u);
    // Layout 6 with its priorities in place keeps them.
    EXPECT_EQ(list->FindDefinition(2)->GetPriority(), -1);

    CMemFile out;
    ASSERT_TRUE(list->WriteToFile(out));
    out.SeekToBegin();
    CAdjDefList back;
    ASSERT_TRUE(back.ReadFromFile(out, &f.n.nodes, &f.n.observations, true));
    EXPECT_EQ(back.CompareLists(*list), 0);
    // The reader must use up exactly what the writer produced; a field written but not read, or
    // the reverse, would leave the position short of the end or make the read fail.
    EXPECT_EQ(out.GetPosition(), out.GetLength());

    // A file that ends inside a definition reports it; what was read before stays.
    const std::vector<uint8_t> bytes = setup_test::ResultRecord("adjust_layout6");
    // The cuts fall at different depths: 3 bytes do not even fill one int32, 100 are fewer than
    // the 176 of a parameter record, and the last stops 40 bytes before the end. Each must give a
    // false return and not an exception.
    for (size_t cut : {size_t{3}, size_t{100}, bytes.size() - 40}) {
        CMemFile file;
        file.Write(bytes.data(), static_cast<UINT>(cut));
        file.SeekToBegin();
        CAdjDefList partial;
        EXPECT_FALSE(partial.ReadFromFile(file, &f.n.nodes, &f.n.observations, true)) << cut;
        EXPECT_LE(partial.GetCount(), 2);
    }
}

} // namespace
