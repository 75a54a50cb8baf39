/*
 * Presents one CAD project file as an abstract project, so that callers never touch the engine's
 * own types. The opener checks the path, builds the adapter and hands it out only if the engine
 * reports a good status. From then on each call goes to the one file object the adapter holds, and
 * the engine's structures are copied into plain ones. Queries about links between points go
 * through free engine functions instead, which need this file's context selected first.
 */
#include "cad/geodesy_adapters/cad_project_opener.h"

#include "cad/engine/engine_dtm.h"
#include "cad/project/tm_project_file.h"

#include <sys/stat.h>

namespace Vexlo::cad::pro {

namespace {

// Failures stay local to a call: they come back as nullopt, false, zero or a default value,
// depending on the method, and the adapter itself throws nothing for them.
class engine_project : public project {
public:
    explicit engine_project(const std::string& path) : file_(path.c_str(), TRUE, FALSE, FALSE) {}
    // The constructor cannot return an error, so this must be asked once after construction and
    // before any other method is used.
    bool ok() const { return file_.m_nStatus == 0; }

    int32_t layer_count() override { return file_.GetNumLayers(); }
    layer_info layer(int32_t index) override
    {
        layer_info info;
        TMLayerInfo l;
        // The index goes in through the same structure that brings the answer back, so it has to
        // be set before the call. When the call fails, the caller gets a default layer_info.
        l.nIndex = index;
        if (file_.GetLayerInfo(l)) {
            info.name = l.szName;
            info.color = l.nColor;
        }
        return info;
    }
    void terrain_model(int32_t layer, int32_t& seed, bool& linked) override
    {
        // The seed is overwritten in every case; it becomes -1 when CheckDtm leaves the reference
        // alone.
        int32_t reference = -1;
        linked = file_.CheckDtm(layer, &reference) != FALSE;
        seed = reference;
    }
    bool link_terrain_model(int32_t layer, double max_distance, double max_angle, int32_t& seed) override
    {
        double angle = 0.0;
        double distance = 0.0;
        file_.GetLinkSettings(&angle, &distance);
        // A max_angle of zero or less means "keep the file's angle": with 160 stored, passing 0
        // sets 160 again, while passing 120 sets 120. The distance has no such rule and is used as
        // given. This must come before LinkDtm so that the linking works with these limits.
        file_.SetLinkSettings(max_angle > 0.0 ? max_angle : angle, max_distance, TRUE);
        int32_t reference = seed;
        if (!file_.LinkDtm(layer, &reference)) {
            return false;
        }
        // Reached only on success, so a failed link leaves the caller's seed as it was.
        seed = reference;
        return true;
    }
    // The links of the terrain model at a point (cad/engine/engine_dtm.h).
    std::optional<int32_t> link_count(int32_t point_number) override
    {
        // The TM_ functions take no project argument, so the context of this file is put in force
        // around them. The scope must be a named local to last until the call is done.
        const CTMProjectFile::ContextScope scope(file_.GetContext());
        int32_t count = 0;
        // A failed query gives nullopt, which keeps it apart from a point that has 0 links.
        if (TM_NumLinksAtPnt(point_number, &count) != kTmOk) {
            return std::nullopt;
        }
        return count;
    }
    int32_t linked_point(int32_t point_number, int32_t k) override
    {
        const CTMProjectFile::ContextScope scope(file_.GetContext());
        int32_t q = 0;
        // Zero stands for "no such link", so callers must not take it for a point number.
        return TM_LinkPnt(point_number, k, &q) == kTmOk ? q : 0;
    }
    int32_t record_of_point(int32_t point_number) override
    {
        const CTMProjectFile::ContextScope scope(file_.GetContext());
        int32_t record = 0;
        return TM_PtNum2PtRec(point_number, &record) == 0 ? record : 0;
    }
    int32_t object_count() override { return file_.GetObjectCount(); }
    std::optional<record_info> record(int32_t record_number) override
    {
        TMRecInfo rec;
        // The validity check comes first and short-circuits, so GetRecInfo is never asked about a
        // record number the file rejects.
        if (!file_.IsValidRecord(record_number) || !file_.GetRecInfo(record_number, rec)) {
            return std::nullopt;
        }
        record_info info;
        info.type = rec.nType;
        info.layer = rec.nLayer;
        info.excluded = rec.nValueB;
        info.name = rec.szName;
        info.comment = rec.szComment;
        info.hyperlink = rec.szHyperlink;
        info.color = rec.nColor;
        info.element_count = rec.nCount;
        return info;
    }
    std::optional<point_info> point(int32_t record_number) override
    {
        TMPointInfo p;
        if (!file_.GetPoint(record_number, p)) {
            return std::nullopt;
        }
        point_info info;
        info.x = p.x;
        info.y = p.y;
        info.z = p.z;
        info.set_record = p.attr.nSetRec;
        info.radius1 = p.attr.dRadius1;
        info.radius2 = p.attr.dRadius2;
        info.attr1 = p.attr.dAttr1;
        info.attr2 = p.attr.dAttr2;
        return info;
    }
    std::optional<point_attributes> set_point(int32_t record_number, int32_t index) override
    {
        TMPointInfo p;
        if (!file_.GetSetPoint(record_number, p, index)) {
            return std::nullopt;
        }
        point_attributes a;
        a.attr1 = p.attr.dAttr1;
        a.attr2 = p.attr.dAttr2;
        a.pen_up = p.bRadiusPoint != 0; // an arc centre is not drawn
        return a;
    }
    std::vector<segment> segments(int32_t record_number, bool is_set) override
    {
        std::vector<TMSegmentInfo> found;
        // Sets and single lines are read by different engine calls that fill the same structure,
        // so the caller must know which kind the record is. If nothing is found, the result is an
        // empty vector.
        if (is_set) {
            file_.GetPolylineControlPoints(record_number, found);
        } else {
            file_.GetPlineControlPoints(record_number, found);
        }
        std::vector<segment> out;
        for (const TMSegmentInfo& s : found) {
            // The values are matched by position, so this order must follow the member order of
            // segment.
            out.push_back(segment{s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.dKp1, s.dKp2, s.dRadius, s.dAttr1, s.dAttr2});
        }
        return out;
    }

private:
    CTMProjectFile file_;
};

} // namespace

std::unique_ptr<project> engine_project_opener::open(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr; // reading never creates a project
    }
    auto p = std::make_unique<engine_project>(path);
    if (!p->ok()) {
        return nullptr;
    }
    return p;
}

} // namespace Vexlo::cad::pro
