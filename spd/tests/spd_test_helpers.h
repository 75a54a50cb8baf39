// What the tests of the processed-data file share: records stored to and loaded from memory,
// and the independent Python writer and reader of tests/data/spd_oracle.py.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/file.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace spd_test {

// The bytes a store through a CArchive writes.
inline std::string stored(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.Seek(0, CFile::begin);
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Loads the bytes through a CArchive; an archive exception comes back as its cause (-1: none).
inline int loaded(const std::string& bytes, const std::function<void(CArchive&)>& read)
{
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Seek(0, CFile::begin);
    CArchive ar(&file, CArchive::load);
    try {
        read(ar);
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

inline std::string oracle_script()
{
    return std::string(vexlo_test::data_dir()) + "/spd_oracle.py";
}

// "key=value" lines of the oracle run with the arguments; a key seen again gets "#n" appended.
inline std::map<std::string, std::string> oracle_fields(const std::string& arguments)
{
    bool ok = false;
    const std::string out = oracle::run("'" + oracle::interpreter() + "' '" + oracle_script() + "' " + arguments, ok);
    EXPECT_TRUE(ok) << "the Python oracle failed: " << arguments;
    std::map<std::string, std::string> fields;
    for (const std::string& line : oracle::lines(out)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        if (fields.contains(key)) {
            int n = 1;
            while (fields.contains(key + "#" + std::to_string(n))) {
                ++n;
            }
            key += "#" + std::to_string(n);
        }
        fields[key] = line.substr(eq + 1);
    }
    return fields;
}

inline const std::map<std::string, std::string>& oracle_records()
{
    static const std::map<std::string, std::string> records = oracle_fields("records");
    return records;
}

} // namespace spd_test
