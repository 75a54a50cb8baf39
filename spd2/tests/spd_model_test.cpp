// The whole-file model: its along-line order against a literal selection sort in Python (ties,
// NaN and signed zeros), loading a file written through the file object and one made by the
// independent Python writer (and a crash-cut file), and the model's operations: fix search and
// positions, node links and flags, along-line ranges, the recording history item, copies.
#include "spd2/file/spd_file.h"
#include "spd2/file/spd_model.h"
#include "serialization/json/json_helpers.h"
#include "spd2/records/metadata.h"
#include "spd2/records/ping.h"
#include "spd2/tests/oracle.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace spd_model_test {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

fs::path scratch(const std::string& name)
{
    return fs::temp_directory_path() / ("vexlo_spd_model_" + std::to_string(::getpid()) + "_" + name);
}

std::string python_float(double v)
{
    if (std::isnan(v)) {
        return "float('nan')";
    }
    if (std::isinf(v)) {
        return v > 0 ? "float('inf')" : "float('-inf')";
    }
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

// The permutation of the literal selection sort (strict <, first on ties, swap into place).
std::vector<size_t> python_selection_order(const std::vector<double>& keys)
{
    std::string list = "[";
    for (double k : keys) {
        list += python_float(k) + ",";
    }
    list += "]";
    const std::string script = "k = " + list + "\n"
                               "idx = list(range(len(k)))\n"
                               "for i in range(len(k)):\n"
                               "    m = i\n"
                               "    for j in range(i + 1, len(k)):\n"
                               "        if k[j] < k[m]:\n"
                               "            m = j\n"
                               "    k[i], k[m] = k[m], k[i]\n"
                               "    idx[i], idx[m] = idx[m], idx[i]\n"
                               "print(' '.join(map(str, idx)))\n";
    std::istringstream in(::oracle::python(script));
    std::vector<size_t> out;
    size_t v = 0;
    while (in >> v) {
        out.push_back(v);
    }
    return out;
}

// A ping of two beams half_width to either side of (x, y) in x, active unless inactive.
CPing swath_ping(uint32_t id, double time, double x, double y, double half_width = 5.0, bool inactive = false)
{
    CPing ping;
    ping.SetTime(time);
    ping.SetPosition(3, x, y, 0.0);
    ping.ResizeBeams(2);
    ping.SetBeamPosition(0, x - half_width, y, 10.0, false);
    ping.SetBeamPosition(1, x + half_width, y, 10.0, false);
    ping.SetPingId(id);
    if (inactive) {
        ping.flags |= 0x10000;
    }
    ping.RecomputeFlags();
    return ping;
}

CSystem make_system(int32_t id, int32_t type, std::initializer_list<int32_t> transducers, uint32_t node = 13)
{
    CSystem system;
    system.system_id = id;
    system.type = type;
    system.name = "system " + std::to_string(id);
    for (int32_t t : transducers) {
        CTransducer transducer;
        transducer.system_id = id;
        transducer.transducer_id = t;
        transducer.node_id = node;
        system.AddTransducer(transducer);
    }
    return system;
}

// A new file at path whose metadata holds system 7 (type 2) with the given transducers.
bool create_with_system(SpdFile& file, const fs::path& path, std::initializer_list<int32_t> transducers)
{
    MetaData meta;
    meta.systems.push_back(make_system(7, 2, transducers));
    return file.Open(path, SpdFile::kCreate) && file.WriteMetaData(meta);
}

TEST(SelectionSortOrder, MatchesALiteralSelectionSort)
{
    VEXLO_REQUIRE_PYTHON();
    std::vector<std::vector<double>> cases = {
        {},
        {1.0},
        {2.0, 1.0},
        {3.0, 1.0, 2.0, 1.0, 3.0, 1.0}, // a swap carries equal keys past each other
        {5.0, 5.0, 5.0, 5.0},
        {kNaN, 2.0, 1.0, kNaN, 0.0}, // a NaN in front stays
        {2.0, kNaN, 1.0, kNaN, 1.0, 0.5},
        {0.0, -0.0, 0.0, -0.0, -1.0}, // signed zeros are ties
        {kInf, -kInf, kInf, 3.0, -kInf},
    };
    // A long list of few distinct values and some NaN: many ties moved by swaps.
    uint64_t state = 99;
    std::vector<double> many;
    for (int i = 0; i < 1500; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const uint32_t r = static_cast<uint32_t>(state >> 33);
        many.push_back(r % 41 == 0 ? kNaN : static_cast<double>(r % 7) * 0.5);
    }
    cases.push_back(many);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SelectionSortOrder(cases[i]), python_selection_order(cases[i]));
    }
}

// A file through the file object: metadata of one system with two transducers, pings with
// their parts (TPU on odd ids only, launch angles never), node samples at the ping times,
// fixes and coverage.
// The pings written go to written when given, in the order written (ids 1, 2, 3, ...: odd ids
// to transducer 2, even ids to transducer 3).
void write_file(const fs::path& path, int pings_per_transducer, std::vector<CPing>* written = nullptr)
{
    SpdFile file;
    ASSERT_TRUE(create_with_system(file, path, {2, 3}));
    CSurveyLine line;
    line.AddPoint(0, 0, 0);
    line.AddPoint(0, 1000, 0);
    ASSERT_TRUE(file.WriteSurveyLine(line));
    uint32_t id = 1;
    for (int i = 0; i < pings_per_transducer; ++i) {
        for (int32_t transducer : {2, 3}) {
            const double time = 5097600000.0 + i;
            CPing ping = swath_ping(id, time, 100.0 * transducer, 10.0 * i);
            ping.raw_footprints.footprints.resize(2);
            ping.MutableTpu().Clear();
            if (id % 2 == 1) {
                ping.MutableTpu().horizontal = {0.5f, 0.25f};
                ping.MutableTpu().vertical = {0.125f, 1.0f};
            }
            ping.SetPingId(id);
            ASSERT_TRUE(file.WritePing(7, transducer, ping, 0));
            if (ping.HasTpu()) {
                ASSERT_TRUE(file.WritePing(7, transducer, ping, 1));
            }
            ASSERT_TRUE(file.WritePing(7, transducer, ping, 2));
            if (written != nullptr) {
                written->push_back(ping);
            }
            ++id;
        }
        CSPDNodeData sample;
        sample.node_id = 13;
        sample.time.SetTotalSeconds(5097600000.0 + i);
        sample.validated[0] = 1000.0 + i;
        ASSERT_TRUE(file.WriteNodeData(13, -1, sample));
    }
    ASSERT_TRUE(file.WriteFix(CFixData(4, 5097600000.5)));
    ASSERT_TRUE(file.WriteFix(CFixData(2, 5097600001.5)));
    CSPDCoverageContainer coverage;
    coverage.polygons[7][2] = {{1, 2}, {3, 4}, {5, 7}};
    ASSERT_TRUE(file.WriteCoverage(coverage));
    ASSERT_TRUE(file.Close());
}

TEST(LoadModel, AFileWrittenThroughTheFileObjectLoadsWhole)
{
    const fs::path path = scratch("whole.spd2");
    write_file(path, 4);
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kRead));
    CSPD model;
    ModelLoadReport report;
    ASSERT_TRUE(LoadModel(file, model, &report));
    EXPECT_EQ(report.skipped_packets, 0u);
    EXPECT_EQ(report.orphan_pings, 0u);
    EXPECT_EQ(report.orphan_supplements, 0u);
    EXPECT_EQ(model.PathText(), path.string());
    EXPECT_FALSE(model.modified);
    ASSERT_EQ(model.systems.size(), 1u);
    ASSERT_EQ(model.systems[0]->Transducers().size(), 2u);
    EXPECT_EQ(model.CountPings(), 8u);
    EXPECT_EQ(model.LargestTransducerPingCount(), 4u);
    EXPECT_EQ(model.CountFootprints(), 16u);
    const CTransducer& second = *model.systems[0]->FindTransducer(3);
    EXPECT_EQ(second.Owner(), model.systems[0].get());
    for (size_t i = 0; i < second.pings.size(); ++i) {
        const CPing& ping = second.pings[i];
        EXPECT_EQ(ping.GetPingId(), 2 * i + 2);
        EXPECT_EQ(ping.GetTotalSeconds(), 5097600000.0 + double(i));
        EXPECT_EQ(ping.GetSystemId(), 7u);
        EXPECT_FALSE(ping.HasTpu()) << "even ids carry no TPU";
        EXPECT_EQ(ping.raw_footprints.footprints.size(), 2u);
        EXPECT_EQ(ping.raw_footprints.At(2).Code(), 2) << "past the end: a new footprint";
        // Every ping of the file shares one file information, which says the ping record made it.
        EXPECT_EQ(ping.GetFileIndex(), -1);
        ASSERT_NE(ping.RawMemory(), nullptr);
        EXPECT_EQ(ping.RawMemory()->file_info, model.systems[0]->FindTransducer(2)->pings[0].RawMemory()->file_info);
    }
    const CTransducer& first = *model.systems[0]->FindTransducer(2);
    ASSERT_TRUE(first.pings[1].HasTpu()) << "the TPU packet of id 3 went to ping 3, not to the second packet's place";
    EXPECT_EQ(first.pings[1].GetPingId(), 3u);
    EXPECT_FLOAT_EQ(first.pings[1].GetHorizontalTpu(1), 0.25f);
    ASSERT_EQ(model.nodes.Size(), 1u);
    EXPECT_EQ(model.nodes.At(0).RecordCount(), 4u);
    ASSERT_EQ(model.fixes.size(), 2u);
    EXPECT_EQ(model.fix_number_minimum, 2);
    EXPECT_EQ(model.fix_number_maximum, 4);
    EXPECT_EQ(model.coverage.polygons.at(7).at(2).size(), 3u);
    EXPECT_FALSE(model.survey_line.sections.empty());

    // Every ping finds its node's sample at its time; linking only keeps the stored positions.
    const Position3 before = first.pings[2].GetValidatedPosition();
    EXPECT_EQ(model.LinkNodeData(false), 8u);
    EXPECT_EQ(first.pings[2].GetNodeLink(), &model.nodes.At(0).Record(2));
    EXPECT_EQ(first.pings[2].GetValidatedPosition().x, before.x + 1002.0);

    // The pings of a stream share what they keep of it; new ids for one leave the others theirs.
    CTransducer& third = *model.systems[0]->FindTransducer(3);
    EXPECT_EQ(first.pings[3].GetTransducerId(), 2u);
    EXPECT_EQ(third.pings[0].GetTransducerId(), 3u);
    third.pings[0].SetStreamKeys(9, 4);
    EXPECT_EQ(third.pings[0].GetSystemId(), 9u);
    EXPECT_EQ(third.pings[0].GetTransducerId(), 4u);
    EXPECT_EQ(third.pings[0].GetFileIndex(), -1);
    for (size_t i = 1; i < third.pings.size(); ++i) {
        EXPECT_EQ(third.pings[i].GetSystemId(), 7u);
        EXPECT_EQ(third.pings[i].GetTransducerId(), 3u);
    }
    file.Close();
    fs::remove(path);
}

// A file opened for reading loads as the reader saw it when it opened the file, whichever way
// it reads, even when the file was grown or replaced under it since; an unchanged file loads
// the same pings every way.
TEST(LoadModel, LoadsTheFileAsItsReaderOpenedIt)
{
    const fs::path path = scratch("as_opened.spd2");
    const fs::path other = scratch("as_opened_other.spd2");
    enum Change { kNone, kGrown, kReplaced };
    for (const SpdFile::Reading reading :
         {SpdFile::Reading::kStream, SpdFile::Reading::kMapped, SpdFile::Reading::kWindowed}) {
        for (const Change change : {kNone, kGrown, kReplaced}) {
            SCOPED_TRACE(testing::Message() << "reading " << int(reading) << ", change " << int(change));
            write_file(path, 4);
            SpdFile file(reading);
            ASSERT_TRUE(file.Open(path, SpdFile::kRead));
            if (change == kGrown) {
                SpdFile writer;
                ASSERT_TRUE(writer.Open(path, SpdFile::kContinue));
                CPing ping = swath_ping(99, 5097600009.0, 200.0, 0.0);
                ASSERT_TRUE(writer.WritePing(7, 2, ping, 0));
                ASSERT_TRUE(writer.WritePing(7, 5, ping, 0));
                ASSERT_TRUE(writer.Close());
            } else if (change == kReplaced) {
                write_file(other, 6);
                fs::rename(other, path);
            }
            CSPD model;
            ModelLoadReport report;
            ASSERT_TRUE(LoadModel(file, model, &report));
            // A grown file's old last packets link past the size the reader knows: each
            // such chain counts one cut.
            EXPECT_EQ(report.skipped_packets, change == kGrown ? 1u : 0u);
            EXPECT_EQ(report.orphan_pings, 0u);
            EXPECT_EQ(model.CountPings(), 8u);
            ASSERT_EQ(model.systems.size(), 1u);
            ASSERT_EQ(model.systems[0]->Transducers().size(), 2u);
            ASSERT_EQ(model.nodes.Size(), 1u);
            EXPECT_EQ(model.nodes.At(0).RecordCount(), 4u);
            if (change != kNone) {
                continue;
            }
            // The same pings as a load through the memory map.
            SpdFile mapped(SpdFile::Reading::kMapped);
            ASSERT_TRUE(mapped.Open(path, SpdFile::kRead));
            CSPD expected;
            ASSERT_TRUE(LoadModel(mapped, expected));
            for (int32_t transducer : {2, 3}) {
                const auto& got = model.systems[0]->FindTransducer(transducer)->pings;
                const auto& want = expected.systems[0]->FindTransducer(transducer)->pings;
                ASSERT_EQ(got.size(), 4u);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_TRUE(got[i] == want[i]) << "transducer " << transducer << ", ping " << i;
                    EXPECT_EQ(got[i].GetFileOffset(), want[i].GetFileOffset());
                }
            }
        }
    }
}

// Pings of 0 to 40 beams (beam ids repeated or scattered, so that the beam index stays in the
// ping or grows out of it) with every per-ping value set and TPU, launch angles and raw offsets
// on some of them: each way of reading loads every ping as it was written, at the same place in
// the file. The oracle is the ping handed to the writer (quantised TPU within float rounding).
// The file loaded through each way of reading it (stream, map, window) with nothing skipped or
// orphaned, handed to check with its reader and the way's trace in scope.
template <class Check> void for_each_way_loaded(const fs::path& path, Check check)
{
    for (const SpdFile::Reading reading :
         {SpdFile::Reading::kStream, SpdFile::Reading::kMapped, SpdFile::Reading::kWindowed}) {
        SCOPED_TRACE(testing::Message() << "reading " << int(reading));
        SpdFile file(reading);
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        CSPD model;
        ModelLoadReport report;
        ASSERT_TRUE(LoadModel(file, model, &report));
        EXPECT_EQ(report.skipped_packets + report.orphan_pings + report.orphan_supplements, 0u);
        check(file, model);
    }
}

TEST(LoadModel, EveryWayOfReadingLoadsEachPingAsItWasWritten)
{
    const fs::path path = scratch("every_field.spd2");
    std::vector<CPing> written;
    {
        SpdFile file;
        ASSERT_TRUE(create_with_system(file, path, {2}));
        const uint32_t beam_counts[] = {0, 1, 2, 3, 2, 9, 40, 1};
        for (uint32_t i = 0; i < 24; ++i) {
            const uint32_t n = beam_counts[i % 8];
            CPing ping = swath_ping(10 + i, 5097600000.0 + 0.5 * i, 1000.0 + i, 2000.0 - i);
            ping.ResizeBeams(n);
            ping.raw_footprints.footprints.resize(n);
            ping.MutableTpu().Clear();
            for (uint32_t j = 0; j < n; ++j) {
                BeamFootprint& beam = ping.beams[j];
                beam.SetBeamId(static_cast<int16_t>(i % 3 == 0 ? (j * 7) % 5 : 300 - 3 * j));
                beam.SetOffsets(-20.0 + j, 0.5 * j, 30.0 + 0.25 * j);
                beam.SetQuality(static_cast<uint8_t>(11 * j + i));
                beam.SetIntensity(j == 1 ? 65535.0f : 3.0f * j); // exact through the 16-bit steps
                RawFootprint& raw = ping.raw_footprints.footprints[j];
                raw.SetOffsets(1.0 * j, -2.0, 15.0 + j);
                raw.beam_angle = static_cast<int16_t>(-1000 + 50 * j);
                raw.tilt_angle = static_cast<int16_t>(7 * j);
                raw.roll = static_cast<int16_t>(-3 * j);
                raw.travel_time = 123456 + 17 * j;
            }
            if (i % 2 == 1) {
                for (uint32_t j = 0; j < n; ++j) {
                    ping.MutableTpu().horizontal.push_back(0.125f * j);
                    ping.MutableTpu().vertical.push_back(2.0f - 0.25f * j);
                }
            }
            if (i % 3 == 1) {
                for (uint32_t j = 0; j < n; ++j) {
                    ping.MutableAngles().beams.emplace_back(static_cast<int16_t>(-16000 + 900 * j),
                                                          static_cast<uint16_t>(1000 + 800 * j));
                }
            }
            if (i % 4 == 2) {
                ping.MutableRawOffsets().resize(n);
                for (uint32_t j = 0; j < n; ++j) {
                    ping.MutableRawOffsets()[j] = {static_cast<int16_t>(j), -5, 120, static_cast<int16_t>(-90 * j), 33};
                }
            }
            ping.tide = static_cast<int16_t>(-37 + i);
            ping.ping_number = 5000 + 2 * i;
            ping.ping_value = 0.75f * i;
            ping.sound_velocity = static_cast<uint16_t>(15000 + i);
            ping.sound_velocity2 = static_cast<uint16_t>(14000 - i);
            ping.first_value = 1.5f + i;
            ping.second_value = -0.5f * i;
            ping.tpu_input = {150000 + i, 12, 34, -56, 78, static_cast<uint16_t>(900 + i), 0};
            ping.SetTime(5097600000.0 + 0.5 * i);
            ping.SetPingId(10 + i);
            ping.RecomputeFlags();
            ping.RebuildBeamIndex();
            ASSERT_TRUE(file.WritePing(7, 2, ping, 0));
            if (ping.HasTpu()) {
                ASSERT_TRUE(file.WritePing(7, 2, ping, 1));
            }
            ASSERT_TRUE(file.WritePing(7, 2, ping, 2));
            if (ping.HasLaunchAngles()) {
                ASSERT_TRUE(file.WritePing(7, 2, ping, 3));
            }
            written.push_back(ping);
        }
        ASSERT_TRUE(file.Close());
    }
    std::vector<uint32_t> offsets;
    for_each_way_loaded(path, [&](SpdFile&, CSPD& model) {
        ASSERT_EQ(model.systems.size(), 1u);
        const CTransducer& transducer = *model.systems[0]->FindTransducer(2);
        const std::vector<CPing>& pings = transducer.pings;
        ASSERT_EQ(pings.size(), written.size());
        {
            // The indexes the load built as the pings came in: each (unique) id at its ping's
            // place, and the table of every beam id written, ascending, each at its place.
            ASSERT_EQ(transducer.PingMap().size(), written.size());
            for (size_t i = 0; i < written.size(); ++i) {
                const auto at = transducer.PingMap().find(static_cast<int32_t>(written[i].GetPingId()));
                ASSERT_NE(at, transducer.PingMap().end()) << i;
                EXPECT_EQ(at->second, static_cast<int32_t>(i));
            }
            std::set<int32_t> ids;
            for (const CPing& ping : written) {
                for (const BeamFootprint& beam : ping.beams) {
                    ids.insert(beam.BeamId());
                }
            }
            EXPECT_EQ(transducer.BeamSet(), ids);
            ASSERT_EQ(transducer.BeamTable().size(), ids.size());
            int32_t k = 0;
            for (int32_t id : ids) {
                EXPECT_EQ(transducer.BeamTable()[static_cast<size_t>(k)].beam_id, id);
                EXPECT_EQ(transducer.BeamMap().at(static_cast<int16_t>(id)), k++);
            }
        }
        for (size_t i = 0; i < pings.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "ping " << i);
            const CPing& got = pings[i];
            const CPing& want = written[i];
            EXPECT_TRUE(got == want);
            EXPECT_EQ(got.beams.size(), want.beams.size());
            EXPECT_EQ(got.GetPingId(), want.GetPingId());
            EXPECT_EQ(got.GetPingNumber(), want.GetPingNumber());
            EXPECT_EQ(got.GetPingValue(), want.GetPingValue());
            EXPECT_EQ(got.GetTotalSeconds(), want.GetTotalSeconds());
            EXPECT_EQ(got.second_value, want.second_value);
            EXPECT_EQ(got.raw_footprints.ping_id, want.GetPingId());
            EXPECT_EQ(got.raw_footprints.time, want.GetTotalSeconds());
            ASSERT_EQ(got.Tpu().horizontal.size(), want.Tpu().horizontal.size());
            ASSERT_EQ(got.Tpu().vertical.size(), want.Tpu().vertical.size());
            for (size_t j = 0; j < got.Tpu().horizontal.size(); ++j) {
                EXPECT_FLOAT_EQ(got.Tpu().horizontal[j], want.Tpu().horizontal[j]) << j;
                EXPECT_FLOAT_EQ(got.Tpu().vertical[j], want.Tpu().vertical[j]) << j;
            }
            EXPECT_TRUE(got.Angles().beams == want.Angles().beams);
            // Only a ping with TPU, launch angles or raw offsets holds the block of them.
            EXPECT_EQ(got.HoldsRareParts(), want.HasTpu() || want.HasLaunchAngles() || !want.RawOffsets().empty());
            EXPECT_EQ(got.BeamIndex().Size(), want.BeamIndex().Size());
            for (const BeamFootprint& beam : want.beams) {
                const uint32_t* at = got.BeamIndex().Find(static_cast<uint16_t>(beam.BeamId()));
                ASSERT_NE(at, nullptr);
                EXPECT_EQ(*at, *want.BeamIndex().Find(static_cast<uint16_t>(beam.BeamId())));
            }
            if (offsets.size() < pings.size()) {
                offsets.push_back(got.GetFileOffset());
            } else {
                EXPECT_EQ(got.GetFileOffset(), offsets[i]);
            }
        }
    });
    fs::remove(path);
}

// A loaded model's pings take their beams and raw footprints from storage they share
// (fill_arena.h). Pings copied or moved out of the model and a system moved out of it outlive
// it with their lists as written, and a ping whose lists grow after the load leaves its
// neighbours' lists as they were. (Address sanitiser builds also see the storage given back
// exactly once, and never used after.)
TEST(LoadModel, PingsKeepTheirListsWhereverTheyGoAfterTheLoad)
{
    const fs::path path = scratch("lists_after_load.spd2");
    std::vector<CPing> written;
    write_file(path, 6, &written);
    ASSERT_EQ(written.size(), 12u);
    for (CPing& ping : written) {
        ping.RebuildBeamIndex(); // as a loaded ping's
    }
    const auto written_to = [&](int32_t transducer, size_t k) -> const CPing& {
        return written[2 * k + (transducer == 3 ? 1 : 0)];
    };
    CPing copied;
    CPing moved;
    std::vector<CPing> taken;
    std::unique_ptr<CSystem> system;
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        CSPD model;
        ASSERT_TRUE(LoadModel(file, model));
        std::vector<CPing>& pings = model.systems[0]->FindTransducer(2)->pings;
        ASSERT_EQ(pings.size(), 6u);
        copied = pings[0];
        moved = std::move(pings[1]);
        pings[1] = written_to(2, 1); // a heap ping copied into the model's list
        // Grown after the load, one ping past its neighbours' storage.
        CPing& grown = pings[2];
        grown.ResizeBeams(40);
        for (uint32_t j = 2; j < 40; ++j) {
            grown.beams[j].SetOffsets(j, -1.0 * j, 0.5 * j);
            grown.raw_footprints.footprints[j].travel_time = 1000 + j;
        }
        grown.beams.push_back(grown.beams[39]);
        for (size_t k : {size_t{1}, size_t{3}, size_t{4}}) {
            EXPECT_TRUE(pings[k] == written_to(2, k)) << "ping " << k;
        }
        taken = model.systems[0]->FindTransducer(3)->pings; // copies
        system = std::move(model.systems[0]);
        model.Reset();
    }
    EXPECT_TRUE(copied == written_to(2, 0));
    EXPECT_TRUE(moved == written_to(2, 1));
    CPing from_moved = std::move(moved);
    EXPECT_TRUE(from_moved == written_to(2, 1));
    ASSERT_EQ(taken.size(), 6u);
    const std::vector<CPing>& kept = system->FindTransducer(3)->pings;
    ASSERT_EQ(kept.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(taken[k] == written_to(3, k)) << "copy of ping " << k;
        EXPECT_TRUE(kept[k] == written_to(3, k)) << "ping " << k << " of the system moved out";
    }
    const CPing& grown = system->FindTransducer(2)->pings[2];
    ASSERT_EQ(grown.beams.size(), 41u);
    for (uint32_t j = 0; j < 2; ++j) {
        EXPECT_TRUE(grown.beams[j] == written_to(2, 2).beams[j]) << j;
        EXPECT_TRUE(grown.raw_footprints.footprints[j] == written_to(2, 2).raw_footprints.footprints[j]) << j;
    }
    for (uint32_t j = 2; j < 40; ++j) {
        double x = 0.0, y = 0.0, z = 0.0;
        grown.beams[j].GetOffsets(x, y, z);
        EXPECT_NEAR(x, j, 1e-3) << j;
        EXPECT_EQ(grown.raw_footprints.footprints[j].travel_time, 1000u + j);
    }
    EXPECT_TRUE(grown.beams[40] == grown.beams[39]);
    system.reset();
    EXPECT_TRUE(from_moved == written_to(2, 1)) << "the last ping of the arena keeps its lists";
    fs::remove(path);
}

// The load walks the streams of the pings, their parts and the node samples side by side in one
// pass through the file, handing parts to pings already in. Two transducers written in turns
// (one with ids falling, so that its parts are paired through the table; the other with parts
// written twice, once before their ping), a node of one stream and a node fed by two sub-key
// streams: each transducer holds its own pings with their parts and one shared raw memory, and
// each node holds its samples in the order a walk of its streams one after another gives (the
// oracle: SpdFile::ReadEach stream by stream, in index order).
TEST(LoadModel, StreamsWrittenSideBySideLoadAsWalkedOneByOne)
{
    const fs::path path = scratch("side_by_side.spd2");
    std::map<int32_t, std::vector<CPing>> written;
    {
        SpdFile file;
        ASSERT_TRUE(create_with_system(file, path, {2, 3}));
        for (uint32_t i = 0; i < 30; ++i) {
            for (int32_t transducer : {2, 3}) {
                // Transducer 3's ping 25 repeats the id of its ping 0: each keeps the parts
                // written after it.
                const uint32_t id = transducer == 2 ? 100 + i : i == 25 ? 1000 : 1000 - 3 * i;
                CPing ping = swath_ping(id, 5097600000.0 + i, 100.0 * transducer + i, 7.0 * i);
                ping.raw_footprints.footprints.resize(2);
                ping.raw_footprints.footprints[1].travel_time = id;
                ping.MutableTpu().Clear();
                if ((i + transducer) % 3 == 0) {
                    ping.MutableTpu().horizontal = {0.5f * transducer, 0.25f};
                    ping.MutableTpu().vertical = {0.125f, 1.0f * i};
                }
                ping.SetPingId(id);
                ping.RebuildBeamIndex();
                // Two raw packets for one ping, the later wins: both behind the ping (i 10), or
                // one before the ping is in and one behind it (i 20).
                CPing stale = ping;
                stale.raw_footprints.footprints[1].travel_time = 7;
                if (transducer == 2 && i == 20) {
                    ASSERT_TRUE(file.WritePing(7, transducer, stale, 2));
                }
                ASSERT_TRUE(file.WritePing(7, transducer, ping, 0));
                if (ping.HasTpu()) {
                    ASSERT_TRUE(file.WritePing(7, transducer, ping, 1));
                }
                if (transducer == 2 && i == 10) {
                    ASSERT_TRUE(file.WritePing(7, transducer, stale, 2));
                }
                ASSERT_TRUE(file.WritePing(7, transducer, ping, 2));
                written[transducer].push_back(ping);
            }
            CSPDNodeData sample;
            sample.node_id = 13;
            sample.time.SetTotalSeconds(5097600000.0 + i);
            sample.validated[0] = 1000.0 + i;
            ASSERT_TRUE(file.WriteNodeData(13, -1, sample));
            // Node 14's sub keys take turns, and the later stream's samples are the earlier ones.
            sample.node_id = 14;
            sample.time.SetTotalSeconds(5097600000.0 + (i % 2 == 0 ? i : 1000 + i));
            sample.validated[0] = 2000.0 + i;
            ASSERT_TRUE(file.WriteNodeData(14, i % 2 == 0 ? 1 : 2, sample));
        }
        ASSERT_TRUE(file.Close());
    }
    for_each_way_loaded(path, [&](SpdFile& file, CSPD& model) {
        ASSERT_EQ(model.systems.size(), 1u);
        for (int32_t transducer : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "transducer " << transducer);
            const std::vector<CPing>& got = model.systems[0]->FindTransducer(transducer)->pings;
            const std::vector<CPing>& want = written[transducer];
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(got[i] == want[i]) << "ping " << i;
                EXPECT_TRUE(got[i].raw_footprints == want[i].raw_footprints) << "ping " << i;
                ASSERT_EQ(got[i].Tpu().horizontal.size(), want[i].Tpu().horizontal.size()) << "ping " << i;
                ASSERT_EQ(got[i].Tpu().vertical.size(), want[i].Tpu().vertical.size()) << "ping " << i;
                for (size_t j = 0; j < got[i].Tpu().horizontal.size(); ++j) { // quantised: within float rounding
                    EXPECT_FLOAT_EQ(got[i].Tpu().horizontal[j], want[i].Tpu().horizontal[j]) << "ping " << i;
                    EXPECT_FLOAT_EQ(got[i].Tpu().vertical[j], want[i].Tpu().vertical[j]) << "ping " << i;
                }
                EXPECT_EQ(got[i].GetTransducerId(), uint32_t(transducer));
                EXPECT_EQ(got[i].RawMemory(), got[0].RawMemory()) << "ping " << i << " has a raw memory of its own";
            }
        }
        EXPECT_NE(model.systems[0]->FindTransducer(2)->pings[0].RawMemory(),
                  model.systems[0]->FindTransducer(3)->pings[0].RawMemory());
        // The oracle: each node's streams read one after another.
        std::map<int32_t, std::vector<CSPDNodeData>> samples;
        for (const GenBin2::StreamEntry& entry : file.File().index().list()) {
            if (entry.key1 == kStreamRefNodes) {
                ASSERT_TRUE(file.ReadEach<CSPDNodeData>(
                    entry.key(), [&](CSPDNodeData&& sample) { samples[int32_t(entry.key2)].push_back(sample); }));
            }
        }
        ASSERT_EQ(model.nodes.Size(), 2u);
        for (size_t n = 0; n < model.nodes.Size(); ++n) {
            const CSPDNode& node = model.nodes.At(n);
            const std::vector<CSPDNodeData>& want = samples[int32_t(node.node_id)];
            ASSERT_EQ(node.RecordCount(), 30u);
            ASSERT_EQ(want.size(), 30u);
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(node.Record(i).time.GetTotalSeconds(), want[i].time.GetTotalSeconds()) << node.node_id << " " << i;
                EXPECT_EQ(node.Record(i).validated[0], want[i].validated[0]) << node.node_id << " " << i;
            }
        }
    });
    fs::remove(path);
}

// The raw packets of a stream are decoded one where the other was (into storage the stream's
// packets share): each still loads as it reads alone. Layout 1 stores the footprints' codes and
// the later layouts do not (what they read has a new footprint's code, 2), so a packet of a later
// layout that follows a longer one of layout 1 shows whether anything of the one before stayed.
TEST(LoadModel, EachRawPacketLoadsAsItReadsAloneWhateverCameBefore)
{
    const fs::path path = scratch("raw_layouts.spd2");
    std::vector<CPing> written;
    {
        SpdFile file;
        ASSERT_TRUE(create_with_system(file, path, {2}));
        // (raw layout, footprints)
        const std::pair<uint32_t, size_t> packets[] = {{1, 3}, {3, 2}, {1, 2}, {2, 1}, {3, 3}};
        for (uint32_t i = 0; i < std::size(packets); ++i) {
            const auto [layout, count] = packets[i];
            CPing ping = swath_ping(10 + i, 5097600000.0 + i, 200.0, 5.0 * i);
            ping.raw_footprints.footprints.resize(count);
            for (size_t j = 0; j < count; ++j) {
                RawFootprint& raw = ping.raw_footprints.footprints[j];
                raw.travel_time = 100 * i + static_cast<uint32_t>(j);
                raw.beam_angle = static_cast<int16_t>(i + j);
                if (layout == 1) {
                    raw.SetResolution(Resolution::kMetre);
                    ASSERT_NE(raw.Code(), 2);
                }
            }
            ping.SetPingId(10 + i);
            ASSERT_TRUE(file.WritePing(7, 2, ping, 0));
            ASSERT_TRUE(file.File().append_record({kStreamRawPings, 7, 2}, layout, &ping.raw_footprints));
            written.push_back(ping);
        }
        ASSERT_TRUE(file.Close());
    }
    for_each_way_loaded(path, [&](SpdFile&, CSPD& model) {
        const std::vector<CPing>& pings = model.systems[0]->FindTransducer(2)->pings;
        ASSERT_EQ(pings.size(), written.size());
        for (size_t i = 0; i < pings.size(); ++i) {
            EXPECT_TRUE(pings[i].raw_footprints == written[i].raw_footprints) << "ping " << i;
        }
    });
    fs::remove(path);
}

TEST(LoadModel, ACrashCutFileLoadsEveryCompletePing)
{
    const fs::path path = scratch("cut.spd2");
    write_file(path, 6);
    // Cut inside the last ping packet of transducer 3.
    uint32_t last_ping = 0;
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        last_ping = file.File().find_stream({kStreamPings, 7, 3})->last;
    }
    fs::resize_file(path, last_ping + 30);
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kRead));
    CSPD model;
    ModelLoadReport report;
    ASSERT_TRUE(LoadModel(file, model, &report));
    EXPECT_EQ(model.systems[0]->FindTransducer(2)->pings.size(), 6u);
    EXPECT_EQ(model.systems[0]->FindTransducer(3)->pings.size(), 5u);
    for (const CPing& ping : model.systems[0]->FindTransducer(3)->pings) {
        EXPECT_EQ(ping.beams.size(), 2u);
    }
    file.Close();
    fs::remove(path);
}

// The independent writer's file and its description (per stream: key and records in chain
// order, as hex).
::Json::Value python_file(const char* mode, const fs::path& path)
{
    return Vexlo::Json::parse(::oracle::run(std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR +
                                            "/spd2_oracle.py' " + mode + " '" + path.string() + "'"));
}

size_t records_of(const ::Json::Value& description, uint32_t a, uint32_t b, uint32_t c)
{
    for (const ::Json::Value& stream : description["streams"]) {
        if (stream["key"][0].asUInt() == a && stream["key"][1].asUInt() == b && stream["key"][2].asUInt() == c) {
            return stream["records"].size();
        }
    }
    return 0;
}

TEST(LoadModel, AFileOfTheIndependentWriterLoads)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("python_model.spd2");
    const ::Json::Value description = python_file("model_file", path);
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kRead));
    CSPD model;
    ModelLoadReport report;
    ASSERT_TRUE(LoadModel(file, model, &report));
    EXPECT_EQ(report.skipped_packets, 0u);
    EXPECT_EQ(report.orphan_pings, 0u);
    EXPECT_EQ(report.orphan_supplements, 0u);
    ASSERT_EQ(model.systems.size(), 1u);
    ASSERT_NE(model.systems[0]->FindTransducer(2), nullptr);
    const std::vector<CPing>& pings = model.systems[0]->FindTransducer(2)->pings;
    ASSERT_EQ(pings.size(), records_of(description, 2010, 7, 2));
    ASSERT_EQ(pings.size(), 3u);
    for (size_t i = 0; i < pings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pings[i].GetPingId(), 500 + i);
        EXPECT_EQ(pings[i].GetTotalSeconds(), 5097600000.5 + double(i));
        EXPECT_EQ(pings[i].beams.size(), 3u);
        EXPECT_EQ(pings[i].HasTpu(), i % 2 == 0) << "TPU only where the writer stored it";
        EXPECT_TRUE(pings[i].HasLaunchAngles());
        EXPECT_EQ(pings[i].raw_footprints.ping_id, 500 + i);
    }
    EXPECT_FLOAT_EQ(pings[2].GetHorizontalTpu(1), 1.234f);
    ASSERT_EQ(model.nodes.Size(), 1u);
    EXPECT_EQ(model.nodes.At(0).node_id, 12u);
    EXPECT_EQ(model.nodes.At(0).RecordCount(), records_of(description, 2005, 12, 0));
    EXPECT_EQ(model.LinkNodeData(false), 3u);
    ASSERT_EQ(model.fixes.size(), records_of(description, 2000, 0, 0));
    EXPECT_EQ(model.fixes[0].x, 123456.5);
    EXPECT_EQ(model.fix_number_minimum, 17);
    EXPECT_EQ(model.fix_number_maximum, 18);
    ASSERT_EQ(model.history.items.size(), 1u);
    EXPECT_EQ(model.history.items[0].user, "surveyor");
    EXPECT_TRUE(model.HasRecordingPeriod());
    EXPECT_EQ(model.voetmaat_minimum, 12.5);
    EXPECT_EQ(model.voetmaat_maximum, 987.25);
    const CoveragePolygon expected = {{0.0, 0.0}, {10.0, 0.0}, {5.0, 8.0}};
    EXPECT_EQ(model.coverage.polygons.at(7).at(2), expected);
    ASSERT_EQ(model.pipe_markers.records.size(), 2u);
    EXPECT_NE(model.FindPipeMarkerSource(41), nullptr);
    EXPECT_NE(model.FindPipeMarkerSource(-7), nullptr);
    file.Close();
    fs::remove(path);
}

// Two heads of one ping recorded into one transducer share the ping's id: each stored ping
// keeps the raw footprints, uncertainties and launch angles written after it, not those of the
// other ping of its id (first with the ids repeated from the start, then after rising ids, then
// with a ping that has no TPU of its own).
TEST(LoadModel, PingsSharingAnIdKeepTheirOwnParts)
{
    const fs::path path = scratch("shared-ids.spd2");
    std::vector<CPing> written;
    {
        SpdFile file;
        ASSERT_TRUE(create_with_system(file, path, {2}));
        const uint32_t ids[] = {1, 1, 2, 2, 3, 3, 4, 5, 5};
        for (size_t k = 0; k < std::size(ids); ++k) {
            CPing ping = swath_ping(ids[k], 5097600000.0 + ids[k], 100.0, 10.0 * static_cast<double>(k));
            ping.raw_footprints.footprints.resize(2);
            ping.raw_footprints.footprints[0].beam_angle = static_cast<int16_t>(100 + k);
            ping.raw_footprints.footprints[1].travel_time = static_cast<uint32_t>(1000 * (k + 1));
            ping.MutableTpu().Clear();
            if (k != 7) {
                ping.MutableTpu().horizontal = {0.25f * static_cast<float>(k + 1), 0.5f};
                ping.MutableTpu().vertical = {0.125f, 0.5f * static_cast<float>(k + 1)};
            }
            ping.MutableAngles().beams = {BeamLaunchAngle(static_cast<int16_t>(-10 * static_cast<int>(k)), 7),
                                          BeamLaunchAngle(5, static_cast<uint16_t>(k))};
            ping.SetPingId(ids[k]);
            for (int32_t part : {0, 1, 2, 3}) {
                if (part != 1 || ping.HasTpu()) {
                    ASSERT_TRUE(file.WritePing(7, 2, ping, part));
                }
            }
            written.push_back(ping);
        }
        ASSERT_TRUE(file.Close());
    }
    for_each_way_loaded(path, [&](SpdFile&, const CSPD& model) {
        const auto& pings = model.FindSystem(7)->FindTransducer(2)->pings;
        ASSERT_EQ(pings.size(), written.size());
        for (size_t k = 0; k < pings.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(pings[k].GetPingId(), written[k].GetPingId());
            EXPECT_EQ(pings[k].raw_footprints.footprints[0].beam_angle, static_cast<int16_t>(100 + k));
            EXPECT_EQ(pings[k].raw_footprints.footprints[1].travel_time, 1000 * (k + 1));
            EXPECT_EQ(pings[k].HasTpu(), k != 7);
            if (k != 7) {
                EXPECT_FLOAT_EQ(pings[k].GetHorizontalTpu(0), 0.25f * static_cast<float>(k + 1)); // quantised
                EXPECT_FLOAT_EQ(pings[k].GetVerticalTpu(1), 0.5f * static_cast<float>(k + 1));
            }
            ASSERT_TRUE(pings[k].HasLaunchAngles());
            EXPECT_EQ(pings[k].GetLaunchAngle1(0), -10.0 * static_cast<double>(k) * (180.0 / 32768.0));
            EXPECT_EQ(pings[k].GetLaunchAngle2(1), static_cast<double>(k) * (90.0 / 32768.0));
        }
    });
    fs::remove(path);
}

TEST(LoadModel, PingsAndPartsTheMetadataDoesNotNameAreKeptAndCounted)
{
    REQUIRE_ORACLE();
    // The first fixture file lists systems -7 and 9 but stores its pings under (7, 2), with a
    // TPU and a launch-angle packet of other ping ids.
    const fs::path path = scratch("python.spd2");
    python_file("file", path);
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kRead));
    CSPD model;
    ModelLoadReport report;
    ASSERT_TRUE(LoadModel(file, model, &report));
    EXPECT_EQ(report.skipped_packets, 0u);
    ASSERT_NE(model.FindSystem(-7), nullptr);
    EXPECT_EQ(model.FindSystem(-7)->Transducers().size(), 2u);
    ASSERT_NE(model.FindSystem(7), nullptr);
    EXPECT_EQ(model.FindSystem(7)->FindTransducer(2)->pings.size(), 2u);
    EXPECT_EQ(report.orphan_pings, 2u);
    EXPECT_EQ(report.orphan_supplements, 2u);
    EXPECT_FALSE(model.FindSystem(7)->FindTransducer(2)->pings[0].HasTpu());
    file.Close();
    fs::remove(path);
}

TEST(CSPD, FixSearchAndPositions)
{
    CSPD model;
    for (double t : {10.0, 20.0, 20.0, 30.0}) {
        model.AddFix(CFixData(static_cast<int32_t>(t), t));
    }
    struct Case {
        bool before;
        double time;
        int32_t start;
        int32_t expected;
    };
    const Case cases[] = {
        {true, 20.0, -1, 2}, {true, 5.0, -1, -1}, {true, 25.0, 1, 1}, {true, 100.0, 9, -1}, {true, 10.0, 0, 0},
        {false, 20.0, -1, 1}, {false, 31.0, -1, -1}, {false, 0.0, 3, 3}, {false, 20.0, 2, 2}, {false, 1.0, 4, -1},
    };
    for (const Case& c : cases) {
        const int32_t got = c.before ? model.FindFixAtOrBefore(c.time, c.start) : model.FindFixAtOrAfter(c.time, c.start);
        EXPECT_EQ(got, c.expected) << c.before << " " << c.time << " " << c.start;
    }

    // From pings: 100 (x 0), 110 (x 10, inactive), 120 (x 20), 130 (x 30).
    model.fixes.clear();
    for (double t : {95.0, 100.0, 115.0, 130.0, 140.0}) {
        CFixData fix(1, t);
        fix.x = -1.0;
        model.fixes.push_back(fix);
    }
    EXPECT_FALSE(model.SetFixPositionsFromPings(0, 0));
    model.systems.push_back(std::make_unique<CSystem>(make_system(1, 2, {1})));
    CTransducer& transducer = *model.systems[0]->FindTransducer(1);
    transducer.pings.push_back(swath_ping(1, 100.0, 0.0, 0.0));
    EXPECT_FALSE(model.SetFixPositionsFromPings(0, 0)) << "one ping";
    transducer.pings.push_back(swath_ping(2, 110.0, 10.0, 0.0, 5.0, true));
    transducer.pings.push_back(swath_ping(3, 120.0, 20.0, 0.0));
    transducer.pings.push_back(swath_ping(4, 130.0, 30.0, 0.0));
    EXPECT_FALSE(model.SetFixPositionsFromPings(0, 1));
    ASSERT_TRUE(model.SetFixPositionsFromPings(0, 0));
    const double expected[] = {-1.0, 0.0, 15.0, 30.0, -1.0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(model.fixes[i].x, expected[i]) << i;
    }

    // From node data: the first node's sample interpolated at each fix time.
    CSPDNode node;
    node.node_id = 5;
    CSPDNodeData sample;
    sample.time.SetTotalSeconds(100.0);
    node.AddNodeData(sample, false);
    sample.time.SetTotalSeconds(200.0);
    sample.validated[1] = 50.0;
    node.AddNodeData(sample, false);
    ASSERT_TRUE(model.MergeNode(node, false));
    model.SetFixPositionsFromNodeData();
    EXPECT_DOUBLE_EQ(model.fixes[2].y, 7.5); // 115 s
}

TEST(CSPD, NodeFlagsReachLinkedPings)
{
    CSPD model;
    model.systems.push_back(std::make_unique<CSystem>(make_system(1, 2, {1}, 9)));
    CTransducer& transducer = *model.systems[0]->FindTransducer(1);
    transducer.pings.push_back(swath_ping(1, 100.0, 0.0, 0.0));
    transducer.pings.push_back(swath_ping(2, 101.0, 0.0, 0.0));
    transducer.pings.push_back(swath_ping(3, 102.5, 0.0, 0.0)); // no sample at its time
    CSPDNode node;
    node.node_id = 9;
    for (double t : {100.0, 101.0}) {
        CSPDNodeData sample;
        sample.time.SetTotalSeconds(t);
        sample.validated[0] = 50.0;
        node.AddNodeData(sample, false);
    }
    ASSERT_TRUE(model.MergeNode(node, false));
    EXPECT_FALSE(model.MergeNode(node, false)) << "nothing new";
    EXPECT_EQ(model.LinkNodeData(true), 2u);
    EXPECT_EQ(transducer.pings[0].validated[0], -50.0) << "attached: stored relative to the sample";
    EXPECT_EQ(transducer.pings[0].GetValidatedPosition().x, 0.0);

    EXPECT_FALSE(model.SetNodeDataFlags(8, 0, 0x10000));
    EXPECT_FALSE(model.SetNodeDataFlags(9, 2, 0x10000));
    ASSERT_TRUE(model.SetNodeDataFlags(9, 1, 0x10000 | 0x40000));
    EXPECT_EQ(model.nodes.At(0).Record(1).status, 0x10000u);
    EXPECT_FALSE(transducer.pings[1].flags & PingFlags::kActive);
    EXPECT_TRUE(transducer.pings[0].flags & PingFlags::kActive);
    ASSERT_TRUE(model.SetNodeDataFlags(9, 0, 0x80000));
    EXPECT_EQ(model.nodes.At(0).Record(0).status, 0x80000u | 0x40000u);
    EXPECT_TRUE(transducer.pings[0].flags & PingFlags::kTideContained);
}

TEST(CSPD, AlongLineRangesOrderAndBounds)
{
    VEXLO_REQUIRE_PYTHON();
    CSPD model;
    model.survey_line.AddPoint(0, 0, 0);
    model.survey_line.AddPoint(0, 100, 0);
    model.systems.push_back(std::make_unique<CSystem>(make_system(1, 2, {1})));
    CTransducer& transducer = *model.systems[0]->FindTransducer(1);
    const double ys[] = {40.0, 10.0, 40.0, 90.0, 10.0, 70.0};
    for (size_t i = 0; i < 6; ++i) {
        transducer.pings.push_back(swath_ping(uint32_t(i + 1), double(i), 0.0, ys[i], 5.0, ys[i] == 90.0));
    }
    EXPECT_FALSE(CSPD().ComputeVoetmaatRange(nullptr, false)) << "no pings";
    ASSERT_TRUE(model.ComputeVoetmaatRange(nullptr, false));
    EXPECT_DOUBLE_EQ(model.voetmaat_minimum, model.survey_line.GetSectionValueAt(0.0, 10.0));
    EXPECT_DOUBLE_EQ(model.voetmaat_maximum, model.survey_line.GetSectionValueAt(0.0, 90.0));
    EXPECT_LT(model.voetmaat_minimum, model.voetmaat_maximum);
    const double own_maximum = model.voetmaat_maximum;
    CSurveyLine other;
    other.AddPoint(0, -100, 0);
    other.AddPoint(0, 100, 0);
    ASSERT_TRUE(model.ComputeVoetmaatRange(&other, true));
    EXPECT_EQ(model.voetmaat_maximum, own_maximum) << "the own range stays";
    EXPECT_DOUBLE_EQ(model.line_voetmaat_minimum, other.GetSectionValueAt(0.0, 10.0));
    EXPECT_DOUBLE_EQ(model.line_voetmaat_maximum, other.GetSectionValueAt(0.0, 70.0)) << "the inactive ping is left out";

    model.ComputeFootprintBounds();
    EXPECT_DOUBLE_EQ(model.footprint_bounds.MinX(), -5.0);
    EXPECT_DOUBLE_EQ(model.footprint_bounds.MaxY(), 70.0) << "an inactive ping has no swath edges";

    // Pings and points in the order of the selection sort over their along-line values.
    std::vector<double> keys;
    for (const CPing& ping : transducer.pings) {
        keys.push_back(model.survey_line.GetSectionValueAt(0.0, ping.GetValidatedPosition().y));
    }
    const std::vector<size_t> order = python_selection_order(keys);
    for (size_t i = 0; i < 6; ++i) {
        CPointData point;
        point.system_number = 1;
        point.number = static_cast<int16_t>(i);
        point.SetPosition(2, 0.0, ys[i], 0.0);
        ASSERT_TRUE(model.AddPointData(point));
    }
    model.SortAlongLine();
    ASSERT_EQ(order.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(transducer.pings[i].GetPingId(), order[i] + 1) << i;
        EXPECT_EQ(model.systems[0]->point_data[i].number, static_cast<int16_t>(order[i])) << i;
        EXPECT_EQ(transducer.PingMap().at(static_cast<int32_t>(order[i] + 1)), static_cast<int32_t>(i));
    }
}

TEST(CSPD, HistoryCopiesSystemsAndReset)
{
    CSPD model;
    EXPECT_FALSE(model.UpdateRecordingHistory());
    EXPECT_FALSE(model.HasRecordingPeriod());
    model.systems.push_back(std::make_unique<CSystem>(make_system(1, 2, {1, 2})));
    model.systems.push_back(std::make_unique<CSystem>(make_system(4, 3, {1})));
    model.systems.push_back(std::make_unique<CSystem>(make_system(5, 3, {})));
    CPing tide = swath_ping(1, 5000.0, 0.0, 0.0);
    tide.flags |= PingFlags::kTideContained;
    model.systems[0]->FindTransducer(2)->pings.push_back(tide);
    model.systems[0]->FindTransducer(1)->pings.push_back(swath_ping(2, 4000.0, 0.0, 0.0));
    ASSERT_TRUE(model.UpdateRecordingHistory());
    ASSERT_EQ(model.history.items.size(), 1u);
    EXPECT_EQ(model.history.items[0].comment, "Online Tide Applied");
    EXPECT_EQ(model.history.items[0].start.GetTotalSeconds(), 4000.0);
    EXPECT_EQ(model.history.items[0].end.GetTotalSeconds(), 5000.0);
    EXPECT_TRUE(model.HasRecordingPeriod());
    model.systems[1]->FindTransducer(1)->pings.push_back(swath_ping(3, 6000.0, 0.0, 0.0));
    ASSERT_TRUE(model.UpdateRecordingHistory());
    ASSERT_EQ(model.history.items.size(), 1u) << "the item is updated, not repeated";
    EXPECT_EQ(model.history.items[0].end.GetTotalSeconds(), 6000.0);

    EXPECT_EQ(model.FindFirstSystemOfType3(), model.systems[1].get());
    EXPECT_EQ(model.FindSystem(5), model.systems[2].get());
    EXPECT_EQ(model.FindSystem(6), nullptr);
    const std::vector<CSystem> clones = model.CopySystems(true);
    ASSERT_EQ(clones.size(), 3u);
    EXPECT_EQ(clones[0].Transducers().size(), 2u);
    EXPECT_EQ(clones[0].GetPingCount(), 0u) << "clones carry the transducers' headers only";
    EXPECT_EQ(model.CopySystems(false)[0].GetPingCount(), 2u);
    model.MarkSystemsWithoutFootprints();
    EXPECT_FALSE(model.systems[0]->flag);
    EXPECT_TRUE(model.systems[2]->flag);

    CTransducer extra;
    extra.system_id = 9;
    EXPECT_FALSE(model.AddTransducer(extra)) << "no system 9";
    extra.system_id = 4;
    extra.transducer_id = 1;
    extra.pings.push_back(swath_ping(4, 7000.0, 0.0, 0.0));
    ASSERT_TRUE(model.AddTransducer(extra));
    EXPECT_EQ(model.systems[1]->Transducers().size(), 1u) << "merged into transducer 1";
    EXPECT_EQ(model.systems[1]->GetPingCount(), 2u);

    PipeMarkerSourceData marker;
    marker.identifier = 12;
    model.pipe_markers.records.push_back(marker);
    EXPECT_NE(model.FindPipeMarkerSource(12), nullptr);
    EXPECT_EQ(model.FindPipeMarkerSource(13), nullptr);

    // Copies are deep: changing a copy's ping leaves the model alone.
    CSPD copy = model;
    EXPECT_EQ(copy, model);
    EXPECT_EQ(copy.systems[0]->FindTransducer(1)->Owner(), copy.systems[0].get());
    copy.systems[0]->FindTransducer(1)->pings[0].SetTime(1.0);
    EXPECT_NE(copy, model);
    copy.SetOlderVersion();
    EXPECT_TRUE(copy.IsOlderVersion());
    copy.Reset();
    EXPECT_EQ(copy, CSPD());
    EXPECT_FALSE(copy.IsOlderVersion());
    EXPECT_EQ(copy.byte_flag_b, 1);
}

} // namespace spd_model_test
