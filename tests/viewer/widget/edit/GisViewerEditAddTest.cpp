#include "EditTestSupport.h"
#include "../GisViewerEditTestAccess.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/EditRingGeometry.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapeType;
using P = GisShapePoint;

// A viewer with one in-memory layer (fields id, name) of the given type, in a session.
struct EditViewer {
    explicit EditViewer(GisShapeType type)
    {
        auto layer = GisLayerVector::createInMemory(QStringLiteral("L"), type, GisExtent(0, 0, 100, 100));
        layer->addAttributeDefinition({QStringLiteral("id"), 3, 0, 0});
        layer->addAttributeDefinition({QStringLiteral("name"), 0, 0, 0});
        viewer.addLayer(std::unique_ptr<GisLayer>(layer.release()));
        viewer.beginEditLayer(0);
    }
    GisLayerVector& layer() { return *viewer.layerAt(0); }
    GisViewer viewer;
};

TEST(GisViewerEditAdd, PolylineCases)
{
    struct Case {
        Points vertices;
        bool added;
        QString message;
        int storedPoints;
    };
    const QList<Case> cases = {
        {{P(0, 0)}, false, QStringLiteral("Polyline needs at least two vertices"), 0},
        {{P(0, 0), P(1, 1), P(1 + 5e-10, 1)}, true, QStringLiteral("Polyline added"), 2},
        {{P(0, 0), P(0, 0), P(5e-10, 0)}, false, QStringLiteral("Polyline needs at least two distinct vertices"), 0},
        {{P(0, 0), P(std::nan(""), 1)}, false, QStringLiteral("Polyline contains an invalid coordinate"), 0},
    };
    for (const Case& c : cases) {
        EditViewer edit(GisShapeType::None);
        EXPECT_EQ(edit.viewer.addPolylineToEditLayer(0, c.vertices), c.added) << c.message.toStdString();
        EXPECT_EQ(edit.viewer.lastEditMessage(), c.message);
        if (c.added) {
            const auto* line = dynamic_cast<Core::Shapes::GisShapePolyline*>(edit.layer().getShape(1));
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->parts().at(0).size(), c.storedPoints);
        }
    }
    EditViewer polygons(GisShapeType::Polygon);
    EXPECT_FALSE(polygons.viewer.addPolylineToEditLayer(0, {P(0, 0), P(1, 1)}));
    EXPECT_EQ(polygons.viewer.lastEditMessage(), QStringLiteral("Active layer does not accept polyline geometries"));
    // The vertex count is checked before the layer.
    GisViewer empty;
    EXPECT_FALSE(empty.addPolylineToActiveEditLayer({P(0, 0)}));
    EXPECT_EQ(empty.lastEditMessage(), QStringLiteral("Polyline needs at least two vertices"));
    EXPECT_FALSE(empty.addPolylineToActiveEditLayer({P(0, 0), P(1, 1)}));
    EXPECT_EQ(empty.lastEditMessage(), QStringLiteral("No active editable polyline layer"));
    EXPECT_FALSE(empty.addPointToActiveEditLayer(P(0, 0)));
    EXPECT_EQ(empty.lastEditMessage(), QStringLiteral("No active editable point layer"));
}

TEST(GisViewerEditAdd, PolygonCases)
{
    struct Case {
        Points vertices;
        bool added;
        QString message;
        Points stored;
    };
    const QList<Case> cases = {
        {{P(0, 0), P(1, 0)}, false, QStringLiteral("Polygon needs at least three vertices"), {}},
        {{P(0, 0), P(1, 0), P(1, 0), P(0, 0)}, false, QStringLiteral("Polygon needs at least three distinct vertices"), {}},
        {{P(0, 0), P(1, 0), P(1, 1), P(0, 0)}, true, QStringLiteral("Polygon added"), {P(0, 0), P(1, 0), P(1, 1), P(0, 0)}},
        {{P(0, 0), P(1, 0), P(1, 1), P(0, 1), P(0, 0)}, true, QStringLiteral("Polygon added"),
         {P(0, 0), P(1, 0), P(1, 1), P(0, 1), P(0, 0)}},
        {{P(0, 0), P(1, 1), P(2, 2)}, false, QStringLiteral("Polygon area is zero"), {}},
        {{P(0, 0), P(1, 1), P(1, 0), P(0, 1)}, false, QStringLiteral("Polygon area is zero"), {}},
        {{P(0, 0), P(2, 2), P(2, 0), P(0, 1)}, true, QStringLiteral("Polygon added; self-intersection was repaired"),
         {P(0, 0), P(2, 0), P(2, 2), P(0, 1), P(0, 0)}},
        {{P(0, 0), P(3, 0), P(0, 3)}, true, QStringLiteral("Polygon added"), {P(0, 0), P(3, 0), P(0, 3), P(0, 0)}},
        {{P(0, 0), P(3, 0), P(std::nan(""), 3)}, false, QStringLiteral("Polygon contains an invalid coordinate"), {}},
    };
    for (const Case& c : cases) {
        EditViewer edit(GisShapeType::Polygon);
        EXPECT_EQ(edit.viewer.addPolygonToEditLayer(0, c.vertices), c.added) << c.message.toStdString();
        EXPECT_EQ(edit.viewer.lastEditMessage(), c.message);
        if (!c.added) {
            EXPECT_EQ(edit.layer().count(), 0);
            continue;
        }
        const Points ring = dynamic_cast<GisShapePolygon*>(edit.layer().getShape(1))->parts().at(0);
        ASSERT_EQ(ring.size(), c.stored.size()) << c.message.toStdString();
        for (qsizetype i = 0; i < ring.size(); ++i) {
            EXPECT_EQ(ring.at(i).x(), c.stored.at(i).x());
            EXPECT_EQ(ring.at(i).y(), c.stored.at(i).y());
        }
    }
    EditViewer points(GisShapeType::Point);
    EXPECT_FALSE(points.viewer.addPolygonToEditLayer(0, {P(0, 0), P(1, 0), P(0, 1)}));
    EXPECT_EQ(points.viewer.lastEditMessage(), QStringLiteral("Active layer does not accept polygon geometries"));
    EXPECT_TRUE(points.viewer.addPointToEditLayer(0, P(3, 4)));
    EXPECT_EQ(points.viewer.lastEditMessage(), QStringLiteral("Point added"));
    EXPECT_FALSE(points.viewer.addPointToEditLayer(0, P(std::nan(""), 4)));
    EXPECT_EQ(points.viewer.lastEditMessage(), QStringLiteral("Point coordinate is invalid"));
}

TEST(GisViewerEditAdd, RingGeometry)
{
    using namespace EditRingGeometry;
    EXPECT_FALSE(selfIntersects({P(0, 0), P(2, 2), P(2, 0)}));
    EXPECT_TRUE(selfIntersects({P(0, 0), P(2, 2), P(2, 0), P(0, 2)}));
    EXPECT_FALSE(selfIntersects({P(0, 0), P(2, 0), P(2, 2), P(0, 2)}));
    // A vertex touching a non-adjacent edge.
    EXPECT_TRUE(selfIntersects({P(0, 0), P(4, 0), P(2, 0), P(2, 2)}));
    EXPECT_TRUE(convexHull({P(0, 0), P(1, 1), P(2, 2)}).isEmpty());
    EXPECT_TRUE(convexHull({P(0, 0), P(5e-10, 0), P(1, 1)}).isEmpty());
    EXPECT_EQ(convexHull({P(0, 0), P(2, 2), P(2, 0), P(0, 2), P(1, 1)}).size(), 4);
    EXPECT_TRUE(hasArea({P(0, 0), P(1e-3, 0), P(0, 1e-3)}));
    EXPECT_FALSE(hasArea({P(0, 0), P(1e6, 0), P(0, 1e-9)}));
}

TEST(GisViewerEditAdd, NewFeatureAttributes)
{
    EditViewer edit(GisShapeType::Point);
    edit.viewer.setNewFeatureAttributes({{QStringLiteral("name"), QStringLiteral("x")}});
    EXPECT_EQ(edit.viewer.newFeatureAttributes().size(), 1);
    ASSERT_TRUE(edit.viewer.addPointToEditLayer(0, P(1, 1)));
    ASSERT_TRUE(edit.viewer.addPointToEditLayer(0, P(2, 2), {{QStringLiteral("note"), 1}}));
    const auto first = edit.layer().getShape(1)->attributes();
    EXPECT_EQ(first.size(), 2);
    EXPECT_FALSE(first.value(QStringLiteral("id")).isValid());
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("x"));
    const auto second = edit.layer().getShape(2)->attributes();
    EXPECT_EQ(second.size(), 3);
    EXPECT_FALSE(second.value(QStringLiteral("name")).isValid());
    EXPECT_EQ(second.value(QStringLiteral("note")).toInt(), 1);
    edit.viewer.clearNewFeatureAttributes();
    EXPECT_TRUE(edit.viewer.newFeatureAttributes().isEmpty());
    EXPECT_EQ(Access::newAttributes(edit.viewer, 0).keys().size(), 2);
    EXPECT_TRUE(Access::newAttributes(edit.viewer, 5).isEmpty());
    // Outside a session the layer refuses after the preparation.
    edit.viewer.commitEditLayer(0);
    EXPECT_FALSE(edit.viewer.addShapeToEditLayer(0, std::make_unique<GisShapePoint>(1, 1)));
    EXPECT_FALSE(edit.viewer.addShapeToEditLayer(3, std::make_unique<GisShapePoint>(1, 1)));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
