// The ping records of the host's buffer "MBE_Results" and their reader: records written by an
// independent Python codec from another process are read out of the shared ring field by field,
// our encoder's records are read by that codec, the ring walk delivers what each look should,
// and records or directory entries that lie are skipped without reading outside the buffer.
#include "platform/ipc/tests/ipc_test_support.h"
#include "recording/mberesult/mbe_buffer_reader.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::MbeResult;

namespace mbe_reader_test {

// Gives the bytes in memory order, so two values compare equal here just when their bytes do.
std::string hex_of(const void* p, size_t n)
{
    return vexlo_test::to_hex(std::string(static_cast<const char*>(p), n));
}

// Floating-point fields are compared as bit patterns: no rounding from printing, and 0.0 differs
// from -0.0.
template <class T> std::string bits(T v) { return hex_of(&v, sizeof v); }
std::string text(const std::string& s) { return hex_of(s.data(), s.size()); }

// The description the Python codec prints, made from a decoded ping.
std::string describe(const PingBase& ping)
{
    // The result is compared as a whole string with a line of the Python script, so the labels,
    // their order and the spaces are a contract with it: a change here needs the same change
    // there.
    std::ostringstream o;
    if (const auto* s = dynamic_cast<const SnippetPing*>(&ping)) {
        o << "type=1 obs=" << s->observation_id << " system=" << s->system_id << " day=" << s->time.GetDay()
          << " sec=" << bits(s->time.GetSeconds()) << " sflag=" << s->sample_flag << " svalue=" << bits(s->sample_value)
          << " count=" << s->samples.size() << " pingvalue=" << bits(s->ping_value)
          << " tidestrategy=" << s->tide_strategy_id;
        for (size_t i = 0; i < s->samples.size(); ++i) {
            o << " item" << i << "=" << hex_of(&s->samples[i], sizeof(sSnippetSampleData));
        }
        return o.str();
    }
    // A cast to a reference throws std::bad_cast if the ping is neither of the two kinds.
    const auto& c = dynamic_cast<const CommonPing&>(ping);
    const sPingNodeData& d = c.node_data;
    o << "type=0 obs=" << c.observation_id << " object=" << c.object_id << " system=" << c.system_id
      << " systype=" << c.system_type << " datakind=" << c.data_kind << " pingid=" << c.ping_id
      << " pingnumber=" << c.ping_number << " count=" << c.beams.size() << " day=" << c.time.GetDay()
      << " sec=" << bits(c.time.GetSeconds()) << " skip=" << c.skip_flag << " sflag=" << c.common_sample_flag
      << " svalue=" << bits(c.common_sample_value) << " nr1=" << hex_of(&c.node_result[0], 496)
      << " nr2=" << hex_of(&c.node_result[1], 496) << " svvalid=" << int(c.sound_velocity_valid)
      << " tdata=" << int(c.beam_transducer_data) << " sv=" << bits(c.surface_sound_velocity)
      << " av0=" << bits(c.values_after_sv[0]) << " av1=" << bits(c.values_after_sv[1])
      << " pinglevel=" << bits(c.ping_level_value);
    for (int i = 0; i < 3; ++i) {
        o << " a" << i << "=" << bits(c.tpu_sv_htpu_vtpu[i]);
    }
    for (int i = 0; i < 3; ++i) {
        o << " b" << i << "=" << bits(c.tpu_roll_pitch_heading[i]);
    }
    o << " valuea=" << bits(c.flagged_value) << " flaga=" << c.flagged_value_present << " valueb=" << c.value_after_flag;
    for (int h = 0; h < 2; ++h) {
        const HeadValues& v = c.head[h];
        const std::string p = "h" + std::to_string(h + 1);
        // The labels first, second and third follow the index in after[], but they are printed in
        // the order second, third, first.
        o << " " << p << "flag=" << v.flag << " " << p << "second=" << bits(v.after[1]) << " " << p
          << "third=" << bits(v.after[2]) << " " << p << "first=" << bits(v.after[0]);
        for (int i = 0; i < 3; ++i) {
            o << " " << p << "pre" << i << "=" << bits(v.before[i]);
        }
    }
    o << " valuec=" << bits(c.value_after_heads) << " subpings=" << c.sub_ping_count;
    for (int i = 0; i < 15; ++i) {
        o << " src" << i << "=" << c.source_ids[static_cast<size_t>(i)];
    }
    o << " valid=" << (c.valid ? 1 : 0) << " text0=" << text(c.texts[0]) << " text1=" << text(c.texts[1])
      << " text2=" << text(c.texts[2]) << " pingvalue=" << bits(c.ping_value) << " tidestrategy=" << c.tide_strategy_id
      << " nday=" << d.time.GetDay() << " nsec=" << bits(d.time.GetSeconds()) << " nodeid=" << d.node_id
      << " nodestatus=" << d.node_status << " posmode=" << d.position_mode;
    for (int i = 0; i < 3; ++i) {
        o << " pos" << i << "=" << bits(d.position[i]);
    }
    for (int i = 0; i < 9; ++i) {
        o << " motion" << i << "=" << bits(d.motion[i]);
    }
    o << " heave=" << bits(d.heave) << " tide=" << bits(d.tide) << " tidevalid=" << int(d.tide_valid)
      << " headingref=" << bits(d.heading_reference) << " ah0=" << bits(d.after_heading_reference[0])
      << " ah1=" << bits(d.after_heading_reference[1]);
    for (int i = 0; i < 4; ++i) {
        o << " sd" << i << "=" << bits(d.realtime_sd[i]);
    }
    for (int i = 0; i < 6; ++i) {
        o << " six" << i << "=" << bits(d.six_values[i]);
    }
    o << " last0=" << bits(d.last_two[0]) << " last1=" << bits(d.last_two[1]) << " valued=" << bits(d.value_d);
    for (size_t i = 0; i < c.beams.size(); ++i) {
        o << " item" << i << "=" << hex_of(&c.beams[i], sizeof(sXYZData));
    }
    return o.str();
}

std::string script_path()
{
    return std::string(VEXLO_TEST_DATA_DIR) + "/mbe_records.py";
}

// The host's side of the buffer: a directory block and one ring block per source.
class Host {
public:
    // Lays out the buffer as block 0 for the directory and blocks 1 and up for the rings.
    // Directory entries number blocks and positions from 1 while GetRecord counts from 0, so
    // source s has its ring at index s + 1 and the number s + 2 in its entry. Its key is 100 + s.
    explicit Host(int sources = 1, int record_size = 4096)
        : writer_("MBE_Results", 1)
    {
        // An ASSERT macro returns from the function and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_TRUE(writer_.Lock());
        auto& m = writer_.Buffer();
        // 160 bytes in records of 20 give the directory room for eight entries.
        m.AddBlock(1, 20 * 8, 20);
        for (int s = 0; s < sources; ++s) {
            m.AddBlock(10 + s, record_size * kRingCapacity, record_size);
            // The values are block number, key, record length, write counter and next write
            // position: nothing written yet, position 1 next.
            entries_.push_back({s + 2, 100 + s, record_size, 0, 1});
        }
        record_size_ = record_size;
        WriteDirectory();
        writer_.Unlock();
    }
    // Copies all entries and their count into the shared block; the callers hold the lock around
    // it. A source removed from entries_ disappears for readers because the count drops, not
    // because its bytes are cleared.
    void WriteDirectory()
    {
        auto& m = writer_.Buffer();
        for (size_t i = 0; i < entries_.size(); ++i) {
            std::memcpy(m.GetRecord(0, static_cast<int32_t>(i)), &entries_[i], sizeof(sMbeRingEntry));
        }
        m.SetRecordCount(0, static_cast<int32_t>(entries_.size()));
    }
    // Writes `count` small common records with ping numbers from `first` into source s.
    void Publish(size_t s, int count, int first)
    {
        ASSERT_TRUE(writer_.Lock());
        sMbeRingEntry& e = entries_[s];
        for (int k = 0; k < count; ++k) {
            CommonPing p;
            p.ping_number = first + k;
            p.observation_id = e.key;
            // Both numbers in the entry start at 1 and GetRecord takes indexes from 0, hence the
            // two subtractions.
            uint8_t* slot = writer_.Buffer().GetRecord(e.data_block - 1, e.next_write - 1);
            ASSERT_TRUE(EncodePingRecord(slot, static_cast<size_t>(record_size_), p));
            // Positions run from 1 to the capacity: after 69 comes 70, and 70 % 70 + 1 leads back
            // to 1.
            e.next_write = e.next_write % kRingCapacity + 1;
            // The counter does not wrap with the ring, so its growth between two looks tells how
            // many records came, even when that is more than the ring holds.
            ++e.write_counter;
        }
        // The entries go out after their records and under the same lock, so a reader that takes
        // the lock finds position, counter and records in agreement.
        WriteDirectory();
        writer_.Unlock();
    }
    // Gives the host's own copy. A change made through it reaches the shared buffer with the next
    // WriteDirectory or Publish.
    std::vector<sMbeRingEntry>& Entries() { return entries_; }
    CIpcRecordBuffer& Writer() { return writer_; }

private:
    CIpcRecordBuffer writer_;
    std::vector<sMbeRingEntry> entries_;
    int record_size_ = 0;
};

// An empty pointer and a ping of another kind both become -1, so they stay visible in the expected
// lists.
std::vector<int> numbers(const PingQueue& q)
{
    std::vector<int> out;
    for (const auto& p : q) {
        const auto* c = dynamic_cast<const CommonPing*>(p.get());
        out.push_back(c ? c->ping_number : -1);
    }
    return out;
}

// Takes one look and gives its ping numbers. An empty key set means all sources. The return value
// of ReadPings is dropped, so tests that need it call the reader directly.
std::vector<int> look(BufferReader& reader, const std::set<int32_t>& keys = {})
{
    PingQueue q;
    reader.ReadPings(q, false, keys);
    return numbers(q);
}

// Both ends are included: 217 to 286 is 70 numbers, one full ring.
std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i) {
        v.push_back(i);
    }
    return v;
}

using Ring = ipc_test::PrivateFolder;

} // namespace mbe_reader_test

using namespace mbe_reader_test;

TEST_F(Ring, RecordsOfAnotherProcessReadFieldByField)
{
    VEXLO_REQUIRE_PYTHON();
    // 2553 bytes is the full size of a common record with four beams, 1913 + 4 x 160, so the slots
    // have no room to spare.
    Host host(1, 1866 + 160 * 4 + 47);
    BufferReader reader;
    reader.Open("MBE_Results", true); // start mode: no newest-only first looks
    EXPECT_TRUE(look(reader).empty());
    // 12 records, every fifth a snippet record, 4 beams or samples each, from the Python host.
    bool ok = false;
    // The script finds the buffer through the same private folder. It prints one description for
    // each record it writes, and these lines are the expected values.
    const std::string out = oracle::run("'" + oracle::interpreter() + "' '" + script_path() + "' publish '" + dir_ +
                                            "' MBE_Results 12 4 7",
                                        ok);
    ASSERT_TRUE(ok);
    const std::vector<std::string> expected = oracle::lines(out);
    ASSERT_EQ(expected.size(), 12u);
    PingQueue q;
    ASSERT_TRUE(reader.ReadPings(q, false, {}));
    ASSERT_EQ(q.size(), 12u);
    for (size_t i = 0; i < q.size(); ++i) {
        ASSERT_TRUE(q[i]) << i;
        EXPECT_EQ(describe(*q[i]), expected[i]) << i;
        // A snippet ping is expected to be invalid whatever it holds. The spaces in the search
        // text matter: without the leading one it would also match the end of svvalid=1 or
        // tidevalid=1.
        EXPECT_EQ(q[i]->IsValid(), dynamic_cast<CommonPing*>(q[i].get()) && expected[i].find(" valid=1 ") != std::string::npos);
    }
    EXPECT_EQ(reader.BadRecords(), 0u);
}

TEST(MbeRecord, OurRecordsReadByTheIndependentCodec)
{
    VEXLO_REQUIRE_PYTHON();
    CommonPing p;
    p.observation_id = -7;
    p.object_id = 12;
    p.system_id = 3001;
    p.system_type = 47;
    p.data_kind = 0;
    p.ping_id = 99;
    p.ping_number = 123456;
    p.time = CVEXLOTime(sDaySeconds{61388, 0, 36000.125});
    p.skip_flag = 1;
    p.common_sample_flag = 1;
    p.common_sample_value = 2.5;
    // The two blocks are filled in opposite directions, i and 255 - i modulo 256. These differ at
    // every offset, so swapped blocks or a shifted copy cannot pass.
    for (int i = 0; i < 496; ++i) {
        reinterpret_cast<uint8_t*>(&p.node_result[0])[i] = static_cast<uint8_t>(i);
        reinterpret_cast<uint8_t*>(&p.node_result[1])[i] = static_cast<uint8_t>(255 - i);
    }
    p.sound_velocity_valid = 1;
    p.beam_transducer_data = 1;
    p.surface_sound_velocity = 1502.25;
    p.values_after_sv[0] = -1.5;
    p.values_after_sv[1] = 1.75;
    p.ping_level_value = 8.0;
    for (int i = 0; i < 3; ++i) {
        p.tpu_sv_htpu_vtpu[i] = 0.1 * (i + 1);
        p.tpu_roll_pitch_heading[i] = -0.01 * (i + 1);
    }
    p.flagged_value = 4.5;
    p.flagged_value_present = 1;
    p.value_after_flag = -3;
    for (int h = 0; h < 2; ++h) {
        p.head[h].flag = h + 1;
        for (int i = 0; i < 3; ++i) {
            p.head[h].before[i] = 10.0 * h + i;
            // The values differ by head and by index, such as 10, 11, 12 before and 1100, 2100,
            // 3100 after for the second head, so a mixed-up order shows.
            p.head[h].after[i] = 100.0 * h + 1000.0 * (i + 1);
        }
    }
    p.value_after_heads = 6.25;
    p.sub_ping_count = 3;
    for (int i = 0; i < 15; ++i) {
        p.source_ids[static_cast<size_t>(i)] = i % 3 == 0 ? -1 : i * 11;
    }
    p.valid = true;
    p.texts = {std::string(80, 'A'), "second", std::string(16, 'z')}; // the first is cut to 75
    p.ping_value = 0.5f;
    p.tide_strategy_id = 4;
    sPingNodeData& d = p.node_data;
    d.time = CVEXLOTime(sDaySeconds{61388, 0, 35999.875});
    d.node_id = 5;
    d.node_status = 2;
    d.position_mode = 9;
    for (int i = 0; i < 3; ++i) {
        d.position[i] = 500000.0 + i;
    }
    for (int i = 0; i < 9; ++i) {
        d.motion[i] = 0.5 * i;
    }
    d.heave = 0.25;
    d.tide = 1.125;
    d.tide_valid = 1;
    d.heading_reference = 2.0;
    d.after_heading_reference[0] = 3.0;
    d.after_heading_reference[1] = 4.0;
    for (int i = 0; i < 4; ++i) {
        d.realtime_sd[i] = 0.125f * static_cast<float>(i + 1);
    }
    for (int i = 0; i < 6; ++i) {
        d.six_values[i] = -1.0 * i;
    }
    d.last_two[0] = 7.0;
    d.last_two[1] = 8.0;
    d.value_d = 9.0;
    p.beams.resize(3);
    for (size_t b = 0; b < 3; ++b) {
        for (size_t i = 0; i < sizeof(sXYZData); ++i) {
            // Filling by byte covers the whole beam struct without naming its fields; the step of
            // 31 makes the three beams differ at the same offset.
            reinterpret_cast<uint8_t*>(&p.beams[b])[i] = static_cast<uint8_t>(b * 31 + i);
        }
    }
    std::vector<uint8_t> record(GetPingRecordSize(p));
    ASSERT_EQ(record.size(), 1913u + 3 * 160);
    ASSERT_TRUE(EncodePingRecord(record.data(), record.size(), p));

    CommonPing snippet = p;
    // The encoder chooses the record form by the data kind: the same ping now gives 57 bytes plus
    // 32 a beam, 153 for three, instead of 2393.
    snippet.data_kind = CommonPing::kSnippetDataKind;
    std::vector<uint8_t> snippet_record(GetPingRecordSize(snippet));
    ASSERT_EQ(snippet_record.size(), 57u + 3 * 32);
    ASSERT_TRUE(EncodePingRecord(snippet_record.data(), snippet_record.size(), snippet));

    bool ok = false;
    const std::string out = oracle::run_with_input("'" + oracle::interpreter() + "' '" + script_path() + "' decode",
                                                   hex_of(record.data(), record.size()) + "\n" +
                                                       hex_of(snippet_record.data(), snippet_record.size()) + "\n",
                                                   ok);
    ASSERT_TRUE(ok);
    const auto lines = oracle::lines(out);
    ASSERT_EQ(lines.size(), 2u);
    CommonPing expected = p;
    // The longest text loses its last five characters in the record; the other two fit and come
    // back whole.
    expected.texts[0].resize(75);
    EXPECT_EQ(lines[0], describe(expected));
    SnippetPing s;
    s.observation_id = p.observation_id;
    s.system_id = p.system_id;
    s.time = p.time;
    // Flag and value are the common_sample_flag and common_sample_value of the ping that was
    // encoded.
    s.sample_flag = 1;
    s.sample_value = 2.5;
    s.ping_value = 0.5f;
    s.tide_strategy_id = 4;
    // Of a beam, the snippet form carries these five values; the rest of its fields have no place
    // in the record.
    for (const sXYZData& b : p.beams) {
        s.samples.push_back({b.x, b.y, b.intensity, b.rejection, b.status});
    }
    EXPECT_EQ(lines[1], describe(s));

    // And our decoder gives back what was encoded.
    auto back = DecodePingRecord(record.data(), record.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(describe(*back), describe(expected));
}

TEST(MbeRecord, EncoderAndDecoderKeepToTheRecordTheyAreGiven)
{
    CommonPing p;
    p.beams.resize(5);
    p.node_data.value_d = 42.0;
    // Room for the fixed part but not the node-data block: refused, nothing written past it.
    for (size_t length : {size_t{0}, size_t{1617}, size_t{1865}}) {
        std::vector<uint8_t> small(length + 64, 0xEE);
        EXPECT_FALSE(EncodePingRecord(small.data(), length, p)) << length;
        for (size_t i = length; i < small.size(); ++i) {
            ASSERT_EQ(small[i], 0xEE) << length << " " << i;
        }
    }
    // Beams are lowered to what fits, and the record decodes with that count.
    std::vector<uint8_t> buffer(1866 + 2 * 160 + 159 + 64, 0xEE);
    const size_t length = 1866 + 2 * 160 + 159;
    ASSERT_TRUE(EncodePingRecord(buffer.data(), length, p));
    for (size_t i = length; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], 0xEE);
    }
    auto back = std::dynamic_pointer_cast<CommonPing>(DecodePingRecord(buffer.data(), length));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->beams.size(), 2u);
    // The node data must survive whole when beams are dropped.
    EXPECT_EQ(back->node_data.value_d, 42.0);

    // A count that runs past the record is a bad record, not a read outside it.
    bool bad = false;
    // The record says two beams and the length has room for one. Unlike the encoder, the decoder
    // does not lower the count but refuses the whole record.
    EXPECT_FALSE(DecodePingRecord(buffer.data(), 1866 + 160, &bad));
    EXPECT_TRUE(bad);
    EXPECT_FALSE(DecodePingRecord(buffer.data(), 1000, &bad));
    EXPECT_TRUE(bad);
    // Snippet form: count and length.
    p.data_kind = CommonPing::kSnippetDataKind;
    // Again one byte short of another item: 31 left over where a sample takes 32, so three of the
    // five are written.
    ASSERT_TRUE(EncodePingRecord(buffer.data(), 57 + 32 * 3 + 31, p));
    auto snippet = std::dynamic_pointer_cast<SnippetPing>(DecodePingRecord(buffer.data(), 57 + 32 * 3 + 31));
    ASSERT_TRUE(snippet);
    EXPECT_EQ(snippet->samples.size(), 3u);
    EXPECT_FALSE(DecodePingRecord(buffer.data(), 57 + 32 * 2, &bad));
    EXPECT_TRUE(bad);
    // 57 bytes is the fixed part of the snippet form, so 56 is refused even without a sample.
    EXPECT_FALSE(EncodePingRecord(buffer.data(), 56, p));
    // Unknown type and empty length: no ping, not bad.
    buffer[0] = 7;
    // The flag is still true from the check before, so this also shows that the decoder clears it.
    EXPECT_FALSE(DecodePingRecord(buffer.data(), length, &bad));
    EXPECT_FALSE(bad);
    EXPECT_FALSE(DecodePingRecord(buffer.data(), 0, &bad));
}

TEST_F(Ring, EachLookDeliversWhatWasWrittenSinceThePrevious)
{
    Host host(2);
    // Exactly one full ring: the next write position is 1 again.
    host.Publish(0, 70, 1);
    BufferReader reader;
    EXPECT_TRUE(reader.Open("MBE_Results", false));
    struct Step {
        int source;
        int count;
        std::vector<int> expected; // of source 0 (key 100) and source 1 (key 101), in key order
    };
    int next[2] = {71, 1};
    // Each step continues from the counters the one before it left, so the order of the rows
    // matters. In the step of 75, numbers 212 to 286 are written and the ring keeps the last 70,
    // so 212 to 216 are gone before the look.
    const Step steps[] = {
        {-1, 0, {70}},                       // first look: the newest only
        {0, 3, {73}},                        // second look: still the newest only
        {0, 3, {74, 75, 76}},                // then all new records, oldest first
        {0, 62, range(77, 138)},             // up to 69 -> wraps to 1 (position 69 written next: 138)
        {0, 3, {139, 140, 141}},             // positions 69, 70, 1
        {0, 70, range(142, 211)},            // exactly a ring: all 70, oldest first
        {0, 75, range(217, 286)},            // more than a ring: the 70 it holds, 5 lost
        {1, 2, {1, 2}},                      // a new source delivers from position 1
        {-1, 0, {}},                         // nothing new
    };
    for (const Step& s : steps) {
        // Source -1 means a look without anything published before it.
        if (s.source >= 0) {
            host.Publish(static_cast<size_t>(s.source), s.count, next[s.source]);
            next[s.source] += s.count;
        }
        EXPECT_EQ(look(reader), s.expected) << s.count;
    }
    // Key sets: a key the directory lacks delivers nothing; the wanted key alone.
    host.Publish(0, 2, next[0]);
    host.Publish(1, 1, next[1]);
    // A look also moves past the sources it filters out. The pings published just before are not
    // delivered by later looks, which is why the next one, for key 101, gives 600 alone.
    EXPECT_TRUE(look(reader, {555}).empty());
    host.Publish(0, 1, 500);
    host.Publish(1, 1, 600);
    EXPECT_EQ(look(reader, {101}), std::vector<int>{600});
    // A source that disappears: the look is a changed one, the remaining source delivers.
    host.Entries().pop_back();
    host.Publish(0, 1, 700);
    // Ping 500 of this source is missing because the look for key 101 had already moved past it.
    EXPECT_EQ(look(reader), std::vector<int>{700});
    EXPECT_EQ(reader.BadRecords(), 0u);
    // Just the five overwritten in the step of 75. Pings passed over by the newest-only looks or
    // by a key set are not counted as lost.
    EXPECT_EQ(reader.LostPings(), 5u);

    std::map<int32_t, PingQueue> by_system;
    host.Publish(0, 2, 800);
    ASSERT_TRUE(reader.ReadPingsBySystem(by_system, false, {}));
    ASSERT_EQ(by_system.size(), 1u);
    // The map key is the key of the directory entry, 100; Publish leaves system_id unset.
    EXPECT_EQ(numbers(by_system[100]), (std::vector<int>{800, 801}));
}

TEST_F(Ring, EntriesAndRecordsThatLieAreSkippedAndTheWalkEnds)
{
    Host host(1);
    BufferReader reader;
    reader.Open("MBE_Results", true);
    // Takes in the empty directory, so that the looks below see the entry change from case to
    // case.
    look(reader);
    auto& m = host.Writer().Buffer();
    struct Case {
        const char* what;
        sMbeRingEntry entry;
        bool bad;
    };
    // The numbers are block, key, record length, write counter and next position. The counter
    // rises by one from case to case, because an unchanged one would mean nothing new and the
    // entry's other values might go unexamined.
    const Case cases[] = {
        {"block number 0", {0, 100, 4096, 1, 2}, true},
        {"block number past the buffer", {9, 100, 4096, 2, 2}, true},
        {"the directory as ring (too few slots)", {1, 100, 4096, 3, 2}, true},
        {"write position 0", {2, 100, 4096, 4, 0}, true},
        {"write position 71", {2, 100, 4096, 5, 71}, true},
        {"negative record length", {2, 100, -5, 6, 2}, true},
        {"record length past the slot: clamped, the record still fits", {2, 100, 1 << 30, 7, 3}, false},
        {"record length 0: empty pointers", {2, 100, 0, 8, 4}, false},
    };
    {
        ASSERT_TRUE(host.Writer().Lock());
        CommonPing p;
        p.beams.resize(3);
        // With a good record in all slots, a bad count can come from the entry alone.
        for (int slot = 0; slot < kRingCapacity; ++slot) {
            EncodePingRecord(m.GetRecord(1, slot), 4096, p);
        }
        host.Writer().Unlock();
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(host.Writer().Lock());
        host.Entries()[0] = c.entry;
        host.WriteDirectory();
        host.Writer().Unlock();
        // The reader's count adds up over the cases, so each one is judged by its rise.
        const uint64_t bad_before = reader.BadRecords();
        PingQueue q;
        reader.ReadPings(q, false, {});
        EXPECT_LE(q.size(), 70u) << c.what;
        EXPECT_EQ(reader.BadRecords() > bad_before, c.bad) << c.what;
    }
    // A beam count past the slot: skipped, counted, and the next record still read.
    ASSERT_TRUE(host.Writer().Lock());
    host.Entries()[0] = {2, 100, 4096, 20, 3};
    const uint32_t lie = 1000;
    // Type 0 makes this a common record, and the four bytes at offset 25 are its beam count. 1000
    // beams of 160 bytes cannot fit a slot of 4096.
    std::memcpy(m.GetRecord(1, 2), "\0", 1);
    std::memcpy(m.GetRecord(1, 2) + 25, &lie, 4);
    host.Entries()[0].next_write = 1; // a new reader: positions 1 to 70, 3 included
    host.Entries()[0].write_counter = 21;
    host.WriteDirectory();
    // A directory count beyond its block is cut to the block.
    m.SetRecordCount(0, 1000);
    host.Writer().Unlock();
    {
        // The reader used above has already noted counters for this source; a new one in start
        // mode takes the whole ring.
        BufferReader fresh;
        fresh.Open("MBE_Results", true);
        PingQueue q;
        ASSERT_TRUE(fresh.ReadPings(q, false, {}));
        // A bad record keeps its place in the queue as an empty pointer, so the size is still 70
        // and callers must test each element.
        ASSERT_EQ(q.size(), 70u);
        size_t empty = 0;
        for (const auto& p : q) {
            empty += p ? 0 : 1;
        }
        EXPECT_EQ(empty, 1u);
        EXPECT_EQ(fresh.BadRecords(), 2u); // the count and the record
    }
}

TEST(MbePing, ValuesByKindAndHead)
{
    CommonPing p;
    // With no beams even index 0 is out of range, and it throws instead of giving 0.
    EXPECT_THROW(p.GetValue(0, 0), std::invalid_argument);
    EXPECT_EQ(p.CountAcceptedBeams(), 0);
    p.beams.resize(4);
    std::memset(static_cast<void*>(p.beams.data()), 0, 4 * sizeof(sXYZData));
    // The head number picks the values: 2 reads head[1], while 0, 1 and 7 read head[0].
    const int heads[4] = {0, 1, 2, 7};
    for (int i = 0; i < 4; ++i) {
        sXYZData& b = p.beams[static_cast<size_t>(i)];
        b.head = heads[i];
        b.z = -10.0 - i;
        b.intensity = i;
        // Kind 7 is the sum of the squares of the two uncertainties, 9 + 16 = 25, with no root
        // taken.
        b.uncertainty1 = 3.0;
        b.uncertainty2 = 4.0;
        b.transducer_roll = 64;
        b.footprint_roll = 72;
        b.transducer_heading = 80;
        // Beam 2 is the one rejected, which leaves three accepted of four.
        b.rejection = i == 2 ? 1 : 0;
    }
    p.head[0].after[0] = 1.0;
    p.head[0].after[1] = 2.0;
    p.head[0].after[2] = 3.0;
    p.head[1].after[0] = 21.0;
    p.head[1].after[1] = 22.0;
    p.head[1].after[2] = 23.0;
    p.surface_sound_velocity = 1500.0;
    p.node_data.tide = 0.5;
    p.node_data.heave = 0.25;
    p.node_data.position_mode = 3;
    struct Case {
        int kind;
        int index;
        double value;
    };
    // An unknown kind such as 15 or -1 gives 0.0, while an index outside the beams throws.
    const Case cases[] = {
        {0, 1, -11.0}, {1, 3, 3.0}, {2, 0, 1.0}, {4, 1, 2.0}, {3, 3, 3.0}, {2, 2, 21.0}, {4, 2, 22.0}, {3, 2, 23.0},
        {5, 0, 3.0},   {6, 0, 4.0}, {7, 0, 25.0}, {8, 0, 1500.0}, {9, 0, 0.5}, {10, 0, 0.25}, {11, 0, 80.0},
        {12, 0, 64.0}, {13, 0, 72.0}, {14, 0, 3.0}, {15, 0, 0.0}, {-1, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.GetValue(c.kind, c.index), c.value) << c.kind << " " << c.index;
    }
    EXPECT_THROW(p.GetValue(1, 4), std::invalid_argument);
    EXPECT_THROW(p.GetValue(1, -1), std::invalid_argument);
    EXPECT_EQ(p.CountAcceptedBeams(), 3);

    p.node_data.position[2] = 7.0;
    SetNodeResultDouble(p.node_result[0], 296, 10.0);
    p.beams[0].transducer_height = 1.0;
    // The offset is added to the result heights, to each beam's z and to its transducer height: 10
    // becomes 12, -10 becomes -8 and 1 becomes 3. The third position value is not shifted to 9 but
    // set to 0.
    p.ApplyHeightOffset(2.0);
    EXPECT_EQ(p.node_data.position[2], 0.0);
    EXPECT_EQ(NodeResultDouble(p.node_result[0], 296), 12.0);
    EXPECT_EQ(NodeResultDouble(p.node_result[1], 264), 2.0);
    EXPECT_EQ(p.beams[0].z, -8.0);
    EXPECT_EQ(p.beams[0].transducer_height, 3.0);

    // The argument counts from 1: number 1 asks about node_result[0] and number 2 about
    // node_result[1].
    EXPECT_FALSE(p.HasNodeResultTime(1));
    SetNodeResultInt(p.node_result[0], 8, 1);
    // The third member of SYSTEMTIME is the day of the week, so 1 is Monday and 14 is the day of
    // the month.
    const SYSTEMTIME t{2026, 12, 1, 14, 10, 0, 0, 500};
    std::memcpy(reinterpret_cast<uint8_t*>(&p.node_result[0]) + 32, &t, sizeof t);
    EXPECT_TRUE(p.HasNodeResultTime(1));
    EXPECT_FALSE(p.HasNodeResultTime(2));

    SnippetPing s;
    s.samples.push_back({1.0, 2.0, 9.5, 0, 0});
    EXPECT_EQ(s.GetValue(1, 0), 9.5);
    EXPECT_EQ(s.GetValue(0, 0), 0.0);
    // Unlike a common ping, a snippet ping gives 0 for an index past its samples; a negative one
    // still throws.
    EXPECT_EQ(s.GetValue(1, 5), 0.0);
    EXPECT_THROW(s.GetValue(1, -1), std::invalid_argument);
    EXPECT_FALSE(s.IsValid());
}

TEST_F(Ring, ABufferWithoutBlocksDeliversNothingAndKeepsTheStartLooks)
{
    BufferReader reader;
    PingQueue q;
    EXPECT_FALSE(reader.ReadPings(q, false, {})); // not open
    EXPECT_FALSE(reader.IsOpen());
    // Open can return false and still leave the reader open: it is attached to a buffer without
    // blocks and needs no second Open when the host arrives.
    EXPECT_FALSE(reader.Open("MBE_Results", false)); // the host has not laid it out yet
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadPings(q, false, {}));
    EXPECT_TRUE(q.empty());
    EXPECT_TRUE(reader.Previous().empty() && reader.Current().empty());
    // Once the host writes, the first looks are still newest-only ones.
    Host host(1);
    host.Publish(0, 5, 1);
    // The looks that found no blocks did not use up the two newest-only ones, so the first real
    // look gives ping 5 and not 1 to 5.
    EXPECT_EQ(look(reader), std::vector<int>{5});
    host.Publish(0, 2, 6);
    EXPECT_EQ(look(reader), std::vector<int>{7});
    host.Publish(0, 2, 8);
    EXPECT_EQ(look(reader), (std::vector<int>{8, 9}));
}

TEST(MbeRecord, PooledPingsCarryNothingOverFromTheirLastUse)
{
    using namespace mbe_reader_test;
    // A full first ping of five beams, changed by its holder after reading, then a plain ping
    // of three beams read into the same object: it must read exactly as a fresh ping does.
    CommonPing full;
    full.observation_id = 3;
    full.system_type = 27;
    full.sub_ping_count = 2;
    full.texts = {"first", "second", "third"};
    full.node_data.tide = 1.5;
    full.node_data.tide_valid = 1;
    full.beams.resize(5);
    for (size_t b = 0; b < full.beams.size(); ++b) {
        full.beams[b].z = -10.0 - static_cast<double>(b);
        full.beams[b].beam_number = static_cast<int32_t>(b) + 1;
    }
    // Fields that the first ping sets are left at their defaults here, so a value carried over
    // would show in the description.
    CommonPing plain;
    plain.observation_id = 4;
    // Three beams fit the memory that held five, so a reused ping keeps the address of its beam
    // array.
    plain.beams.resize(3);
    plain.beams[2].intensity = 7.0;
    std::vector<uint8_t> first(GetPingRecordSize(full));
    std::vector<uint8_t> second(GetPingRecordSize(plain));
    ASSERT_TRUE(EncodePingRecord(first.data(), first.size(), full));
    ASSERT_TRUE(EncodePingRecord(second.data(), second.size(), plain));

    // The argument is the number of released pings the pool keeps, not a limit on how many can be
    // out at once.
    auto pool = CommonPingPool::Create(2);
    const sXYZData* storage = nullptr;
    {
        auto used = std::dynamic_pointer_cast<CommonPing>(DecodePingRecord(first.data(), first.size(), nullptr, pool.get()));
        ASSERT_TRUE(used);
        used->ApplyHeightOffset(10.0);
        // This flag and the reserved value do not appear in describe, so they are checked
        // separately below.
        used->sample_flag = 9;
        used->node_data.reserved[0] = 5.0;
        // The address is noted to recognise the object later; the pool keeps the ping after this
        // scope, so its array stays allocated.
        storage = used->beams.data();
    }
    EXPECT_EQ(pool->Kept(), 1u);
    auto reused = std::dynamic_pointer_cast<CommonPing>(DecodePingRecord(second.data(), second.size(), nullptr, pool.get()));
    auto fresh = DecodePingRecord(second.data(), second.size());
    ASSERT_TRUE(reused && fresh);
    EXPECT_EQ(reused->beams.data(), storage) << "the released ping was not reused";
    EXPECT_EQ(describe(*reused), describe(*fresh));
    EXPECT_EQ(reused->sample_flag, 0u);
    EXPECT_EQ(reused->node_data.reserved[0], 0.0);

    // No more than `keep` released pings are kept; pings outlive the pool's owner.
    {
        // All four are held at once, so the pool cannot hand one out twice. On release two are
        // kept and the other two are freed.
        std::vector<std::shared_ptr<CommonPing>> held;
        for (int k = 0; k < 4; ++k) {
            held.push_back(pool->Take());
        }
    }
    EXPECT_EQ(pool->Kept(), 2u);
    // One ping is still out at this point, held by reused.
    pool.reset();
    reused.reset(); // returns into the pool its deleter keeps alive, then frees both
}
