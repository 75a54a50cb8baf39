// Storing into and loading from memory for the archive tests.
#pragma once

#include "fixtures.h"
#include "platform/mfc/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

inline const std::string& fixture(const std::string& name)
{
    static const std::string missing;
    const auto& all = archive_fixtures();
    const auto it = all.find(name);
    if (it == all.end()) {
        ADD_FAILURE() << "no fixture " << name;
        return missing;
    }
    return it->second;
}

// The bytes a storing archive over a memory file leaves.
inline std::string store(const std::function<void(CArchive&)>& fn)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        fn(ar);
        ar.Close();
    }
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Runs fn on a loading archive over a copy of the bytes.
inline void load(const std::string& bytes, const std::function<void(CArchive&)>& fn)
{
    std::string copy = bytes;
    CMemFile file(reinterpret_cast<BYTE*>(copy.data()), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load);
    fn(ar);
}

