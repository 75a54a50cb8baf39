/*
 * Feeds a coverage builder from a loaded model in two passes: the first collects the transducers
 * and sums their pings, so that the second can report progress against a final total.
 */
#include "spd2/file/model_coverage.h"

#include "spd2/file/spd_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

void BuildCoverageFromModel(CoverageBuilder& builder, const CSPD& model, IProgress& progress)
{
    const std::string title = "Determining coverage";
    std::vector<const CTransducer*> queue;
    uint64_t total = 0;
    for (const auto& system : model.systems) {
        if (!system->HasCoverage()) {
            continue;
        }
        for (const auto& transducer : system->Transducers()) {
            queue.push_back(transducer.get());
            total += transducer->pings.size();
        }
    }
    uint64_t count = 0;
    for (const CTransducer* transducer : queue) {
        for (const CPing& ping : transducer->pings) {
            ++count;
            // The division cannot meet a zero total, because this line runs only for a ping that
            // the first pass counted.
            progress.Progress(static_cast<double>(count) / static_cast<double>(total),
                              "Processing ping " + std::to_string(count) + " of " + std::to_string(total), title);
            builder.AddPing(transducer->system_id, transducer->transducer_id, ping);
        }
    }
}

} // namespace Vexlo::Spd2
