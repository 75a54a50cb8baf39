// The turning-track settings in the registry and the threshold choices offered for display.
#include "foundation/settings/registry_settings.h"
#include "session/auto_survey.h"
#include "session/definitions.h"

namespace Vexlo::TurningTrack {

// Loading starts from the defaults and overwrites a member only where its value could be read, so
// a missing or partly filled key still gives a complete set. Saving without a key writes nothing
// and reports nothing.
void Settings::ExchangeRegistry(CVEXLORegistry* owner, bool load)
{
    auto key = Vexlo::SessionArchive::OpenDefinitionKey(owner, "Turning Track");
    if (!load) {
        if (key) {
            // Flag and Mode go in as raw bytes of the members' own size, which must stay in step
            // with the two-byte buffer used on load.
            key->WriteValue("Flag", &flag, sizeof flag);
            key->WriteValue("Mode", &mode, sizeof mode);
            key->WriteValue("NodeId", static_cast<int>(node_id));
            key->WriteValue("AdjId", static_cast<int>(adj_id));
            key->WriteValue("MinRadius", min_radius);
            key->WriteValue("RunOut", run_out);
            key->WriteValue("RunIn", run_in);
            key->WriteValue("MaxTurnAngle", static_cast<int>(max_turn_angle));
            key->WriteValue("SameDirThreshold", static_cast<int>(same_dir_threshold));
            key->WriteValue("SectionReducer", static_cast<int>(section_reducer));
            key->WriteValue("BestFitScenario", static_cast<int>(best_fit_scenario));
            key->WriteValue("ExtendStartOfTrack", extend_start_of_track);
            key->WriteValue("ExtendStopOfTrack", extend_stop_of_track);
            key->WriteValue("NameSpecifier", CString(name_specifier.c_str()));
        }
        return;
    }
    // Set aside because the reset below covers every member. A mode of 2 thus survives a key that
    // has no Mode, while a stored Mode replaces it.
    const uint16_t old_mode = mode;
    *this = Settings();
    mode = old_mode;
    if (!key) {
        return;
    }
    uint16_t value = 0;
    if (key->ReadValue("Flag", &value, sizeof value)) {
        flag = value;
    }
    if (key->ReadValue("Mode", &value, sizeof value)) {
        mode = value;
    }
    int number = 0;
    auto read_int = [&](const char* name, int32_t& member) {
        // Copies the shared number only after a successful read, so a value left over from an
        // earlier name cannot slip into this member.
        if (key->ReadValue(name, number, static_cast<int>(member))) {
            member = number;
        }
    };
    read_int("NodeId", node_id);
    read_int("AdjId", adj_id);
    double real = 0.0;
    auto read_double = [&](const char* name, double& member) {
        if (key->ReadValue(name, real, member)) {
            member = real;
        }
    };
    read_double("MinRadius", min_radius);
    read_double("RunOut", run_out);
    read_double("RunIn", run_in);
    read_int("MaxTurnAngle", max_turn_angle);
    read_int("SameDirThreshold", same_dir_threshold);
    read_int("SectionReducer", section_reducer);
    read_int("BestFitScenario", best_fit_scenario);
    read_double("ExtendStartOfTrack", extend_start_of_track);
    read_double("ExtendStopOfTrack", extend_stop_of_track);
    CString text;
    if (key->ReadValue("NameSpecifier", text)) {
        name_specifier = text.GetString();
    }
}

// Fills two lists that share an index: position 6 holds "70 deg" in one and 70 in the other. Both
// are emptied first, so repeated calls do not pile up entries. The largest choice, 135, is also
// the upper limit to which CTurningTrack::Build clamps the threshold.
void FillThresholdList(CStringArray& texts, CDWordArray& values)
{
    static const struct {
        const char* text;
        DWORD value;
    } choices[] = {{"No Threshold", 0}, {"5 deg", 5},   {"10 deg", 10}, {"20 deg", 20},  {"30 deg", 30},
                   {"45 deg", 45},      {"70 deg", 70}, {"90 deg", 90}, {"135 deg", 135}};
    texts.RemoveAll();
    values.RemoveAll();
    for (const auto& c : choices) {
        texts.Add(CString(c.text));
        values.Add(c.value);
    }
}

} // namespace Vexlo::TurningTrack
