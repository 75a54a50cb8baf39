// Conversion of the tide settings that older layouts of the setup's object definitions carry
// (one fixed 1088-byte record per object) into tide strategies and sources of the survey's
// tide settings. The object-definition readers store the returned strategy id in the object.
// The legacy record is sLegacyTideRecord of setup/records/def_records.h, where its layout is written
// down; the object and height readers reach this converter through ILegacyTideConverter.
#pragma once

#include "models/tides/tide_settings.h"
#include "setup/records/def_records.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obs_def_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Vexlo::Tides {



// The largest time limit in seconds of the computation definitions' entries of an observation
// type (their GetMaxTimeLimitForType with requirePositive set and usedOnly clear): 0 as soon
// as one is 0 or less, the type's default limit when there is none.
using TideTimeLimitSource = std::function<float(int32_t observation_type)>;

// The observation type of tide gauges.
constexpr int32_t tide_observation_type = 59;

// One converter per read of an object-definition list.
class LegacyTideConverter : public ILegacyTideConverter {
public:
    // The setup's node and observation definitions, the time limits of its computation
    // definitions and the tide settings to fill. Nothing is owned; all must outlive the
    // converter. A missing one makes every conversion give 0.
    LegacyTideConverter(const CNodeDefList* nodes, const CObsDefList* observations, TideTimeLimitSource time_limits,
                        CTideSettingsContainer* settings);

    // The id of the strategy the record maps to, or 0 when none could be made. While every
    // record met so far equals the first one, and always for the disabled and MWLM models, a
    // strategy of the same model type is reused; otherwise a new strategy is made with the
    // sources it needs (no second source for an observation or node that already has one).
    // A gauge, closest or file strategy that ends without a source is not kept (sources it
    // added stay).
    uint32_t ConvertTideSettings(const sLegacyTideRecord& record) override;

    // Equal model type, settings, ids, paths (as texts) and computed settings; floats compare
    // as numbers, so a NaN is never equal.
    static bool EqualTideRecords(const sLegacyTideRecord& a, const sLegacyTideRecord& b);
    // The computed-model settings of the record into the strategy (time-out from the setup
    // when given); false without a strategy.
    bool ApplyComputedSettings(const sLegacyTideRecord& record, CTideStrategyComputed* strategy) const;

    // The name given to a new strategy of the model type.
    static std::string StrategyName(int32_t model_type);

private:
    bool add_observation_source(const sObsDef* observation, CTideStrategyWithSources& strategy);
    void apply_common_settings(const sLegacyTideRecord& record, CTideStrategyWithSources& strategy) const;
    float tide_time_limit() const;

    const CNodeDefList* nodes_;
    const CObsDefList* observations_;
    TideTimeLimitSource time_limits_;
    CTideSettingsContainer* settings_;
    bool first_ = true;
    bool all_same_ = true;
    sLegacyTideRecord first_record_{};
};

} // namespace Vexlo::Tides
