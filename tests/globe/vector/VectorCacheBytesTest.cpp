#include "globe/vector/VectorCacheBytes.h"

#include "globe/vector/VectorSourceFeature.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

TEST(VectorCacheBytesTest, RecordIdListsCountTheirCapacities)
{
    QString key = QStringLiteral("wgs84-grid-v3/1/2/3");
    key.reserve(40);
    std::vector<int> ids{1, 2, 3};
    ids.reserve(100);
    const std::uint64_t cell = 2 * std::uint64_t(key.capacity()) + 4 * 100;
    EXPECT_EQ(vectorCellRecordIdsBytes(key, ids), cell);
    EXPECT_EQ(vectorRequestRecordIdsBytes(key, ids), cell + 1024);
    EXPECT_EQ(vectorCellRecordIdsBytes(QString(), {}), 0u);
}

TEST(VectorCacheBytesTest, SourceFeatureCountsPartsPointsKeysAndValues)
{
    VectorSourceFeature feature;
    EXPECT_EQ(vectorSourceFeatureBytes(feature), 1024u + 4 * 2) << "an empty map is the text {}";

    feature.parts.reserve(3);
    VectorSourcePart part;
    part.points.reserve(10);
    part.points.resize(4);
    part.key = QString::number(17);
    feature.parts.push_back(part);
    feature.parts.back().points.reserve(10);
    feature.attributes.insert(QStringLiteral("name"), QStringLiteral("x"));
    feature.attributes.insert(QStringLiteral("n"), 5);
    // {"n":5,"name":"x"} is 18 characters.
    const VectorSourcePart& kept = feature.parts.front();
    const std::uint64_t expected = 1024 + 56 * 3
        + (128 + 2 * (std::uint64_t(kept.key.capacity()) + 12 * kept.points.capacity())) + 4 * (18 + 64 * 2);
    EXPECT_EQ(vectorSourceFeatureBytes(feature), expected);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
