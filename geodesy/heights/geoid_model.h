// One geoid model (kind 0) or level model (kind 1) in use: bound to its catalogue entry, it
// picks its calculation method (0 manual, 1 run-time library, 10 bilinear and 11 spline grid,
// 30/31 line models, 32 TIN), owns the data source of that method and answers heights, -999
// where it has none. The conversion side reads a model's source data into memory and writes
// model files. Failures are results (false, 0 or -999); with the report flag they are also
// logged (mask 1, Error), file names shortened to "first\...\last".
#pragma once

#include "geodesy/heights/geoid_data.h"
#include "geodesy/heights/geoid_info.h"

#include <cstdint>
#include <memory>
#include <string>

// What a conversion reports its progress to (the owner window's progress bar).
class CGeoidProgress {
public:
    virtual ~CGeoidProgress() = default;
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    // False when the user asked to stop (the header report's Cancel).
    virtual bool Confirm(const std::string& /*report*/) { return true; }
};

class CGeoidLine;

class CGeoidModel {
public:
    CGeoidModel();
    CGeoidModel(int id, int kind, int method, const char* file, double factor, double offset, bool open);
    virtual ~CGeoidModel();
    CGeoidModel(const CGeoidModel&) = delete;
    CGeoidModel& operator=(const CGeoidModel&) = delete;

    bool Create(int id, int kind, int method, const char* file, double factor, double offset, bool open);
    void Reset();
    void ResetAll();
    void DeleteSources();
    void Clear();
    bool SetFileName(int selector, const char* name);

    bool IsLoaded() const;
    bool IsOpen() const;
    bool UsesGridCoordinates() const;
    bool IsWgs84OrGrs80() const;
    bool IsGrs80() const;
    std::string GetSourceFileName() const;
    static std::string ShortenPath(const std::string& path);

    void SetLineSettings(int link_enabled, int link_angle, int link_distance, int extension, int offset);
    void GetLineSettings(int& link_enabled, int& link_angle, int& link_distance, int& extension, int& offset) const;
    int SetGridValues(const double* limits, const float* values, int count1, int count2, int type);

    virtual double GetHeight(double c1, double c2, double c3);
    double GetHeightAt(const double* c, int count);
    double GetManualHeight(double c1, double c2, double c3) const;
    double GetDllHeight(double c1, double c2, double c3);
    double GetGridHeight(double c1, double c2, double c3);
    double GetCoefHeight(double, double, double) const { return kGeoidNoValue; }
    double GetLineHeight(double c1, double c2, double c3);
    double GetTinHeight(double c1, double c2, double c3);

    bool OpenData(int id, int method, const char* file, double factor, double offset, CGeoidProgress* owner);
    int WriteData(const char* file, int a, int b, CGeoidProgress* owner);
    int WriteText(CGeoidProgress* owner);
    bool Open(int id, int method, const char* file, double factor, double offset, int file_type);
    void Close(bool reset);

    bool ReadDllData(CGeoidProgress* owner);
    bool ReadGridFile(CGeoidProgress* owner);
    int ReadCoefFile(CGeoidProgress* owner) { return NotSupported(owner); }
    bool ReadLineFile(CGeoidProgress* owner);
    int ReadTinFile(CGeoidProgress* owner) { return NotSupported(owner); }
    int WriteGridText(CGeoidProgress* owner);
    int WriteDllGrid(int a, int b, CGeoidProgress* owner);
    int WriteGridRaw(const char* file, const float* values, int count, CGeoidProgress* owner);
    int WriteGridFile(int a, int b, CGeoidProgress* owner);
    // The in-memory grid as a float-header binary grid; with limits (six values in the output
    // type's order) only that part, resampled. 0 when the limits leave the model grid (no file
    // is left behind) or on a write failure.
    int WriteGridFileWithLimits(const double* limits, int file_type, CGeoidProgress* owner);
    int WriteCoefFile(int, int, CGeoidProgress* owner) { return NotSupported(owner); }
    int WriteLineFile(int, int, CGeoidProgress* owner);
    int WriteTinFile(int, int, CGeoidProgress* owner) { return NotSupported(owner); }
    bool OpenDll(int file_type);
    bool OpenGridFile(int file_type);
    int OpenCoefFile(int) { return 0; }
    bool OpenLineFile(int file_type);
    bool OpenTinFile(int file_type);
    void CloseDll();
    void CloseGrid();
    void CloseCoef() {}
    void CloseLine();
    void CloseTin();

    static int StepProgress(CGeoidProgress* owner, int pos, int max, int min);

    CGeoidGrid* Grid() { return m_pGrid.get(); }
    CGeoidDLL* Dll() { return m_pDll.get(); }
    CGeoidLine* Line() { return m_pLine.get(); }
    const CGeoidInfo& Info() const { return m_Info; }
    // The entry copy, for conversions set up without a catalogue entry.
    CGeoidInfo& Info() { return m_Info; }

    int32_t m_bReport = 0;
    int32_t m_nKind = -1;
    int32_t m_nId = -1;
    int32_t m_nMethod = -1;
    std::string m_sFileName;
    double m_dFactor = 1.0;
    double m_dOffset = 0.0;
    double m_dHeight = 0.0;
    int32_t m_nLineBufferSize = 1024;
    int32_t m_bLinkEnabled = 1;
    int32_t m_nLinkAngle = 160;
    int32_t m_nLinkDistance = 1010;
    int32_t m_nLineExtension = 10;
    int32_t m_nLineOffset = 1;

private:
    int NotSupported(CGeoidProgress* owner);
    void Report(const std::string& text) const;
    bool Bind(int& id, int& method, const char* file, double& factor, double& offset, bool data);
    bool LimitTest(double& c, double minimum, double maximum, double step);
    // The grid source on the model's file name (a source on another name is dropped first).
    CGeoidGrid& GridSource();
    bool ReadGridHeader(CGeoidGrid& grid, bool for_lookup, CGeoidProgress* owner);
    bool ReadGridValues(CGeoidGrid& grid, CGeoidProgress* owner);

    CGeoidInfo m_Info;
    std::unique_ptr<CGeoidDLL> m_pDll;
    std::unique_ptr<CGeoidGrid> m_pGrid;
    std::unique_ptr<CGeoidLine> m_pLine;
    std::unique_ptr<CGeoidTIN> m_pTin;
};
