#pragma once

#include "viewer3d/scene/VisibilityIndex.h"

#include <QRectF>

namespace Vantrel3DTest {

// A 4 x 4 grid of cells over the flat box x, z in -100..100, y in 0..1; cell
// (i, j) covers x column i and z row j and the texture rectangle
// (i / 4, j / 4), z rising with the rectangle's y.
inline Vantrel3D::VisibilityIndex imageryVisibilityGrid()
{
    Vantrel3D::VisibilityIndex index;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Vantrel3D::VertexRangeBounds box;
            box.min[0] = -100.0f + 50.0f * i;
            box.max[0] = box.min[0] + 50.0f;
            box.max[1] = 1.0f;
            box.min[2] = -100.0f + 50.0f * j;
            box.max[2] = box.min[2] + 50.0f;
            box.valid = true;
            index.terrainChunks.push_back(box);
            index.terrainTexcoordRects.push_back(QRectF(i / 4.0, j / 4.0, 0.25, 0.25));
        }
    }
    return index;
}

} // namespace Vantrel3DTest
