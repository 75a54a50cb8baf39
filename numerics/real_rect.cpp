#include "numerics/real_rect.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr double kDoubleMax = 1.7976931348623157e308;
}

void CRealRectBase::serialize_to(Vexlo::IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(1);
    archive.write_double(left).write_double(top).write_double(right).write_double(bottom);
}

void CRealRectBase::serialize_from(Vexlo::IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1) {
        archive.fail(7, "CRealRect");
    }
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    archive.read_double(l).read_double(t).read_double(r).read_double(b);
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void CRealRectBase::DeflatePercent(int32_t percent)
{
    DeflatePercent(percent, percent);
}

void CRealRectBase::DeflatePercent(int32_t percentX, int32_t percentY)
{
    const double fx = percentX * 0.02;
    const double fy = percentY * 0.02;
    Deflate(Width() * fx, Height() * fy);
}

void CRealRectBase::Deflate(double dx, double dy)
{
    DeflateRect(dx, dy);
}

void CRealRectBase::SetRectEmpty()
{
    left = top = right = bottom = 0.0;
}

void CRealRectBase::SetRect(double l, double t, double r, double b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

bool CRealRectBase::CopyFrom(const CRealRectBase& other)
{
    if (&other != this) {
        SetRect(other.left, other.top, other.right, other.bottom);
    }
    return left != 0.0 || top != 0.0 || right != 0.0 || bottom != 0.0;
}

bool CRealRectBase::operator==(const CRealRectBase& other) const
{
    if (&other == this) {
        return true;
    }
    return left == other.left && top == other.top && right == other.right &&
           bottom == other.bottom;
}

bool CRealRectBase::IsRectNull() const
{
    return left == 0.0 && top == 0.0 && right == 0.0 && bottom == 0.0;
}

bool CRealRectBase::IsValidRect() const
{
    if (IsRectNull()) {
        return false;
    }
    if (top == bottom || left == right) {
        return false;
    }
    if (std::fabs(left) >= kDoubleMax || std::fabs(right) >= kDoubleMax ||
        std::fabs(bottom) >= kDoubleMax) {
        return false;
    }
    return std::fabs(top) < kDoubleMax;
}

double CRealRectBase::AspectRatio() const
{
    const double w = Width();
    return w == 0.0 ? 0.0 : Height() / w;
}

void CRealRectBase::RoundCoordinates()
{
    left = std::floor(left + 0.5);
    top = std::floor(top + 0.5);
    right = std::floor(right + 0.5);
    bottom = std::floor(bottom + 0.5);
}

void CRealRectBase::OffsetX(double dx)
{
    left += dx;
    right += dx;
}

void CRealRectBase::OffsetY(double dy)
{
    top += dy;
    bottom += dy;
}

void CRealRectBase::SetHorizontalExtent(double l, double r)
{
    const double ratio = AspectRatio();
    const double cy = top + Height() / 2.0;
    left = l;
    right = r;
    const double h = Width() * ratio;
    top = cy - h / 2.0;
    bottom = cy + h / 2.0;
    Normalize();
}

void CRealRectBase::SetVerticalExtent(double t, double b)
{
    const double ratio = AspectRatio();
    const double cx = left + Width() / 2.0;
    top = t;
    bottom = b;
    const double w = Height() / ratio;
    left = cx - w / 2.0;
    right = cx + w / 2.0;
    Normalize();
}

double CRealRect::Height() const
{
    return bottom - top;
}

double CRealRect::Width() const
{
    return right - left;
}

void CRealRect::CenterPoint(double& x, double& y) const
{
    x = left + Width() / 2.0;
    y = top + Height() / 2.0;
}

bool CRealRect::PtInRect(double x, double y) const
{
    return !(x < left || x > right || y < top || y > bottom);
}

void CRealRect::Normalize()
{
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
}

void CRealRect::DeflateRect(double dx, double dy)
{
    left += dx / 2.0;
    right -= dx / 2.0;
    top += dy / 2.0;
    bottom -= dy / 2.0;
}

CRealRect CRealRect::Intersection(const CRealRect& other) const
{
    CRealRect result;
    if (left < other.right && other.left < right && bottom > other.top && other.bottom > top) {
        result.left = std::max(left, other.left);
        result.right = std::min(right, other.right);
        result.top = std::max(top, other.top);
        result.bottom = std::min(bottom, other.bottom);
    }
    return result;
}

CRealRectPosUp::CRealRectPosUp(double l, double t, double r, double b) : CRealRectBase(l, t, r, b)
{
    // Calls this class's own Normalize (the object is complete enough for it here).
    CRealRectPosUp::Normalize();
}

double CRealRectPosUp::Height() const
{
    return top - bottom;
}

double CRealRectPosUp::Width() const
{
    return right - left;
}

void CRealRectPosUp::CenterPoint(double& x, double& y) const
{
    x = left + Width() / 2.0;
    y = top - Height() / 2.0;
}

bool CRealRectPosUp::PtInRect(double x, double y) const
{
    return !(x < left || x > right || y < bottom || y > top);
}

void CRealRectPosUp::Normalize()
{
    if (left > right) {
        std::swap(left, right);
    }
    if (bottom > top) {
        std::swap(top, bottom);
    }
}

void CRealRectPosUp::DeflateRect(double dx, double dy)
{
    left += dx / 2.0;
    right -= dx / 2.0;
    top -= dy / 2.0;
    bottom += dy / 2.0;
}

void CRealRectPosUp::ResizeAboutCenter(double width, double height)
{
    double cx = 0.0;
    double cy = 0.0;
    CenterPoint(cx, cy);
    left = cx - width / 2.0;
    right = cx + width / 2.0;
    top = cy + height / 2.0;
    bottom = cy - height / 2.0;
}

void CRealRectPosUp::ResizeAboutCenter(double size)
{
    ResizeAboutCenter(size, size);
}

CRealRectPosUp CRealRectPosUp::Intersection(const CRealRectPosUp& other) const
{
    CRealRectPosUp result;
    if (left < other.right && other.left < right && other.top > bottom && top > other.bottom) {
        result.left = std::max(left, other.left);
        result.right = std::min(right, other.right);
        result.top = std::min(top, other.top);
        result.bottom = std::max(bottom, other.bottom);
    }
    return result;
}

bool CRealRectPosUp::IntersectRect(const CRealRectPosUp& other, CRealRectPosUp& out) const
{
    const CRealRectPosUp overlap = Intersection(other);
    if (overlap.IsRectNull()) {
        return false;
    }
    out.SetRect(overlap.left, overlap.top, overlap.right, overlap.bottom);
    return true;
}

void CRealRectPosUp::Include(double x, double y)
{
    if (IsRectNull()) {
        left = right = x;
        top = bottom = y;
        return;
    }
    left = std::min(x, left);
    right = std::max(x, right);
    top = std::max(y, top);
    bottom = std::min(y, bottom);
}

void CRealRectPosUp::UnionRect(const CRealRectPosUp& other)
{
    if (other.IsRectNull()) {
        return;
    }
    Include(other.left, other.top);
    Include(other.right, other.bottom);
}
