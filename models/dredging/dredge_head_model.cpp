/*
 * Keeps a dredge head as a grid of depth cells and turns it into footprints and volume shares. The
 * grid is filled from a basic shape, a depth sampler, setup records or an archive; the first three
 * go through SetGrid, which makes both counts odd and resets everything else. Cell flags decide
 * which cells take part, so these three builders finish with FindCentre once the flags are set.
 * DistributeVolume combines GetVolume and ComputeFootprint to split a volume over the valid cells
 * in proportion to their depth.
 */
#include "models/dredging/dredge_head_model.h"

#include "numerics/rotation.h"
#include "setup/deflists/sub_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace Vexlo::Dredging {

namespace {

// Written in front of the model, the matrix and each cell; reading throws on any other number.
constexpr int32_t schema = 1;
// Lets the matrix check its counts against the archive before allocating, so it must follow any
// change to what a cell stores.
constexpr uint64_t stored_cell_bytes = 16; // schema, value, flags

[[noreturn]] void bad_schema(const CArchive& ar, const char* class_name)
{
    // The exception's file name argument carries this whole text, so the message also names the
    // class that failed.
    const std::string text = std::string("File ") + ar.m_strFileName.GetString() + ": (" + class_name + " class)";
    AfxThrowArchiveException(CArchiveException::badSchema, text.c_str());
}

// The smallest odd number not below n (n >= 0).
int32_t raise_to_odd(int32_t n)
{
    // An odd count has a true middle cell at n / 2 with equally many cells on both sides: 4
    // becomes 5, with middle 2.
    return n % 2 == 0 ? n + 1 : n;
}

} // namespace

// ---- cell ----

void CHeadModelCell::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << schema << Value << Flags;
        return;
    }
    Value = 0.0;
    Flags = 0;
    int32_t stored = 0;
    ar >> stored;
    if (stored != schema) {
        bad_schema(ar, "CHeadModelCell");
    }
    ar >> Value >> Flags;
}

// ---- matrix ----

void CHeadModelMatrix::SetSize(int32_t rows, int32_t columns)
{
    if (rows < 0 || columns < 0) {
        AfxThrowInvalidArgException();
    }
    // Emptied first so that no cell of the old grid survives into the new one.
    RemoveAll();
    Rows.SetSize(rows);
    for (HeadModelRow& row : Rows) {
        row.SetSize(columns);
    }
}

int32_t CHeadModelMatrix::CountValidCells() const
{
    const int32_t columns = GetColumnCount();
    int32_t n = 0;
    for (int32_t r = 0; r < GetRowCount(); ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            n += Cell(r, c).IsValid() ? 1 : 0;
        }
    }
    return n;
}

bool CHeadModelMatrix::operator==(const CHeadModelMatrix& other) const
{
    // Sizes are compared first because the loop uses the same indices on both grids.
    if (GetRowCount() != other.GetRowCount() || GetColumnCount() != other.GetColumnCount()) {
        return false;
    }
    for (int32_t r = 0; r < GetRowCount(); ++r) {
        for (int32_t c = 0; c < GetColumnCount(); ++c) {
            if (Cell(r, c) != other.Cell(r, c)) {
                return false;
            }
        }
    }
    return true;
}

void CHeadModelMatrix::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        const int32_t rows = GetRowCount();
        const int32_t columns = GetColumnCount();
        ar << schema << rows << columns;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                Cell(r, c).Serialize(ar);
            }
        }
        return;
    }
    RemoveAll();
    int32_t stored = 0;
    ar >> stored;
    if (stored != schema) {
        bad_schema(ar, "CHeadModelMatrix");
    }
    int32_t rows = 0;
    int32_t columns = 0;
    ar >> rows >> columns;
    // The counts size the grid: they must describe cells that the archive still holds.
    if (rows < 0 || columns < 0 || (rows > 0 && columns == 0)) {
        // Rows without columns are refused because their product is 0, so the size check below
        // would accept any row count, however large.
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    }
    // Runs before SetSize so that a damaged count is caught before memory is taken for it. Both
    // factors are widened first, so the product cannot overflow.
    ar.CheckAvailable(static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns), stored_cell_bytes);
    SetSize(rows, columns);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            Cell(r, c).Serialize(ar);
        }
    }
}

// ---- model ----

void CDredgeHeadModel::Reset()
{
    // Leaves one cell rather than none, so centre 0, 0 is a real index. With both cell sizes 0 the
    // model has no volume.
    Cells.SetSize(1, 1);
    CellSizeY = 0.0;
    CellSizeX = 0.0;
    Extra = 0.0;
    CentreRow = 0;
    CentreColumn = 0;
    Name.Empty();
}

bool CDredgeHeadModel::operator==(const CDredgeHeadModel& o) const
{
    return Cells == o.Cells && CellSizeY == o.CellSizeY && CellSizeX == o.CellSizeX && Extra == o.Extra
           && Name.view() == o.Name.view() && CentreRow == o.CentreRow && CentreColumn == o.CentreColumn;
}

void CDredgeHeadModel::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The read branch below must take the fields in exactly this order; CellSizeY comes before
        // CellSizeX.
        ar << schema << CellSizeY << CellSizeX << Extra;
        ar << Name;
        ar << CentreRow << CentreColumn;
        Cells.Serialize(ar);
        return;
    }
    Reset();
    int32_t stored = 0;
    ar >> stored;
    if (stored != schema) {
        bad_schema(ar, "CDredgeHeadModel");
    }
    ar >> CellSizeY >> CellSizeX >> Extra;
    ar >> Name;
    ar >> CentreRow >> CentreColumn;
    Cells.Serialize(ar);
}

void CDredgeHeadModel::SetGrid(double cell_size_x, double cell_size_y, int32_t columns, int32_t rows)
{
    // This check and the size check below both come before Reset, so a refused grid throws and
    // leaves the model as it was.
    if (columns < 0 || rows < 0) {
        AfxThrowInvalidArgException();
    }
    columns = raise_to_odd(columns);
    rows = raise_to_odd(rows);
    if (static_cast<int64_t>(columns) * rows > max_cells) {
        AfxThrowInvalidArgException();
    }
    // Also clears Name and Extra, so callers must set those after SetGrid.
    Reset();
    Cells.SetSize(rows, columns);
    CellSizeX = cell_size_x;
    CellSizeY = cell_size_y;
    // Middle of the full grid, for example row 3 and column 2 of a 7 x 5 grid. FindCentre moves it
    // when cells are invalid.
    CentreRow = rows / 2;
    CentreColumn = columns / 2;
}

void CDredgeHeadModel::SetGridByExtent(double width, double length, int32_t columns, int32_t rows)
{
    if (columns < 0 || rows < 0) {
        AfxThrowInvalidArgException();
    }
    // Raised here as well as in SetGrid because the spacing depends on the final count.
    columns = raise_to_odd(columns);
    rows = raise_to_odd(rows);
    // Divides by the gaps, not the cells, so the outer cell centres lie on the edges: width 3.0
    // with 9 columns gives 0.375 and centres from -1.5 to 1.5. A single column takes the whole
    // width, which avoids dividing by 0.
    const double sx = columns > 1 ? width / (columns - 1) : width;
    const double sy = rows > 1 ? length / (rows - 1) : length;
    SetGrid(sx, sy, columns, rows);
}

void CDredgeHeadModel::BuildShape(int32_t shape, double width, double length, double depth, int32_t columns,
                                  int32_t rows, bool along_rows)
{
    SetGridByExtent(width, length, columns, rows);
    const int32_t R = Cells.GetRowCount();
    const int32_t C = Cells.GetColumnCount();
    // Half the extent plus half a cell, so that edge cells on the axes stay inside the ellipsoid.
    // Width 4 with 5 columns has spacing 1 and a = 2.5.
    const double a = (width + CellSizeX) * 0.5;
    const double b = (length + CellSizeY) * 0.5;
    for (int32_t r = 0; r < R; ++r) {
        const int32_t v = r - R / 2;
        for (int32_t c = 0; c < C; ++c) {
            const int32_t u = c - C / 2;
            CHeadModelCell& cell = Cells.Cell(r, c);
            switch (shape) {
            case SHAPE_V_PROFILE: {
                // The V varies over the rows or over the columns, and h is the number of cells
                // from its middle to its edge.
                const int32_t h = along_rows ? R / 2 : C / 2;
                const int32_t offset = along_rows ? v : u;
                // Deepest in the middle and 0 at both edges for a negative depth: with depth -2
                // and h 4, offsets 0, 2 and 4 give -2, -1 and 0. One line of cells has h 0 and
                // gets the plain depth instead of a division by 0.
                cell.Value = h == 0 ? depth : std::fabs(depth / h * offset) + depth;
                cell.Flags = 0;
                break;
            }
            case SHAPE_FLAT:
                cell.Value = depth;
                cell.Flags = 0;
                break;
            case SHAPE_HALF_ELLIPSOID: {
                // The half axes are divisors below; in these cases the cells stay as SetGrid made
                // them.
                if (a == 0.0 || b == 0.0 || depth == 0.0) {
                    break;
                }
                const double x = u * CellSizeX;
                const double y = v * CellSizeY;
                // Square of the ellipsoid's depth at this cell. With a = 2.5, depth -2 and x = 2
                // on the middle row, q = (1 - 0.64) x 4 = 1.44, so the value is -1.2.
                const double q = (1.0 - x * x / (a * a) - y * y / (b * b)) * depth * depth;
                // On or outside the rim there is no depth, and Flags 1 takes the cell out of
                // volume and footprint.
                if (q <= 0.0) {
                    cell.Value = 0.0;
                    cell.Flags = 1;
                } else {
                    // The root loses the sign of depth, so it is put back here.
                    cell.Value = depth < 0.0 ? -std::sqrt(q) : std::sqrt(q);
                    cell.Flags = 0;
                }
                break;
            }
            default: break;
            }
        }
    }
    // Must come after the loop, since it depends on the flags just set.
    FindCentre();
}

bool CDredgeHeadModel::BuildFromSampler(const IHeadDepthSampler& sampler, double sx, double sy)
{
    // Every false return comes before SetGrid, so the existing model is kept when no new one can
    // be built.
    if (!sampler.IsValid() || sx == 0.0 || sy == 0.0) {
        return false;
    }
    const double fx = sampler.GetWidth() / sx;
    const double fy = sampler.GetLength() / sy;
    // Extents that are negative, not finite or beyond the largest grid give no model.
    if (!(fx >= 0.0 && fx < static_cast<double>(max_cells)) || !(fy >= 0.0 && fy < static_cast<double>(max_cells))) {
        return false;
    }
    // One more cell than whole steps, to have a centre at both ends: width 2.0 at 0.5 gives 4
    // steps and 5 columns from -1 to 1. With 5 steps, 6 is raised to 7 and the outer centres lie
    // beyond the extent.
    const int32_t C = raise_to_odd(static_cast<int32_t>(fx) + 1);
    const int32_t R = raise_to_odd(static_cast<int32_t>(fy) + 1);
    if (static_cast<int64_t>(C) * R > max_cells) {
        return false;
    }
    SetGrid(sx, sy, C, R);
    double value = 0.0; // carries over when the sampler has no depth at a cell
    for (int32_t r = 0; r < R; ++r) {
        for (int32_t c = 0; c < C; ++c) {
            const bool found = sampler.GetDepth((c - C / 2) * sx, (r - R / 2) * sy, value);
            CHeadModelCell& cell = Cells.Cell(r, c);
            // Depths are stored as negative values whichever sign the sampler uses.
            cell.Value = -std::fabs(value);
            cell.Flags = found ? 0 : 1;
        }
    }
    FindCentre();
    return true;
}

void CDredgeHeadModel::FindCentre()
{
    const int32_t R = Cells.GetRowCount();
    const int32_t C = Cells.GetColumnCount();
    // Stays in force when the grid has no valid cell at all.
    CentreRow = R / 2;
    CentreColumn = C / 2;
    int64_t n = 0;
    int64_t sum_rows = 0;
    int64_t sum_columns = 0;
    for (int32_t r = 0; r < R; ++r) {
        for (int32_t c = 0; c < C; ++c) {
            if (Cells.Cell(r, c).IsValid()) {
                ++n;
                sum_rows += r;
                sum_columns += c;
            }
        }
    }
    if (n == 0) {
        return;
    }
    // Integer division drops the fraction: valid cells in rows 0, 1 and 1 give mean row 0.
    const double mr = static_cast<double>(sum_rows / n);
    const double mc = static_cast<double>(sum_columns / n);
    double best = std::numeric_limits<double>::max();
    for (int32_t r = 0; r < R; ++r) {
        for (int32_t c = 0; c < C; ++c) {
            if (!Cells.Cell(r, c).IsValid()) {
                continue;
            }
            const double d = std::sqrt((mr - r) * (mr - r) + (mc - c) * (mc - c));
            // The mean position may itself be an invalid cell, hence the search for the nearest
            // valid one. The strict comparison gives ties to the first cell in row order.
            if (d < best) {
                best = d;
                CentreRow = r;
                CentreColumn = c;
            }
        }
    }
}

void CDredgeHeadModel::FillValidCells()
{
    for (HeadModelRow& row : Cells.Rows) {
        for (CHeadModelCell& cell : row) {
            if (cell.IsValid()) {
                cell.Value = 0.0001;
            }
        }
    }
}

double CDredgeHeadModel::GetVolume(double percentage) const
{
    double sum = 0.0;
    const int32_t C = Cells.GetColumnCount();
    for (int32_t r = 0; r < Cells.GetRowCount(); ++r) {
        for (int32_t c = 0; c < C; ++c) {
            const CHeadModelCell& cell = Cells.Cell(r, c);
            if (cell.IsValid()) {
                // Cell area times depth without its sign, so negative depths add up: a 0.5 x 0.5
                // cell at -2 adds 0.5.
                sum += CellSizeX * CellSizeY * std::fabs(cell.Value);
            }
        }
    }
    return percentage / 100.0 * sum;
}

bool CDredgeHeadModel::ComputeFootprint(double x, double y, double z, double a1, double a2, double a3,
                                        int32_t convention, double scale, bool level_mode,
                                        CModelCalcResult& result) const
{
    // Left at 0 on return; DistributeVolume sets it to 1 itself, after this call.
    result.Valid = 0;
    // Points holds the valid cells only and k walks them in row order, so this count and the
    // loop's filter must stay the same test.
    result.Points.SetSize(Cells.CountValidCells());
    CAttMat3D rotation;
    rotation.SetFromAngles(a2, a1, a3, convention, false);
    const int32_t R = Cells.GetRowCount();
    const int32_t C = Cells.GetColumnCount();
    int32_t k = 0;
    for (int32_t r = 0; r < R; ++r) {
        for (int32_t c = 0; c < C; ++c) {
            const CHeadModelCell& cell = Cells.Cell(r, c);
            if (!cell.IsValid()) {
                continue;
            }
            double lx = (c - C / 2) * CellSizeX;
            // Row 0 lies on the +Y side and columns run towards +X; both are measured from the
            // grid's middle, not from CentreRow and CentreColumn.
            double ly = (R / 2 - r) * CellSizeY;
            // In level mode the depth is rotated with the cell and Z becomes a position. Otherwise
            // the flat grid is rotated, and Z carries the scaled depth and ignores z.
            double lz = level_mode ? cell.Value : 0.0;
            rotation.RotateXYZ(lx, ly, lz);
            CModelCalcResult::sFootPrint& p = result.Points[k];
            p.X = x + lx;
            p.Y = y + ly;
            p.Z = level_mode ? lz + z : scale * cell.Value;
            if (r == CentreRow && c == CentreColumn) {
                // Index into the packed points, which differs from row x columns + column as soon
                // as an earlier cell is invalid.
                result.CentreIndex = k;
            }
            ++k;
        }
    }
    return true;
}

bool CDredgeHeadModel::DistributeVolume(double volume, double x, double y, double z, double a1, double a2,
                                        double a3, int32_t convention, CModelCalcResult& result)
{
    double total = GetVolume(100.0);
    if (total == 0.0) {
        // A head without any depth gives no proportions, so its valid cells get one equal small
        // depth and share the volume evenly. This changes the model's cells for later calls too.
        FillValidCells();
        total = GetVolume(100.0);
    }
    // Without valid cells the total stays 0 and there are no points to scale.
    const double scale = total == 0.0 ? 0.0 : volume / total;
    ComputeFootprint(x, y, z, a1, a2, a3, convention, scale, false, result);
    result.Valid = 1;
    for (CModelCalcResult::sFootPrint& p : result.Points) {
        // Turns scaled depth into a volume. Two valid 0.5 x 0.5 cells at -1 and -3 total 1.0; for
        // volume 2 the scale is 2, and the points get 0.5 and 1.5.
        p.Z = std::fabs(CellSizeX * CellSizeY * p.Z);
    }
    return true;
}

// ---- setup records ----

void CDredgeHeadModel::ImportHeader(const HeadModelHeaderRecord& header)
{
    Reset();
    SetGrid(header.CellSizeX, header.CellSizeY, header.Columns, header.Rows);
    // Set after SetGrid, which empties it. The length is bounded because the field may be full and
    // have no terminating zero.
    Name = CString(header.Name, static_cast<int>(strnlen(header.Name, sizeof header.Name)));
}

void CDredgeHeadModel::ExportHeader(HeadModelHeaderRecord& header, int32_t model_id) const
{
    header.ModelId = model_id;
    header.Rows = Cells.GetRowCount();
    header.Columns = Cells.GetColumnCount();
    // Narrowed to float, so a model exported and imported again may differ slightly in its cell
    // sizes.
    header.CellSizeY = static_cast<float>(CellSizeY);
    header.CellSizeX = static_cast<float>(CellSizeX);
    header.Extra = static_cast<float>(Extra);
    std::memset(header.Name, 0, sizeof header.Name);
    // At most one byte less than the field is copied, so the zeroed last byte still ends a long
    // name.
    std::memcpy(header.Name, Name.GetString(), std::min<size_t>(static_cast<size_t>(Name.GetLength()), sizeof header.Name - 1));
}

void CDredgeHeadModel::ImportCells(const CArray<sH951n, sH951n&>& cells)
{
    const int64_t count = std::min<int64_t>(Cells.GetCellCount(), cells.GetSize());
    for (int64_t i = 0; i < count; ++i) {
        const sH951n& record = cells[static_cast<INT_PTR>(i)];
        Cells.Cell(record.Row, record.Column) = CHeadModelCell(record.Value, record.Flags);
    }
    // The records bring their own flags, so the centre found by SetGrid may no longer be a valid
    // cell.
    FindCentre();
}

void CDredgeHeadModel::ExportCells(CArray<sH951n, sH951n&>& cells, int32_t model_id) const
{
    const int32_t R = Cells.GetRowCount();
    const int32_t C = Cells.GetColumnCount();
    // Invalid cells are exported too, row by row, with their flags.
    cells.SetSize(static_cast<INT_PTR>(R) * C);
    INT_PTR k = 0;
    for (int32_t r = 0; r < R; ++r) {
        for (int32_t c = 0; c < C; ++c) {
            sH951n& record = cells[k++];
            std::memset(&record, 0, sizeof record);
            record.ModelId = model_id;
            record.Row = r;
            record.Column = c;
            record.Value = static_cast<float>(Cells.Cell(r, c).Value);
            record.Flags = Cells.Cell(r, c).Flags;
        }
    }
}

void CDredgeHeadModel::LoadFromSetup(const CHdrList& headers, int32_t model_id)
{
    Reset();
    // Records are read from copies of their full size, whatever size they were stored with.
    const CHdrSubList header_records(HeadModelHeaderRecord::rec_id, headers, sizeof(HeadModelHeaderRecord));
    const size_t id_offset = 4;
    const uint8_t* found = header_records.FindByKeys(&id_offset, &model_id, 1);
    // Without a header for this id the model stays in its reset state and cell records are not
    // looked at.
    if (found == nullptr) {
        return;
    }
    HeadModelHeaderRecord header;
    std::memcpy(&header, found, sizeof header);

    const CHdrSubList cell_records(sH951n::rec_id, headers, sizeof(sH951n));
    CArray<sH951n, sH951n&> cells;
    for (POSITION p = cell_records.GetHeadPosition(); p;) {
        sH951n record;
        std::memcpy(&record, cell_records.GetNextRecord(p), sizeof record);
        // Cell records of different models share one record type, so they are picked out by id.
        if (record.ModelId == model_id) {
            cells.Add(record);
        }
    }
    // The header must come first: it sizes the grid that the cells are written into, and its reset
    // would wipe cells imported earlier.
    ImportHeader(header);
    ImportCells(cells);
}

} // namespace Vexlo::Dredging
