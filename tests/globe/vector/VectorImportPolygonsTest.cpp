#include "globe/vector/VectorImportPolygons.h"

#include "SharedBudgetsRestored.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorGeometryAdmissionError.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorRingAdmission.h"
#include "tests/support/ExceptionMessage.h"

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Testing::exceptionMessage;
using PartList = std::vector<std::shared_ptr<const VectorSourcePart>>;

std::shared_ptr<const VectorSourcePart> part(const char* key, bool polygon, int points, double lon)
{
    auto made = std::make_shared<VectorSourcePart>();
    made->key = QString::fromUtf8(key);
    made->polygon = polygon;
    for (int i = 0; i < points; ++i) {
        made->points.push_back(unitVector(lon + 0.001 * (i % 4), 10.0 + 0.001 * ((i + 1) % 4 / 2)));
    }
    return made;
}

std::uint64_t rootUsed()
{
    return VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
}

using VectorImportPolygonsTest = SharedBudgetsRestored;

TEST_F(VectorImportPolygonsTest, RingsOfOneRecordShareOneChargedStorage)
{
    const PartList parts{part("1", true, 5, 1.0), part("1", true, 4, 1.0), part("2", false, 3, 2.0),
        part("3", true, 5, 3.0)};
    const std::uint64_t before = rootUsed();
    {
        VectorImportResult result;
        collectVectorPolygons(parts, result);
        ASSERT_EQ(result.polygons.size(), 2u);
        EXPECT_EQ(result.polygons[0].key, QStringLiteral("1"));
        EXPECT_EQ(result.polygons[1].key, QStringLiteral("3"));
        ASSERT_EQ(result.polygons[0].rings.size(), 2u);
        ASSERT_EQ(result.polygons[1].rings.size(), 1u);
        EXPECT_EQ(rootUsed() - before, (3u + 2) * 64 + 14u * 24);

        ASSERT_EQ(result.polygons[0].admissions.size(), 1u);
        const auto& admission = result.polygons[0].admissions.front();
        EXPECT_EQ(admission, result.polygons[1].admissions.front());
        ASSERT_EQ(admission->rings.size(), 3u);
        EXPECT_EQ(result.polygons[0].rings[1].constData(), admission->rings[1].constData());
        const QList<Vec3>& ring = result.polygons[1].rings[0];
        ASSERT_EQ(ring.size(), 5);
        for (qsizetype k = 0; k < ring.size(); ++k) {
            EXPECT_EQ(ring[k].x, parts[3]->points[std::size_t(k)].x);
            EXPECT_EQ(ring[k].z, parts[3]->points[std::size_t(k)].z);
        }
    }
    EXPECT_EQ(rootUsed(), before);

    VectorImportResult lines;
    collectVectorPolygons(PartList{part("4", false, 3, 0.0)}, lines);
    EXPECT_TRUE(lines.polygons.empty());
    EXPECT_EQ(rootUsed(), before);
}

// Rings share storage as copies of a list do: a ring written to is copied
// out and leaves the others as read, and a ring kept outlives the result.
TEST_F(VectorImportPolygonsTest, RingsWrittenOrKeptBehaveAsOwnLists)
{
    const PartList parts{part("1", true, 5, 1.0), part("2", true, 4, 2.0), part("3", true, 6, 3.0)};
    QList<Vec3> kept;
    {
        VectorImportResult result;
        collectVectorPolygons(parts, result);
        ASSERT_EQ(result.polygons.size(), 3u);
        QList<Vec3>& written = result.polygons[1].rings[0];
        written[0] = Vec3{9.0, 9.0, 9.0};
        written.append(Vec3{8.0, 8.0, 8.0});
        EXPECT_EQ(written.size(), 5);
        EXPECT_EQ(result.polygons[1].admissions.front()->rings[1][0].x, parts[1]->points[0].x);
        kept = result.polygons[2].rings[0];
        ASSERT_EQ(result.polygons[0].rings[0].size(), 5);
        EXPECT_EQ(result.polygons[0].rings[0][4].x, parts[0]->points[4].x);
        EXPECT_EQ(result.polygons[2].rings[0][0].x, parts[2]->points[0].x);
    }
    ASSERT_EQ(kept.size(), 6);
    for (qsizetype k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k].y, parts[2]->points[std::size_t(k)].y);
    }
    kept.append(Vec3{1.0, 0.0, 0.0});
    EXPECT_EQ(kept.size(), 7);
    EXPECT_EQ(kept[5].y, parts[2]->points[5].y);
}

TEST_F(VectorImportPolygonsTest, RefusedRingStorageThrows)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    auto hold = root->tryAcquire(root->state->limit - rootUsed());
    ASSERT_NE(hold, nullptr);
    VectorImportResult result;
    EXPECT_EQ(exceptionMessage<VectorGeometryAdmissionError>(
                  [&] { collectVectorPolygons(PartList{part("1", true, 5, 1.0)}, result); }),
        "Original polygon ring page CPU admission denied.");
    EXPECT_TRUE(result.polygons.empty());
}

TEST_F(VectorImportPolygonsTest, SimplifiedCopiesOnlyAboveZeroTolerance)
{
    VectorImportResult result;
    collectVectorPolygons(PartList{part("1", true, 40, 1.0), part("7", true, 5, 3.0)}, result);
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(simplifyVectorPolygons(result, 0.0, cancel).isEmpty());
    EXPECT_TRUE(result.lodPolygons.empty());

    const QHash<QString, std::size_t> indexes = simplifyVectorPolygons(result, 5.0, cancel);
    ASSERT_EQ(result.lodPolygons.size(), 2u);
    EXPECT_EQ(indexes.value(QStringLiteral("7")), 1u);
    EXPECT_EQ(result.lodPolygons[indexes.value(QStringLiteral("1"))].key, QStringLiteral("1"));

    cancel = true;
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { simplifyVectorPolygons(result, 5.0, cancel); }),
        "Operation cancelled.");
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
