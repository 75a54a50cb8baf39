// The bases of the survey configuration (vehicles, their nodes and systems, uncertainty
// parameters, echosounder and computation settings) and the rules that all of its classes share.
//
// Every class travels through Vexlo::IArchive: it writes a version first (int32, except the
// one-byte version of a system's base part) and then its fields in a fixed order; a reader that
// meets a version it does not know fails the archive with code 7 and "<class> - Version unknown".
//
// Reading is all or nothing: a reader works on a copy and takes it over only when the whole
// stored form was read, so a stream that fails (unknown version, data cut short, a stored count
// larger than the data, an unknown system type) leaves the object exactly as it was. Stored
// counts are tested against the bytes the archive still holds before anything is made for them.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Vexlo::SurveyConfig {

// Common base of every survey-configuration class; adds nothing to ISerializable.
class ISetupBase : public ISerializable {
public:
    ~ISetupBase() override = default;
};

// A settings block with a time stamp and a constant type id (1 computation settings,
// 2 echosounder settings).
class ISettings : public ISetupBase {
public:
    ~ISettings() override = default;
    virtual CVEXLOTime GetTime() const = 0;
    virtual void SetTime(const CVEXLOTime& time) = 0;
    virtual int32_t GetTypeId() const = 0;
};

// Fails the archive with code 7 and "<class_text> - Version unknown".
[[noreturn]] void FailVersion(IArchive& archive, const std::string& class_text);

// Reads a uint32 element count and checks that count elements of at least min_item_bytes
// stored bytes each can still come from the archive; otherwise fails it with code 7 and
// "Tried to serialize outside block", the text of a read past the end. An archive that cannot
// tell its size (an MFC archive over a file) passes; its elements are then read one by one and
// nothing is reserved for the count.
uint32_t ReadCount(IArchive& archive, uint64_t min_item_bytes);
// The same for a count stored as int32; a negative count fails too.
int32_t ReadSignedCount(IArchive& archive, uint64_t min_item_bytes);

// Runs read on a copy of object and moves the copy in only when read returns, so a reader
// that throws leaves the object as it was.
template <typename T, typename Read> void ReadAtomically(T& object, Read&& read)
{
    T copy(object);
    read(copy);
    object = std::move(copy);
}

} // namespace Vexlo::SurveyConfig
