#include "globe/vector/VectorPolygon.h"

#include "VectorPolygonFixtures.h"

#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel3D::GlobeRuntime {
namespace {

// Stands for a ring admission: shares ownership of a budget lease without
// needing the record's definition.
std::shared_ptr<VectorRingAdmission> vectorPolygonTestAdmission(const std::shared_ptr<void>& lease)
{
    return std::shared_ptr<VectorRingAdmission>(lease, nullptr);
}

TEST(VectorPolygonTest, KeyAndRingsConstructorMovesInWithoutAdmissions)
{
    QList<Vec3> ring = VectorPolygonFixtures::squareRing(10.0, 45.0, 1000.0);
    const Vec3* storage = ring.constData();
    std::vector<QList<Vec3>> rings{std::move(ring)};
    const VectorPolygon polygon(QStringLiteral("42"), std::move(rings));

    EXPECT_FALSE(polygon.deferred);
    EXPECT_EQ(polygon.key, QStringLiteral("42"));
    EXPECT_TRUE(polygon.admissions.empty());
    ASSERT_EQ(polygon.rings.size(), 1u);
    EXPECT_EQ(polygon.rings.front().size(), 5);
    EXPECT_EQ(polygon.rings.front().constData(), storage);
}

TEST(VectorPolygonTest, CopiesShareAdmissionsUntilTheLastIsGone)
{
    const auto budget = std::make_shared<ResourceAdmissionBudget>(4096, nullptr);
    auto polygon = std::make_unique<VectorPolygon>(QStringLiteral("7"),
        std::vector<QList<Vec3>>{VectorPolygonFixtures::squareRing(0.0, 0.0, 10.0)});
    polygon->admissions.push_back(vectorPolygonTestAdmission(budget->tryAcquire(1000)));
    ASSERT_EQ(budget->state->used.load(), 1000u);

    auto copy = std::make_unique<VectorPolygon>(*polygon);
    VectorPolygon moved(std::move(*polygon));
    ASSERT_EQ(copy->admissions.size(), 1u);
    EXPECT_EQ(copy->admissions.front(), moved.admissions.front());
    EXPECT_EQ(copy->rings.front().constData(), moved.rings.front().constData());

    polygon.reset();
    copy.reset();
    EXPECT_EQ(budget->state->used.load(), 1000u);
    moved = VectorPolygon();
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPolygonTest, DefaultRecordIsEmpty)
{
    const VectorPolygon polygon;
    EXPECT_FALSE(polygon.deferred);
    EXPECT_TRUE(polygon.key.isEmpty());
    EXPECT_TRUE(polygon.rings.empty());
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
