/*
 * Turns fixed-layout legacy tide records into strategies and sources inside a settings container
 * supplied by the caller. ConvertTideSettings is called once per record and returns the id of the
 * strategy that serves it, or 0 when none could be made. It either reuses a strategy or creates
 * one, fills it from the record, registers its sources and hands it to the container last. The
 * converter remembers the first record and whether all later ones equalled it, so the result
 * depends on the order of calls.
 */
#include "models/tides/legacy_tide_converter.h"

#include <cstring>
#include <string>

namespace Vexlo::Tides {

namespace {

// Taken from the record's own field, so the array parameter of path_text keeps matching if the
// record changes. sizeof does not evaluate its operand, so no record is needed.
constexpr size_t path_size = sizeof(sLegacyTideRecord::aszFiles[0]);

// A path field up to its zero, never beyond its 261 bytes.
std::string path_text(const char (&field)[path_size])
{
    // The bound keeps the read inside the field when a path fills it completely and leaves no room
    // for a zero.
    return std::string(field, strnlen(field, path_size));
}

// The second setting, a float32 in the computed model's records.
float setting2(const sLegacyTideRecord& record)
{
    float value;
    // The record holds this setting as raw bytes; copying them avoids the alignment and aliasing
    // trouble of reading through a float pointer.
    std::memcpy(&value, record.abySetting2, sizeof value);
    return value;
}

} // namespace

// The three pointers are stored, not owned, so what they point to must outlive the converter. Null
// is accepted here and checked in ConvertTideSettings.
LegacyTideConverter::LegacyTideConverter(const CNodeDefList* nodes, const CObsDefList* observations,
                                         TideTimeLimitSource time_limits, CTideSettingsContainer* settings)
    : nodes_(nodes), observations_(observations), time_limits_(std::move(time_limits)), settings_(settings)
{
}

float LegacyTideConverter::tide_time_limit() const
{
    // A missing callback counts as limit 0, which the callers treat as no limit; calling an empty
    // std::function would throw.
    return time_limits_ ? time_limits_(tide_observation_type) : 0.0f;
}

std::string LegacyTideConverter::StrategyName(int32_t model_type)
{
    switch (model_type) {
    case TIDE_MODEL_GAUGE: return "Tide Gauge";
    case TIDE_MODEL_CLOSEST: return "Closest Tide Gauge";
    case TIDE_MODEL_DISABLED: return "No Tide";
    case TIDE_MODEL_FILE: return "Tide File";
    case TIDE_MODEL_COMPUTED: return "Computed Tide";
    case TIDE_MODEL_MWLM: return "MWLM";
    default: return "Undefined";
    }
}

bool LegacyTideConverter::EqualTideRecords(const sLegacyTideRecord& a, const sLegacyTideRecord& b)
{
    // The second setting is compared as a float, so two records that both hold NaN there are
    // unequal.
    if (a.nModel != b.nModel || a.nSetting1 != b.nSetting1 || !(setting2(a) == setting2(b))
        || a.nSetting3 != b.nSetting3) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        // Paths are compared as text, so leftover bytes behind the terminating zero do not matter.
        // The four slots are compared whatever the model is.
        if (a.anIds[i] != b.anIds[i] || path_text(a.aszFiles[i]) != path_text(b.aszFiles[i])) {
            return false;
        }
    }
    return a.fComputed1 == b.fComputed1 && a.nComputed2 == b.nComputed2
           && a.nComputed3 == b.nComputed3;
}

void LegacyTideConverter::apply_common_settings(const sLegacyTideRecord& record, CTideStrategyWithSources& strategy) const
{
    strategy.set_option(record.nSetting1);
    strategy.set_value(setting2(record));
    const float limit = tide_time_limit();
    // With a limit of 0 or less, the strategy keeps the timeout it was created with, for example
    // 300 for a file strategy.
    if (limit > 0.0f) {
        strategy.set_timeout(limit);
        strategy.set_timeout_set(true);
    }
}

bool LegacyTideConverter::ApplyComputedSettings(const sLegacyTideRecord& record, CTideStrategyComputed* strategy) const
{
    if (strategy == nullptr) {
        return false;
    }
    strategy->set_option(record.nSetting1);
    strategy->set_value(setting2(record));
    strategy->set_computed_option(record.nComputed2);
    strategy->set_computed_value(record.fComputed1);
    const float limit = tide_time_limit();
    if (limit > 0.0f) {
        strategy->set_timeout(limit);
        strategy->set_timeout_set(true);
    }
    strategy->set_computed_index(record.nComputed3);
    return true;
}

bool LegacyTideConverter::add_observation_source(const sObsDef* observation, CTideStrategyWithSources& strategy)
{
    if (observation == nullptr || observation->nType != tide_observation_type || observation->nNumber < 0) {
        return false;
    }
    // The observation number was only checked for its sign; the link to the source is made through
    // nId, converted to unsigned as the container expects.
    const auto id = static_cast<uint32_t>(observation->nId);
    if (settings_->sources().find_by_observation(id) != nullptr) {
        return false;
    }
    auto source = std::make_unique<CTideSourceObservation>();
    source->set_observation_id(id);
    // The container picks the final source id, so the strategy must store the returned value.
    strategy.add_source_id(settings_->sources().add(std::move(source)));
    return true;
}

uint32_t LegacyTideConverter::ConvertTideSettings(const sLegacyTideRecord& record)
{
    // Checked before the state below is touched, so a call that fails here does not count as the
    // first record.
    if (nodes_ == nullptr || observations_ == nullptr || !time_limits_ || settings_ == nullptr) {
        return 0;
    }
    // Once one record differs, all_same_ stays false for the later calls, even if they match the
    // first record again.
    if (first_) {
        first_record_ = record;
        first_ = false;
    } else if (!EqualTideRecords(record, first_record_)) {
        all_same_ = false;
    }
    // Model 0 in a record means no tide. It has to be mapped because create_strategy has no class
    // for 0.
    const int32_t model = record.nModel == 0 ? TIDE_MODEL_DISABLED : record.nModel;
    // While the records are identical, the second one gets the strategy of the first. Disabled and
    // MWLM carry no settings, so one strategy of each serves all records, however much these
    // differ.
    if (all_same_ || model == TIDE_MODEL_DISABLED || record.nModel == TIDE_MODEL_MWLM) {
        if (const CTideStrategyBase* existing = settings_->strategies().find_by_model(model)) {
            return existing->id();
        }
    }

    std::unique_ptr<CTideStrategyBase> strategy = create_strategy(model);
    if (!strategy) {
        return 0;
    }
    strategy->set_name(StrategyName(model));

    bool success = true;
    switch (model) {
    case TIDE_MODEL_GAUGE: {
        // The cast is unchecked and relies on create_strategy returning the class that belongs to
        // this model.
        auto& gauge = static_cast<CTideStrategyWithSources&>(*strategy);
        apply_common_settings(record, gauge);
        for (int32_t id : record.anIds) {
            // Find may yield null for an unused slot; add_observation_source turns that down, as
            // it does observations of other types.
            add_observation_source(observations_->Find(id), gauge);
        }
        success = gauge.source_count() > 0;
        break;
    }
    case TIDE_MODEL_CLOSEST: {
        auto& closest = static_cast<CTideStrategyClosest&>(*strategy);
        apply_common_settings(record, closest);
        // GetNextRecord moves p forward and leaves it null after the last entry, which ends the
        // loop. The whole list is offered, and add_observation_source picks the tide observations.
        for (POSITION p = observations_->GetHeadPosition(); p;) {
            add_observation_source(observations_->GetNextRecord(p), closest);
        }
        success = closest.source_count() > 0;
        if (success) {
            closest.set_closest_option(static_cast<uint32_t>(record.nSetting3));
        }
        break;
    }
    case TIDE_MODEL_FILE: {
        auto& file = static_cast<CTideStrategyWithSources&>(*strategy);
        apply_common_settings(record, file);
        // Ids and paths belong together by slot, so the loop needs the index for both.
        for (int i = 0; i < 4; ++i) {
            const int32_t node = record.anIds[i];
            if (nodes_->Find(node) == nullptr
                || settings_->sources().find_by_node(static_cast<uint32_t>(node)) != nullptr) {
                continue;
            }
            auto source = std::make_unique<CTideSourceFile>();
            source->set_node_id(static_cast<uint32_t>(node));
            source->set_file_path(path_text(record.aszFiles[i]));
            file.add_source_id(settings_->sources().add(std::move(source)));
        }
        success = file.source_count() > 0;
        break;
    }
    case TIDE_MODEL_COMPUTED:
        ApplyComputedSettings(record, static_cast<CTideStrategyComputed*>(strategy.get()));
        break;
    default: break; // disabled and MWLM carry no settings
    }
    // No source was added in this case, so nothing is left behind in the container; the unfinished
    // strategy is freed with its unique_ptr.
    if (!success) {
        return 0;
    }
    // The strategy still has id 0, so the container assigns the smallest free one, which is at
    // least 1 and cannot be mistaken for the failure value.
    return settings_->strategies().add(std::move(strategy));
}

} // namespace Vexlo::Tides
