// Both geodesy libraries on one set-up's geodetic records: geo2's set-up reader (a
// coordinate_manager) and the classic datum transformation (CDatumTrafo from the header list),
// each point converted by both and given back in one form (geographic: longitude and latitude in
// degrees; projected: easting and northing in metres), or refused with the reason.
#pragma once

#include "foundation/units/units_library.h"
#include "geo2/grids/id128.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/setup_records/sdb_reader.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/geo2_shift_models.h"
#include "geodesy/grid_files.h"
#include "setup/headers/hdr_list.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace geodesy_both_libraries {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;

// Metres in a degree of latitude, near enough for distances of a few metres.
constexpr double kMetresPerDegree = 111320.0;

struct NoHeightModels final : public CHeightModelBlockCheck {
    uint32_t Check(const sHeightModelBlock&, bool) const override { return 0; }
};

// The classic catalogue's entries made from geo2's shift models, as the program makes them.
class ModelCatalogue final : public CShiftModelSource {
public:
    explicit ModelCatalogue(const wkt::shift_model_list& models) : models_(models) {}
    bool Find(int32_t code, CShiftInfo& entry) const override
    {
        const auto model = models_.from_id(id128_from_int(code));
        if (!model) {
            return false;
        }
        entry = ShiftInfoFromGeo2Model(code, *model, nullptr);
        return true;
    }

private:
    const wkt::shift_model_list& models_;
};

// The classic geodesy computes in the process's survey unit: the set-up's, while a test runs.
class ClassicSurveyUnit {
public:
    explicit ClassicSurveyUnit(double metres_per_unit) : name_(GetUnitName()), factor_(GetConvToMeters())
    {
        SetUnit("survey unit", metres_per_unit, 14);
    }
    ~ClassicSurveyUnit() { SetUnit(name_.c_str(), factor_, 14); }
    ClassicSurveyUnit(const ClassicSurveyUnit&) = delete;
    ClassicSurveyUnit& operator=(const ClassicSurveyUnit&) = delete;

private:
    std::string name_;
    double factor_;
};

// A point as a library gave it: geographic as longitude and latitude in degrees, projected as
// easting and northing in metres; or the refusal with its reason.
struct Reading {
    bool converted = false;
    point3 p{};
    std::string why;
};

enum class Form { geographic, projected };

// The records appended to a header list, in the map's order.
inline void AddRecords(CHdrList& headers, const geodetic_record_map& records)
{
    for (const auto& [rec_id, list] : records) {
        for (const std::string& r : list) {
            headers.AddRecord(rec_id, static_cast<uint32_t>(r.size()), r.data(), -1);
        }
    }
}

class BothLibraries {
public:
    // `other` is the datum number of the classic's second side (1: the survey datum alone).
    BothLibraries(const geodetic_record_map& records, const wkt::shift_model_list& models, double survey_unit,
                  int32_t other)
        : survey_unit_(survey_unit), models_(models), files_(&models_), services_(files_, heights_), trafo_(&files_)
    {
        const wkt::geoid_model_list geoids(nullptr);
        init(geoids, models, records, manager_, true);
        for (const auto& [number, name] : datum_names(models, records)) {
            indices_[number] = manager_.index_of(name);
        }
        AddRecords(headers_, records);
        const ClassicSurveyUnit unit(survey_unit_);
        set_up_ = trafo_.SetupFromHeaderRecords(headers_, nullptr, 0, other - 1, 0, services_) == 1;
    }

    bool classic_set_up() const { return set_up_; }
    coordinate_manager& manager() { return manager_; }

    // The datum number that stands for WGS 84 as each library takes it: geo2's WGS 84 datum (the
    // set-up's, else the one it derives) and the classic's WGS 84 selector (-2).
    static constexpr int32_t kWgs84 = -1;

    // The manager's index of the datum the records number `number` (-1 when none).
    int32_t geo2_index(int32_t number) const
    {
        if (number == kWgs84) {
            return manager_.wgs84_datum_index(true);
        }
        const auto found = indices_.find(number);
        return found != indices_.end() ? found->second : -1;
    }

    // Datum numbers from 1, as the records number them, or kWgs84.
    Reading geo2(const point3& in, int32_t from, Form from_form, int32_t to, Form to_form)
    {
        const auto kind = [](Form f) { return f == Form::geographic ? kind_geographic_degrees : kind_projected_metres; };
        Reading r;
        uint16_t valid = 0;
        manager_.set_source(in, geo2_index(from), kind(from_form));
        r.p = manager_.target(geo2_index(to), kind(to_form), &valid);
        r.converted = valid != 0 && valid < 0x0100;
        r.why = manager_.last_refusal_text();
        return r;
    }

    // Datum numbers as for geo2: the selector is the number less 1 (kWgs84: -2).
    Reading classic(const point3& in, int32_t from, Form from_form, int32_t to, Form to_form)
    {
        const ClassicSurveyUnit unit(survey_unit_);
        double p[3] = {in.x, in.y, in.z};
        if (from_form == Form::geographic) {
            std::swap(p[0], p[1]);
        } else {
            p[0] /= survey_unit_;
            p[1] /= survey_unit_;
        }
        Reading r;
        r.converted = trafo_.Convert(p, from_form == Form::geographic ? 0 : 1, to_form == Form::geographic ? 0 : 1,
                                     from - 1, to - 1, 0) != CDatumTrafo::kRefused;
        r.p = to_form == Form::geographic ? point3{p[1], p[0], p[2]} : point3{p[0] * survey_unit_, p[1] * survey_unit_, p[2]};
        r.why = trafo_.RefusalText();
        return r;
    }

private:
    double survey_unit_;
    coordinate_manager manager_;
    ModelCatalogue models_;
    CCatalogueGridFiles files_;
    NoHeightModels heights_;
    CClassicSetupServices services_;
    CDatumTrafo trafo_;
    CHdrList headers_;
    bool set_up_ = false;
    std::map<int32_t, int32_t> indices_; // datum number -> the manager's index
};

// Metres between two points of one form (geographic ones near the latitude of `a`).
inline double Distance(const point3& a, const point3& c, Form form)
{
    if (form == Form::projected) {
        return std::hypot(a.x - c.x, a.y - c.y);
    }
    const double east = (a.x - c.x) * kMetresPerDegree * std::cos(a.y * 0.017453292519943295);
    return std::hypot(east, (a.y - c.y) * kMetresPerDegree);
}

// A shift model of geo2's list (and so of the classic catalogue) naming a grid file.
inline std::shared_ptr<wkt::shift_model_info> Model(int32_t id, const std::string& file, int32_t method)
{
    auto m = std::make_shared<wkt::shift_model_info>();
    m->id = id128_from_int(id);
    m->name = "model " + std::to_string(id);
    m->shift_file = file;
    m->method_code = method;
    return m;
}

} // namespace geodesy_both_libraries
