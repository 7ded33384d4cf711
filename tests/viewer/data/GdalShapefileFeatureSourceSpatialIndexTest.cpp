#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/LinearSpatialIndex.h"
#include "core/spatial/index/QuadTreeSpatialIndex.h"
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "tests/viewer/data/LocatorTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Access = GdalShapefileFeatureSourceTestAccess;
using Admission = GdalShapefileFeatureSource::MemoryAdmissionFunction;
using Setter = void (GdalShapefileFeatureSource::*)(Admission);

class GdalShapefileFeatureSourceSpatialIndexTest : public Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_shp = path(QStringLiteral("roads.shp"));
        ASSERT_TRUE(Tests::writeManyLinesShapefile(m_shp, 300));
    }

    std::unique_ptr<GdalShapefileFeatureSource> makeSource(SpatialIndexType type, bool useSpatialIndex = true)
    {
        return std::make_unique<GdalShapefileFeatureSource>(m_shp, type, useSpatialIndex, nullptr, nullptr, nullptr,
                                                            -1);
    }

    QString m_shp;
};

TEST_F(GdalShapefileFeatureSourceSpatialIndexTest, EachTypeBuildsItsIndexOverTheRecords)
{
    const struct {
        const char* name;
        SpatialIndexType type;
        bool rtree;
        bool quadTree;
    } cases[] = {
        {"linear", SpatialIndexType::Linear, false, false},
        {"r-tree", SpatialIndexType::RTree, true, false},
        {"hilbert r-tree", SpatialIndexType::RTreeHilbert, true, false},
        {"quadtree", SpatialIndexType::QuadTree, false, true},
        {"unknown value", SpatialIndexType(7), true, false},
    };
    const GisExtent window(1000.0, 50.0, 3500.0, 180.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tests::AdmissionProbe rtreeNodes;
        Tests::AdmissionProbe quadTreeNodes;
        const auto source = makeSource(c.type);
        source->setRTreeNodeAdmission(rtreeNodes.function());
        source->setQuadTreeNodeAdmission(quadTreeNodes.function());
        ASSERT_TRUE(source->open());
        ASSERT_TRUE(source->isSpatialIndexReady());
        const auto* index = Access::spatialIndex(*source);
        EXPECT_EQ(dynamic_cast<const Core::Spatial::RTree::RTreeSpatialIndex*>(index) != nullptr, c.rtree);
        EXPECT_EQ(dynamic_cast<const Core::Spatial::QuadTree::QuadTreeSpatialIndex*>(index) != nullptr, c.quadTree);
        EXPECT_EQ(!rtreeNodes.requests->isEmpty(), c.rtree);
        EXPECT_EQ(!quadTreeNodes.requests->isEmpty(), c.quadTree);

        // A search answers with the rows whose extents meet the window.
        QList<int> found;
        for (const GisShape* shape : index->search(window))
            found.append(shape->id());
        std::sort(found.begin(), found.end());
        QList<int> expected;
        const QList<FeatureLocator>& rows = Access::locators(*source);
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].extent.intersects(window))
                expected.append(row);
        }
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(found, expected);
    }
}

TEST_F(GdalShapefileFeatureSourceSpatialIndexTest, NoIndexWithoutTheFlagOrWithoutRows)
{
    const auto unindexed = makeSource(SpatialIndexType::RTree, false);
    ASSERT_TRUE(unindexed->open());
    EXPECT_FALSE(unindexed->isSpatialIndexReady());

    const QString empty = path(QStringLiteral("empty.shp"));
    ASSERT_TRUE(Tests::writeLineShapefile(empty, {QString(), QString()}));
    GdalShapefileFeatureSource source(empty, SpatialIndexType::RTree, true, {}, {}, {}, -1);
    ASSERT_TRUE(source.open());
    EXPECT_TRUE(source.usesFeatureLocatorTable());
    EXPECT_EQ(source.featureCount(), 0);
    EXPECT_FALSE(source.isSpatialIndexReady());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("empty.pgidx"))));
}

TEST_F(GdalShapefileFeatureSourceSpatialIndexTest, RefusedAdmissionsThrowTheirMessages)
{
    const struct {
        const char* name;
        SpatialIndexType type;
        Setter setter;
        const char* message;
    } cases[] = {
        {"locator table", SpatialIndexType::RTree, &GdalShapefileFeatureSource::setLocatorAdmission,
         "Shared CPU admission denied SDK locator table."},
        {"index workspace", SpatialIndexType::RTree, &GdalShapefileFeatureSource::setIndexWorkspaceAdmission,
         "Shared CPU admission denied SDK index workspace."},
        {"index shapes", SpatialIndexType::RTree, &GdalShapefileFeatureSource::setIndexShapeAdmission,
         "Shared CPU admission denied SDK index shapes."},
        {"r-tree nodes", SpatialIndexType::RTree, &GdalShapefileFeatureSource::setRTreeNodeAdmission,
         "R-tree workspace admission denied."},
        {"quadtree nodes", SpatialIndexType::QuadTree, &GdalShapefileFeatureSource::setQuadTreeNodeAdmission,
         "Quadtree input workspace admission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tests::AdmissionProbe refusing(0);
        Tests::AdmissionProbe shapes;
        const auto source = makeSource(c.type);
        (source.get()->*c.setter)(refusing.function());
        if (c.setter != &GdalShapefileFeatureSource::setIndexShapeAdmission)
            source->setIndexShapeAdmission(shapes.function());
        try {
            source->open();
            ADD_FAILURE() << "open did not throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_FALSE(source->isOpen());
        if (c.setter == &GdalShapefileFeatureSource::setIndexWorkspaceAdmission) {
            EXPECT_TRUE(shapes.requests->isEmpty()) << "index shapes were made before the workspace was granted";
        }
    }
}

TEST_F(GdalShapefileFeatureSourceSpatialIndexTest, AdmissionIsAskedOncePerArray)
{
    Tests::AdmissionProbe workspace;
    Tests::AdmissionProbe shapes;
    const auto source = makeSource(SpatialIndexType::RTree);
    source->setIndexWorkspaceAdmission(workspace.function());
    source->setIndexShapeAdmission(shapes.function());
    ASSERT_TRUE(source->open());
    ASSERT_EQ(source->featureCount(), 300);
    EXPECT_EQ(*workspace.requests, QList<unsigned long long>{300 * 8});
    EXPECT_EQ(*shapes.requests, QList<unsigned long long>{300 * 64});
}

TEST_F(GdalShapefileFeatureSourceSpatialIndexTest, SettersRefuseAnOpenSource)
{
    const struct {
        const char* name;
        Setter setter;
        const char* message;
    } cases[] = {
        {"locator", &GdalShapefileFeatureSource::setLocatorAdmission,
         "Configure locator admission before opening the source."},
        {"index shape", &GdalShapefileFeatureSource::setIndexShapeAdmission,
         "Configure index shape admission before opening the source."},
        {"index workspace", &GdalShapefileFeatureSource::setIndexWorkspaceAdmission,
         "Configure index workspace admission before opening the source."},
        {"r-tree", &GdalShapefileFeatureSource::setRTreeNodeAdmission,
         "Configure R-tree admission before opening the source."},
        {"quadtree", &GdalShapefileFeatureSource::setQuadTreeNodeAdmission,
         "Configure Quadtree admission before opening the source."},
        {"geometry cache", &GdalShapefileFeatureSource::setGeometryCacheAdmission,
         "Configure geometry cache admission before opening the source."},
    };
    const auto source = makeSource(SpatialIndexType::RTree);
    Tests::AdmissionProbe kept;
    source->setGeometryCacheAdmission(kept.function());
    ASSERT_TRUE(source->open());
    const qsizetype keptRequests = kept.requests->size();
    EXPECT_GT(keptRequests, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tests::AdmissionProbe late;
        try {
            (source.get()->*c.setter)(late.function());
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }

    source->releaseResources();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW((source.get()->*c.setter)(nullptr));
    }
    // The refused call left the earlier function in place until it was replaced.
    EXPECT_EQ(kept.requests->size(), keptRequests);
}

TEST_F(GdalShapefileFeatureSourceSpatialIndexTest, GeometryCacheBudgetFollowsCountAndType)
{
    const struct {
        int count;
        GisShapeType type;
        bool locator;
        int expected;
    } cases[] = {
        {60000, GisShapeType::Polygon, false, 1500000},
        {10000, GisShapeType::Point, false, 250000},
        {200000, GisShapeType::Polyline, true, 1200000},
        {0, GisShapeType::Polygon, true, 250000},
        {30000, GisShapeType::Polyline, true, 500000},
        {30000, GisShapeType::Polyline, false, 250000},
        {160000, GisShapeType::Point, false, 1000000},
        {2000000, GisShapeType(8), false, 1500000},
        {100000, GisShapeType(15), false, 1500000},
        {100000, GisShapeType::None, false, 600000},
    };
    const auto source = makeSource(SpatialIndexType::RTree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(Access::geometryCacheBudget(*source, c.count, c.type, c.locator), c.expected);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
