#include "EditTestSupport.h"
#include "../GisViewerEditTestAccess.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using P = GisShapePoint;

GisShapePolygon polygonOf(const Points& ring)
{
    GisShapePolygon polygon;
    polygon.parts().append(ring);
    polygon.setId(7);
    return polygon;
}

GisShapePolyline lineOf(const Points& points)
{
    GisShapePolyline line;
    line.parts().append(points);
    return line;
}

Points partOf(const std::unique_ptr<GisShape>& shape)
{
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get()))
        return polygon->parts().at(0);
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape.get()))
        return line->parts().at(0);
    return {};
}

QString text(const Points& points)
{
    QStringList out;
    for (const P& p : points)
        out.append(QStringLiteral("%1 %2").arg(p.x()).arg(p.y()));
    return out.join(QLatin1Char(','));
}

TEST(GisViewerEditVertex, Builders)
{
    const P a(0, 0), b(4, 0), c(4, 4), d(0, 4);
    const GisShapePolygon triangle = polygonOf({a, b, c, a});
    const GisShapePolygon square = polygonOf({a, b, c, d, a});
    EXPECT_EQ(Access::editableCount(triangle, 0), 3);
    EXPECT_EQ(Access::editableCount(square, 1), 0);
    EXPECT_EQ(Access::deleted(triangle, 0, 1), nullptr);
    auto squareLess = Access::deleted(square, 0, 2);
    ASSERT_NE(squareLess, nullptr);
    EXPECT_EQ(squareLess->id(), 7);
    EXPECT_EQ(text(partOf(squareLess)), QStringLiteral("0 0,4 0,0 4,0 0"));
    EXPECT_EQ(text(partOf(Access::deleted(square, 0, 0))), QStringLiteral("4 0,4 4,0 4,4 0"));
    EXPECT_EQ(text(partOf(Access::moved(square, 0, 0, P(-1, -1)))), QStringLiteral("-1 -1,4 0,4 4,0 4,-1 -1"));
    EXPECT_EQ(text(partOf(Access::moved(square, 0, 3, P(-1, 5)))), QStringLiteral("0 0,4 0,4 4,-1 5,0 0"));
    EXPECT_EQ(Access::inserted(square, 0, 0, P(9, 9)), nullptr);
    EXPECT_EQ(text(partOf(Access::inserted(square, 0, 4, P(-1, 2)))), QStringLiteral("0 0,4 0,4 4,0 4,-1 2,0 0"));
    EXPECT_EQ(Access::inserted(square, 0, 5, P(-1, 2)), nullptr);
    EXPECT_EQ(Access::moved(square, 0, 0, P()), nullptr);
    EXPECT_EQ(Access::moved(square, -1, 0, P(1, 1)), nullptr);

    // Ring closure tolerance 1e-12.
    const GisShapePolygon nearlyClosed = polygonOf({P(0, 0), b, c, d, P(5e-13, 5e-13)});
    const GisShapePolygon open = polygonOf({P(0, 0), b, c, d, P(2e-12, 0)});
    EXPECT_EQ(Access::editableCount(nearlyClosed, 0), 4);
    EXPECT_EQ(Access::editableCount(open, 0), 5);

    // Points: move part 0 vertex 0 only.
    const P point(1, 2);
    EXPECT_NE(Access::moved(point, 0, 0, P(3, 3)), nullptr);
    EXPECT_EQ(Access::moved(point, 0, 1, P(3, 3)), nullptr);
    EXPECT_EQ(Access::inserted(point, 0, 1, P(3, 3)), nullptr);
    EXPECT_EQ(Access::deleted(point, 0, 0), nullptr);

    // Polylines.
    const GisShapePolyline two = lineOf({a, b});
    EXPECT_EQ(Access::deleted(two, 0, 0), nullptr);
    EXPECT_EQ(text(partOf(Access::inserted(two, 0, 2, c))), QStringLiteral("0 0,4 0,4 4"));
    const GisShapePolyline three = lineOf({a, b, c});
    EXPECT_EQ(text(partOf(Access::deleted(three, 0, 2))), QStringLiteral("0 0,4 0"));
}

TEST(GisViewerEditVertex, EditsThroughTheViewer)
{
    GisViewer viewer;
    viewer.addLayer(std::unique_ptr<GisLayer>(memoryLayer(QStringLiteral("L"), {square(0, 0, 4)}).release()));
    auto* layer = viewer.layerAt(0);
    const auto hit = Access::hit(viewer, 0, layer->getShape(1));
    // Outside a session nothing happens.
    EXPECT_FALSE(viewer.insertFeatureVertexInEditLayer(hit, 0, 1, P(2, -1)));
    ASSERT_TRUE(viewer.beginEditLayer(0));
    viewer.setSelectedFeature(hit);
    EXPECT_TRUE(viewer.canEditSelectedVertices());
    QList<int> selection;
    QObject::connect(&viewer, &GisViewer::selectionChanged, [&selection](int n) { selection.append(n); });
    ASSERT_TRUE(viewer.insertFeatureVertexInEditLayer(hit, 0, 1, P(2, -1)));
    EXPECT_EQ(selection, QList<int>{1});
    EXPECT_EQ(Access::activeVertexIndex(viewer), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().shape, layer->getShape(1));
    EXPECT_EQ(Access::editableCount(*layer->getShape(1), 0), 5);
    // Deleting the last editable vertex makes the one before it active.
    Access::setActiveVertex(viewer, viewer.selectedFeatures().front(), 0, 4);
    ASSERT_TRUE(viewer.deleteSelectedVertexFromEditLayer());
    EXPECT_EQ(Access::activeVertexIndex(viewer), 3);
    ASSERT_TRUE(viewer.deleteSelectedVertexFromEditLayer());
    EXPECT_EQ(Access::editableCount(*layer->getShape(1), 0), 3);
    EXPECT_FALSE(viewer.deleteSelectedVertexFromEditLayer());
    EXPECT_TRUE(viewer.undoEditLayer(0));
    EXPECT_FALSE(viewer.deleteSelectedVertexFromEditLayer());
    EXPECT_FALSE(viewer.canEditSelectedVertices());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
