// Display texts, combo fillers, parameter rows and shift-kind predicates of the datum
// transformation. Labels are string resources; the tests install the few they look at.
#include "foundation/text/text_fields.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "geodesy/trafo_text.h"
#include "platform/mfc/combo_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace trafo_text_test {

constexpr double kRad = 3.14159265358979323846 / 180.0;

// Numbers count from 1, so datum n goes to slot n - 1. The bounded copies depend on a zeroed block
// for their terminators.
void Datum(sGeodeticSetup& block, int number, const char* datum, const char* ellipsoid, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strncpy(d.datum_name, datum, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, ellipsoid, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

// ED50 on UTM 31 with WGS 84 as datum 2 and a 7-parameter shift from WGS 84 in slot 0.
sGeodeticSetup TextSetup()
{
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * kRad;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    std::strcpy(block.name, "UTM 31N");
    // The trailing blanks are deliberate: the texts expected below read ED50 without them, which
    // shows that names are trimmed for display.
    Datum(block, 1, "ED50   ", "International 1924", 6378388.0, 297.0);
    Datum(block, 2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    sDatumShiftRecord& s = block.shifts[0];
    s.from = 2;
    s.to = 1;
    s.convention = 1;
    s.shift_id = 158; // a built-in catalogue entry with a name
    s.translation[0] = 89.5;
    s.rotation[2] = 0.156;
    s.scale_ppm = -1.2;
    block.centres[0].mode = 1;
    // The rotation centre belongs to the shift in the same slot and is displayed as row 12 of that
    // shift's parameters.
    block.centres[0].centre[0] = 3900000.25;
    block.wgs84_index = 1;
    block.metres_per_unit = 1.0;
    return block;
}

class TrafoText : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The labels are set through a free function and
    // stay in place for the tests that follow, so the combo counts below depend on exactly which
    // ones are installed here.
    static void SetUpTestSuite()
    {
        SetStringResource(trafo_text::kSurveyDatum, "Survey datum");
        SetStringResource(trafo_text::kSecondDatum, "Second datum");
        SetStringResource(trafo_text::kNoValue, "n/a");
        SetStringResource(trafo_text::kNoCorrection, "none");
        SetStringResource(trafo_text::kNoHeightModel, "No height model");
        SetStringResource(42472, "UTM North");     // kind 1
        SetStringResource(42453, "Gauss-Kruger");  // kind 23
        SetStringResource(42446, "No local grid"); // kind 0
        SetStringResource(42841, "Local grid 1");  // kind 1001
        SetStringResource(42183, "Semi-major axis");
        SetStringResource(42201, "Latitude of origin");
    }
    // GoogleTest builds a new fixture for each test, so each one gets its own catalogue, which
    // outlives the objects local to the test body.
    CShiftList catalogue;
};

TEST_F(TrafoText, CombineNameTextStyles)
{
    // One row per combination; style selects the brackets put around the extra text.
    struct Case {
        const char* name;
        const char* extra;
        int32_t style;
        const char* expected;
    };
    const Case cases[] = {
        {"ED50  ", "", 1, "ED50"},        {"ED50  ", "   ", 2, "ED50"},       {"ED50 ", "grid ", 1, "ED50 (grid)"},
        {"ED50", "grid", 2, "ED50 <grid>"}, {"ED50", "grid", 3, "ED50 [grid]"}, {"ED50", "grid", 7, "ED50 (grid)"},
    };
    // Styles 1, 2 and 3 give round, angle and square brackets, and the unknown style 7 falls back
    // to round ones. Both parts lose trailing blanks first, so an extra text of blanks adds no
    // empty brackets.
    for (const Case& c : cases) {
        EXPECT_STREQ(CombineNameText(c.name, c.extra, c.style), c.expected) << c.name << '|' << c.extra << '|' << c.style;
    }
}

TEST_F(TrafoText, DatumCorrectionNameIsReplacedNotRepeated)
{
    sDatumRecord d{};
    std::strcpy(d.datum_name, "NAD83 (HARN)");
    std::strcpy(d.ellipsoid_name, "GRS 1980");
    d.shift_type = 3;
    d.shift_id = 77;
    // The stored name already ends in the text that would be appended. The old bracketed part is
    // replaced, so the result is not NAD83 (HARN) (HARN).
    EXPECT_STREQ(GetDatumText(&d, 1, false, &catalogue), "NAD83 (HARN)"); // the type's name
    EXPECT_STREQ(GetDatumText(&d, 0, false, &catalogue), "NAD83 (HARN)");
    // The ellipsoid name has no bracketed part yet, so here the same correction name is simply
    // added.
    EXPECT_STREQ(GetEllipsoidText(&d, 1, false, &catalogue), "GRS 1980 (HARN)");
    // A prime meridian shows the catalogue entry's name, which is empty for meridians: an
    // earlier appended name is dropped.
    std::strcpy(d.datum_name, "NTF (old)");
    d.shift_type = 8900;
    d.shift_id = 8903;
    EXPECT_STREQ(GetDatumText(&d, 1, false, &catalogue), "NTF");
    // With catalogue names a HARN datum shows the entry's name.
    d.shift_type = 3;
    d.shift_id = 158;
    // The datum is still called NTF (old), so the entry name takes the place of the old bracketed
    // part.
    EXPECT_STREQ(GetDatumText(&d, 1, true, &catalogue), "NTF (RDNAPTRANS)");
    // A null record gives an empty text, so callers can pass on a failed lookup without testing it
    // first.
    EXPECT_STREQ(GetDatumText(nullptr, 1, false, &catalogue), "");
}

TEST_F(TrafoText, ShiftTextAppendsNamesOnlyForShiftTypes)
{
    sGeodeticSetup block = TextSetup();
    // Works on a copy, so changing the type below leaves the setup's own shift as it was for the
    // slot texts at the end.
    sDatumShiftRecord shift = block.shifts[0];
    EXPECT_STREQ(GetShiftText(&shift, &block.datums[1], &block.datums[0], 0, false, &catalogue), "WGS 84 to ED50");
    // shift_type is still 0 from the zeroed setup, and that type is shown as 7-Parameter. Style 0
    // above leaves the name out, while style 2 adds it in angle brackets.
    EXPECT_STREQ(GetShiftText(&shift, &block.datums[1], &block.datums[0], 2, false, &catalogue),
                 "WGS 84 to ED50 <7-Parameter>");
    shift.shift_type = 3; // HARN is never a shift's name
    EXPECT_STREQ(GetShiftText(&shift, &block.datums[1], &block.datums[0], 2, false, &catalogue), "WGS 84 to ED50");
    // Both ends need a name: a missing datum record and a record with an empty name each make the
    // whole text empty, not half a phrase.
    EXPECT_STREQ(GetShiftText(&shift, nullptr, &block.datums[0], 2, false, &catalogue), "");
    sDatumRecord unnamed{};
    EXPECT_STREQ(GetShiftText(&shift, &unnamed, &block.datums[0], 2, false, &catalogue), "");
    // The slot form takes just the setup and a slot index and finds the two datums through the
    // shift's from and to numbers.
    EXPECT_STREQ(GetShiftSlotText(&block, 0, &catalogue), "WGS 84 to ED50");
    EXPECT_STREQ(GetShiftSlotText(&block, 1, &catalogue), "n/a"); // empty slot
    EXPECT_STREQ(GetShiftSlotText(nullptr, 0, &catalogue), "n/a");
}

TEST_F(TrafoText, SetupTexts)
{
    const sGeodeticSetup block = TextSetup();
    EXPECT_STREQ(GetDatumEntryText(&block, 0, &catalogue), "ED50");
    // Entries are array indices. Index 3 is an unfilled slot and gets the general survey datum
    // label, as does a missing setup.
    EXPECT_STREQ(GetDatumEntryText(&block, 3, &catalogue), "Survey datum");
    EXPECT_STREQ(GetDatumEntryText(nullptr, 0, &catalogue), "Survey datum");
    EXPECT_STREQ(GetDatumEllipsoidText(&block, 1, &catalogue), "WGS 84");
    EXPECT_STREQ(GetSetupProjectionText(&block, nullptr, &catalogue), "UTM North");
    EXPECT_STREQ(GetSetupProjectionText(&block, "zone 31", &catalogue), "UTM North (zone 31)");
    EXPECT_STREQ(GetSetupProjectionNameText(&block, nullptr, &catalogue), "UTM 31N");
    sGeodeticSetup none{};
    // A zeroed setup has projection kind 0, for which the placeholder is shown.
    EXPECT_STREQ(GetSetupProjectionText(&none, nullptr, &catalogue), "n/a");
    EXPECT_STREQ(GetProjectionKindName(1), "UTM North");
    EXPECT_STREQ(GetProjectionKindName(28), "");
    // Without a name provider the text falls back to the label for no model, so the provider is
    // optional here.
    EXPECT_STREQ(GetHeightModelText(&block, nullptr), "No height model");
    // The id packs two models: the level id in the upper 16 bits and the geoid id in the lower 16.
    // Level 1000 with geoid 0 means neither is chosen.
    EXPECT_STREQ(GetHeightModelIdText(1000 << 16, true, nullptr), "No height model");
}

// Knows one level model (1005) and one geoid (12), with long and short names that differ, so a
// test can tell which model and which name length was asked for.
class Names final : public CHeightModelNames {
public:
    CString LongName(int32_t id) const override { return id == 1005 ? "Level 5 long" : id == 12 ? "Geoid 12 long" : ""; }
    CString ShortName(int32_t id) const override { return id == 1005 ? "L5" : id == 12 ? "G12" : ""; }
    // Records the form and first id it was called with, so tests can check what the callers pass
    // on. The recording members are mutable because the interface method is const.
    bool FillModelCombo(CComboBox& combo, int32_t form, int32_t first_id, uint32_t) const override
    {
        combo.ResetContent();
        filled_form = form;
        filled_first = first_id;
        for (int32_t id : {0, 12, 13}) {
            // AddString returns the new entry's position, which is used at once to attach the
            // model id as item data.
            combo.SetItemData(combo.AddString("model"), static_cast<DWORD_PTR>(id));
        }
        return true;
    }
    bool FillFileCombo(CComboBox&, const char*, uint32_t) const override { return false; }
    mutable int32_t filled_form = -1;
    mutable int32_t filled_first = -1;
};

TEST_F(TrafoText, HeightModelTexts)
{
    const Names names;
    sGeodeticSetup block = TextSetup();
    block.height_models[0].geoid_id = 12;
    // Level id 1000 means no level model, so the geoid's name is shown; any real level id, such as
    // 1005 below, takes precedence over it.
    block.height_models[0].level_id = 1000;
    EXPECT_STREQ(GetHeightModelText(&block, &names), "Geoid 12 long");
    block.height_models[0].level_id = 1005; // a level model wins
    EXPECT_STREQ(GetHeightModelText(&block, &names), "Level 5 long");
    // (1005 << 16) | 12 holds both models. The level part decides again, and the false flag
    // selects the short name.
    EXPECT_STREQ(GetHeightModelIdText((1005 << 16) | 12, false, &names), "L5");
    EXPECT_STREQ(GetHeightModelIdText((1000 << 16) | 12, true, &names), "Geoid 12 long");
    EXPECT_STREQ(GetHeightModelIdText((1000 << 16) | 12, false, &names), "G12");
    CComboBox combo;
    EXPECT_TRUE(FillCatalogueCombo(&combo, 2, 0, &names));
    // Form 2 lists level models, so the filler is asked to start at 1000, the id at which the
    // level range begins.
    EXPECT_EQ(names.filled_first, 1000);
    EXPECT_FALSE(FillCatalogueCombo(&combo, 3, 0, &names));
    EXPECT_FALSE(FillCatalogueCombo(nullptr, 0, 0, &names));
}

TEST_F(TrafoText, ComboFillers)
{
    const sGeodeticSetup block = TextSetup();
    CComboBox combo;
    EXPECT_FALSE(FillDatumCombo(nullptr, &block, &catalogue));
    ASSERT_TRUE(FillDatumCombo(&combo, &block, &catalogue));
    // Two of the datum slots are filled, and the empty ones add no entry. The item data is the
    // array index, so WGS 84 carries 1 although its datum number is 2.
    ASSERT_EQ(combo.GetCount(), 2);
    EXPECT_STREQ(combo.GetLBText(1), "WGS 84");
    EXPECT_EQ(combo.GetItemData(1), 1u);
    // Without a setup the combo is still usable: it gets a general survey datum entry and the call
    // succeeds.
    ASSERT_TRUE(FillDatumCombo(&combo, nullptr, &catalogue));
    EXPECT_STREQ(combo.GetLBText(0), "Survey datum");

    // The third form inserts at the entry with item datum 0 and replaces an earlier insertion.
    ASSERT_TRUE(FillDatumCombo(&combo, &block, &catalogue));
    InsertDatumComboItem(&combo, 2, "Third");
    InsertDatumComboItem(&combo, 2, "Third again");
    ASSERT_EQ(combo.GetCount(), 3);
    EXPECT_STREQ(combo.GetLBText(0), "Third again");
    // The code 2 is kept as item data -2, which cannot collide with the datum indices from 0
    // upwards. That is how the second insertion finds the first and replaces it, leaving three
    // entries and not four.
    EXPECT_EQ(static_cast<intptr_t>(combo.GetItemData(0)), -2);
    // The search goes by item data and returns a position: datum 0 has moved to position 1 because
    // the extra entry sits before it.
    EXPECT_EQ(FindComboItem(&combo, 0), 1);
    // The second form renames by item datum and keeps the selection on the same item.
    combo.SetCurSel(2);
    // Renaming an entry can shift positions or drop the selection in a combo, so the selected
    // position is checked afterwards as well as the text.
    InsertDatumComboItem(&combo, "Renamed", 0, true);
    EXPECT_STREQ(combo.GetLBText(1), "Renamed");
    EXPECT_EQ(combo.GetCurSel(), 2);
    // The first form refills through the model filler and names the entry of item datum 0.
    const Names names;
    ASSERT_TRUE(InsertDatumComboItem(&combo, "", &names));
    // The provider's record shows that this form asks for model list 1 from id 0, the geoid range,
    // in contrast to the level range that starts at 1000.
    EXPECT_EQ(names.filled_form, 1);
    EXPECT_EQ(names.filled_first, 0);
    EXPECT_STREQ(combo.GetLBText(0), "Survey datum");
    EXPECT_EQ(combo.GetCurSel(), 0);

    sGeodeticSetup local = block;
    local.local_grid_kind = 1001;
    std::strcpy(local.name, "Site grid");
    ASSERT_TRUE(FillSetupProjectionCombo(&combo, &local, &catalogue));
    ASSERT_EQ(combo.GetCount(), 2);
    EXPECT_STREQ(combo.GetLBText(0), "Site grid");
    // The local grid comes first with item data 1 and the map grid under it gets 9. Without a
    // local grid the map grid is first and carries 1 itself, so 1 marks the setup's topmost grid
    // in both cases.
    EXPECT_EQ(combo.GetItemData(0), 1u);
    EXPECT_EQ(combo.GetItemData(1), 9u); // the map grid beneath the local grid
    EXPECT_EQ(combo.GetCurSel(), 0);
    ASSERT_TRUE(FillSetupProjectionCombo(&combo, &block, &catalogue));
    EXPECT_EQ(combo.GetItemData(0), 1u);

    ASSERT_TRUE(FillProjectionKindCombo(&combo)); // only the kinds with a name
    ASSERT_EQ(combo.GetCount(), 2);
    // The item data is the projection kind, not the position: the second entry is kind 23 because
    // the kinds between have no label installed.
    EXPECT_EQ(combo.GetItemData(1), 23u);
    // Positions run from 1 to 23 and follow a display order of their own: position 5 is kind 23
    // and position 23 is kind 12. Positions just outside that range give -1.
    EXPECT_EQ(ProjectionKindAtPosition(5), 23);
    EXPECT_EQ(ProjectionKindAtPosition(23), 12);
    EXPECT_EQ(ProjectionKindAtPosition(0), -1);
    EXPECT_EQ(ProjectionKindAtPosition(24), -1);
    ASSERT_TRUE(FillLocalGridKindCombo(&combo));
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_STREQ(combo.GetLBText(1), "Local grid 1");
    // Kind 1002 has no label installed and is listed all the same, unlike the unnamed projection
    // kinds above.
    EXPECT_EQ(FindComboItem(&combo, 1002), 2);
    EXPECT_EQ(FindComboItem(&combo, 5), -1);
}

TEST_F(TrafoText, ParameterRows)
{
    const sGeodeticSetup block = TextSetup();
    CDatumTrafo trafo(block, 0, 1);
    // The transformation needs a catalogue to turn shift ids into names such as the one in row 10
    // below.
    trafo.SetShiftCatalogue(&catalogue);
    CString label;
    CString value;

    EXPECT_EQ(trafo.GetEllipsoidParameterCount(), 6);
    // The first argument is a datum index counted from 0, the second a row. The return value is
    // non-zero for a row that exists.
    EXPECT_EQ(trafo.GetEllipsoidParameter(1, 3, label, value), 11);
    EXPECT_STREQ(label, "Semi-major axis");
    EXPECT_STREQ(value, "6378137.000");
    trafo.GetEllipsoidParameter(1, 4, label, value);
    // The semi-minor axis is derived and not stored: 6378137 * (1 - 1 / 298.257223563) =
    // 6356752.314.
    EXPECT_STREQ(value, "6356752.314"); // WGS 84 b (NIMA TR8350.2)
    trafo.GetEllipsoidParameter(1, 5, label, value);
    EXPECT_STREQ(value, "298.2572236");
    EXPECT_EQ(trafo.GetEllipsoidParameter(5, 3, label, value), 0);
    // A refusal still writes the placeholder into the label, so the previous row's text does not
    // linger.
    EXPECT_STREQ(label, "n/a");
    EXPECT_EQ(trafo.GetEllipsoidParameter(0, 8, label, value), 0);

    EXPECT_EQ(trafo.GetShiftParameterCount(), 9);
    // Shift slots count from 1 here, unlike the datum index above: slot 1 is shifts[0], while 0
    // and 4 are out of range.
    EXPECT_EQ(trafo.GetShiftParameter(0, 2, label, value), 0);
    EXPECT_EQ(trafo.GetShiftParameter(4, 2, label, value), 0);
    trafo.GetShiftParameter(1, 1, label, value);
    EXPECT_STREQ(value, "WGS 84 to ED50");
    trafo.GetShiftParameter(1, 2, label, value);
    // Row 2 is translation[0], row 7 rotation[2] and row 8 the scale. Signs are printed explicitly
    // because the direction of a shift matters.
    EXPECT_STREQ(value, "+89.500000");
    trafo.GetShiftParameter(1, 7, label, value);
    // Rotations are stored in arc seconds and the scale in parts per million, so both are printed
    // without conversion.
    EXPECT_STREQ(value, "+0.15600000 \"");
    trafo.GetShiftParameter(1, 8, label, value);
    EXPECT_STREQ(value, "-1.2000000000 ppm");
    trafo.GetShiftParameter(1, 10, label, value);
    EXPECT_STREQ(value, "RDNAPTRANS");
    trafo.GetShiftParameter(1, 12, label, value);
    EXPECT_STREQ(value, "+3900000.250000");
    trafo.GetShiftParameter(2, 10, label, value); // empty slot: no catalogue name
    EXPECT_STREQ(value, "none");
    EXPECT_EQ(trafo.GetShiftParameter(1, 15, label, value), 0);

    EXPECT_EQ(trafo.GetProjectionParameterCount(), 6);
    trafo.GetProjectionParameter(2, label, value);
    EXPECT_STREQ(label, "Latitude of origin");
    EXPECT_FALSE(value.IsEmpty());
    trafo.GetProjectionParameter(4, label, value);
    // Row n shows parameters[n - 2]: row 4 is the false easting in parameters[2] and row 6 the
    // scale in parameters[4].
    EXPECT_STREQ(value, "500000.000");
    trafo.GetProjectionParameter(6, label, value);
    EXPECT_STREQ(value, "0.999600");
    trafo.GetProjectionParameter(7, label, value); // TM: the grid correction row
    EXPECT_STREQ(value, "none");

    CDatumTrafo one(block, 0, 0);
    // With the same datum on both sides there is no shift to list. The count is 0 and the rows are
    // refused, even though slot 0 of the setup is filled.
    EXPECT_EQ(one.GetShiftParameterCount(), 0);
    EXPECT_EQ(one.GetShiftParameter(1, 2, label, value), 0);
    const CDatumTrafo empty;
    EXPECT_EQ(empty.GetEllipsoidParameterCount(), 0);
}

TEST_F(TrafoText, ProjectionParameterCounts)
{
    // p6 is the sixth projection parameter, which is stored at index 5.
    struct Case {
        int32_t kind;
        double p6;
        int32_t count;
    };
    // Kind 10 appears twice because its seventh row depends on the sixth parameter: 6 rows when it
    // is 0 and 7 when it is 0.5. The kinds with a count of 0 include the local grid kinds 1001 and
    // 1003.
    const Case cases[] = {{5, 0, 7}, {20, 0, 7}, {6, 0, 8},  {12, 0, 8},  {22, 0, 8}, {10, 0, 6},   {10, 0.5, 7},
                          {1, 0, 6}, {17, 0, 6}, {23, 0, 0}, {0, 0, 0},   {1001, 0, 0}, {1003, 0, 0}};
    for (const Case& c : cases) {
        sGeodeticSetup block = TextSetup();
        block.projection_kind = c.kind;
        block.parameters[5] = c.p6;
        CDatumTrafo trafo;
        // Setting the working setup on a default object is enough for the count, which here
        // follows from the kind and the parameters.
        trafo.SetWorkingSetup(block);
        EXPECT_EQ(trafo.GetProjectionParameterCount(), c.count) << c.kind;
        CString label;
        CString value;
        // A kind without parameters must also refuse individual rows, so the count and the row
        // query agree.
        if (c.count == 0) {
            EXPECT_EQ(trafo.GetProjectionParameter(4, label, value), 0) << c.kind;
        }
    }
}

TEST_F(TrafoText, PredicatesAndCorrectionNames)
{
    sGeodeticSetup block = TextSetup();
    // Type 1 turns the slot into a North Sea shift; the datums and parameters stay as they were.
    block.shifts[0].shift_type = 1;
    CDatumTrafo trafo(block, 0, 1);
    trafo.SetShiftCatalogue(&catalogue);
    EXPECT_TRUE(trafo.IsNorthSeaShift(0, 0));  // International 1924 on side A
    EXPECT_TRUE(trafo.IsNorthSeaShift(1, 0));  // WGS 84 on side B
    EXPECT_FALSE(trafo.IsNorthSeaShift(3, 0)); // neither side
    // The slot still has a rotation and a scale, but these alone do not make it a seven-parameter
    // slot.
    EXPECT_FALSE(trafo.IsSevenParameterSlot(0, 0));
    EXPECT_FALSE(trafo.IsRdShift(0, 0, 1));
    // The first argument is a datum index: the WGS 84 entry belongs to class 4, while the
    // International 1924 entry is not in class 2.
    EXPECT_TRUE(trafo.IsEllipsoidClass(1, 4));
    EXPECT_FALSE(trafo.IsEllipsoidClass(0, 2));
    EXPECT_FALSE(trafo.IsGrs80WithCorrectionGrid(1));
    EXPECT_FALSE(trafo.IsNadconGridShift(1));
    EXPECT_STREQ(trafo.GetShiftTypeText(0, 0), "North Sea");
    // The name comes from the catalogue through the shift's id. With -1 as slot, below, the
    // datum's own correction is looked up instead.
    EXPECT_STREQ(trafo.GetGridCorrectionName(0, 0), "RDNAPTRANS");
    // This label is not among those of the suite set-up, so it is installed right before the
    // lookup that needs it.
    SetStringResource(trafo_text::kNoCorrectionName, "no correction");
    EXPECT_STREQ(trafo.GetGridCorrectionName(0, -1), "no correction"); // datum 1 has no correction
    // Without a setup the predicates answer false, so they can be asked before one has been
    // loaded.
    const CDatumTrafo empty;
    EXPECT_FALSE(empty.IsSevenParameterSlot(0, 0));
    EXPECT_FALSE(empty.IsEllipsoidClass(0, 0));
}

} // namespace trafo_text_test
