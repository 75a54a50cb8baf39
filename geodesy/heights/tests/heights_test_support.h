// What the height-model tests share: a scratch folder, little- and big-endian writers of the
// binary grid layouts, and a model bound to a file without a catalogue.
#pragma once

#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/geoid_model.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace heights_test {

inline const char* kEgm96 = "/usr/share/proj/egm96_15.gtx";

// A fresh folder per test program, removed at exit.
inline const std::filesystem::path& scratch()
{
    struct folder {
        folder()
        {
            std::string t = (std::filesystem::temp_directory_path() / "vexlo_heights_XXXXXX").string();
            path = ::mkdtemp(t.data());
        }
        ~folder()
        {
            std::error_code e;
            std::filesystem::remove_all(path, e);
        }
        std::filesystem::path path;
    };
    static const folder f;
    return f.path;
}

inline std::string scratch_file(const std::string& name) { return (scratch() / name).string(); }

// Appends values in little-endian (big = false) or big-endian byte order.
class bytes {
public:
    explicit bytes(bool big = false) : big_(big) {}
    template <class T>
    bytes& put(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        if (big_) {
            std::reverse(b, b + sizeof(T));
        }
        data.insert(data.end(), b, b + sizeof(T));
        return *this;
    }
    bytes& text(const char* t)
    {
        data.insert(data.end(), t, t + std::strlen(t));
        return *this;
    }
    void save(const std::string& path) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data.data()),
                                                                     static_cast<std::streamsize>(data.size()));
    }
    std::vector<unsigned char> data;

private:
    bool big_;
};

// The test value of node (row, column): smooth with a slope on both axes.
inline float node_value(int row, int col) { return static_cast<float>(10.0 + 0.5 * row - 0.25 * col + 0.01 * row * col); }

// A GTX grid of rows x cols from (lat0, lon0), steps dlat, dlon, values node_value.
inline void write_gtx(const std::string& path, double lat0, double lon0, double dlat, double dlon, int rows, int cols,
                      bool big = false)
{
    bytes b(big);
    b.put(lat0).put(lon0).put(dlat).put(dlon).put(int32_t(rows)).put(int32_t(cols));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            b.put(node_value(r, c));
        }
    }
    b.save(path);
}

// A model on a file of a given type, method 10 (bilinear) or 11 (spline), without a catalogue.
inline bool open_model(CGeoidModel& model, const std::string& file, int type, int method = 10, double factor = 1.0,
                       double offset = 0.0)
{
    SetGeoidCatalogueSource(-1);
    return model.Open(5, method, file.c_str(), factor, offset, type);
}

// A line model (method 30) whose data file is `file`: its type comes from the extension.
inline void bind_line_file(CGeoidModel& model, const std::string& file)
{
    model.m_nId = 5;
    model.m_nMethod = 30;
    model.Info().m_nDataOption = 30;
    model.m_sFileName = file;
}

} // namespace heights_test
