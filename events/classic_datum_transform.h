// The monitor's datum transformation implemented by the classic geodesy's `CDatumTrafo`.
#pragma once

#include "events/datum_transform.h"

#include <memory>

namespace Vexlo::Event {

std::unique_ptr<IDatumTransform> MakeClassicDatumTransform();

} // namespace Vexlo::Event
