#include "geo2/cad_loaders/engine_project.h"

#include "cad/engine/engine_dtm.h"
#include "cad/engine/tm_engine.h"
#include "cad/project/tm_project_file.h"

#include <filesystem>
#include <vector>

namespace Vexlo::cad::pro {

namespace {

class engine_project : public project {
public:
    explicit engine_project(std::unique_ptr<CTMProjectFile> file) : file_(std::move(file)) {}

    int32_t layer_count() override { return file_->GetNumLayers(); }

    layer_info layer(int32_t index) override
    {
        TMLayerInfo info;
        info.nIndex = index;
        layer_info out;
        if (file_->GetLayerInfo(info)) {
            out.name = info.szName;
            out.color = info.nColor;
        }
        return out;
    }

    void terrain_model(int32_t layer, int32_t& seed, bool& linked) override
    {
        int32_t value = 0, value2 = 0, flag = 0;
        linked = TM_CheckDtm(layer, &value, &seed, &value2, &flag) == kTmOk && flag == 1;
    }

    bool link_terrain_model(int32_t layer, double max_distance, double max_angle, int32_t& seed) override
    {
        TmLinkSettings settings;
        if (TM_GetLinkSettings(&settings) != kTmOk) {
            return false;
        }
        if (max_distance > 0.0) {
            settings.d[1] = max_distance;
        }
        if (max_angle > 0.0) {
            settings.d[0] = max_angle;
        }
        if (TM_SetLinkSettings(&settings) != kTmOk) {
            return false;
        }
        return TM_DtmLink(layer, &seed) == kTmOk;
    }

    std::optional<int32_t> link_count(int32_t point_number) override
    {
        int32_t count = 0;
        if (TM_NumLinksAtPnt(point_number, &count) != kTmOk) {
            return std::nullopt;
        }
        return count;
    }

    int32_t linked_point(int32_t point_number, int32_t k) override
    {
        int32_t q = 0;
        return TM_LinkPnt(point_number, k, &q) == kTmOk ? q : 0;
    }

    int32_t record_of_point(int32_t point_number) override
    {
        int32_t record = 0;
        return TM_PtNum2PtRec(point_number, &record) == kTmOk ? record : 0;
    }

    int32_t object_count() override { return file_->GetObjectCount(); }

    std::optional<record_info> record(int32_t record_number) override
    {
        TMRecInfo rec;
        if (!file_->GetRecInfo(record_number, rec)) {
            return std::nullopt;
        }
        record_info out;
        out.type = rec.nType;
        out.layer = rec.nLayer;
        out.excluded = rec.nValueC;
        out.name = rec.szName;
        out.comment = rec.szComment;
        out.hyperlink = rec.szHyperlink;
        out.color = rec.nColor;
        out.element_count = rec.nCount;
        return out;
    }

    std::optional<point_info> point(int32_t record_number) override
    {
        TMPointInfo p;
        if (!file_->GetPoint(record_number, p)) {
            return std::nullopt;
        }
        point_info out;
        out.x = p.x;
        out.y = p.y;
        out.z = p.z;
        out.set_record = p.attr.nSetRec;
        out.radius1 = p.attr.dRadius1;
        out.radius2 = p.attr.dRadius2;
        out.attr1 = p.attr.dAttr1;
        out.attr2 = p.attr.dAttr2;
        return out;
    }

    std::optional<point_attributes> set_point(int32_t record_number, int32_t index) override
    {
        TMPointInfo p;
        if (!file_->GetSetPoint(record_number, p, index)) {
            return std::nullopt;
        }
        // A radius point (an arc centre) is no vertex of the line.
        return point_attributes{p.attr.dAttr1, p.attr.dAttr2, p.bRadiusPoint != 0};
    }

    std::vector<segment> segments(int32_t record_number, bool is_set) override
    {
        std::vector<TMSegmentInfo> in;
        if (is_set) {
            file_->GetPolylineControlPoints(record_number, in);
        } else {
            file_->GetPlineControlPoints(record_number, in);
        }
        std::vector<segment> out;
        out.reserve(in.size());
        for (const TMSegmentInfo& s : in) {
            out.push_back({s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.dKp1, s.dKp2, s.dRadius, s.dAttr1, s.dAttr2});
        }
        return out;
    }

private:
    std::unique_ptr<CTMProjectFile> file_;
};

} // namespace

std::unique_ptr<project> engine_project_opener::open(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    auto file = std::make_unique<CTMProjectFile>(path.c_str(), TRUE, FALSE, FALSE);
    if (file->m_nStatus != 0) {
        return nullptr;
    }
    return std::make_unique<engine_project>(std::move(file));
}

std::shared_ptr<project_converter> make_engine_project_converter()
{
    return std::make_shared<reader>(std::make_shared<engine_project_opener>());
}

} // namespace Vexlo::cad::pro
