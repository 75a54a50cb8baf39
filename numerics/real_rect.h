// Axis-aligned rectangles in double coordinates. CRealRect has y growing downward (top is the
// smaller y); CRealRectPosUp has y growing upward (top is the larger y). Nothing enforces the
// order of the edges until Normalize. An all-zero rectangle stands for an extent not started.
#pragma once

#include "foundation/archive/archive.h"

class CRealRectBase : public Vexlo::ISerializable {
public:
    CRealRectBase() = default;
    CRealRectBase(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
    CRealRectBase(const CRealRectBase&) = default;
    CRealRectBase& operator=(const CRealRectBase&) = default;
    ~CRealRectBase() override = default;

    // Version 1: an int32 1, then left, top, right, bottom as doubles.
    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;

    virtual double Height() const = 0;
    virtual double Width() const = 0;
    virtual void CenterPoint(double& x, double& y) const = 0;
    // True unless the point lies strictly outside an edge.
    virtual bool PtInRect(double x, double y) const = 0;
    // Every edge moves inward by percent of the width or height.
    virtual void DeflatePercent(int32_t percent);
    virtual void DeflatePercent(int32_t percentX, int32_t percentY);
    virtual void Deflate(double dx, double dy);
    virtual void Normalize() = 0;
    // Shrinks the width by dx and the height by dy, half on each side; no normalisation.
    virtual void DeflateRect(double dx, double dy) = 0;

    void SetRectEmpty();
    void SetRect(double l, double t, double r, double b);
    // Copies the coordinates; true when at least one is non-zero.
    bool CopyFrom(const CRealRectBase& other);
    bool operator==(const CRealRectBase& other) const;
    bool IsRectNull() const;
    bool IsValidRect() const;
    double AspectRatio() const;
    void RoundCoordinates();
    void OffsetX(double dx);
    void OffsetY(double dy);
    void SetHorizontalExtent(double l, double r);
    void SetVerticalExtent(double t, double b);

    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

class CRealRect : public CRealRectBase {
public:
    CRealRect() = default;
    CRealRect(double l, double t, double r, double b) : CRealRectBase(l, t, r, b) {}

    double Height() const override;
    double Width() const override;
    void CenterPoint(double& x, double& y) const override;
    bool PtInRect(double x, double y) const override;
    void Normalize() override;
    void DeflateRect(double dx, double dy) override;
    // The overlap; all zero when the rectangles do not overlap strictly.
    virtual CRealRect Intersection(const CRealRect& other) const;
};

class CRealRectPosUp : public CRealRectBase {
public:
    CRealRectPosUp() = default;
    // Stores the values and normalises them.
    CRealRectPosUp(double l, double t, double r, double b);

    double Height() const override;
    double Width() const override;
    void CenterPoint(double& x, double& y) const override;
    bool PtInRect(double x, double y) const override;
    void Normalize() override;
    void DeflateRect(double dx, double dy) override;
    virtual void ResizeAboutCenter(double width, double height);
    virtual void ResizeAboutCenter(double size);
    virtual CRealRectPosUp Intersection(const CRealRectPosUp& other) const;
    virtual bool IntersectRect(const CRealRectPosUp& other, CRealRectPosUp& out) const;

    // Grows the extent to hold the point; an all-zero rectangle becomes the point.
    void Include(double x, double y);
    void UnionRect(const CRealRectPosUp& other);
};
