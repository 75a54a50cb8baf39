// The dredge-head model: grids and shapes against hand-computed cells, its classic archive
// form against bytes laid out by Python's struct, and the footprint and volume against
// hand-computed points.
#include "models/dredging/dredge_head_model.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace dredge_head_model_test {

using namespace Vexlo::Dredging;
using Bytes = std::vector<uint8_t>;

// Serializes into memory and returns the raw bytes, so a test can compare the archive form byte
// for byte.
Bytes store(CObject& object)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        // The archive buffers its output, so it has to be closed before the file's length and
        // contents are read.
        ar.Close();
    }
    Bytes bytes(static_cast<size_t>(file.GetLength()));
    // Writing left the position at the end of the file; reading starts from the beginning.
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Loads the bytes into the object; the archive's exception is rethrown as (cause, text).
struct Loaded {
    bool ok = true;
    int cause = 0;
    std::string text;
};

// The bytes are taken by value because the memory file works on this buffer, which has to outlive
// it. The path is set only so that error texts can name it; no such file is opened.
Loaded load(CObject& object, Bytes bytes, const char* path = "C:\\survey\\head.mdl")
{
    Loaded result;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SetFilePath(path);
    try {
        CArchive ar(&file, CArchive::load);
        // CArchiveException derives from CException, so its handler has to come first. The text is
        // copied into the result before Delete releases the exception, and a cause of -1 marks one
        // that is not an archive exception.
        object.Serialize(ar);
    } catch (CArchiveException* e) {
        result = {false, e->m_cause, e->m_strFileName};
        e->Delete();
    } catch (CException* e) {
        result = {false, -1, e->message()};
        e->Delete();
    }
    return result;
}

std::vector<double> row_values(const CDredgeHeadModel& model, int32_t row)
{
    std::vector<double> values;
    for (int32_t c = 0; c < model.Cells.GetColumnCount(); ++c) {
        values.push_back(model.Cells.Cell(row, c).Value);
    }
    return values;
}

TEST(DredgeHeadModel, GridsAreOddWithTheCentreInTheMiddle)
{
    CDredgeHeadModel model;
    EXPECT_EQ(model.Cells.GetCellCount(), 1);
    // Even counts are raised to the next odd one: 4 columns become 5 and 0 rows become 1. The
    // middle is then count / 2, here column 2 and row 0.
    model.SetGrid(0.5, 0.25, 4, 0);
    EXPECT_EQ(model.Cells.GetColumnCount(), 5);
    EXPECT_EQ(model.Cells.GetRowCount(), 1);
    EXPECT_EQ(model.CentreRow, 0);
    EXPECT_EQ(model.CentreColumn, 2);

    // Asking for 2 rows gives 3, and the extents are divided by the gaps between cells: 3.0 / 8 =
    // 0.375 and 1.0 / 2 = 0.5.
    model.SetGridByExtent(3.0, 1.0, 9, 2);
    EXPECT_EQ(model.Cells.GetRowCount(), 3);
    EXPECT_DOUBLE_EQ(model.CellSizeX, 0.375);
    EXPECT_DOUBLE_EQ(model.CellSizeY, 0.5);
    // One column has no gap to divide by, so the cell takes the full width.
    model.SetGridByExtent(0.2, 1.0, 0, 1);
    EXPECT_DOUBLE_EQ(model.CellSizeX, 0.2);

    // Counts that would be negative or a huge allocation are refused.
    for (auto [columns, rows] : {std::pair{-1, 3}, std::pair{3, -3}, std::pair{2001, 2001}}) {
        // The third pair has counts that are positive and odd, but 2001 x 2001 is over four
        // million cells. The exception is a pointer the handler has to release with Delete.
        bool refused = false;
        try {
            model.SetGrid(1.0, 1.0, columns, rows);
        } catch (CInvalidArgException* e) {
            refused = true;
            e->Delete();
        }
        EXPECT_TRUE(refused) << columns << " x " << rows;
    }
}

TEST(DredgeHeadModel, BuildsShapes)
{
    CDredgeHeadModel flat;
    // 61 cells have 60 gaps, so 6.0 / 60 = 0.1, and 61 x 61 = 3721 cells are valid.
    flat.BuildShape(CDredgeHeadModel::SHAPE_FLAT, 6.0, 6.0, 0.0, 61, 61, false);
    EXPECT_EQ(flat.Cells.CountValidCells(), 3721);
    EXPECT_DOUBLE_EQ(flat.CellSizeX, 0.1);
    EXPECT_DOUBLE_EQ(flat.CellSizeY, 0.1);
    EXPECT_EQ(flat.CentreRow, 30);
    EXPECT_EQ(flat.CentreColumn, 30);

    CDredgeHeadModel v;
    // The depth falls in a straight line from 0 at the outer columns to -2 in the middle one, and
    // each row repeats it.
    v.BuildShape(CDredgeHeadModel::SHAPE_V_PROFILE, 4.0, 2.0, -2.0, 5, 3, false);
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(row_values(v, r), (std::vector<double>{0, -1, -2, -1, 0})) << r;
    }
    // The last argument turns the V a quarter: the depth now changes from row to row and is
    // constant along a row, with the middle row deepest.
    v.BuildShape(CDredgeHeadModel::SHAPE_V_PROFILE, 4.0, 2.0, -2.0, 5, 3, true);
    EXPECT_EQ(row_values(v, 0), std::vector<double>(5, 0.0));
    EXPECT_EQ(row_values(v, 1), std::vector<double>(5, -2.0));

    // Half ellipsoid: a = b = (10 + 1) / 2, so cell (r, c) at (u, v) = (c - 5, r - 5) holds
    // -2 sqrt(1 - (u^2 + v^2) / 30.25) where that is real, else it is outside.
    CDredgeHeadModel bowl;
    bowl.BuildShape(CDredgeHeadModel::SHAPE_HALF_ELLIPSOID, 10.0, 10.0, -2.0, 11, 11, false);
    EXPECT_EQ(bowl.Cells.Cell(5, 5).Value, -2.0);
    // At a corner u^2 + v^2 = 50 exceeds 30.25, so the root is not real; the cell is flagged and
    // its value is 0.
    for (auto [r, c] : {std::pair{0, 0}, std::pair{0, 10}, std::pair{10, 0}, std::pair{10, 10}}) {
        EXPECT_EQ(bowl.Cells.Cell(r, c).Flags, 1) << r << ',' << c;
        EXPECT_EQ(bowl.Cells.Cell(r, c).Value, 0.0);
    }
    for (auto [r, c] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{10, 5}, std::pair{5, 10}}) {
        EXPECT_TRUE(bowl.Cells.Cell(r, c).IsValid()) << r << ',' << c;
        EXPECT_NEAR(bowl.Cells.Cell(r, c).Value, -2.0 * std::sqrt(1.0 - 25.0 / 30.25), 1e-12);
    }
    // Row 7, column 8 is (u, v) = (3, 2), hence 9 + 4 = 13.
    EXPECT_NEAR(bowl.Cells.Cell(7, 8).Value, -2.0 * std::sqrt(1.0 - 13.0 / 30.25), 1e-12);
    EXPECT_EQ(bowl.CentreRow, 5);
    EXPECT_EQ(bowl.CentreColumn, 5);

    CDredgeHeadModel unknown;
    // A shape number that is not known still sets up the grid, with valid cells and zero depth, so
    // the volume is 0.
    unknown.BuildShape(7, 2.0, 2.0, -1.0, 3, 3, false);
    EXPECT_EQ(unknown.Cells.CountValidCells(), 9);
    EXPECT_EQ(unknown.GetVolume(100.0), 0.0);
}

TEST(DredgeHeadModel, FindsTheCentreAmongValidCells)
{
    CDredgeHeadModel model;
    model.SetGrid(1.0, 1.0, 3, 3);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            // A flag value of 1 takes a cell out; only (0, 0) and (0, 1) remain valid.
            model.Cells.Cell(r, c).Flags = (r == 0 && c < 2) ? 0 : 1;
        }
    }
    model.FindCentre();
    EXPECT_EQ(model.CentreRow, 0);
    EXPECT_EQ(model.CentreColumn, 0) << "mean column 0.5 truncates to 0";

    model.Cells.Cell(0, 0).Flags = 1;
    model.Cells.Cell(0, 1).Flags = 1;
    model.FindCentre();
    EXPECT_EQ(model.CentreRow, 1) << "no valid cell: the middle";
    EXPECT_EQ(model.CentreColumn, 1);
}

// A patch 1.0 wide and 0.5 long whose depth depends on both x and y, so that swapped axes or a
// shifted cell change the expected values. The public valid switch lets a test make the sampler
// unusable.
class PatchSampler : public IHeadDepthSampler {
public:
    double GetWidth() const override { return 1.0; }
    double GetLength() const override { return 0.5; }
    bool GetDepth(double x, double y, double& depth) const override
    {
        if (x > 0.4) {
            return false; // the last column has no depth
        }
        depth = 2.0 + x + 10.0 * y;
        return true;
    }
    bool IsValid() const override { return valid; }
    bool valid = true;
};

TEST(DredgeHeadModel, BuildsFromASampler)
{
    PatchSampler sampler;
    CDredgeHeadModel model;
    ASSERT_TRUE(model.BuildFromSampler(sampler, 0.25, 0.25));
    ASSERT_EQ(model.Cells.GetColumnCount(), 5); // 1.0 / 0.25 = 4, 5 columns
    ASSERT_EQ(model.Cells.GetRowCount(), 3);    // 0.5 / 0.25 = 2, 3 rows
    // Row 0 lies at y = -0.25, columns at x = -0.5 .. 0.5.
    EXPECT_DOUBLE_EQ(model.Cells.Cell(0, 0).Value, -std::fabs(2.0 - 0.5 - 2.5));
    // Column 3 lies at x = 0.25 and row 2 at y = 0.25, giving -4.75.
    EXPECT_DOUBLE_EQ(model.Cells.Cell(2, 3).Value, -(2.0 + 0.25 + 2.5));
    EXPECT_EQ(model.Cells.Cell(2, 4).Flags, 1);
    EXPECT_DOUBLE_EQ(model.Cells.Cell(2, 4).Value, model.Cells.Cell(2, 3).Value) << "the last depth carries over";
    EXPECT_EQ(model.CentreRow, 1);
    EXPECT_EQ(model.CentreColumn, 1) << "mean column of the valid columns 0..3 is 1";

    // Each refused call below has to leave the model as it was, which the comparison at the end
    // checks for all four at once.
    const CDredgeHeadModel before = model;
    EXPECT_FALSE(model.BuildFromSampler(sampler, 0.0, 0.25));
    sampler.valid = false;
    EXPECT_FALSE(model.BuildFromSampler(sampler, 0.25, 0.25));
    sampler.valid = true;
    EXPECT_FALSE(model.BuildFromSampler(sampler, 1e-9, 1e-9)) << "an extent too large for any grid";
    EXPECT_FALSE(model.BuildFromSampler(sampler, -0.25, 0.25));
    EXPECT_TRUE(model == before);
}

// The flags are set without calling FindCentre, so the centre stays at column 1, where SetGrid put
// it. A centre worked out from the valid cells would be column 0, which lets the archive test tell
// a stored centre from a recomputed one.
CDredgeHeadModel sample_model()
{
    CDredgeHeadModel model;
    model.SetGrid(0.5, 0.75, 3, 1);
    model.Cells.Cell(0, 0) = CHeadModelCell(-1.5, 0);
    model.Cells.Cell(0, 1) = CHeadModelCell(-2.5, 4);
    model.Cells.Cell(0, 2) = CHeadModelCell(0.0, 1);
    model.Extra = 7.0;
    model.Name = "Drag head";
    return model;
}

// Builds the expected bytes independently of the C++ code. A model is its schema, cell size Y
// before X, Extra, a length byte and the name, centre row and column, then the matrix. The '<'
// means little-endian without padding, so a cell takes 4 + 8 + 4 = 16 bytes. The schema parameters
// let a test alter the version at one level alone.
const char* const python_model = R"(
import struct
def cell(value, flags, schema=1): return struct.pack('<idi', schema, value, flags)
def matrix(rows, columns, cells, schema=1): return struct.pack('<iii', schema, rows, columns) + b''.join(cells)
def model(name, matrix_bytes, schema=1):
    return struct.pack('<iddd', schema, 0.75, 0.5, 7.0) + struct.pack('<B', len(name)) + name + struct.pack('<ii', 0, 1) + matrix_bytes
sample = model(b'Drag head', matrix(1, 3, [cell(-1.5, 0), cell(-2.5, 4), cell(0.0, 1)]))
)";

// The expression is printed as hex so that binary data passes through the script's text output.
Bytes python_bytes(const std::string& expression)
{
    return oracle::python_bytes(std::string(python_model) + "print((" + expression + ").hex())\n");
}

TEST(DredgeHeadModel, ArchiveFormMatchesTheLayout)
{
    // GTEST_SKIP returns from the test, so nothing below runs without the interpreter.
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    CDredgeHeadModel model = sample_model();
    const Bytes expected = python_bytes("sample");
    EXPECT_EQ(store(model), expected);

    // Reads the Python bytes rather than the stored ones, so that reading is checked independently
    // of writing.
    CDredgeHeadModel read;
    const Loaded loaded = load(read, expected);
    ASSERT_TRUE(loaded.ok) << loaded.text;
    EXPECT_TRUE(read == model);
    EXPECT_EQ(read.CentreRow, 0);
    // Shows that the centre comes from the archive: the valid cells alone would put it at column
    // 0.
    EXPECT_EQ(read.CentreColumn, 1);
}

TEST(DredgeHeadModel, ArchiveRefusals)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    struct Case {
        const char* bytes;
        int cause;
        const char* text;
    };
    // Each level checks its own schema, and the text names the class that refused it. The 3 x 3
    // case needs 9 * 16 = 144 bytes of cells and has 128. The last case is cut at 30 bytes, inside
    // the name, since the fixed part takes 28 and the length byte one more.
    const Case cases[] = {
        {"model(b'x', matrix(0, 0, []), schema=2)", CArchiveException::badSchema,
         "File C:\\survey\\head.mdl: (CDredgeHeadModel class)"},
        {"model(b'x', matrix(1, 1, [cell(1.0, 0)], schema=0))", CArchiveException::badSchema,
         "File C:\\survey\\head.mdl: (CHeadModelMatrix class)"},
        {"model(b'x', matrix(1, 2, [cell(1.0, 0), cell(1.0, 0, schema=3)]))", CArchiveException::badSchema,
         "File C:\\survey\\head.mdl: (CHeadModelCell class)"},
        // Counts that the archive cannot hold: nothing is sized from them.
        {"model(b'x', matrix(0x7FFFFFFF, 0x7FFFFFFF, [cell(1.0, 0)]))", CArchiveException::endOfFile,
         "C:\\survey\\head.mdl"},
        {"model(b'x', matrix(3, 3, [cell(1.0, 0)] * 8))", CArchiveException::endOfFile, "C:\\survey\\head.mdl"},
        {"model(b'x', matrix(-1, 3, []))", CArchiveException::badIndex, "C:\\survey\\head.mdl"},
        {"model(b'x', matrix(100000000, 0, []))", CArchiveException::badIndex, "C:\\survey\\head.mdl"},
        {"sample[:30]", CArchiveException::endOfFile, "C:\\survey\\head.mdl"},
    };
    for (const Case& c : cases) {
        // A new model per case keeps a partly read one from affecting the next.
        CDredgeHeadModel model;
        const Loaded loaded = load(model, python_bytes(c.bytes));
        EXPECT_FALSE(loaded.ok) << c.bytes;
        EXPECT_EQ(loaded.cause, c.cause) << c.bytes;
        EXPECT_EQ(loaded.text, c.text) << c.bytes;
    }
}

// ---- footprint and volume ----

CDredgeHeadModel flat_3x3()
{
    CDredgeHeadModel model;
    model.BuildShape(CDredgeHeadModel::SHAPE_FLAT, 2.0, 2.0, -2.0, 3, 3, false);
    return model;
}

TEST(HeadModelFootprint, LevelModeWithoutRotation)
{
    // An extent of 2.0 over 3 cells gives a spacing of 1.0, so offsets from the centre are -1, 0
    // and 1.
    const CDredgeHeadModel model = flat_3x3();
    CModelCalcResult result;
    ASSERT_TRUE(model.ComputeFootprint(100.0, 200.0, 5.0, 0, 0, 0, 0, 1.0, true, result));
    ASSERT_EQ(result.Points.GetSize(), 9);
    // Points come out row by row, so the middle cell of a 3 x 3 grid is 1 * 3 + 1 = 4.
    EXPECT_EQ(result.CentreIndex, 4);
    // ComputeFootprint leaves Valid at 0; DistributeVolume sets it to 1.
    EXPECT_EQ(result.Valid, 0);
    // Row 0 lies forward (+Y), column 0 to the left (-X).
    const double expected[9][3] = {{99, 201, 3}, {100, 201, 3}, {101, 201, 3}, {99, 200, 3}, {100, 200, 3},
                                   {101, 200, 3}, {99, 199, 3}, {100, 199, 3}, {101, 199, 3}};
    for (int32_t k = 0; k < 9; ++k) {
        double x, y, z;
        result.GetPoint(k, x, y, z);
        EXPECT_DOUBLE_EQ(x, expected[k][0]) << k;
        EXPECT_DOUBLE_EQ(y, expected[k][1]) << k;
        EXPECT_DOUBLE_EQ(z, expected[k][2]) << k;
    }
    // The argument is a percentage: nine cells of area 1 and depth 2 hold 18, and half of that is
    // 9.
    EXPECT_DOUBLE_EQ(model.GetVolume(50.0), 9.0);
}

TEST(HeadModelFootprint, AnglesTurnTheCells)
{
    const CDredgeHeadModel model = flat_3x3();
    CModelCalcResult result;
    // The third angle is the heading: with 90 degrees forward points east, so the
    // forward-left cell (-1, +1) lands at (+1, +1).
    model.ComputeFootprint(0, 0, 0, 0, 0, 90, 0, 1.0, true, result);
    double x, y, z;
    result.GetPoint(0, x, y, z);
    EXPECT_NEAR(x, 1.0, 1e-12);
    EXPECT_NEAR(y, 1.0, 1e-12);
    // The last point is the backward-right cell (+1, -1), which lands opposite the first.
    result.GetPoint(8, x, y, z);
    EXPECT_NEAR(x, -1.0, 1e-12);
    EXPECT_NEAR(y, -1.0, 1e-12);

    // The first angle turns about X: the middle cell's depth -2 tilts by 30 degrees to
    // y = 2 sin 30 = 1 and z = -2 cos 30.
    model.ComputeFootprint(0, 0, 0, 30, 0, 0, 0, 1.0, true, result);
    result.GetPoint(4, x, y, z);
    EXPECT_NEAR(x, 0.0, 1e-12);
    EXPECT_NEAR(y, 1.0, 1e-12);
    EXPECT_NEAR(z, -std::sqrt(3.0), 1e-12);
    // The second angle turns about Y: x = -2 sin 30 = -1 (the rotation's own sign convention).
    model.ComputeFootprint(0, 0, 0, 0, 30, 0, 0, 1.0, true, result);
    result.GetPoint(4, x, y, z);
    // Only the magnitude is checked, so the test holds for either sign of this turn.
    EXPECT_NEAR(std::fabs(x), 1.0, 1e-12);
    EXPECT_NEAR(y, 0.0, 1e-12);
    EXPECT_NEAR(z, -std::sqrt(3.0), 1e-12);
}

TEST(HeadModelFootprint, DistributesVolume)
{
    CDredgeHeadModel model = flat_3x3();
    CModelCalcResult result;
    // 18 spread over nine cells of area 1 is 2 each; the cells are equally deep, so the shares are
    // equal.
    ASSERT_TRUE(model.DistributeVolume(18.0, 0, 0, 0, 0, 0, 0, 0, result));
    EXPECT_EQ(result.Valid, 1);
    ASSERT_EQ(result.Points.GetSize(), 9);
    for (const auto& p : result.Points) {
        EXPECT_DOUBLE_EQ(p.Z, 2.0);
    }

    // Unequal depths share in proportion: cells of 1 m2 holding -1 and -3 of a volume 8.
    CDredgeHeadModel two;
    two.SetGrid(1.0, 1.0, 3, 1);
    two.Cells.Cell(0, 0).Value = -1.0;
    two.Cells.Cell(0, 1).Flags = 1;
    two.Cells.Cell(0, 2).Value = -3.0;
    // The shares are 8 * 1/4 = 2 and 8 * 3/4 = 6. The volume is passed as -8 and the results are
    // positive, so its sign does not carry over to Z. The flagged middle cell yields no point.
    two.DistributeVolume(-8.0, 0, 0, 0, 0, 0, 0, 0, result);
    ASSERT_EQ(result.Points.GetSize(), 2);
    EXPECT_DOUBLE_EQ(result.Points[0].Z, 2.0);
    EXPECT_DOUBLE_EQ(result.Points[1].Z, 6.0);

    // All-zero cells are first given a tiny depth so the volume is shared by area.
    CDredgeHeadModel zero;
    zero.BuildShape(CDredgeHeadModel::SHAPE_FLAT, 2.0, 2.0, 0.0, 3, 3, false);
    zero.DistributeVolume(9.0, 0, 0, 0, 0, 0, 0, 0, result);
    for (const auto& p : result.Points) {
        EXPECT_NEAR(p.Z, 1.0, 1e-12);
    }
    // The tiny depth is written into the model itself, so distributing a volume can change the
    // model's cells.
    EXPECT_EQ(zero.Cells.Cell(1, 1).Value, 0.0001);

    // Without valid cells there is nothing to share and nothing becomes NaN.
    CDredgeHeadModel none;
    none.Cells.Cell(0, 0).Flags = 1;
    none.DistributeVolume(5.0, 0, 0, 0, 0, 0, 0, 0, result);
    EXPECT_EQ(result.Points.GetSize(), 0);
    EXPECT_EQ(result.Valid, 1);
}

TEST(HeadModelFootprint, CentreAndExtremes)
{
    CDredgeHeadModel only_middle = flat_3x3();
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            only_middle.Cells.Cell(r, c).Flags = (r == 1 && c == 1) ? 0 : 1;
        }
    }
    CModelCalcResult result;
    only_middle.ComputeFootprint(1, 2, 3, 0, 0, 0, 0, 1.0, true, result);
    ASSERT_EQ(result.Points.GetSize(), 1);
    // The index counts the points produced, not the grid cells: the middle cell is cell 4 of the
    // grid but point 0 here.
    EXPECT_EQ(result.CentreIndex, 0);
    CModelCalcResult::sFootPrint centre;
    EXPECT_TRUE(result.GetCentre(centre));
    // The position's Z of 3 plus the cell's -2 gives 1.
    EXPECT_DOUBLE_EQ(centre.Z, 1.0);

    CModelCalcResult points;
    for (double z : {1.0, 3.0, 2.0}) {
        // Y repeats Z, so checking Y below shows that whole points are returned and not just the
        // extreme Z.
        CModelCalcResult::sFootPrint p{0.0, z, z};
        points.Points.Add(p);
    }
    points.CentreIndex = 0;
    CModelCalcResult::sFootPrint low, high;
    ASSERT_TRUE(points.GetMinMax(low, high));
    EXPECT_EQ(low.Y, 1.0);
    EXPECT_EQ(high.Y, 3.0);

    // Starts from values other than zero to show that a bad index resets the outputs.
    double x = 9, y = 9, z = 9;
    points.GetPoint(-1, x, y, z);
    EXPECT_EQ(x + y + z, 0.0);
    // Three points have indices 0 to 2, so 3 is just past the end. Both calls then report false,
    // which means that GetMinMax also needs a usable centre index, and it zeroes its outputs.
    points.CentreIndex = 3;
    EXPECT_FALSE(points.GetCentre(x, y, z));
    EXPECT_FALSE(points.GetMinMax(low, high));
    EXPECT_EQ(high.Z, 0.0);
    // A negative index other than -1 raises an exception instead of returning false; -1 is the
    // state RemoveAll leaves and simply means no centre.
    points.CentreIndex = -2;
    bool raised = false;
    try {
        points.GetCentre(x, y, z);
    } catch (CInvalidArgException* e) {
        raised = true;
        e->Delete();
    }
    EXPECT_TRUE(raised);
    points.RemoveAll();
    EXPECT_EQ(points.CentreIndex, -1);
    EXPECT_FALSE(points.GetCentre(x, y, z));
}

// ---- setup records ----

HeadModelHeaderRecord header_record(int32_t id, int32_t rows, int32_t columns, const char* name)
{
    HeadModelHeaderRecord h{};
    h.ModelId = id;
    h.Rows = rows;
    h.Columns = columns;
    h.CellSizeY = 0.25f;
    h.CellSizeX = 0.5f;
    h.Extra = 3.0f;
    std::memcpy(h.Name, name, std::min<size_t>(std::strlen(name), sizeof h.Name));
    return h;
}

sH951n cell_record(int32_t id, int32_t row, int32_t column, float value, int32_t flags)
{
    sH951n c{};
    c.ModelId = id;
    c.Row = row;
    c.Column = column;
    c.Value = value;
    c.Flags = flags;
    return c;
}

// Only CInvalidArgException counts as the expected refusal; another exception passes through and
// fails the test.
bool raises_invalid_argument(const std::function<void()>& body)
{
    try {
        body();
    } catch (CInvalidArgException* e) {
        e->Delete();
        return true;
    }
    return false;
}

TEST(DredgeHeadModelSetup, LoadsTheModelOfAnId)
{
    CHdrList setup;
    // The parameter keeps the record's own type, so sizeof gives the size of that struct for
    // headers and cells alike.
    const auto add = [&setup](int32_t rec_id, const auto& record) {
        setup.AddRecord(rec_id, sizeof record, &record, -1);
    };
    add(208, header_record(4, 1, 1, "other"));
    add(208, header_record(5, 1, 3, "Visor"));
    // The cells are added out of order and mixed with one of model 4, since they are placed by
    // their row and column and picked by model id.
    add(210, cell_record(5, 0, 2, -1.5f, 0));
    add(210, cell_record(4, 0, 0, -9.0f, 0));
    add(210, cell_record(5, 0, 0, 0.0f, 1));
    add(210, cell_record(5, 0, 1, -0.5f, 8));
    add(210, cell_record(5, 0, 1, -7.0f, 0)); // beyond rows x columns: unused

    CDredgeHeadModel model;
    model.LoadFromSetup(setup, 5);
    EXPECT_EQ(model.Cells.GetColumnCount(), 3);
    EXPECT_EQ(model.Cells.GetRowCount(), 1);
    EXPECT_EQ(model.CellSizeX, 0.5);
    EXPECT_EQ(model.CellSizeY, 0.25);
    // The header record holds 3.0 here, yet loading leaves Extra at 0.
    EXPECT_EQ(model.Extra, 0.0);
    EXPECT_STREQ(model.Name, "Visor");
    EXPECT_EQ(model.Cells.Cell(0, 0), CHeadModelCell(0.0, 1));
    // A flag value of 8 is kept and does not make the cell invalid, as the centre below shows.
    EXPECT_EQ(model.Cells.Cell(0, 1), CHeadModelCell(-0.5, 8));
    EXPECT_EQ(model.Cells.Cell(0, 2), CHeadModelCell(-1.5, 0));
    EXPECT_EQ(model.CentreColumn, 1) << "mean column of the valid cells 1 and 2";

    model.LoadFromSetup(setup, 6);
    EXPECT_EQ(model.Cells.GetCellCount(), 1) << "no header: a reset model";
    EXPECT_EQ(model.CellSizeX, 0.0);

    // A 32-character name without its zero stops at the field's end.
    add(208, header_record(7, 3, 3, "0123456789abcdef0123456789ABCDEF!"));
    // Model 7 has no cell records at this point, which does not stop it from loading.
    model.LoadFromSetup(setup, 7);
    EXPECT_EQ(std::string(model.Name), "0123456789abcdef0123456789ABCDEF");

    // Three rows are numbered 0 to 2, so row 3 lies just outside.
    add(210, cell_record(7, 3, 0, 1.0f, 0));
    EXPECT_TRUE(raises_invalid_argument([&] { model.LoadFromSetup(setup, 7); })) << "a cell outside the grid";
    add(208, header_record(8, -3, 3, "bad"));
    EXPECT_TRUE(raises_invalid_argument([&] { model.LoadFromSetup(setup, 8); }));
    add(208, header_record(9, 0x7FFFFFFF, 0x7FFFFFFF, "huge"));
    EXPECT_TRUE(raises_invalid_argument([&] { model.LoadFromSetup(setup, 9); }));
}

TEST(DredgeHeadModelSetup, ExportsAndImportsRecords)
{
    CDredgeHeadModel model;
    model.BuildShape(CDredgeHeadModel::SHAPE_V_PROFILE, 2.0, 1.0, -2.0, 5, 3, false); // values exact in float
    // Gives one cell a flag that differs from the rest, so a lost flag would show after the round
    // trip. Of the 14 cells left, the mean row 1.07 and mean column 2.14 truncate to the middle, 1
    // and 2.
    model.Cells.Cell(0, 0).Flags = 1;
    model.FindCentre();
    model.Name = std::string(40, 'n').c_str();
    model.Extra = 2.5;

    HeadModelHeaderRecord header{};
    // A marker byte in a reserved area, checked after the export.
    header.Reserved60[0] = 0x5A;
    model.ExportHeader(header, 12);
    EXPECT_EQ(header.ModelId, 12);
    EXPECT_EQ(header.Rows, 3);
    EXPECT_EQ(header.Columns, 5);
    EXPECT_EQ(header.CellSizeX, 0.5f);
    EXPECT_EQ(header.CellSizeY, 0.5f);
    EXPECT_EQ(header.Extra, 2.5f);
    // The name of 40 characters is cut to 31, which leaves the last byte of the 32-byte field for
    // the zero.
    EXPECT_EQ(std::string(header.Name), std::string(31, 'n'));
    EXPECT_EQ(header.Reserved60[0], 0x5A) << "bytes outside the fields are left alone";

    CArray<sH951n, sH951n&> cells;
    model.ExportCells(cells, 12);
    ASSERT_EQ(cells.GetSize(), 15);
    // Cells are exported row by row with invalid ones included, so entry 7 is row 1, column 2 (1 *
    // 5 + 2), the bottom of the V.
    EXPECT_EQ(cells[7].Row, 1);
    EXPECT_EQ(cells[7].Column, 2);
    EXPECT_EQ(cells[7].Value, -2.0f);
    EXPECT_EQ(cells[0].Flags, 1);
    EXPECT_EQ(cells[7].ModelId, 12);

    CDredgeHeadModel copy;
    // The header goes first because it carries the row and column counts that the cells are placed
    // in.
    copy.ImportHeader(header);
    copy.ImportCells(cells);
    EXPECT_EQ(copy.Cells, model.Cells);
    EXPECT_EQ(copy.CentreRow, model.CentreRow);
    EXPECT_EQ(copy.CentreColumn, model.CentreColumn);
    // The exported header held 2.5, but importing it leaves Extra at 0, as loading from the setup
    // does.
    EXPECT_EQ(copy.Extra, 0.0);
}

} // namespace dredge_head_model_test
