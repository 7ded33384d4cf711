#include "viewer3d/imagery/ImageryTileUploadOrder.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <gtest/gtest.h>

#include <QMatrix4x4>

#include <vector>

namespace {

using Vantrel3D::VertexRangeBounds;
using Vantrel3D::VisibilityIndex;

VertexRangeBounds uploadOrderBox(float minX, float maxX)
{
    VertexRangeBounds box;
    box.min[0] = minX;
    box.max[0] = maxX;
    box.min[1] = -0.1f;
    box.max[1] = 0.1f;
    box.min[2] = 0.2f;
    box.max[2] = 0.4f;
    box.valid = true;
    return box;
}

} // namespace

TEST(ImageryTileUploadOrderTest, TilesUnderTheVisibleTerrainNearestTheViewCentreComeFirst)
{
    // Clip space equals render space: x and y in -1..1, depth 0..1.
    const QMatrix4x4 identity;
    VisibilityIndex index;
    // The left half of the imagery lies at the centre of the view, the right
    // half off centre, and a third box outside the view covers everything.
    index.terrainChunks = {uploadOrderBox(0.5f, 0.7f), uploadOrderBox(-0.1f, 0.1f), uploadOrderBox(5.0f, 6.0f)};
    index.terrainTexcoordRects = {QRectF(0.5, 0.0, 0.5, 1.0), QRectF(0.0, 0.0, 0.5, 1.0), QRectF(0.0, 0.0, 1.0, 1.0)};
    const std::vector<QRectF> tiles{QRectF(160, 100, 40, 100), QRectF(100, 100, 40, 100), QRectF(900, 900, 10, 10),
                                    QRectF(105, 150, 10, 10)};
    const QRect imagery(100, 100, 100, 100);

    EXPECT_EQ(Vantrel3D::imageryTileUploadOrder(tiles, &index, imagery, identity.constData(), 1.0f),
              (std::vector<std::uint64_t>{1, 3, 0, 2}));

    // Without what the order needs, the list order.
    const std::vector<std::uint64_t> listOrder{0, 1, 2, 3};
    EXPECT_EQ(Vantrel3D::imageryTileUploadOrder(tiles, nullptr, imagery, identity.constData(), 1.0f), listOrder);
    EXPECT_EQ(Vantrel3D::imageryTileUploadOrder(tiles, &index, QRect(), identity.constData(), 1.0f), listOrder);
    index.terrainTexcoordRects.pop_back();
    EXPECT_EQ(Vantrel3D::imageryTileUploadOrder(tiles, &index, imagery, identity.constData(), 1.0f), listOrder);
}
