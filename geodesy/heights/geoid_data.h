// The data source of one height model: a run-time height library (`CGeoidDLL`) or a file
// (`CGeoidFile`), above all a regular grid (`CGeoidGrid`). Every source carries the value
// conversion (factor, offset, null value), the file-type code of the catalogue and the grid
// geometry: six limits in the order min1, max1, step1, min2, max2, step2 (first axis latitude
// and second longitude in degrees for geographic file types; easting and northing otherwise)
// and the node counts. Heights without a value are exactly -999.
#pragma once

#include "geodesy/heights/height_libraries.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr double kGeoidNoValue = -999.0;
// The largest node count a grid accepts (counts come from file headers and are checked before
// anything is allocated): 2^27 values, 512 MiB as float32.
inline constexpr int64_t kMaxGeoidGridNodes = int64_t(1) << 27;
// The node count limit in force (kMaxGeoidGridNodes unless lowered, e.g. by a fuzz target).
int64_t GeoidGridNodeLimit();
void SetGeoidGridNodeLimit(int64_t limit);
// Files up to this many bytes are read whole into memory when opened for reading (see
// CGeoidFile); 64 MiB unless changed (0: every file is read block by block through pread).
inline constexpr int64_t kGeoidFileImageLimit = int64_t(64) << 20;
int64_t GeoidFileImageLimit();
void SetGeoidFileImageLimit(int64_t bytes);

class CGeoidData {
public:
    explicit CGeoidData(const char* file_name);
    virtual ~CGeoidData() = default;
    CGeoidData(const CGeoidData&) = delete;
    CGeoidData& operator=(const CGeoidData&) = delete;

    virtual bool OpenRead() { return false; }
    virtual bool OpenWrite() { return false; }
    virtual bool OpenShared() { return false; }
    virtual void Abort() {}
    virtual void Close() {}
    virtual bool IsOpen() const { return false; }

    // Counts from the limits (0 on an axis whose step is not positive, and 0 on both when the
    // product exceeds kMaxGeoidGridNodes or an axis count does not fit); returns m_nCount.
    int32_t UpdateNodeCounts();
    static int32_t NodeCount(const double* min_max_step);
    static int32_t NodeCount2(const double* limits) { return NodeCount(limits + 3); }
    // Limits rounded to 0.001" (geographic) or 1 mm (grid types); always true.
    bool RoundLimits();
    // Clips the limits to the box; true when nothing changed.
    bool ClipLimits(const double* box);
    static bool IsValidLatitude(double v) { return v > -90.0 && v <= 90.0; }
    double NormaliseLongitude(double x, const double* limits) const;
    double NormaliseLongitude(double x) const;
    // Position in the limits record of the i-th limit as this file type lists it; -1 for none.
    int32_t MapHeaderIndex(int i) const;
    std::string GetProjectFileName() const { return m_sFileName; }
    // Divided by 3600 for unit 1 (seconds), stored at MapHeaderIndex(i) (type 10: at i).
    void SetLimit(int i, double value, int unit);

    void GetLimits(double limits[6]) const;
    void PutLimits(const double limits[6]);
    bool IsGeographic() const;

    std::string m_sFileName;
    double m_dFactor = 1.0;
    double m_dOffset = 0.0;
    double m_dNullValue = kGeoidNoValue;
    int32_t m_nFileType = 0;
    int32_t m_bSwapAxes = 0;
    int32_t m_nStorageOrder = 0;
    int32_t m_nValueKind = 0;
    int32_t m_nByteOrder = 0;
    int32_t m_nCount = 0;
    int32_t m_nCount1 = 0;
    int32_t m_nCount2 = 0;
    double m_dMin1 = 0.0, m_dMax1 = 0.0, m_dStep1 = 0.0;
    double m_dMin2 = 0.0, m_dMax2 = 0.0, m_dStep2 = 0.0;
};

// A height library of the compiled-in table (height_libraries.h).
class CGeoidDLL : public CGeoidData {
public:
    CGeoidDLL(const char* library, const char* function);
    bool OpenRead() override { return Load(); }
    bool OpenWrite() override { return Load(); }
    bool OpenShared() override { return Load(); }
    void Abort() override { Unload(); }
    void Close() override { Unload(); }
    bool IsOpen() const override { return m_Library.IsLoaded() && m_pfnHeight != nullptr; }
    // The function's result; -999 kept, else times the factor (when not 0) plus the offset minus c3.
    double GetHeight(double c1, double c2, double c3) const;
    const CHeightLibrary& Library() const { return m_Library; }

    std::string m_sFunction;

private:
    bool Load();
    void Unload();
    HeightLibraryFunction m_pfnHeight = nullptr;
    CHeightLibrary m_Library;
};

// A source read from a file: positioned reads (pread) on a descriptor of its own.
class CGeoidFile : public CGeoidData {
public:
    explicit CGeoidFile(const char* file_name) : CGeoidData(file_name) {}
    ~CGeoidFile() override;
    bool OpenRead() override { return OpenFile(false); }
    bool OpenWrite() override { return OpenFile(true); }
    bool OpenShared() override { return OpenFile(false); }
    void Abort() override { CloseFile(); }
    void Close() override { CloseFile(); }
    bool IsOpen() const override { return m_nFd >= 0; }
    // Reads exactly `size` bytes at `offset`; false on a short read or an error.
    bool ReadAt(int64_t offset, void* data, size_t size) const;
    // The file's size in bytes, -1 when not open.
    int64_t FileSize() const;
    int Descriptor() const { return m_nFd; }

protected:
    bool OpenFile(bool write);
    void CloseFile();
    // Reads the first `size` bytes of the open file into a fresh private image.
    void LoadImage(size_t size);
    int m_nFd = -1;
    // A file of at most GeoidFileImageLimit() bytes opened for reading is read whole into
    // private memory, so that a value block missing from a grid's cache is a copy in memory
    // rather than a system call. The file is never mapped: a mapping of a file that another
    // program truncates ends the process with SIGBUS on the next read, while the private image
    // keeps answering with the values read at open. Reads beyond the image (a file grown since)
    // and larger files go through pread, which reports a truncated file as a failed read.
    const unsigned char* m_pImage = nullptr;
    size_t m_nImageSize = 0;

private:
    void* m_pImageMemory = nullptr; // the anonymous mapping holding the image
    size_t m_nImageMemorySize = 0;
};

class CGeoidGrid : public CGeoidFile {
public:
    explicit CGeoidGrid(const char* file_name);

    // The six values in file order (through MapHeaderIndex; type 10 in order), then RoundLimits
    // and UpdateHeader.
    void SetLimits(const double* file_limits);
    // The 24-byte header record from the limits: times 3600 for geographic types.
    void UpdateHeader();
    void SetLimitsFromHeader(bool apply, const float* file_header);
    void SetLimitsAndSteps(const double* file_limits, const double* steps_from);
    // New factor and offset when factor is not 0, counts updated, the value array remade (every
    // value -999) when asked; returns m_nCount.
    int32_t ResetValues(bool allocate, double factor, double offset);
    void SetCacheSize(int n);
    int32_t CacheSize() const { return m_nCacheSize; }

    int32_t NodeIndex(int i, int j, int count1, int count2) const;
    int32_t NearestNodeIndex(double c1, double c2) const;
    double GetNodeValue(int i, int j);
    double GetValue(int index);
    float ReadValue(int index);
    void StoreValue(int index, float raw);
    void ConvertValue(int index, float raw, float* target, bool test_null) const;

    // A geographic grid whose columns cover the whole circle (count2 steps of 360 degrees, the
    // last column one step short of the first one's repeat): the cell east of the last column
    // closes on the first, and every longitude has a value.
    bool WrapsLongitude() const;
    // A longitude (degrees) brought into [m_dMin2, m_dMin2 + 360).
    double WrapLongitude(double c2) const;
    double InterpolateBilinear(double c1, double c2, double c3);
    double InterpolateSpline(double c1, double c2, double c3);
    int32_t Resample(const double* source_limits, const float* source_values, int source_count1, int source_count2);
    static bool ParseAusGeoidRecord(const std::string& line, double* latitude, double* longitude, double* height);

    bool HasValues() const { return !m_Values.empty(); }
    const std::vector<float>& Values() const { return m_Values; }
    std::vector<float>& Values() { return m_Values; }
    bool HasHeader() const { return m_bHasHeader; }
    const std::array<float, 6>& Header() const { return m_Header; }

    int64_t m_nDataOffset = 0;

private:
    // Values of the file in blocks of kBlockValues, least recently used blocks dropped once the
    // cache holds more than m_nCacheSize values. The caller holds m_Lock.
    // Small blocks: a look-up far from the last ones misses twice (the cell's two rows), and
    // each miss converts a whole block.
    static constexpr int kBlockValues = 16;
    struct Block {
        int32_t first = -1;
        int32_t count = 0;
        int32_t newer = -1;
        int32_t older = -1;
        float values[kBlockValues];
    };
    float ReadValueLocked(int index);
    double GetValueLocked(int index);
    double NodeValueLocked(int i, int j) { return GetValueLocked(NodeIndex(i, j, m_nCount1, m_nCount2)); }
    // Column j of a grid that wraps in longitude, taken modulo the column count.
    int WrappedColumn(int j) const { return ((j % m_nCount2) + m_nCount2) % m_nCount2; }
    double EvaluateCell(double c1, double c2, double f1, double f2);
    double BilinearLocked(double c1, double c2);
    double Converted(double result, double c3) const;
    void DropCache();
    // The block index: open addressing with linear probing over slots of m_Blocks (-1 empty),
    // keyed by block number, so that a miss allocates nothing once the cache is full.
    int32_t FindSlot(int32_t block_number) const;
    void IndexSlot(int32_t slot);
    void UnindexSlot(int32_t block_number);
    void Unlink(int32_t slot);
    void PushFront(int32_t slot);
    int32_t MaxBlocks() const;

    std::vector<float> m_Values;
    std::array<float, 6> m_Header{};
    bool m_bHasHeader = false;
    int32_t m_nCacheSize = 10000;
    std::mutex m_Lock;
    std::vector<Block> m_Blocks;
    std::vector<int32_t> m_BlockIndex;
    int32_t m_nCachedBlocks = 0;
    int32_t m_nNewest = -1;
    int32_t m_nOldest = -1;
};

// The triangulated surface of a TIN model; the CAD project adapter and the SGF reader provide it.
class CTinSurface {
public:
    virtual ~CTinSurface() = default;
    virtual int32_t TriangleCount() const = 0;
    // The point lies inside the bounds and a triangle holding it is found.
    virtual bool Contains(double x, double y) = 0;
    // The surface height at a contained point.
    virtual double Height(double x, double y) = 0;
};

// Loads TIN model files (file type 41 project, 42 SGF); null when the file holds no TIN.
class CTinSurfaceLoader {
public:
    virtual ~CTinSurfaceLoader() = default;
    virtual std::unique_ptr<CTinSurface> Load(const std::string& file, int32_t file_type) const = 0;
};
// The process's loader, not owned; without one installed, the geodesy library's TIN models:
// SGF drawings through its "sgf" loader, CAD projects through the "pro" loader that a program
// registers over the CAD project adapter's project reader (without it, projects do not load).
void SetTinSurfaceLoader(const CTinSurfaceLoader* loader);
const CTinSurfaceLoader* GetTinSurfaceLoader();
// The loader over the geodesy library's TIN models.
const CTinSurfaceLoader& Geo2TinSurfaceLoader();

class CGeoidTIN : public CGeoidFile {
public:
    explicit CGeoidTIN(const char* file_name);
    static int32_t TinFileType(const std::string& file_name);
    bool OpenShared() override;
    void Abort() override { Release(); }
    void Close() override { Release(); }
    bool IsOpen() const override { return m_pSurface != nullptr && m_nTriangleCount > 0; }
    bool Load(const std::string& file, int32_t type, bool report);
    bool Release();
    double GetHeight(double c1, double c2, double c3);

    int32_t m_nTriangleCount = 0;

private:
    std::unique_ptr<CTinSurface> m_pSurface;
};

// Logs a ready-made text with destination mask 1 and severity Error (never as a format).
void LogGeoidError(const std::string& text);
// printf-style formatting into a string.
std::string FormatGeoidText(const char* format, ...) __attribute__((format(printf, 1, 2)));
