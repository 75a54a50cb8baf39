// A polygon of real-valued vertices (x, y, z in metres) with the plane operations that coverage
// and area code need. Operations work on x and y; z is carried along.
//
// Archive form: int32 version 1, the vertex count in the collection count form (a uint16 below
// 0xFFFF, else 0xFFFF and a uint32), then x, y, z as doubles per vertex. Another version fails
// the archive with code 7 and "Real Polygon".
#pragma once

#include "foundation/archive/archive.h"

#include <cstddef>
#include <vector>

class CRealPolygon : public Vexlo::ISerializable {
public:
    struct sRealPoint : public Vexlo::ISerializable {
        sRealPoint() = default;
        sRealPoint(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
        sRealPoint(const sRealPoint&) = default;
        sRealPoint& operator=(const sRealPoint&) = default;
        ~sRealPoint() override = default;
        void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
        void serialize_from(Vexlo::IArchive& archive) override;
        bool operator==(const sRealPoint& o) const { return x == o.x && y == o.y && z == o.z; }

        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    CRealPolygon() = default;
    explicit CRealPolygon(size_t n) : m_Points(n) {}
    CRealPolygon(const CRealPolygon&) = default;
    CRealPolygon& operator=(const CRealPolygon&) = default;
    ~CRealPolygon() override = default;

    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    // Keeps what it held when the version is not 1.
    void serialize_from(Vexlo::IArchive& archive) override;

    void Clear() { m_Points.clear(); }
    void Resize(size_t n) { m_Points.resize(n); }
    bool Assign(const CRealPolygon& other);
    bool SetPoint(size_t index, double x, double y, double z);
    void AppendPoints(const CRealPolygon& other, bool reversed);
    void SetRectangle(double x1, double y1, double x2, double y2);
    size_t GetCount() const { return m_Points.size(); }

    bool GetExtent(double& minX, double& minY, double& maxX, double& maxY) const;
    double GetZRange(double& minZ, double& maxZ) const;
    void GetCentroid(double& x, double& y, double& z) const;
    double GetArea() const;
    bool IsClockwise() const { return GetArea() < 0.0; }
    double GetLength() const;

    bool AnyVertexInside(const CRealPolygon& other) const;
    bool IntersectsSegment(double x1, double y1, double x2, double y2) const;
    static bool SegmentsIntersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4);
    static double PseudoAngle(const sRealPoint& from, const sRealPoint& to);

    void GetConvexHull(CRealPolygon& hull) const;
    int RemoveCollinearPoints();
    void ThinByAveraging(size_t n);
    static void CopyThinned(const CRealPolygon& source, CRealPolygon& target);
    void Offset(double distance);

    std::vector<sRealPoint> m_Points;
};
