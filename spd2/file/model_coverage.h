// The coverage of a whole loaded file: the builder of the coverage record fed from the file's
// model, which sits above the records.
#pragma once

#include "foundation/data/progress.h"
#include "spd2/records/coverage.h"

namespace Vexlo::Spd2 {

class CSPD;

// Adds every ping of the model's systems that have coverage (CSystem::HasCoverage) to the
// builder, transducer by transducer in system order, telling progress once per ping
// ("Processing ping %d of %d", title "Determining coverage"); the answer is not looked at.
void BuildCoverageFromModel(CoverageBuilder& builder, const CSPD& model, IProgress& progress);

} // namespace Vexlo::Spd2
