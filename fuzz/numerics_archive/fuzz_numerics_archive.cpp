// Feeds arbitrary bytes to the archive readers of the rectangles and the uncertainty model.
// The first byte picks the reader; a rejected record must throw the archive exception and
// nothing else, and an accepted one must serialise again.
#include "numerics/real_rect.h"
#include "numerics/total_propagated_uncertainty.h"
#include "serialization/byte_vector_archive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    Vexlo::ByteVector bytes(data + 1, data + size);
    Vexlo::ByteVectorArchive archive(bytes);
    try {
        if (data[0] % 2 == 0) {
            CRealRectPosUp rect;
            rect.serialize_from(archive);
            Vexlo::ByteVector out;
            Vexlo::ByteVectorArchive writer(out);
            rect.serialize_to(writer, 0);
        } else {
            CTotalPropagatedUncertainty tpu;
            tpu.serialize_from(archive);
            if (tpu.errorCount < 0 || tpu.errorCount > CTotalPropagatedUncertainty::kErrorCount) {
                std::abort();
            }
            CTotalPropagatedUncertainty copy(tpu);
            copy.SetGeometryValue(1, 1500);
            copy.SetGeometryValue(2, 0.5);
            copy.SetGeometryValue(3, 0.2);
            copy.ComputeFromVector(3, 4, -20);
            Vexlo::ByteVector out;
            Vexlo::ByteVectorArchive writer(out);
            tpu.serialize_to(writer, 0);
        }
    } catch (const Vexlo::IArchiveException&) {
    }
    return 0;
}
