// The dredge-head model: the working surface of a dredging tool or of a dredge bay as a grid
// of cells around the tool's reference point. Each cell holds the vertical offset of the
// tool's surface from the reference (negative below it) and a flag word whose bit 0 marks a
// cell outside the tool. Columns run along X, rows along Y; the builders make odd row and
// column counts so that one cell sits at the middle. Cell (r, c) of an R x C grid has the
// column offset c - C/2 and the row offset r - R/2 (integer division).
//
// Classic archive form (little-endian), every class beginning with its int32 schema 1:
//   cell    int32 1, double Value, int32 Flags                                    (16 bytes)
//   matrix  int32 1, int32 rows, int32 columns, rows x columns cells in row-major order
//   model   int32 1, double CellSizeY, double CellSizeX, double Extra, Name (MFC text),
//           int32 CentreRow, int32 CentreColumn, the matrix
// Another schema raises the archive exception badSchema with "File <path>: (<class> class)".
#pragma once

#include "models/dredging/dredging_setup_records.h"
#include "models/dredging/model_calc_result.h"
#include "platform/mfc/afx.h"
#include "setup/headers/hdr_list.h"

#include <cstdint>

namespace Vexlo::Dredging {

class CHeadModelCell : public CObject {
public:
    CHeadModelCell() = default;
    CHeadModelCell(double value, int32_t flags) : Value(value), Flags(flags) {}
    ~CHeadModelCell() override = default;
    CHeadModelCell(const CHeadModelCell&) = default;
    CHeadModelCell& operator=(const CHeadModelCell&) = default;
    void Serialize(CArchive& ar) override;

    bool operator==(const CHeadModelCell& other) const { return Value == other.Value && Flags == other.Flags; }
    bool operator!=(const CHeadModelCell& other) const { return !(*this == other); }
    bool IsValid() const { return (Flags & 1) == 0; }

    double Value = 0.0;
    int32_t Flags = 0; // bit 0: not part of the head; other bits are carried only
};

using HeadModelRow = CArray<CHeadModelCell, CHeadModelCell&>;

class CHeadModelMatrix : public CObject {
public:
    CHeadModelMatrix() = default;
    ~CHeadModelMatrix() override = default;
    CHeadModelMatrix(const CHeadModelMatrix&) = default;
    CHeadModelMatrix& operator=(const CHeadModelMatrix&) = default;
    // Loading checks rows x columns against the bytes left in the archive before anything
    // is allocated; negative counts, or rows without columns, are badIndex.
    void Serialize(CArchive& ar) override;

    void RemoveAll() { Rows.RemoveAll(); }
    // R rows of C default cells; negative counts raise the invalid-argument exception.
    void SetSize(int32_t rows, int32_t columns);
    int32_t GetRowCount() const { return static_cast<int32_t>(Rows.GetSize()); }
    // The length of row 0; 0 without rows.
    int32_t GetColumnCount() const { return Rows.GetSize() == 0 ? 0 : static_cast<int32_t>(Rows[0].GetSize()); }
    int32_t GetCellCount() const { return GetRowCount() * GetColumnCount(); }
    int32_t CountValidCells() const;
    // Bounds-checked access (invalid-argument exception outside the grid).
    CHeadModelCell& Cell(int32_t row, int32_t column) { return Rows[row][column]; }
    const CHeadModelCell& Cell(int32_t row, int32_t column) const { return Rows[row][column]; }

    bool operator==(const CHeadModelMatrix& other) const;

    CArray<HeadModelRow, HeadModelRow> Rows;
};

// What a caller supplies to build a model from measured or computed depths.
class IHeadDepthSampler {
public:
    virtual ~IHeadDepthSampler() = default;
    virtual double GetWidth() const = 0;  // extent along X
    virtual double GetLength() const = 0; // extent along Y
    // True when the sampler has a depth at (x, y); depth is left alone otherwise.
    virtual bool GetDepth(double x, double y, double& depth) const = 0;
    virtual bool IsValid() const = 0;
};

class CDredgeHeadModel : public CObject {
public:
    enum eShape : int32_t { SHAPE_V_PROFILE = 0, SHAPE_FLAT = 1, SHAPE_HALF_ELLIPSOID = 2 };

    // No grid larger than this many cells is built (about 1000 x 1000): the counts come from
    // stored records and bay extents, and a corrupt one must not become a huge allocation.
    static constexpr int64_t max_cells = 1 << 20;

    CDredgeHeadModel() { Reset(); }
    ~CDredgeHeadModel() override = default;
    CDredgeHeadModel(const CDredgeHeadModel&) = default;
    CDredgeHeadModel& operator=(const CDredgeHeadModel&) = default;
    void Serialize(CArchive& ar) override;
    bool operator==(const CDredgeHeadModel& other) const;

    // One default cell, sizes 0, centre (0, 0), no name.
    void Reset();
    // Raises even counts to the next odd one (0 becomes 1), resets, makes R rows of C
    // default cells, stores the cell sizes and puts the centre in the middle. Negative
    // counts or more than max_cells cells raise the invalid-argument exception.
    void SetGrid(double cell_size_x, double cell_size_y, int32_t columns, int32_t rows);
    // SetGrid with cell sizes that spread the grid over width (X) and length (Y).
    void SetGridByExtent(double width, double length, int32_t columns, int32_t rows);
    // A V profile (shape 0; across rows when along_rows, else across columns), a flat plate
    // (1) or a half ellipsoid (2) of the extents and depth; other shapes leave the cells 0.
    void BuildShape(int32_t shape, double width, double length, double depth, int32_t columns, int32_t rows,
                    bool along_rows);
    // A grid covering the sampler's extents at the cell sizes, each cell -|depth| and flagged
    // where the sampler has none; false (nothing changed) for an invalid sampler or a zero
    // cell size.
    bool BuildFromSampler(const IHeadDepthSampler& sampler, double cell_size_x, double cell_size_y);
    // The valid cell nearest to the mean row and column of the valid cells (integer means,
    // first in row-major order on ties); the middle cell when no cell is valid.
    void FindCentre();
    // Every valid cell's value to 0.0001.
    void FillValidCells();

    // p / 100 x the sum over valid cells of CellSizeX x CellSizeY x |Value|.
    double GetVolume(double percentage) const;
    // One footprint point per valid cell, row-major: the cell offset (x = (c - C/2) sx,
    // y = (R/2 - r) sy, z = Value in level mode else 0) rotated by the angles (a2, a1, a3 in
    // that order to the rotation service, degrees, the given axis convention) and moved to
    // (x, y, z); Z is z' + level in level mode, scale x Value otherwise. True.
    bool ComputeFootprint(double x, double y, double z, double a1, double a2, double a3, int32_t convention,
                          double scale, bool level_mode, CModelCalcResult& result) const;
    // Shares volume over the valid cells in proportion to their depth and area (all cells
    // of a model whose valid cells are all 0 get 0.0001 first, so it is shared by area);
    // the points' Z then sum to |volume|. Valid is set to 1. True.
    bool DistributeVolume(double volume, double x, double y, double z, double a1, double a2, double a3,
                          int32_t convention, CModelCalcResult& result);

    // The model of that id from the setup's header records: its header (record 208) sets the
    // grid and name, then its cell records (210), in list order, set the cells they name (at
    // most rows x columns of them); the centre is then found. Without a header the model
    // stays reset. A header with negative counts or more than max_cells cells, or a cell
    // record outside the grid, raises the invalid-argument exception (cells set before it
    // stay).
    void LoadFromSetup(const CHdrList& headers, int32_t model_id);
    // Reset, then the grid, cell sizes and name of the header (Extra stays 0).
    void ImportHeader(const HeadModelHeaderRecord& header);
    // Writes the model id, rows, columns, cell sizes, Extra and the name (at most 31
    // characters, zero-filled) into the header; its other bytes are left alone.
    void ExportHeader(HeadModelHeaderRecord& header, int32_t model_id) const;
    // Sets the cells the first rows x columns records name, then finds the centre.
    void ImportCells(const CArray<sH951n, sH951n&>& cells);
    // One record per cell in row-major order (other bytes 0).
    void ExportCells(CArray<sH951n, sH951n&>& cells, int32_t model_id) const;

    CHeadModelMatrix Cells;
    double CellSizeY = 0.0; // spacing of the rows, along Y
    double CellSizeX = 0.0; // spacing of the columns, along X
    double Extra = 0.0;     // carried only
    int32_t CentreRow = 0;
    int32_t CentreColumn = 0;
    CString Name;
};

} // namespace Vexlo::Dredging
