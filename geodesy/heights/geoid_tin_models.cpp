// TIN geoid models through the geodesy library: an SGF drawing (file type 42) or a CAD project
// (41) becomes a TIN height operation whose triangle surface answers heights. The loaders of both
// ("sgf", "pro") read CAD files: the program registers them with the library's loader registry
// at start-up, and until then no TIN model loads.
#include "geodesy/heights/geoid_data.h"

#include "geo2/grids/shift.h"
#include "geo2/grids/tin_shift_operation.h"

namespace {

class Geo2TinSurface final : public CTinSurface {
public:
    Geo2TinSurface(std::unique_ptr<Vexlo::geo2::shift_tin> shift, std::unique_ptr<Vexlo::geo2::operation> op,
                   Vexlo::geo2::tin_height_operation* tin)
        : shift_(std::move(shift)), op_(std::move(op)), tin_(tin)
    {
    }
    int32_t TriangleCount() const override { return static_cast<int32_t>(tin_->tin().triangle_count()); }
    bool Contains(double x, double y) override
    {
        Vexlo::geo2::point3 p{x, y, 0.0};
        return tin_->tin().has_triangles() && tin_->tin().contains(p) && tin_->tin().find_triangle(p);
    }
    // The shift gives z - P for the plane value P of the triangle: with z 0 the height is 0 - z.
    double Height(double x, double y) override
    {
        Vexlo::geo2::point3 p{x, y, 0.0};
        if (!tin_->tin().prepare_for(p)) {
            return kGeoidNoValue;
        }
        return 0.0 - tin_->tin().apply(p).z;
    }

private:
    std::unique_ptr<Vexlo::geo2::shift_tin> shift_;
    std::unique_ptr<Vexlo::geo2::operation> op_;
    Vexlo::geo2::tin_height_operation* tin_;
};

class Geo2TinLoader final : public CTinSurfaceLoader {
public:
    std::unique_ptr<CTinSurface> Load(const std::string& file, int32_t file_type) const override
    {
        std::unique_ptr<Vexlo::geo2::shift_tin> shift;
        if (file_type == 42) {
            shift = std::make_unique<Vexlo::geo2::shift_sgf>();
        } else if (file_type == 41) {
            shift = std::make_unique<Vexlo::geo2::shift_pro>();
        } else {
            return nullptr;
        }
        shift->tin_file = file;
        std::unique_ptr<Vexlo::geo2::operation> op = shift->create_operation();
        auto* tin = dynamic_cast<Vexlo::geo2::tin_height_operation*>(op.get());
        if (tin == nullptr) {
            return nullptr;
        }
        return std::make_unique<Geo2TinSurface>(std::move(shift), std::move(op), tin);
    }
};

} // namespace

const CTinSurfaceLoader& Geo2TinSurfaceLoader()
{
    static const Geo2TinLoader loader;
    return loader;
}
