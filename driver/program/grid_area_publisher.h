// The Grid5 writer's changed areas into the driver's shared buffer "GRID_UPDATE_RECTANGLE".
// The buffer is opened for writing at the first publication (again at the next one when that
// failed). The object serves the thread of the writer that owns it.
#pragma once

#include "driver/results/grid_update_buffer.h"
#include "recording/grid5_writer/grid5_writer.h"

namespace Vexlo::Recording {

class GridUpdateRectanglePublisher : public IGridAreaPublisher {
public:
    GridUpdateRectanglePublisher() = default;
    ~GridUpdateRectanglePublisher() override { m_buffer.Close(); }

    // False when the buffer cannot be opened or the rectangle was not taken.
    bool Publish(double unix_seconds, const CRealRect& rectangle) override;

    const CGridUpdateRectangleBuffer& Buffer() const { return m_buffer; }

private:
    CGridUpdateRectangleBuffer m_buffer;
};

} // namespace Vexlo::Recording
