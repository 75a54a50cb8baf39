/*
 * Turns a numeric kind and seven parameters into a ready projection in fixed stages. The switch
 * builds the concrete class and sets the fields only that class has, then the shared origin,
 * offsets and scale are filled in through the base pointer. Initialise runs once all of these are
 * set, and only afterwards are a correction grid and a local grid put on top. The caller owns the
 * result, while the ellipsoid is passed on as a plain pointer.
 */
#include "geodesy/projections/projection_factory.h"

#include "geodesy/projections/projections.h"

#include <numbers>
#include <string>

namespace {
constexpr double kPiFactory = std::numbers::pi;
} // namespace

std::unique_ptr<CProjection> CreateProjection(int32_t kind, int32_t local_grid_kind, int16_t correction_id,
                                              int16_t correction_type, const double p[7],
                                              const double* local_grid_entries, const sDatumEllipsoid* ellipsoid,
                                              const CGridCorrectionSource* source)
{
    std::unique_ptr<CProjection> projection;
    // The variant has to be in place before Initialise, which reads it to decide whether the false
    // origin changes sign.
    auto tm = [&](int32_t variant) {
        auto t = std::make_unique<ProjTM>(ellipsoid);
        t->variant = variant;
        return t;
    };
    switch (kind) {
    case 1:
        projection = tm(ProjTM::utm_north);
        break;
    case 2:
        projection = tm(ProjTM::utm_south);
        break;
    case 3:
    case 4:
        projection = tm(ProjTM::north_orientated);
        break;
    case 23:
        projection = tm(ProjTM::south_orientated);
        break;
    case 5:
    case 20: {
        auto l = std::make_unique<ProjLambert1>(ellipsoid);
        l->variant = kind == 5 ? 1 : 2;
        l->phi1 = p[5];
        projection = std::move(l);
        break;
    }
    case 6:
    case 21:
    case 22: {
        auto l = std::make_unique<ProjLambert2>(ellipsoid);
        // Kind 6 gives variant 0, 21 gives 4 and 22 gives 5, numbers kept apart from the 1 and 2
        // that kinds 5 and 20 use in the base class.
        l->variant = kind == 6 ? 0 : (kind == 21 ? 4 : 5);
        l->phi1 = p[5];
        l->phi2 = p[6];
        projection = std::move(l);
        break;
    }
    case 7:
        projection = std::make_unique<ProjMercator>(ellipsoid);
        break;
    case 8:
        projection = std::make_unique<ProjCassini>(ellipsoid);
        break;
    case 9:
    case 13: {
        auto o = std::make_unique<ProjOblMercator>(ellipsoid);
        o->variant = kind == 9 ? 1 : 0;
        o->alpha_c = p[5];
        o->gamma_c = p[6];
        projection = std::move(o);
        break;
    }
    case 10: {
        auto s = std::make_unique<ProjStereo>(ellipsoid);
        s->phi_c = p[5];
        // The sign of the standard parallel picks the form: exactly 0 is oblique, 0.9 north polar,
        // -0.9 south polar.
        s->variant = p[5] == 0.0 ? 0 : (p[5] > 0 ? 1 : 2);
        projection = std::move(s);
        break;
    }
    case 11:
        projection = std::make_unique<ProjNZMG>(ellipsoid);
        break;
    case 12: {
        auto t = std::make_unique<ProjTangent>(ellipsoid);
        t->h0 = p[5];
        t->theta = p[6];
        projection = std::move(t);
        break;
    }
    case 14:
        projection = std::make_unique<ProjRDNAPTRANS>(ellipsoid);
        break;
    case 15:
    case 16:
        projection = std::make_unique<ProjRectangular>(ellipsoid);
        break;
    case 17:
        projection = std::make_unique<ProjPolyconic>(ellipsoid);
        break;
    case 18: {
        auto l = std::make_unique<ProjLambert>(ellipsoid);
        l->variant = p[0] >= geodesy::kPolarLimit ? 1 : (p[0] <= -geodesy::kPolarLimit ? 2 : 0);
        projection = std::move(l);
        break;
    }
    case 19: {
        auto a = std::make_unique<ProjAlbers>(ellipsoid);
        a->phi1 = p[5];
        a->phi2 = p[6];
        projection = std::move(a);
        break;
    }
    default:
        // An unknown kind leaves here, before the code below dereferences the pointer.
        return nullptr;
    }
    projection->phi0 = p[0];
    projection->lambda0 = p[1];
    projection->fe = p[2];
    projection->fn = p[3];
    projection->k0 = p[4];
    // For the polar forms the pole replaces the latitude given in p[0]: p[5] = -1.2 sets phi0 to
    // -pi/2.
    if (kind == 10 && p[5] != 0.0) {
        projection->phi0 = p[5] > 0 ? kPiFactory / 2 : -kPiFactory / 2;
    }
    // An origin at or past the polar limit is moved onto the pole itself, so phi0 agrees with the
    // variant chosen from p[0].
    if (kind == 18) {
        const auto* l = static_cast<const ProjLambert*>(projection.get());
        if (l->variant == 1) {
            projection->phi0 = kPiFactory / 2;
        } else if (l->variant == 2) {
            projection->phi0 = -kPiFactory / 2;
        }
    }
    // The cast holds because these two kinds always built a ProjRectangular above.
    if (kind == 15 || kind == 16) {
        static_cast<ProjRectangular*>(projection.get())->SetParameters(p[5], p[6]);
    }
    // Call this once only: for the south orientated kind it negates fe and fn in place, so 500000
    // becomes -500000 and a second call would turn it back.
    projection->Initialise();
    if (kind != 14 && correction_id > 0 && correction_type > 0) {
        // A correction that cannot be opened is kept as one that refuses every point: the
        // projection never runs without the correction its set-up names.
        std::unique_ptr<CGridCorrection> correction = source != nullptr ? source->Open(correction_id, correction_type)
                                                                         : nullptr;
        if (!correction) {
            correction = std::make_unique<CUnavailableGridCorrection>(
                "the projection's correction grid (shift id " + std::to_string(correction_id) + ", type " +
                std::to_string(correction_type) + ") cannot be opened");
        }
        projection->SetGridCorrection(std::move(correction));
    }
    // Wrapping comes last because the local grid takes ownership of the finished projection,
    // correction included. Without entries the projection is returned unwrapped.
    if ((local_grid_kind == 1001 || local_grid_kind == 1002) && local_grid_entries != nullptr) {
        auto grid = std::make_unique<CLocalGrid>(std::move(projection));
        grid->Fill(local_grid_kind, local_grid_entries);
        return grid;
    }
    return projection;
}
