// Reads one survey-configuration object from its stored form, or one system from a JSON
// document, then writes what was read. Input: one selector byte (reader), then the stored bytes
// or the JSON text. Readers may fail only through the archive (code 7) or the JSON errors, and
// a reader that fails must leave its object exactly as it was.
#include "serialization/byte_vector_archive.h"
#include "serialization/json/json_helpers.h"
#include "surveyconfig/computation_settings.h"
#include "surveyconfig/echosounder_settings.h"
#include "surveyconfig/system_kinds.h"
#include "surveyconfig/vehicle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fuzz_surveyconfig {

using namespace Vexlo;
using namespace Vexlo::SurveyConfig;

// Being a non-template, this overload is chosen over the template below, so read_stored compares
// squat tables through IsEqual instead of operator==.
bool same(const VehicleSquatTableSetup& a, const VehicleSquatTableSetup& b)
{
    return a.IsEqual(b);
}

template <typename T> bool same(const T& a, const T& b)
{
    return a == b;
}

// Copies the object before reading, so that a failed read can be compared with the state it
// started from. Only an object that was read without an exception goes on to be written.
template <typename T> void read_stored(T& object, ByteVector& body)
{
    ByteVectorArchive archive(body);
    const T kept = object;
    try {
        object.serialize_from(archive);
    } catch (const IArchiveException& e) {
        // Either a code other than 7 or a changed object traps. An accepted failure returns before
        // the writer is reached.
        if (e.code != 7 || !same(object, kept)) {
            __builtin_trap();
        }
        return;
    }
    ByteVector out;
    ByteVectorArchive writer(out);
    object.serialize_to(writer, 0);
}

// Starts from a default-constructed object, so a failed read must leave the defaults. T has to be
// named at the call, because the body alone cannot deduce it.
template <typename T> void read_stored(ByteVector& body)
{
    T object;
    read_stored(object, body);
}

// The object is held through its base class, so the copy for comparison comes from Clone. The
// result of CreateSystem is used at once: type must be one it can build, and the callers take it
// from kKinds.
void read_system(int32_t type, ByteVector& body)
{
    std::unique_ptr<SystemBase> system = CreateSystem(type);
    ByteVectorArchive archive(body);
    const std::unique_ptr<SystemBase> kept = system->Clone();
    try {
        system->serialize_from(archive);
    } catch (const IArchiveException& e) {
        if (e.code != 7 || !(*system == *kept)) {
            __builtin_trap();
        }
        return;
    }
    ByteVector out;
    ByteVectorArchive writer(out);
    system->serialize_to(writer, 0);
}

void read_json(int32_t type, const std::string& text)
{
    ::Json::Value document;
    try {
        document = Vexlo::Json::parse(text);
    } catch (const Vexlo::Json::Parse_error&) {
        // Text that does not parse ends here, before a system exists, so there is no state to
        // compare.
        return;
    }
    std::unique_ptr<SystemBase> system = CreateSystem(type);
    const std::unique_ptr<SystemBase> kept = system->Clone();
    // Both JSON errors demand an unchanged system; any other exception leaves the function
    // uncaught and ends the run.
    try {
        system->FromJson(document);
    } catch (const Vexlo::Json::Not_found&) {
        if (!(*system == *kept)) {
            __builtin_trap();
        }
        return;
    } catch (const Vexlo::Json::Type_mismatch&) {
        if (!(*system == *kept)) {
            __builtin_trap();
        }
        return;
    }
    ::Json::Value object(::Json::objectValue);
    Vexlo::Json::write(system->ToJson(object));
}

// The position counts: the switch indexes this table with selector % 32 less 8 for stored bytes or
// less 16 for JSON. Selector 42 gives 10, so entry 2 (kObservation) is read from stored bytes;
// selector 50 gives 18, the same entry from JSON. A new kind needs a case label in both groups.
constexpr int32_t kKinds[] = {system_type::kMultiBeam, system_type::kMotion,     system_type::kObservation,
                              system_type::kPosition,  system_type::kSingleBeam, system_type::kLaser,
                              system_type::kPipeTracker};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_surveyconfig;
    // Without a selector byte, data + 1 would lie past the end of the input.
    if (size == 0) {
        return 0;
    }
    const uint8_t selector = data[0];
    ByteVector body(data + 1, data + size);
    switch (selector % 32) {
    case 0: read_stored<NodeDef>(body); break;
    case 1: read_stored<NodeDefContainer>(body); break;
    case 2: read_stored<TpuParameters>(body); break;
    case 3: read_stored<SystemContainer>(body); break;
    case 4: read_stored<VehicleDraftSetupManual>(body); break;
    case 5: read_stored<VehicleSquatTableSetup>(body); break;
    case 6: read_stored<Vehicle>(body); break;
    case 7: read_stored<ComputationSettings>(body); break;
    case 15: read_stored<EchosounderSettings>(body); break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
        read_system(kKinds[selector % 32 - 8], body);
        break;
    case 16: case 17: case 18: case 19: case 20: case 21: case 22:
        read_json(kKinds[selector % 32 - 16], std::string(body.begin(), body.end()));
        break;
    default: break;
    }
    return 0;
}
