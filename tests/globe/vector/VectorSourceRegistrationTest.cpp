#include "globe/vector/VectorSourceRegistration.h"

#include "SharedBudgetsRestored.h"
#include "VectorSourceSessionTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorMeshInstances.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/support/ExceptionMessage.h"

#include <QTemporaryDir>

#include <gdal.h>

#include <cmath>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Formats::Tests::createDataset;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Testing::exceptionMessage;

double angle(const Vec3& a, const Vec3& b)
{
    return std::acos(std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0));
}

class VectorSourceRegistrationTest : public SharedBudgetsRestored {
protected:
    // A session on a point layer over the given WGS84 points.
    std::shared_ptr<VectorSourceSession> session(const QList<QPair<double, double>>& points)
    {
        const QString path = m_folder.filePath(QStringLiteral("source%1.gpkg").arg(++m_files));
        FixtureLayer layer{QStringLiteral("points"), wkbPoint, 4326, {}, {}, {}};
        for (const auto& [lon, lat] : points) {
            layer.features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(lon).arg(lat), {}});
        }
        EXPECT_TRUE(createDataset(path, QStringLiteral("GPKG"), {layer}));
        auto opened = VectorSourceSessionTestAccess::opened(path);
        EXPECT_NE(opened, nullptr);
        opened->featureCount = points.size();
        m_sessions.push_back(opened);
        return opened;
    }

    void* layer(const std::shared_ptr<VectorSourceSession>& s) { return GDALDatasetGetLayer(s->dataset, 0); }

    void release() override { m_sessions.clear(); }

    QTemporaryDir m_folder;
    int m_files = 0;
    std::vector<std::shared_ptr<VectorSourceSession>> m_sessions;
    std::atomic<bool> m_cancel{false};
    const std::shared_ptr<Vantrel::Core::CoordinateSystems::CoordinateSystem> m_wgs84
        = CoordinateSystemFactory::fromEpsg(4326);
    const CoordinateTransformer m_identity{*m_wgs84, *m_wgs84};
};

TEST_F(VectorSourceRegistrationTest, FramesTheLayerExtentWithAnEmptyMesh)
{
    const auto source = session({{10.0, 45.0}, {12.0, 46.0}, {11.0, 45.5}});
    QList<QPair<QString, int>> reports;
    VectorImportResult result;
    registerVectorSourceOnly(result, source, layer(source), m_identity, m_cancel,
        [&](const QString& text, int done, int total) { reports.append({text, done + total}); });

    EXPECT_TRUE(result.sourceOnly);
    EXPECT_EQ(result.session, source);
    EXPECT_EQ(result.featureCount, 3);
    ASSERT_NE(result.mesh, nullptr);
    EXPECT_EQ(result.baseMesh, result.mesh);
    EXPECT_EQ(result.mesh->vertices.vertexCount, 0u);
    EXPECT_EQ(reports, (QList<QPair<QString, int>>{{QStringLiteral("Source registered; geometry not loaded"), 0}}));

    const Vec3 centre = unitVector(11.0, 45.5);
    EXPECT_NEAR(result.camera.target.x, centre.x, 1e-12);
    EXPECT_NEAR(result.camera.target.y, centre.y, 1e-12);
    EXPECT_NEAR(result.camera.target.z, centre.z, 1e-12);
    EXPECT_EQ(result.mesh->origin.x, result.camera.target.x);
    double widest = 0.0;
    for (const auto& [lon, lat] : {std::pair{10.0, 45.0}, {12.0, 45.0}, {10.0, 46.0}, {12.0, 46.0}}) {
        widest = std::max(widest, angle(unitVector(lon, lat), centre));
    }
    EXPECT_NEAR(result.camera.distance, 3.5 * widest, 1e-12);
}

TEST_F(VectorSourceRegistrationTest, DistanceAndTargetStayInRange)
{
    VectorImportResult single;
    const auto point = session({{3.0, 4.0}});
    registerVectorSourceOnly(single, point, layer(point), m_identity, m_cancel, {});
    EXPECT_DOUBLE_EQ(single.camera.distance, 7.83927971443699e-05);

    VectorImportResult polar;
    const auto north = session({{0.0, 89.9}, {1.0, 89.95}});
    registerVectorSourceOnly(polar, north, layer(north), m_identity, m_cancel, {});
    EXPECT_NEAR(polar.camera.target.z, 0.9962, 1e-12);

    SurfaceCamera camera;
    frameVectorCamera(camera, Vec3{0, 2, 0}, 10.0);
    EXPECT_EQ(camera.distance, 9.0);
    EXPECT_NEAR(camera.target.y, 1.0, 1e-15);
}

TEST_F(VectorSourceRegistrationTest, FeatureCountsAreClampedAndCancelLeavesTheResult)
{
    const auto source = session({{1.0, 1.0}});
    for (const auto& [count, expected] : {std::pair<std::int64_t, int>{5'000'000'000, 2147483647}, {-7, -1}, {-1, -1}}) {
        source->featureCount = count;
        VectorImportResult result;
        registerVectorSourceOnly(result, source, nullptr, m_identity, m_cancel, {});
        EXPECT_EQ(result.featureCount, expected);
        EXPECT_EQ(result.camera.distance, VectorImportResult().camera.distance); // no layer, no framing
    }
    m_cancel = true;
    VectorImportResult cancelled;
    EXPECT_EQ(exceptionMessage<std::runtime_error>(
                  [&] { registerVectorSourceOnly(cancelled, source, layer(source), m_identity, m_cancel, {}); }),
        "Operation cancelled.");
    EXPECT_FALSE(cancelled.sourceOnly);
    EXPECT_EQ(cancelled.mesh, nullptr);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
