#include "globe/vector/VectorRoadLod.h"

#include "SharedBudgetsRestored.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorGeometryAdmissionError.h"
#include "tests/support/ExceptionMessage.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Testing::exceptionMessage;

constexpr double metresPerDegree = 6378137.0 * 3.14159265358979323846 / 180.0;

// `count` vertices east along the equator from `startLon`, `spacing` metres apart.
VectorSourcePart equatorLine(int count, double spacingMetres, double startLon = 10.0)
{
    VectorSourcePart part;
    for (int i = 0; i < count; ++i) {
        part.points.push_back(unitVector(startLon + i * spacingMetres / metresPerDegree, 0.0));
    }
    return part;
}

VectorSourcePart line(std::vector<Vec3> points)
{
    VectorSourcePart part;
    part.points.assign(points.begin(), points.end());
    return part;
}

bool sameBits(const Vec3& a, const Vec3& b)
{
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

class VectorRoadLodTest : public SharedBudgetsRestored {
protected:
    std::shared_ptr<ResourceAdmissionBudget> root = VectorSourceCacheBudget::sharedCpuRoot();
};

TEST_F(VectorRoadLodTest, CollinearLineKeepsItsEnds)
{
    const VectorSourcePart part = equatorLine(100, 3.0);
    const std::uint64_t before = root->state->used.load();
    std::uint64_t held = 0;
    {
        const VectorRoadLodResult result = vectorRoadLod(part, 1.0, root);
        held = root->state->used.load() - before;
        ASSERT_EQ(result.second.size(), 2u);
        EXPECT_NE(result.first, nullptr);
        EXPECT_TRUE(sameBits(result.second.front(), part.points.front()));
        EXPECT_TRUE(sameBits(result.second.back(), part.points.back()));
    }
    EXPECT_EQ(held, 100u * 696 + 4096);
    EXPECT_EQ(root->state->used.load(), before);
}

TEST_F(VectorRoadLodTest, KeptVerticesAreInputVectors)
{
    // A bend every tenth vertex, well above the tolerance.
    VectorSourcePart part;
    for (int i = 0; i < 50; ++i) {
        const double lat = (i / 10) % 2 == 0 ? 0.0 : 0.001;
        part.points.push_back(unitVector(20.0 + i * 0.0001, lat + (i % 10) * 0.0001));
    }
    const VectorRoadLodResult result = vectorRoadLod(part, 0.5, root);
    ASSERT_GT(result.second.size(), 2u);
    ASSERT_LT(result.second.size(), part.points.size());
    std::size_t index = 0;
    for (const Vec3& kept : result.second) {
        while (index < part.points.size() && !sameBits(part.points[index], kept)) {
            ++index;
        }
        ASSERT_LT(index, part.points.size()) << "a kept vertex is not an input vertex in order";
        ++index;
    }
}

TEST_F(VectorRoadLodTest, PartsDrawnUnchangedTakeNoLease)
{
    VectorSourcePart ring = equatorLine(10, 3.0);
    ring.polygon = true;
    VectorSourcePart point = equatorLine(10, 3.0);
    point.point = true;
    VectorSourcePart eastward = equatorLine(10, 3.0);
    eastward.points[2] = unitVector(10.0 + 0.02 / (3.14159265358979323846 / 180.0), 0.0);
    VectorSourcePart zigzag;
    for (int i = 0; i < 20; ++i) {
        zigzag.points.push_back(unitVector(30.0 + i * 0.0001, (i % 2) * 0.0001));
    }
    const struct {
        const char* name;
        VectorSourcePart part;
        double tolerance;
        bool leased;
    } cases[] = {
        {"two vertices", equatorLine(2, 3.0), 1.0, false},
        {"ring", ring, 1.0, false},
        {"point part", point, 1.0, false},
        {"zero tolerance", equatorLine(10, 3.0), 0.0, false},
        {"NaN tolerance", equatorLine(10, 3.0), std::numeric_limits<double>::quiet_NaN(), false},
        {"infinite tolerance", equatorLine(10, 3.0), std::numeric_limits<double>::infinity(), false},
        {"8,193 vertices", equatorLine(8193, 0.1), 1.0, false},
        {"third vertex 0.02 rad east", eastward, 1.0, true},
        {"beyond 1.39 rad of latitude", line({unitVector(0, 80), unitVector(0, 80.001), unitVector(0, 80.002)}), 1.0, true},
        {"over the antimeridian", line({unitVector(179.9999, 0), unitVector(-179.9999, 0), unitVector(-179.9998, 0)}), 1.0, true},
        {"zig-zag above the tolerance", zigzag, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto counting = std::make_shared<ResourceAdmissionBudget>(std::uint64_t{1} << 30, nullptr);
        const VectorRoadLodResult result = vectorRoadLod(c.part, c.tolerance, counting);
        EXPECT_EQ(result.first, nullptr);
        EXPECT_TRUE(result.second.empty());
        EXPECT_EQ(counting->state->peak.load() != 0, c.leased);
    }
}

TEST_F(VectorRoadLodTest, RefusedLeaseThrows)
{
    const VectorSourcePart part = equatorLine(100, 3.0);
    auto small = std::make_shared<ResourceAdmissionBudget>(100u * 696 + 4095, nullptr);
    EXPECT_EQ(exceptionMessage<VectorGeometryAdmissionError>([&] { vectorRoadLod(part, 1.0, small); }),
        "Road LOD CPU admission denied.");
    EXPECT_EQ(exceptionMessage<VectorGeometryAdmissionError>([&] { vectorRoadLod(part, 1.0, nullptr); }),
        "Road LOD CPU admission denied.");

    auto hold = root->tryAcquire(root->state->limit - root->state->used.load());
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(exceptionMessage<VectorGeometryAdmissionError>([&] { vectorRoadLod(part, 1.0, root); }),
        "Road LOD CPU admission denied.");
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
