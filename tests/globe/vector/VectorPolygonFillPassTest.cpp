#include "globe/vector/VectorPolygonFillPass.h"

#include "SharedBudgetsRestored.h"
#include "VectorPolygonFixtures.h"

#include "GlobeVectorFixtures.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorPolygonFill.h"
#include "globe/vector/VectorPresentationTestHooks.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace Vantrel3D::GlobeRuntime {
namespace {

using VectorPolygonFixtures::circleRing;
using VectorPolygonFixtures::polygonOf;
using VectorPolygonFixtures::squareRing;

VectorPolygon deferredPolygon(const QString& key)
{
    VectorPolygon polygon;
    polygon.deferred = true;
    polygon.key = key;
    return polygon;
}

QStringList rangeKeys(const VectorRenderMesh& mesh)
{
    QStringList keys;
    for (const auto& feature : mesh.features) {
        keys.append(feature.featureKey);
    }
    return keys;
}

// 600 hexagons behind a prepared session, their record ids ascending.
class VectorPolygonFillPassTest : public SharedBudgetsRestored {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        s_path = s_folder->filePath(QStringLiteral("hexagons.gpkg"));
        if (!GlobeVectorFixtures::writeGeoPackage(s_path, 1, 600, 3)) {
            s_path.clear();
        }
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_path.isEmpty());
        m_result.session = GlobeVectorFixtures::preparedSession(s_path, GlobeVectorFixtures::polygonsLayer);
        ASSERT_NE(m_result.session, nullptr);
        const auto& source = *m_result.session->state->featureSource;
        m_ids = source.query(source.extent());
        std::sort(m_ids.begin(), m_ids.end());
        ASSERT_EQ(m_ids.size(), 600);
        VectorPresentationTestHooks::beforePolygonPage = [this](const QList<int>& ids) { m_pages.append(ids); };
        SharedBudgetsRestored::SetUp();
    }

    void TearDown() override
    {
        VectorPresentationTestHooks::beforePolygonPage = {};
        SharedBudgetsRestored::TearDown();
    }

    void release() override
    {
        m_mesh = VectorRenderMesh();
        m_result = VectorImportResult();
    }

    bool run(const std::vector<VectorPolygon>& polygons)
    {
        m_context.mesh = &m_mesh;
        m_context.baseColor = QColor(10, 20, 30);
        return runVectorPolygonFillPass(m_result, polygons, m_cancel, m_error, m_context);
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline QString s_path;
    VectorImportResult m_result;
    VectorRenderMesh m_mesh;
    VectorFillContext m_context;
    QList<int> m_ids;
    QList<QList<int>> m_pages;
    std::atomic<bool> m_cancel{false};
    QString m_error = QStringLiteral("stale");
};

TEST_F(VectorPolygonFillPassTest, DeferredRecordsAreReadInPagesOf256)
{
    std::vector<VectorPolygon> polygons;
    for (const int id : m_ids) {
        polygons.push_back(deferredPolygon(QString::number(id)));
    }
    ASSERT_TRUE(run(polygons)) << m_error.toStdString();
    EXPECT_TRUE(m_error.isEmpty());
    ASSERT_EQ(m_pages.size(), 3);
    EXPECT_EQ(m_pages[0], m_ids.mid(0, 256));
    EXPECT_EQ(m_pages[1], m_ids.mid(256, 256));
    EXPECT_EQ(m_pages[2], m_ids.mid(512));
    EXPECT_EQ(m_mesh.features.size(), 600);
    EXPECT_EQ(m_mesh.primaryVertexCount, m_mesh.vertices.vertexCount);
    EXPECT_EQ(m_mesh.vertices.vertexAt(0).color, (std::array<std::uint8_t, 3>{10, 20, 30}));
}

TEST_F(VectorPolygonFillPassTest, ResolvedRecordsFlushTheDeferredBeforeThem)
{
    const auto square = [](const char* key, double lon) {
        return polygonOf(QString::fromUtf8(key), {squareRing(lon, 46.0, 2000.0)});
    };
    const QString a = QString::number(m_ids[4]);
    const QString b = QString::number(m_ids[9]);
    const QString c = QString::number(m_ids[11]);
    ASSERT_TRUE(run({square("r1", 11.0), deferredPolygon(a), deferredPolygon(b), square("r2", 12.0),
        deferredPolygon(c)}))
        << m_error.toStdString();
    EXPECT_EQ(m_pages, (QList<QList<int>>{{m_ids[4], m_ids[9]}, {m_ids[11]}}));
    EXPECT_EQ(rangeKeys(m_mesh), (QStringList{QStringLiteral("r1"), a, b, QStringLiteral("r2"), c}));
}

TEST_F(VectorPolygonFillPassTest, FailuresEndThePass)
{
    const struct {
        const char* name;
        std::vector<VectorPolygon> polygons;
        bool dropSession;
        bool cancelled;
        const char* error;
        int ranges; // fills appended before the failure
    } cases[] = {
        {"negative key", {deferredPolygon(QStringLiteral("1")), deferredPolygon(QStringLiteral("-1"))}, false, false,
            "Invalid deferred polygon record ID.", 0},
        {"key no number", {deferredPolygon(QStringLiteral("x"))}, false, false, "Invalid deferred polygon record ID.", 0},
        {"no session",
            {polygonOf(QStringLiteral("r"), {squareRing(10.0, 45.0, 1000.0)}), deferredPolygon(QStringLiteral("1")),
                polygonOf(QStringLiteral("s"), {squareRing(10.0, 45.0, 1000.0)})},
            true, false, "Deferred polygon source is unavailable.", 1},
        {"cancelled", {polygonOf(QStringLiteral("r"), {squareRing(10.0, 45.0, 1000.0)})}, false, true,
            "Operation cancelled.", 0},
        {"fill error passes through", {polygonOf(QStringLiteral("7"), {squareRing(10.0, 45.0, 3'000'000.0)})}, false,
            false, "Feature 7: Polygon fill supports extents within approximately 570 km of the feature center.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_mesh = VectorRenderMesh();
        m_pages.clear();
        auto session = m_result.session;
        if (c.dropSession) {
            m_result.session.reset();
        }
        m_cancel = c.cancelled;
        EXPECT_FALSE(run(c.polygons));
        EXPECT_EQ(m_error, QString::fromUtf8(c.error));
        EXPECT_TRUE(m_pages.isEmpty()) << "nothing of the page is read";
        EXPECT_EQ(m_mesh.features.size(), c.ranges);
        m_result.session = session;
        m_cancel = false;
    }
}

TEST_F(VectorPolygonFillPassTest, LevelOfDetailOnlyWithToleranceAndNoPresentationList)
{
    const std::vector<VectorPolygon> circle{polygonOf(QStringLiteral("c"), {circleRing(10.0, 45.0, 80.0, 200)})};
    const auto vertices = [&](double tolerance, bool presentationList) {
        m_mesh = VectorRenderMesh();
        m_result.renderToleranceMetres = tolerance;
        m_result.lodPolygons.clear();
        if (presentationList) {
            m_result.lodPolygons = circle;
        }
        EXPECT_TRUE(run(circle)) << m_error.toStdString();
        return m_mesh.vertices.vertexCount;
    };
    VectorRenderMesh direct;
    QString error;
    ASSERT_TRUE(appendVectorPolygonFill(direct, circle.front(), QColor(10, 20, 30), error, nullptr))
        << error.toStdString();
    EXPECT_EQ(vertices(0.0, false), direct.vertices.vertexCount);
    EXPECT_EQ(vertices(20.0, true), direct.vertices.vertexCount);
    EXPECT_LT(vertices(20.0, false), direct.vertices.vertexCount);
}

TEST_F(VectorPolygonFillPassTest, FeaturesTakeTheirCategoryColour)
{
    m_result.attributes.insert(QStringLiteral("a"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("lake")}});
    m_context.categoryField = QStringLiteral("kind");
    m_context.categories = QJsonObject{{QStringLiteral("[\"lake\"]"), QStringLiteral("#ff0000")}};
    ASSERT_TRUE(run({polygonOf(QStringLiteral("a"), {squareRing(10.0, 45.0, 1000.0)}),
        polygonOf(QStringLiteral("b"), {squareRing(11.0, 45.0, 1000.0)})}));
    ASSERT_EQ(m_mesh.features.size(), 2);
    const auto colourOf = [&](int range) { return m_mesh.vertices.vertexAt(m_mesh.features[range].firstVertex).color; };
    EXPECT_EQ(colourOf(0), (std::array<std::uint8_t, 3>{255, 0, 0}));
    EXPECT_EQ(colourOf(1), (std::array<std::uint8_t, 3>{10, 20, 30}));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
