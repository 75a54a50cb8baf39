// The contract the processed-sounding record fuzz targets hold every reader and writer to:
// they fail only through the archive, with its codes 0 and 7.
#pragma once

#include "serialization/byte_vector_archive.h"
#include "serialization/core/archive.h"

#include <cstdint>
#include <initializer_list>

// Any other archive code is a fault.
inline void CheckSpd2ArchiveFailure(const Vexlo::IArchiveException& e)
{
    if (e.code != 0 && e.code != 7) {
        __builtin_trap();
    }
}

// Writes the record once in each of the versions.
inline void WriteSpd2Versions(const Vexlo::ISerializable& record, std::initializer_list<int32_t> versions)
{
    for (int32_t version : versions) {
        Vexlo::ByteVector out;
        Vexlo::ByteVectorArchive archive(out);
        try {
            record.serialize_to(archive, version);
        } catch (const Vexlo::IArchiveException& e) {
            CheckSpd2ArchiveFailure(e);
        }
    }
}
