#include "numerics/real_rect.h"

#include "serialization/byte_vector_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

void ExpectRect(const CRealRectBase& r, double l, double t, double rt, double b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

TEST(RealRect, ArchiveRoundTripAndUnknownVersion)
{
    const CRealRectPosUp source(-1.5, 7.25, 3e10, -2e-3);
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive archive(bytes);
    source.serialize_to(archive, 0);
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes[0], 1);
    double left = 0;
    std::memcpy(&left, bytes.data() + 4, 8);
    EXPECT_EQ(left, -1.5);
    CRealRect copy;
    copy.serialize_from(archive);
    ExpectRect(copy, -1.5, 7.25, 3e10, -2e-3);

    Vexlo::ByteVector badBytes;
    Vexlo::ByteVectorArchive bad(badBytes);
    bad.write_int32(2);
    bad.write_double(1).write_double(2).write_double(3).write_double(4);
    CRealRectPosUp kept(1, 9, 8, 2);
    try {
        kept.serialize_from(bad);
        FAIL() << "version 2 accepted";
    } catch (const Vexlo::IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_NE(std::string(e.what()).find("CRealRect"), std::string::npos);
    }
    ExpectRect(kept, 1, 9, 8, 2);
    // A truncated record leaves the rectangle as it was.
    Vexlo::ByteVector shortBytes;
    Vexlo::ByteVectorArchive shortArchive(shortBytes);
    shortArchive.write_int32(1);
    shortArchive.write_double(5);
    EXPECT_THROW(kept.serialize_from(shortArchive), Vexlo::IArchiveException);
    ExpectRect(kept, 1, 9, 8, 2);
}

TEST(RealRect, IntersectionBothDirections)
{
    const CRealRect a(0, 0, 10, 10);
    ExpectRect(a.Intersection(CRealRect(10, 0, 20, 10)), 0, 0, 0, 0); // touching
    ExpectRect(a.Intersection(CRealRect(5, 5, 20, 20)), 5, 5, 10, 10);
    ExpectRect(a.Intersection(CRealRect(20, 20, 30, 30)), 0, 0, 0, 0);

    const CRealRectPosUp b(0, 10, 10, 0);
    ExpectRect(b.Intersection(CRealRectPosUp(5, 20, 20, 5)), 5, 10, 10, 5);
    CRealRectPosUp out(1, 1, 1, 1);
    EXPECT_TRUE(b.IntersectRect(CRealRectPosUp(5, 20, 20, 5), out));
    ExpectRect(out, 5, 10, 10, 5);
    CRealRectPosUp untouched(7, 8, 9, 6);
    EXPECT_FALSE(b.IntersectRect(CRealRectPosUp(10, 20, 20, 10), untouched));
    ExpectRect(untouched, 7, 8, 9, 6);
}

TEST(RealRect, GeometryOfBothDirections)
{
    const CRealRect down(0, 0, 100, 50);
    const CRealRectPosUp up(0, 50, 100, 0);
    for (const CRealRectBase* r : {static_cast<const CRealRectBase*>(&down),
                                   static_cast<const CRealRectBase*>(&up)}) {
        EXPECT_EQ(r->Width(), 100);
        EXPECT_EQ(r->Height(), 50);
        double cx = 0, cy = 0;
        r->CenterPoint(cx, cy);
        EXPECT_EQ(cx, 50);
        EXPECT_EQ(cy, 25);
        for (double x : {0.0, 100.0}) {
            for (double y : {0.0, 50.0}) {
                EXPECT_TRUE(r->PtInRect(x, y)) << x << " " << y;
            }
        }
        EXPECT_FALSE(r->PtInRect(-1e-9, 10));
        EXPECT_FALSE(r->PtInRect(10, 50.5));
        EXPECT_TRUE(r->PtInRect(std::nan(""), 10)); // only a coordinate strictly outside counts
        EXPECT_DOUBLE_EQ(r->AspectRatio(), 0.5);
        EXPECT_TRUE(r->IsValidRect());
    }
    CRealRect d = down;
    d.DeflatePercent(10);
    ExpectRect(d, 10, 5, 90, 45);
    d = down;
    d.DeflatePercent(-10);
    ExpectRect(d, -10, -5, 110, 55);
    CRealRectPosUp u = up;
    u.DeflatePercent(10, 20);
    ExpectRect(u, 10, 40, 90, 10);
    u = up;
    u.Deflate(300, 0); // turns the edges over, no normalisation
    ExpectRect(u, 150, 50, -50, 0);
    u.Normalize();
    ExpectRect(u, -50, 50, 150, 0);
    CRealRect n(10, 8, 2, 4);
    n.Normalize();
    ExpectRect(n, 2, 4, 10, 8);

    // Constructing a y-up rectangle normalises it; a y-down one keeps the values.
    ExpectRect(CRealRectPosUp(10, 0, 0, 5), 0, 5, 10, 0);
    ExpectRect(CRealRect(10, 0, 0, 5), 10, 0, 0, 5);

    CRealRectPosUp resized(0, 10, 20, 0);
    resized.ResizeAboutCenter(4, 2);
    ExpectRect(resized, 8, 6, 12, 4);
    resized.ResizeAboutCenter(6);
    ExpectRect(resized, 7, 8, 13, 2);
}

TEST(RealRect, ExtentsValidityAndRounding)
{
    CRealRectPosUp extent;
    extent.Include(3, 4);
    ExpectRect(extent, 3, 4, 3, 4);
    extent.Include(1, 9);
    ExpectRect(extent, 1, 9, 3, 4);
    CRealRectPosUp origin;
    origin.Include(0, 0); // an extent starting at the origin loses that point
    EXPECT_TRUE(origin.IsRectNull());
    CRealRectPosUp unioned;
    unioned.UnionRect(CRealRectPosUp(0, 5, 4, 0)); // first corner (0, 5), then (4, 0)
    ExpectRect(unioned, 0, 5, 4, 0);
    CRealRectPosUp fromOrigin;
    fromOrigin.UnionRect(CRealRectPosUp(-3, 0, 0, -2)); // (-3, 0), then (0, -2)
    ExpectRect(fromOrigin, -3, 0, 0, -2);
    unioned.UnionRect(CRealRectPosUp());
    ExpectRect(unioned, 0, 5, 4, 0);

    const double big = std::numeric_limits<double>::max();
    struct Case {
        CRealRect r;
        bool valid;
    };
    for (const Case& c : {Case{CRealRect(0, 0, 0, 0), false}, Case{CRealRect(1, 0, 1, 5), false},
                          Case{CRealRect(0, 2, 1, 2), false},
                          Case{CRealRect(big, big, -big, -big), false},
                          Case{CRealRect(0, big, 1, 2), false}, Case{CRealRect(0, 1, 1, 2), true}}) {
        EXPECT_EQ(c.r.IsValidRect(), c.valid) << c.r.left << " " << c.r.top;
    }
    CRealRect r(0.5, -0.5, 1.49, -2.5);
    r.RoundCoordinates();
    ExpectRect(r, 1, 0, 1, -2);
    EXPECT_EQ(CRealRect(3, 0, 3, 5).AspectRatio(), 0);

    CRealRect copy;
    EXPECT_TRUE(copy.CopyFrom(CRealRectPosUp(0, 0, 0, 2)));
    EXPECT_FALSE(copy.CopyFrom(CRealRect()));
    EXPECT_TRUE(CRealRect(1, 2, 3, 4) == CRealRect(1, 2, 3, 4));
    EXPECT_FALSE(CRealRect(std::nan(""), 2, 3, 4) == CRealRect(std::nan(""), 2, 3, 4));
    CRealRect moved(0, 0, 1, 1);
    moved.OffsetX(2);
    moved.OffsetY(-1);
    ExpectRect(moved, 2, -1, 3, 0);
    moved.SetRectEmpty();
    EXPECT_TRUE(moved.IsRectNull());

    // Changing one extent keeps the aspect ratio about the centre.
    CRealRect view(0, 0, 100, 50);
    view.SetHorizontalExtent(0, 200);
    ExpectRect(view, 0, -25, 200, 75);
    view.SetVerticalExtent(0, 50);
    ExpectRect(view, 50, 0, 150, 50);
}

} // namespace
