#include "viewer3d/imagery/ImageryGeometry.h"

#include <gtest/gtest.h>

#include <QVector4D>

#include <random>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

std::string imageryGeometryError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Perspective with clip depth 0..w (the usual GL matrix remapped).
QMatrix4x4 imageryGeometryCamera(QVector3D eye, QVector3D centre, QVector3D up, float fov, float aspect)
{
    QMatrix4x4 depth(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1);
    QMatrix4x4 projection;
    projection.perspective(fov, aspect, 0.5f, 2000.0f);
    QMatrix4x4 view;
    view.lookAt(eye, centre, up);
    return depth * projection * view;
}

VertexRangeBounds imageryGeometryBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    VertexRangeBounds box;
    box.min[0] = x0;
    box.min[1] = y0;
    box.min[2] = z0;
    box.max[0] = x1;
    box.max[1] = y1;
    box.max[2] = z1;
    box.valid = true;
    return box;
}

} // namespace

TEST(ImageryGeometry, FrustumPlanesRowsAndHeightScale)
{
    QMatrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const FrustumPlanes planes = frustumPlanes(m, 2.0f);
    const QVector4D r0 = m.row(0), r1 = m.row(1), r2 = m.row(2), r3 = m.row(3);
    const QVector4D expected[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(planes[i * 4 + 0], expected[i].x()) << i;
        EXPECT_FLOAT_EQ(planes[i * 4 + 1], expected[i].y() * 2.0f) << i;
        EXPECT_FLOAT_EQ(planes[i * 4 + 2], expected[i].z()) << i;
        EXPECT_FLOAT_EQ(planes[i * 4 + 3], expected[i].w()) << i;
    }
}

TEST(ImageryGeometry, InvalidBoxCountsAsVisible)
{
    const QMatrix4x4 camera = imageryGeometryCamera({0, 10, 0}, {0, 10, -1}, {0, 1, 0}, 60, 1);
    const FrustumPlanes planes = frustumPlanes(camera, 1.0f);
    VertexRangeBounds behind = imageryGeometryBox(-1, 0, 50, 1, 1, 60);
    EXPECT_FALSE(frustumIntersectsBox(planes, behind));
    behind.valid = false;
    EXPECT_TRUE(frustumIntersectsBox(planes, behind));
    EXPECT_TRUE(frustumIntersectsBox(planes, imageryGeometryBox(-1, 0, -60, 1, 1, -50)));
}

// The plane test against projecting the box and clipping in clip space: never
// false while a point of the box lies inside, false when all corners lie
// beyond one clip plane.
TEST(ImageryGeometry, FrustumTestAgreesWithClipSpace)
{
    std::mt19937 random(1841);
    std::uniform_real_distribution<float> position(-200.0f, 200.0f);
    std::uniform_real_distribution<float> extent(0.0f, 60.0f);
    std::uniform_real_distribution<float> fov(20.0f, 100.0f);
    std::uniform_real_distribution<float> scale(0.25f, 10.0f);
    int inside = 0;
    int outside = 0;
    for (int round = 0; round < 1000; ++round) {
        const QVector3D eye(position(random), position(random) * 0.5f, position(random));
        QVector3D centre(position(random), position(random) * 0.2f, position(random));
        if ((centre - eye).length() < 1.0f)
            centre += QVector3D(5, 0, 0);
        const QMatrix4x4 camera = imageryGeometryCamera(eye, centre, {0, 1, 0}, fov(random), 1.5f);
        const float heightScale = scale(random);
        const float x = position(random), y = position(random) * 0.1f, z = position(random);
        const VertexRangeBounds box =
            imageryGeometryBox(x, y, z, x + extent(random), y + extent(random) * 0.2f, z + extent(random));
        const bool result = frustumIntersectsBox(frustumPlanes(camera, heightScale), box);

        // Clip coordinates of a grid of points in the box (corners included).
        bool anyInside = false;
        bool allBeyond[6] = {true, true, true, true, true, true};
        for (int i = 0; i <= 4; ++i) {
            for (int j = 0; j <= 4; ++j) {
                for (int k = 0; k <= 4; ++k) {
                    const float px = box.min[0] + (box.max[0] - box.min[0]) * i / 4.0f;
                    const float py = box.min[1] + (box.max[1] - box.min[1]) * j / 4.0f;
                    const float pz = box.min[2] + (box.max[2] - box.min[2]) * k / 4.0f;
                    const QVector4D c = camera.map(QVector4D(px, py * heightScale, pz, 1.0f));
                    // Well clear of the test's own relative tolerance.
                    const double margin =
                        0.05 + 0.01 * (std::abs(c.x()) + std::abs(c.y()) + std::abs(c.z()) + std::abs(c.w()));
                    if (std::abs(c.x()) <= c.w() - margin && std::abs(c.y()) <= c.w() - margin
                        && c.z() >= margin && c.z() <= c.w() - margin)
                        anyInside = true;
                    const bool corner = (i == 0 || i == 4) && (j == 0 || j == 4) && (k == 0 || k == 4);
                    if (corner) {
                        const double distances[6] = {c.w() + c.x(), c.w() - c.x(), c.w() + c.y(),
                                                     c.w() - c.y(), c.z(),         c.w() - c.z()};
                        for (int p = 0; p < 6; ++p)
                            allBeyond[p] = allBeyond[p] && distances[p] < -margin;
                    }
                }
            }
        }
        bool beyondOne = false;
        for (bool beyond : allBeyond)
            beyondOne = beyondOne || beyond;
        if (anyInside) {
            ++inside;
            EXPECT_TRUE(result) << "round " << round;
        }
        if (beyondOne) {
            ++outside;
            EXPECT_FALSE(result) << "round " << round;
        }
    }
    // Both kinds of boxes occur among the random cases.
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

TEST(ImageryGeometry, TileEdges)
{
    struct Case {
        int tile, offset, length, out;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {512, 0, 1536, 768, {0, 512, 768}},
        // Offset 1536 at reduction 2 is output column 768 of the whole source.
        {512, 1536, 1536, 768, {0, 256, 768}},
        {512, 0, 1000, 1000, {0, 512, 1000}},
        {1024, 0, 500, 500, {0, 500}},
        // Not an integer reduction: no alignment.
        {512, 100, 1000, 300, {0, 300}},
        {100, 7, 1000, 300, {0, 100, 200, 300}},
        // Output longer than the source (k = 0) and empty outputs stay defined.
        {512, 3, 100, 1000, {0, 512, 1000}},
        {512, 5, 0, 5, {0, 5}},
        {512, 0, 100, 0, {0}},
        {512, 0, 100, -4, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageryTileEdges(c.tile, c.offset, c.length, c.out), c.edges)
            << c.tile << " " << c.offset << " " << c.length << " " << c.out;
}

TEST(ImageryGeometry, WorkOrders)
{
    EXPECT_EQ(imageryWorkOrder(3, {2, 0, 1}), (std::vector<std::uint64_t>{2, 0, 1}));
    EXPECT_EQ(imageryWorkOrder(3, {}), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_TRUE(imageryWorkOrder(0, {}).empty());
    EXPECT_EQ(imageryGeometryError([] { imageryWorkOrder(3, {0, 1}); }), "Incomplete imagery work order");
    EXPECT_EQ(imageryGeometryError([] { imageryWorkOrder(3, {0, 0, 2}); }), "Invalid imagery work order");
    EXPECT_EQ(imageryGeometryError([] { imageryWorkOrder(2, {0, 2}); }), "Invalid imagery work order");
}

TEST(ImageryGeometry, MipAtlasRects)
{
    EXPECT_EQ(mipAtlasRect(QSize(1024, 1024), 0), QRect(0, 0, 1026, 1026));
    EXPECT_EQ(mipAtlasRect(QSize(1024, 1024), 1), QRect(1026, 0, 514, 514));
    EXPECT_EQ(mipAtlasRect(QSize(1024, 1024), 2), QRect(1026, 514, 258, 258));
    // Odd sides round up on every level.
    EXPECT_EQ(mipAtlasRect(QSize(5, 3), 1), QRect(7, 0, 5, 4));
    EXPECT_EQ(mipAtlasRect(QSize(5, 3), 2), QRect(7, 4, 4, 3));
    EXPECT_EQ(mipAtlasRect(QSize(5, 3), 3), QRect(7, 7, 3, 3));
}

TEST(ImageryGeometry, GpuImagerySizes)
{
    struct Case {
        QSize size;
        bool gpu;
    };
    const Case cases[] = {{QSize(8192, 2048), true}, {QSize(8193, 1), false},   {QSize(4097, 4097), false},
                          {QSize(4096, 4096), true}, {QSize(0, 10), false},     {QSize(1, 1), true},
                          {QSize(-1, -1), false},    {QSize(2048, 8192), true}, {QSize(1, 8193), false}};
    for (const Case& c : cases)
        EXPECT_EQ(isGpuImagerySize(c.size), c.gpu) << c.size.width() << "x" << c.size.height();
}

TEST(ImageryGeometry, FuzzyRectangles)
{
    EXPECT_TRUE(sameImageryRect(QRectF(10, 20, 30, 40), QRectF(10 + 1e-12, 20, 30, 40 * (1 + 1e-13))));
    EXPECT_FALSE(sameImageryRect(QRectF(10, 20, 30, 40), QRectF(10 + 1e-9, 20, 30, 40)));
    EXPECT_TRUE(sameImageryRect(QRectF(0, 0, 1, 1), QRectF(1e-13, 0, 1, 1)));
    EXPECT_FALSE(sameImageryRect(QRectF(0, 0, 1, 1), QRectF(1e-11, 0, 1, 1)));
    EXPECT_TRUE(sameImageryRect(QRectF(), QRectF()));
}
