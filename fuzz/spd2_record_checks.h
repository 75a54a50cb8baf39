// The contract the processed-sounding record fuzz targets hold every reader and writer to:
// they fail only through the archive, with its codes 0 and 7.
#pragma once

#include "serialization/byte_vector_archive.h"
#include "foundation/archive/archive.h"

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

// Reads the record from the archive, then writes what was read in each of the versions. With
// two passes a first read that succeeded is followed by a second one from what is left, into
// the same object (the readers that resize lists read in place).
template <typename T>
T RoundSpd2Record(Vexlo::ByteVectorArchive& archive, std::initializer_list<int32_t> versions, int passes = 1)
{
    T record;
    for (int pass = 0; pass < passes; ++pass) {
        try {
            record.serialize_from(archive);
        } catch (const Vexlo::IArchiveException& e) {
            CheckSpd2ArchiveFailure(e);
            break;
        }
        if (archive.bytes_left() == 0) {
            break;
        }
    }
    WriteSpd2Versions(record, versions);
    return record;
}
