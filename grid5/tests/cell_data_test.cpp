// Cell records: typed access and its bounds, derived values, soundings, combining, aggregating
// blocks of finer cells (lighting as half floats, checked against numpy's float16, or as packed
// normals) and keeping the smaller or larger record.
#include "grid5_test_support.h"

#include "serialization/byte_codec.h"
#include "grid5/cell_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

namespace {

using namespace Vexlo::Grid5;
using cell = surface_grid_cell_data;

TEST(Grid5CellData, TypedAccessAndItsBounds)
{
    cell data(make_cell_configuration(6), 2);
    data.set_double_attribute(key_sigma_x, 1, -7.5);
    EXPECT_EQ(data.get_double_attribute(key_sigma_x, 1, 0.0), -7.5);
    EXPECT_EQ(data.get_double_attribute(key_sigma_x, 0, 1.0), 0.0);
    // A column the kind lacks reads as the default and ignores writes.
    data.set_uint8_attribute(key_quality, 0, 9);
    EXPECT_EQ(data.get_uint8_attribute(key_quality, 0, 77), 77);
    EXPECT_THROW(data.get_double_attribute(key_sigma_x, 2, 0.0), std::out_of_range);
    EXPECT_THROW(data.set_int_attribute(key_flags, -1, 1), std::out_of_range);
    try {
        data.get_uint32_attribute(key_count, 2, 0);
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Buffer size is too small.");
    }
    // The first column of an id serves it (the offset map names the last one).
    auto twice = std::make_shared<grid_cell_configuration>(1000);
    EXPECT_TRUE(twice->add_property(5, "a", 6));
    EXPECT_FALSE(twice->add_property(5, "b", 6));
    EXPECT_TRUE(twice->add_property(5, "c", 8));
    EXPECT_EQ(twice->record_size(), 12);
    EXPECT_EQ(twice->offsets().at(5), 4);
    cell free_form(twice, 1);
    free_form.set_uint32_attribute(5, 0, 0x11223344u);
    EXPECT_EQ(get_le<uint32_t>(free_form.buffer()->data(), 0), 0x11223344u);
    auto mixed = std::make_shared<grid_cell_configuration>(1001);
    mixed->add_property(1, "x", 6);
    mixed->add_property(2, "y", 1);
    mixed->add_property(3, "z", 8);
    EXPECT_EQ(mixed->columns()[1].offset, 4);
    EXPECT_EQ(mixed->columns()[2].offset, 5);
    EXPECT_EQ(mixed->record_size(), 13);
    EXPECT_FALSE(mixed->add_property(4, "bad", 12));
    auto full = std::make_shared<grid_cell_configuration>(1002);
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(full->add_property(i, "c", 3));
    }
    EXPECT_FALSE(full->add_property(40, "c", 3));
    EXPECT_EQ(full->record_size(), 32);
}

TEST(Grid5CellData, DerivedValues)
{
    cell data(make_cell_configuration(6), 1);
    data.set_uint32_attribute(key_count, 0, 4);
    data.set_double_attribute(key_sigma_x, 0, 40.0);
    data.set_double_attribute(key_sigma_x2, 0, 416.0);
    data.set_float_attribute(key_minimum, 0, -2.5f);
    data.set_float_attribute(key_maximum, 0, 3.25f);
    EXPECT_DOUBLE_EQ(data.get_value(cell::mean, 0), 10.0);
    EXPECT_DOUBLE_EQ(data.get_value(cell::uncertainty, 0), 3.92);
    EXPECT_DOUBLE_EQ(data.get_value(cell::range, 0), 5.75);
    EXPECT_TRUE(std::isnan(data.get_value(17, 0)));
    data.set_uint32_attribute(key_count, 0, 1);
    EXPECT_EQ(data.get_value(cell::uncertainty, 0), 0.0);
    EXPECT_EQ(data.get_value(cell::mean, 0), 40.0);
    cell simple(make_cell_configuration(11), 1);
    EXPECT_EQ(simple.get_value(cell::selected_hypothesis, 0), -1.0);
    EXPECT_EQ(simple.get_value(cell::coverage, 0), 0.0);
    EXPECT_EQ(simple.get_value(cell::range, 0), 0.0);
}

TEST(Grid5CellData, Soundings)
{
    cell mean_only(make_cell_configuration(0), 1); // no "Count": SigmaX holds a running mean
    mean_only.add_sounding(10, 0, 0, 0, 1, 0, 0, 60);
    mean_only.add_sounding(20, 0, 0, 0, 1, 0, 0, 60);
    EXPECT_EQ(mean_only.mean_value(0), 15.0);
    mean_only.add_sounding(30, 0, 0, 0, 1, 0, 0, 60);
    EXPECT_EQ(mean_only.mean_value(0), 22.5);

    cell c(make_cell_configuration(17), 1); // Time, Quality and Coverage
    c.add_sounding(-5.0, 10, -64, 1000.0, 3, 0x100, 0, 60.0);
    EXPECT_EQ(c.get_int_attribute(key_flags, 0, 0), 0x101);
    EXPECT_EQ(c.get_uint8_attribute(key_coverage, 0, 0), 1);
    EXPECT_EQ(c.min_bin(0), (std::pair<uint8_t, uint8_t>(10, 192))); // -64 stored modulo 256
    c.add_sounding(-7.0, 20, 30, 1030.0, 4, 0, 0, 60.0);
    EXPECT_EQ(c.get_uint8_attribute(key_coverage, 0, 0), 1);
    EXPECT_EQ(c.get_uint8_attribute(key_quality, 0, 0), 4);
    EXPECT_EQ(c.min_bin(0), (std::pair<uint8_t, uint8_t>(20, 30)));
    EXPECT_EQ(c.max_bin(0), (std::pair<uint8_t, uint8_t>(10, 192)));
    c.add_sounding(-6.0, 1, 1, 1090.0, 4, 0, 0, 60.0);
    EXPECT_EQ(c.get_uint8_attribute(key_coverage, 0, 0), 2);
    EXPECT_EQ(c.get_uint32_attribute(key_count, 0, 0), 3u);
    EXPECT_DOUBLE_EQ(c.get_value(cell::mean, 0), -6.0);
    EXPECT_EQ(c.get_double_attribute(key_sigma_x2, 0, 0), 25.0 + 49.0 + 36.0);
}

TEST(Grid5CellData, Combine)
{
    const auto kind = make_cell_configuration(16);
    cell target(kind, 1);
    cell sample(kind, 1);
    sample.add_sounding(-4.0, 1, 2, 500.0, 1, 0, 0, 60.0);
    sample.add_sounding(-6.0, 3, 4, 500.0, 1, 0, 0, 60.0);
    EXPECT_TRUE(target.combine(&sample, 60.0)); // empty target: becomes the sample
    EXPECT_EQ(*target.buffer(), *sample.buffer());
    cell more(kind, 1);
    more.add_sounding(-10.0, 9, 9, 700.0, 2, 0, 0, 60.0);
    EXPECT_TRUE(target.combine(&more, 60.0));
    EXPECT_EQ(target.get_uint32_attribute(key_count, 0, 0), 3u);
    EXPECT_DOUBLE_EQ(target.mean_value(0), -20.0 / 3);
    EXPECT_EQ(target.get_float_attribute(key_minimum, 0, 0), -10.0f);
    EXPECT_EQ(target.min_bin(0), (std::pair<uint8_t, uint8_t>(9, 9)));
    EXPECT_EQ(target.get_double_attribute(key_time, 0, 0), 700.0);
    EXPECT_EQ(target.get_uint8_attribute(key_coverage, 0, 0), 2); // 200 s apart, gap 60
    // Bit 3 set: replaced, not combined.
    target.set_int_attribute(key_flags, 0, 0x9);
    EXPECT_TRUE(target.combine(&more, 60.0));
    EXPECT_EQ(*target.buffer(), *more.buffer());
    cell invalid(kind, 1);
    EXPECT_FALSE(target.combine(&invalid, 60.0));
    cell other_size(make_cell_configuration(6), 1);
    other_size.add_sounding(1, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(target.combine(&other_size, 60.0));
}

// A sounding combined straight into a record must leave the bytes that making its one-sample
// record (cleared, add_sounding) and combining that give, under every kind and under free-form
// layouts whose columns overlap at the widths they are read with or lack "Flags". Records start
// from soundings already combined and from random bytes (counts about to wrap, NaN sums, flags
// that ask for replacement); soundings bring -0, NaN, infinities and times about the pass gap.
// Where the straight path declines, the record must be untouched.
TEST(Grid5CellData, SoundingCombinedStraightIsTheOneSampleRecordCombined)
{
    std::vector<std::pair<std::string, std::shared_ptr<grid_cell_configuration>>> kinds;
    for (uint32_t k = 0; k <= 19; ++k) {
        kinds.emplace_back("kind " + std::to_string(k), make_cell_configuration(k));
    }
    auto narrow_count = std::make_shared<grid_cell_configuration>(1000); // "Count" read 4 bytes wide over "Time"
    narrow_count->add_property(key_flags, "Flags", type_uint16);
    narrow_count->add_property(key_sigma_x, "SigmaX", type_double);
    narrow_count->add_property(key_count, "Count", type_uint8);
    narrow_count->add_property(key_time, "Time", type_double);
    narrow_count->add_property(key_coverage, "Coverage", type_uint8);
    kinds.emplace_back("narrow count", narrow_count);
    auto no_flags = std::make_shared<grid_cell_configuration>(1001);
    no_flags->add_property(key_sigma_x, "SigmaX", type_double);
    no_flags->add_property(key_count, "Count", type_uint32);
    kinds.emplace_back("no flags", no_flags);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {-12.5, -0.0, 0.0, 3.0, -1e-310, 1e300, -1e300, nan, inf, -inf, 0.1, -7.25};
    const double gaps[] = {0.0, 59.999999999, 60.0, 60.000000001, 120.0, -60.0, -59.0};
    std::mt19937_64 random(31337);
    for (const auto& [name, configuration] : kinds) {
        size_t straight = 0;
        size_t combining = 0;
        for (int n = 0; n < 4000; ++n) {
            cell start(configuration, 1);
            auto& bytes = *start.buffer();
            if (n % 3 == 0) {
                for (uint8_t& b : bytes) {
                    b = static_cast<uint8_t>(random());
                }
                if (n % 2 == 0) {
                    // Mostly data to combine with: bit 0 set, bits 2 and 3 clear.
                    const uint16_t flags = static_cast<uint16_t>((start.get_int_attribute(key_flags, 0, 0) | 1u) & ~0x0cu);
                    start.set_int_attribute(key_flags, 0, flags);
                }
                if (n % 4 == 0) {
                    start.set_uint32_attribute(key_count, 0, 0xffffffffu - static_cast<uint32_t>(random() % 3));
                } else if (n % 9 == 3) {
                    // A sum of -0 over no count: the sign of zero a sounding's sum starts from shows.
                    start.set_uint32_attribute(key_count, 0, 0);
                    start.set_double_attribute(key_sigma_x, 0, -0.0);
                }
            } else {
                for (int k = static_cast<int>(random() % 4); k > 0; --k) {
                    start.add_sounding(values[random() % std::size(values)], static_cast<int32_t>(random() % 512) - 256,
                                       static_cast<int32_t>(random() % 512) - 256, 1000.0 + static_cast<double>(random() % 200),
                                       static_cast<int32_t>(random() % 300), static_cast<uint16_t>(random()), 0, 60.0);
                }
            }
            const double v = values[random() % std::size(values)];
            const int32_t bx = static_cast<int32_t>(random() % 512) - 256;
            const int32_t by = static_cast<int32_t>(random() % 512) - 256;
            const double stamp = start.get_double_attribute(key_time, 0, 0.0);
            const double t = (std::isfinite(stamp) ? stamp : 1000.0) + gaps[random() % std::size(gaps)];
            const int32_t kind = static_cast<int32_t>(random() % 300);
            const auto flag_bits = static_cast<uint16_t>(random());
            const double pass_gap = n % 5 == 0 ? 0.0 : 60.0;

            cell want_copy(configuration, 1);
            *want_copy.buffer() = bytes;
            cell sample(configuration, 1);
            sample.clear();
            sample.add_sounding(v, bx, by, t, kind, flag_bits, 0, 7.0);
            const bool want_done = want_copy.combine(&sample, pass_gap);

            cell got(configuration, 1);
            *got.buffer() = bytes;
            if (got.combine_sounding(v, bx, by, t, kind, pass_gap)) {
                ++straight;
                ASSERT_TRUE(want_done) << name << " case " << n;
            } else {
                ASSERT_EQ(*got.buffer(), bytes) << name << " case " << n << ": declined but changed";
                got.combine(&sample, pass_gap);
            }
            combining += want_done && *sample.buffer() != *want_copy.buffer() ? 1 : 0;
            ASSERT_EQ(*got.buffer(), *want_copy.buffer()) << name << " case " << n << " value " << v << " t " << t;
        }
        // The kinds a recording uses must take the straight path, not only the fallback.
        if (configuration->surface_kind() <= 19 && configuration->find_column(key_flags) != nullptr) {
            EXPECT_GT(straight, combining / 2) << name;
        }
        if (configuration->surface_kind() >= 1000) {
            EXPECT_EQ(straight, 0u) << name;
        }
    }
    // "Flags" read past the record: where the made record's path throws, the straight one
    // declines untouched.
    auto past_end = std::make_shared<grid_cell_configuration>(1002);
    past_end->add_property(key_sigma_x, "SigmaX", type_double);
    past_end->add_property(key_flags, "Flags", type_uint8);
    cell short_flags(past_end, 1);
    short_flags.buffer()->back() = 1;
    const auto before = *short_flags.buffer();
    EXPECT_FALSE(short_flags.combine_sounding(1.0, 0, 0, 1.0, 1, 60.0));
    EXPECT_EQ(*short_flags.buffer(), before);
    EXPECT_THROW(short_flags.add_sounding(1.0, 0, 0, 1.0, 1, 0, 0, 60.0), std::out_of_range);
}

// What a recording's updater does to a level-0 cell, drawn (VEXLO_GRID_CELL_SEED, 1 by default):
// soundings combined straight or through their one-sample record, the cell replaced by one,
// emptied by the age rule, added to as the accumulating test mode adds (the value over the cell's
// area plus the mean), under every predefined kind. The values come from a cluster of its own in
// each cell (deep or shallow, tight or spread, about zero, huge), with signed zeros, values below
// and past the floats' range, NaN and infinities among them, times that stand still or go back,
// and one cell of thousands of soundings for the sums' rounding. No record it leaves holding data
// is judged to hold values that no soundings give.
TEST(Grid5CellData, NoRecordOfSoundingsIsJudgedImpossible)
{
    const char* seed_text = std::getenv("VEXLO_GRID_CELL_SEED");
    std::mt19937_64 random(seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : 1);
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, -1e-310, 1e-40, 1e39, -1e300, std::nan(""), inf, -inf};
    const double centres[] = {-30.0, -4000.0, 0.5, -1e-3, 1e5, 0.0};
    const double spreads[] = {0.0, 1e-9, 0.01, 0.44, 25.0};
    size_t judged = 0;
    for (uint32_t kind = 0; kind <= 19; ++kind) {
        const auto configuration = make_cell_configuration(kind);
        cell record(configuration, 1);
        cell sample(configuration, 1);
        for (int draw = 0; draw < 60; ++draw) {
            record.clear();
            const double centre = centres[random() % std::size(centres)];
            const double spread = spreads[random() % std::size(spreads)];
            const bool with_specials = random() % 4 == 0;
            const int soundings = draw == 0 ? 3000 : 1 + static_cast<int>(random() % 40);
            double time = 1.7e9;
            for (int k = 0; k < soundings; ++k) {
                double value = centre + spread * std::uniform_real_distribution<double>(-1.0, 1.0)(random);
                if (with_specials && random() % 5 == 0) {
                    value = specials[random() % std::size(specials)];
                }
                time += static_cast<double>(random() % 5) * 30.0 - 30.0;
                const int32_t bx = static_cast<int32_t>(random() % 512) - 256;
                const int32_t by = static_cast<int32_t>(random() % 512) - 256;
                const auto quality = static_cast<int32_t>(random() % 4);
                const uint16_t flag_bits = (random() % 3 == 0) ? 3 : 1; // bit 1: the age rule's
                const double gap = random() % 2 == 0 ? 60.0 : 0.0;
                const auto one_sample = [&](double v) {
                    sample.clear();
                    sample.add_sounding(v, bx, by, time, quality, flag_bits, 0, gap);
                };
                switch (random() % 10) {
                case 0: // replaced
                    one_sample(value);
                    record.assign(sample);
                    break;
                case 1: // the age rule, then the sounding
                    record.clear();
                    one_sample(value);
                    record.combine(&sample, gap);
                    break;
                case 2: // accumulated over cells of 0.5 m
                    if (record.is_valid(0)) {
                        value = value / 0.25 + record.mean_value(0);
                    }
                    [[fallthrough]];
                default:
                    if (!record.combine_sounding(value, bx, by, time, quality, gap)) {
                        one_sample(value);
                        record.combine(&sample, gap);
                    }
                    break;
                }
                if (record.is_valid(0)) {
                    ++judged;
                    const char* why = record.impossible_values(0);
                    ASSERT_EQ(why, nullptr) << "kind " << kind << ", draw " << draw << ", sounding " << k << " ("
                                            << value << "): " << why;
                }
            }
        }
    }
    EXPECT_GT(judged, 50000u);
}

// A cell record torn between two disk pages by a power loss: the page with its start kept, the
// next one not yet written (zeros), at every byte of the record; under each kind that counts its
// soundings and keeps their squares, minimum and maximum, for the 33 soundings between -30.39 and
// -29.95 m of a survey. Wherever the tear leaves the flags, sums, count or extremes other than
// they were, the record is judged to hold values no soundings give; where it leaves them whole
// (only bins, time, quality, lighting, hypotheses or coverage cut) it could hold soundings. The
// other way round, the first page lost and the next kept, the flags are zero: no data.
TEST(Grid5CellData, ARecordTornAfterItsFlagsIsJudgedImpossible)
{
    for (const uint32_t kind : {3u, 4u, 5u, 6u, 12u, 16u, 17u, 18u, 19u}) {
        const auto configuration = make_cell_configuration(kind);
        cell whole(configuration, 1);
        cell sample(configuration, 1);
        for (int k = 0; k < 33; ++k) {
            const double value = -30.39 + 0.44 * ((k * 7) % 33) / 32.0;
            sample.clear();
            sample.add_sounding(value, (k * 37) % 256, (k * 91) % 256, 1.7e9 + k, 3, 1, 0, 60.0);
            whole.combine(&sample, 60.0);
        }
        ASSERT_EQ(whole.impossible_values(0), nullptr) << kind;
        const int32_t size = configuration->record_size();
        // The bytes of the columns a sounding's statistics live in.
        int32_t statistics_end = 0;
        for (const int32_t key : {key_flags, key_sigma_x, key_count, key_sigma_x2, key_minimum, key_maximum}) {
            const grid_bin_property* column = configuration->find_column(key);
            ASSERT_NE(column, nullptr) << kind << " " << key;
            statistics_end = std::max(statistics_end, column->offset + value_type_size(column->type));
        }
        const std::vector<uint8_t> bytes = *whole.buffer();
        for (int32_t b = 1; b < size; ++b) {
            cell torn(configuration, 1);
            std::copy(bytes.begin(), bytes.begin() + b, torn.buffer()->begin());
            const bool statistics_cut =
                !std::equal(bytes.begin(), bytes.begin() + statistics_end, torn.buffer()->begin());
            EXPECT_EQ(torn.impossible_values(0) != nullptr, statistics_cut)
                << "kind " << kind << " torn after byte " << b << ": " << (torn.impossible_values(0) ? torn.impossible_values(0) : "");
            cell other_way(configuration, 1);
            std::copy(bytes.begin() + b, bytes.end(), other_way.buffer()->begin() + b);
            EXPECT_FALSE(other_way.is_valid(0)) << kind << " " << b;
            EXPECT_EQ(other_way.impossible_values(0), nullptr) << kind << " " << b;
        }
    }
}

// Each value a record of soundings cannot hold, named, beside records that look odd but that
// soundings (or a program other than the recording, by their flags) give: a NaN among the
// soundings, a value past the floats' range, a record of a kind whose columns carry other types,
// flags that say the values are to be replaced or are hypotheses.
TEST(Grid5CellData, ImpossibleValuesAreNamed)
{
    const auto complete = make_cell_configuration(17); // Count, SigmaX2, extremes, bins, Time, Coverage
    const auto of = [&](std::initializer_list<double> values) {
        cell c(complete, 1);
        double time = 1000.0;
        for (const double v : values) {
            cell one(complete, 1);
            one.add_sounding(v, 10, 20, time += 100.0, 3, 1, 0, 60.0);
            c.combine(&one, 60.0);
        }
        return c;
    };
    struct judged_case {
        const char* what;
        cell record;
        const char* why; // null: could come from soundings
    };
    // A record of its own (a copy of a record shares its buffer).
    const auto changed = [&](const cell& from, const std::function<void(cell&)>& change) {
        cell c(complete, 1);
        c.assign(from);
        change(c);
        return c;
    };
    const cell three = of({-5.0, -7.0, -6.0});
    const cell one = of({-5.0});
    std::vector<judged_case> cases = {
        {"three soundings", three, nullptr},
        {"no count", changed(three, [](cell& c) { c.set_uint32_attribute(key_count, 0, 0); }), "valid with a count of 0"},
        {"minimum above maximum", changed(three, [](cell& c) { c.set_float_attribute(key_minimum, 0, -4.0f); }),
         "a minimum above its maximum"},
        {"sum of other soundings", changed(three, [](cell& c) { c.set_double_attribute(key_sigma_x, 0, -24.0); }),
         "a mean outside its minimum and maximum"},
        {"squares of other soundings",
         changed(three, [](cell& c) { c.set_double_attribute(key_sigma_x2, 0, 25.0 + 49.0); }),
         "a sum of squares below what its count and sum allow"},
        {"squares spread wider than the extremes",
         changed(three, [](cell& c) { c.set_double_attribute(key_sigma_x2, 0, 25.0 + 49.0 + 36.0 + 2.0); }),
         "a sum of squares above what its minimum and maximum allow"},
        {"negative squares", changed(three, [](cell& c) { c.set_double_attribute(key_sigma_x2, 0, -1.0); }),
         "a negative sum of squares"},
        {"a maximum no spread reaches",
         changed(of({-5.0, -5.0, -5.0, -5.0}), [](cell& c) { c.set_float_attribute(key_maximum, 0, -4.0f); }),
         "a minimum or maximum farther from the mean than its sums allow"},
        {"more coverages than soundings", changed(three, [](cell& c) { c.set_uint8_attribute(key_coverage, 0, 4); }),
         "more coverages than soundings"},
        {"one sounding", one, nullptr},
        {"one sounding, two extremes", changed(one, [](cell& c) { c.set_float_attribute(key_maximum, 0, -4.0f); }),
         "one sounding with two values"},
        {"one sounding, another sum",
         changed(one, [](cell& c) { c.set_double_attribute(key_sigma_x, 0, -5.000001); }), "one sounding with two values"},
        {"one sounding, another square",
         changed(one, [](cell& c) { c.set_double_attribute(key_sigma_x2, 0, 26.0); }),
         "one sounding whose square is not its sum of squares"},
        {"one sounding, two places", changed(one, [](cell& c) { c.set_max_bin(0, 11, 20); }), "one sounding at two places"},
        {"a NaN among the soundings", of({-5.0, std::nan(""), -6.0}), nullptr},
        {"a NaN sounding alone", of({std::nan("")}), nullptr},
        {"a sounding past the floats' range", of({1e39, 2e39}), nullptr},
        {"replaced by another program",
         changed(three, [](cell& c) {
             c.set_int_attribute(key_flags, 0, 0x5);
             c.set_uint32_attribute(key_count, 0, 0);
         }),
         nullptr},
        {"hypotheses",
         changed(three, [](cell& c) {
             c.set_int_attribute(key_flags, 0, 0x201);
             c.set_uint32_attribute(key_count, 0, 0);
         }),
         nullptr},
    };
    // Another program rejected a sounding from a dynamic surface's cell: the maximum stays that of
    // the rejected one; without the rejection counted, no spread of the others reaches it.
    cell core(make_cell_configuration(5), 1);
    for (const double v : {-30.0, -30.0, -30.0}) {
        cell sounding(make_cell_configuration(5), 1);
        sounding.add_sounding(v, 10, 20, 1000.0, 3, 1, 0, 60.0);
        core.combine(&sounding, 60.0);
    }
    core.set_float_attribute(key_maximum, 0, -10.0f);
    EXPECT_STREQ(core.impossible_values(0), "a minimum or maximum farther from the mean than its sums allow");
    core.set_int_attribute(key_reject_count, 0, 1);
    cases.push_back({"a sounding rejected by another program", core, nullptr});
    // "Dynamic Surface (Hypo)" stores a "HypoCount" (uint32) under the maximum's id.
    cell hypo(make_cell_configuration(7), 1);
    hypo.set_int_attribute(key_flags, 0, 1);
    hypo.set_uint32_attribute(key_maximum, 0, 0xffffffffu);
    cases.push_back({"a kind whose columns carry other types", hypo, nullptr});
    for (const judged_case& c : cases) {
        const char* why = c.record.impossible_values(0);
        if (c.why == nullptr) {
            EXPECT_EQ(why, nullptr) << c.what << ": " << why;
        } else {
            EXPECT_STREQ(why, c.why) << c.what;
        }
    }
}

TEST(Grid5CellData, MergeKeepsTheSmallerOrLarger)
{
    const auto kind = make_cell_configuration(3);
    cell a(kind, 1);
    cell b(kind, 1);
    a.add_sounding(-3.0, 1, 1, 0, 0, 0, 0, 0);
    a.add_sounding(-9.0, 2, 2, 0, 0, 0, 0, 0);
    a.merge_minimum(&b); // b empty: takes a's values
    EXPECT_EQ(b.get_int_attribute(key_flags, 0, 0), 1);
    EXPECT_EQ(b.get_float_attribute(key_minimum, 0, 0), -9.0f);
    b.set_float_attribute(key_minimum, 0, -20.0f);
    b.set_float_attribute(key_maximum, 0, -1.0f);
    b.set_double_attribute(key_sigma_x, 0, -10.0); // mean -5 > a's -6
    a.merge_minimum(&b);
    EXPECT_EQ(b.get_float_attribute(key_minimum, 0, 0), -20.0f); // b's smaller stays
    EXPECT_EQ(b.get_float_attribute(key_maximum, 0, 0), -3.0f);  // a's smaller taken
    EXPECT_DOUBLE_EQ(b.mean_value(0), -6.0);
    a.merge_maximum(&b);
    EXPECT_EQ(b.get_float_attribute(key_minimum, 0, 0), -9.0f);
    cell other_kind(make_cell_configuration(6), 1);
    a.merge_maximum(&other_kind);
    EXPECT_EQ(other_kind.get_int_attribute(key_flags, 0, 0), 0);
}

TEST(Grid5CellData, AggregateTwoByTwo)
{
    const auto kind = make_cell_configuration(17);
    cell children(kind, 4);
    const double values[] = {-4.0, -8.0, -6.0, -2.0};
    for (int32_t s = 0; s < 3; ++s) { // child 3 stays empty
        children.add_sounding(values[s], 200, 100, 100.0 * (s + 1), static_cast<int32_t>(s), 0, s, 60.0);
    }
    cell parent(kind, 1);
    ASSERT_TRUE(parent.aggregate_2x2(children));
    EXPECT_EQ(parent.get_uint32_attribute(key_count, 0, 0), 3u);
    EXPECT_DOUBLE_EQ(parent.mean_value(0), -6.0);
    EXPECT_EQ(parent.get_float_attribute(key_minimum, 0, 0), -8.0f);
    // Child 1 is column 1, row 0: its bin (200, 100) becomes (100 + 128, 50).
    EXPECT_EQ(parent.min_bin(0), (std::pair<uint8_t, uint8_t>(228, 50)));
    EXPECT_EQ(parent.max_bin(0), (std::pair<uint8_t, uint8_t>(100, 50)));
    EXPECT_EQ(parent.get_double_attribute(key_time, 0, 0), 300.0);
    EXPECT_EQ(parent.get_uint8_attribute(key_quality, 0, 9), 2);
    cell wrong(kind, 3);
    EXPECT_FALSE(parent.aggregate_2x2(wrong));
}

TEST(Grid5CellData, PackedNormalLighting)
{
    const auto kind = make_cell_configuration(0);
    cell children(kind, 4);
    auto pack = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 22) | (b << 12) | (c << 2) | d; };
    children.set_int_attribute(key_flags, 0, 0x8001);
    children.set_uint32_attribute(key_lighting, 0, pack(1023, 0, 1023, 3));
    children.set_int_attribute(key_flags, 1, 0x8001);
    children.set_uint32_attribute(key_lighting, 1, pack(1023, 1023, 0, 0));
    cell parent(kind, 1);
    ASSERT_TRUE(parent.aggregate_2x2(children));
    // Averages 1.0, 0.5, 0.5 and 0.5: 1023 (held at the top), 511, 511 and 1 (truncated).
    EXPECT_EQ(parent.get_uint32_attribute(key_lighting, 0, 0), pack(1023, 511, 511, 1));
    EXPECT_EQ(parent.get_int_attribute(key_flags, 0, 0), 0x8001);
}

// Half precision against numpy's float16: every pattern to single precision, and the truncating
// conversion back against numpy's nearest value stepped towards zero where it rounded away.
TEST(Grid5CellData, HalfFloatsAgainstNumpy)
{
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> probe = vexlo_test::run_python("import numpy\nprint('ok')\n");
    VEXLO_REQUIRE_ORACLE(!probe.empty() && probe[0] == "ok", "numpy (package python3-numpy)");
    const std::vector<std::string> all = vexlo_test::run_python(
        "import numpy as np\n"
        "h = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16).astype(np.float32)\n"
        "print(h.view(np.uint32).tobytes().hex())\n");
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].size(), 65536u * 8);
    int mismatches = 0;
    for (uint32_t pattern = 0; pattern < 65536; ++pattern) {
        const uint32_t expected = static_cast<uint32_t>(std::stoul(all[0].substr(pattern * 8, 8), nullptr, 16));
        const uint32_t expected_le = ((expected & 0xff) << 24) | ((expected & 0xff00) << 8) |
                                     ((expected >> 8) & 0xff00) | (expected >> 24);
        const float mine = half_to_float(static_cast<uint16_t>(pattern));
        const float theirs = std::bit_cast<float>(expected_le);
        if (std::isnan(theirs) ? !std::isnan(mine) : std::bit_cast<uint32_t>(mine) != expected_le) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    std::mt19937 random(16);
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 65504.0f, 65519.0f, 65535.0f, 65536.0f, -70000.0f,
                                 6.1e-5f, 5.96e-8f, 3.0e-8f, 1e-10f, 0.1f, -0.3333f};
    std::uniform_real_distribution<float> wide(-70000.0f, 70000.0f);
    std::uniform_real_distribution<float> small(-0.001f, 0.001f);
    for (int i = 0; i < 300; ++i) {
        values.push_back(wide(random));
        values.push_back(small(random));
    }
    std::vector<std::string> lines;
    for (float v : values) {
        std::ostringstream line;
        line << std::hex << std::bit_cast<uint32_t>(v);
        lines.push_back(line.str());
    }
    const std::vector<std::string> truncated = vexlo_test::run_python(
        "import sys, numpy as np\n"
        "for line in sys.stdin:\n"
        "    v = np.array([int(line, 16)], dtype=np.uint32).view(np.float32)[0]\n"
        "    if abs(float(v)) >= 65536.0:\n"
        "        h = np.float16(np.inf) * np.sign(v)\n"
        "    else:\n"
        "        with np.errstate(over='ignore'):\n"
        "            h = np.float16(v)\n"
        "        if abs(float(h)) > abs(float(v)):\n"
        "            h = np.nextafter(h, np.float16(0))\n"
        "    print(int(np.array([h], dtype=np.float16).view(np.uint16)[0]))\n",
        lines);
    ASSERT_EQ(truncated.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(float_to_half_truncated(values[i]), static_cast<uint16_t>(std::stoul(truncated[i])))
            << "value " << values[i];
    }
}

TEST(Grid5CellData, HalfFloatLightingAverages)
{
    const auto kind = make_cell_configuration(0);
    cell children(kind, 4);
    // Halves 1.0 (0x3c00) and 0.5 (0x3800) in the low and high 16 bits.
    children.set_int_attribute(key_flags, 0, 1);
    children.set_uint32_attribute(key_lighting, 0, 0x38003c00u);
    children.set_int_attribute(key_flags, 2, 1);
    children.set_uint32_attribute(key_lighting, 2, 0x3c003800u);
    cell parent(kind, 1);
    ASSERT_TRUE(parent.aggregate_2x2(children));
    const uint32_t got = parent.get_uint32_attribute(key_lighting, 0, 0);
    EXPECT_EQ(half_to_float(static_cast<uint16_t>(got & 0xffff)), 0.75f);
    EXPECT_EQ(half_to_float(static_cast<uint16_t>(got >> 16)), 0.75f);
}

} // namespace
