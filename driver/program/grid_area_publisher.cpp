/*
 * Stamps a changed area with its time and hands it to the shared buffer, opening that first when
 * needed.
 */
#include "driver/program/grid_area_publisher.h"

namespace Vexlo::Recording {

bool GridUpdateRectanglePublisher::Publish(double unix_seconds, const CRealRect& rectangle)
{
    if (m_buffer.GetState() != CGridUpdateRectangleBuffer::kWriting && !m_buffer.OpenForWriting()) {
        return false;
    }
    return m_buffer.Publish(CVEXLOTime(unix_seconds), rectangle) == 1;
}

} // namespace Vexlo::Recording
