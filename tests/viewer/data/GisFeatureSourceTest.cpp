#include "viewer/data/GisFeatureSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapeType;

// Answers the ids of records whose x lies in the window.
class ListSource : public GisFeatureSource {
public:
    using GisFeatureSource::query;

    bool open() override { return true; }
    bool isOpen() const override { return true; }
    QString path() const override { return QStringLiteral("list"); }
    GisShapeType shapeType() const override { return GisShapeType::Point; }
    GisExtent extent() const override { return GisExtent(0, 0, 9, 0); }
    int featureCount() const override { return 10; }
    QList<int> query(const GisExtent& window) const override
    {
        QList<int> ids;
        for (int x = 0; x < 10; ++x) {
            if (window.isEmpty() || (x >= window.xMin() && x <= window.xMax()))
                ids.append(x);
        }
        return ids;
    }
};

TEST(GisFeatureSourceTest, RequestQueryUsesOnlyTheExtent)
{
    ListSource source;
    GisFeatureRequest request;
    EXPECT_TRUE(request.extent.isEmpty());
    EXPECT_EQ(request.detailMode, 0);
    EXPECT_EQ(request.unitsPerPixel, 0.0);
    EXPECT_EQ(request.minimumPixelSize, 1.5);
    EXPECT_EQ(source.query(request), source.query(GisExtent()));
    EXPECT_EQ(source.query(request).size(), 10);

    request.extent = GisExtent(2.5, -1, 5, 1);
    request.detailMode = 1;
    request.unitsPerPixel = 100.0;
    EXPECT_EQ(source.query(request), (QList<int>{3, 4, 5}));
    EXPECT_EQ(source.query(request), source.query(request.extent));
}

TEST(GisFeatureSourceTest, BaseReleaseDoesNothingAndCopiesAreIndependent)
{
    ListSource source;
    source.releaseResources();
    ListSource copy(source);
    copy = source;
    EXPECT_TRUE(copy.isOpen());
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
