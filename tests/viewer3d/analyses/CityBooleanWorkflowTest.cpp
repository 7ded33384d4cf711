#include "CityQueryFixtures.h"

#include "viewer3d/analyses/BooleanWorkerJob.h"
#include "viewer3d/analyses/CityBooleanAnalyses.h"
#include "viewer3d/analyses/CityBooleanOperand.h"
#include "viewer3d/analyses/CityBooleanRenderModel.h"
#include "viewer3d/analyses/CityBooleanSubmission.h"
#include "viewer3d/models/PlacedModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using Vantrel3D::BooleanJobState;
using Vantrel3D::Vec3d;

// Cube faces as quads of corner numbers (0-3 bottom, 4-7 top), outward when
// read counter-clockwise; quad 3 is the east (+x) side.
constexpr std::array<std::array<int, 4>, 6> kWorkflowCubeQuads {
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};

void workflowCube(Vantrel3DTest::CityQueryModel& city, const QString& objectId, Vec3d low, double side)
{
    std::array<std::uint64_t, 8> ids {};
    for (int i = 0; i < 8; ++i) {
        ids[i] = city.vertex({low.x + ((i == 1 || i == 2 || i == 5 || i == 6) ? side : 0.0),
            low.y + ((i == 2 || i == 3 || i == 6 || i == 7) ? side : 0.0), low.z + (i >= 4 ? side : 0.0)});
    }
    for (const auto& q : kWorkflowCubeQuads) {
        city.surface(objectId, {objectId},
                {{ids[q[0]], ids[q[1]], ids[q[2]]}, {ids[q[0]], ids[q[2]], ids[q[3]]}})
            .geometryIndex = 0;
    }
}

} // namespace

TEST(CityBooleanWorkflow, NestedBoxesFromSnapshotToPickedCavityWall)
{
    const QString worker
        = QString::fromLocal8Bit(qgetenv("VANTREL_TEST_SOURCE_DIR")) + "/tests/viewer3d/analyses/workers/boolean_worker.py";
    ASSERT_TRUE(QFileInfo::exists(worker));
    ASSERT_TRUE(QFileInfo::exists("/usr/bin/python3"));

    // Surfaces 0-5 are box A (side 10), 6-11 box B (side 2) strictly inside it.
    Vantrel3DTest::CityQueryModel city;
    workflowCube(city, "A", {1.0, 2.0, 0.0}, 10.0);
    workflowCube(city, "B", {3.0, 4.0, 2.0}, 2.0);
    const auto model = city.placed();

    const auto operands = Vantrel3D::cityBooleanOperands(*model);
    ASSERT_EQ(operands.size(), 2u);
    EXPECT_EQ(operands[1].objectId, "B");
    EXPECT_EQ(operands[1].label, "geometry 0");

    std::uint64_t revision = 5; // captured by value, as a host would
    const auto submission = Vantrel3D::prepareCityBoolean("scene", revision, "difference",
        {Vantrel3D::snapshotCityBoolean(*model, "city", operands[0].objectId, operands[0].geometryIndex, {}),
            Vantrel3D::snapshotCityBoolean(*model, "city", operands[1].objectId, operands[1].geometryIndex, {})});
    EXPECT_EQ(submission.expectation.origin.x, 1.0);
    EXPECT_EQ(submission.expectation.origin.y, 2.0);

    Vantrel3D::BooleanWorkerJob job;
    std::optional<BooleanJobState> finished;
    QString message;
    job.start(Vantrel3D::cityBooleanWorkerRequest(submission, "/usr/bin/python3", worker, {}),
        [revision] { return revision; },
        [&finished, &message](BooleanJobState state, std::optional<Vantrel3D::ValidatedBooleanResult>, QString text) {
            finished = state;
            message = text;
        });
    QTimer wake;
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!finished && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(finished.has_value());
    ASSERT_EQ(*finished, BooleanJobState::Succeeded) << message.toStdString();

    Vantrel3D::CityBooleanAnalyses analyses;
    analyses.commit(submission, job.resultBytes(),
        [revision] { return std::pair<QString, std::uint64_t>("scene", revision); }, {});
    ASSERT_EQ(analyses.layers().size(), 1u);
    const auto& layer = *analyses.layers().front();
    EXPECT_EQ(layer.result.geometry.triangles.size(), 24u);

    const auto drawn = Vantrel3D::cityBooleanRenderModel(layer, {});
    ASSERT_TRUE(drawn);
    // From the cavity's centre (ENU 4, 5, 3; render x, z, -y) towards the east.
    const auto hit = Vantrel3D::pickBooleanTriangle(
        *drawn, {4.0, 3.0, -5.0}, {1.0, 0.0, 0.0}, 0.0, std::numeric_limits<double>::infinity(), 1.0);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->second, 1.0, 1e-6);
    ASSERT_LT(hit->first, layer.faces.size());
    EXPECT_EQ(layer.result.provenance[hit->first].operand, 1u);
    EXPECT_TRUE(layer.result.provenance[hit->first].reversed);
    // Surface 9 is B's east side; the hit is one of its two triangles.
    EXPECT_EQ(layer.faces[hit->first].first, 9u);
    EXPECT_LT(layer.faces[hit->first].second, 2u);
    EXPECT_EQ(drawn->vertices[3 * hit->first].baseColor[0], 0.95f);
}
