// The Dutch RD stereographic with its process-wide correction hook.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <mutex>

namespace {
// Keeps one correction object for the whole process behind a mutex and hands it to the RD
// projection. The constructor takes its own shared reference, so a later set reaches only
// projections built afterwards, and a correction in use outlives its replacement. Forward runs the
// stereographic first and then corrects the grid point; Inverse takes the correction off first.
struct RdSlot {
    std::mutex mutex;
    std::shared_ptr<const CRdCorrection> correction;
};

RdSlot& TheRdSlot()
{
    static RdSlot slot;
    return slot;
}
} // namespace

using namespace classic_projection;

void SetRdCorrection(std::shared_ptr<const CRdCorrection> correction)
{
    std::lock_guard lock(TheRdSlot().mutex);
    TheRdSlot().correction = std::move(correction);
}

std::shared_ptr<const CRdCorrection> GetRdCorrection()
{
    std::lock_guard lock(TheRdSlot().mutex);
    return TheRdSlot().correction;
}

ProjRDNAPTRANS::ProjRDNAPTRANS(const sDatumEllipsoid* ellipsoid) : ProjStereo(ellipsoid), rd_(GetRdCorrection()) {}

void ProjRDNAPTRANS::ApplyGridCorrection(sGridPoint& point, int forward) const
{
    if (!rd_) {
        return;
    }
    double e = point.easting;
    double n = point.northing;
    // Only the low byte selects the direction: 1 goes from pseudo RD to RD, while 0, or 256, goes
    // back.
    if ((forward & 0xFF) != 0) {
        rd_->PseudoRdToRd(point.easting, point.northing, &e, &n);
    } else {
        rd_->RdToPseudoRd(point.easting, point.northing, &e, &n);
    }
    point.easting = e;
    point.northing = n;
}

void ProjRDNAPTRANS::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    ProjStereo::Forward(in, out);
    out.projection = this;
    ApplyGridCorrection(out, 1);
}

void ProjRDNAPTRANS::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    sGridPoint copy = in;
    ApplyGridCorrection(copy, 0);
    ProjStereo::Inverse(copy, out);
}
