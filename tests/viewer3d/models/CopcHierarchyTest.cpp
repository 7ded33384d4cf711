#include "viewer3d/models/CopcHierarchy.h"
#include "viewer3d/models/CopcLodIndexing.h"

#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/LasPointCloud.h"

#include <GeographicLib/LocalCartesian.hpp>

#include <QFile>
#include <QTemporaryDir>

#include "ModelTestText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using Vantrel3DTest::outcome;

namespace {

struct Entry {
    std::int32_t level, x, y, z;
    std::uint64_t offset;
    std::int32_t byteSize, pointCount;
};

QByteArray page(const std::vector<Entry>& entries)
{
    QByteArray bytes(qsizetype(entries.size() * 32), '\0');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        char* p = bytes.data() + i * 32;
        std::memcpy(p, &e.level, 4);
        std::memcpy(p + 4, &e.x, 4);
        std::memcpy(p + 8, &e.y, 4);
        std::memcpy(p + 12, &e.z, 4);
        std::memcpy(p + 16, &e.offset, 8);
        std::memcpy(p + 24, &e.byteSize, 4);
        std::memcpy(p + 28, &e.pointCount, 4);
    }
    return bytes;
}

QByteArray info(std::uint64_t rootOffset, std::uint64_t rootSize)
{
    QByteArray bytes(160, '\0');
    const double values[] = {10.0, 20.0, 30.0, 8.0, 0.5};
    std::memcpy(bytes.data(), values, sizeof(values));
    std::memcpy(bytes.data() + 40, &rootOffset, 8);
    std::memcpy(bytes.data() + 48, &rootSize, 8);
    const double gps[] = {1.0, 2.0};
    std::memcpy(bytes.data() + 56, gps, sizeof(gps));
    return bytes;
}

// A file of 4096 bytes with the given pages written at their offsets.
class HierarchyFile {
public:
    HierarchyFile(const std::vector<std::pair<std::uint64_t, QByteArray>>& pages)
        : file(dir.filePath(QStringLiteral("h.copc")))
    {
        QByteArray bytes(4096, '\0');
        for (const auto& [offset, data] : pages)
            bytes.replace(qsizetype(offset), data.size(), data);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(bytes);
        file.flush();
    }
    std::vector<CopcNode> read(const QByteArray& infoBytes, const std::vector<LazChunk>& chunks,
                               std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {{100, 1000}})
    {
        return readCopcHierarchy(file, infoBytes, ranges, chunks, cancel);
    }
    QTemporaryDir dir;
    QFile file;
    std::atomic<bool> cancel{false};
};

const std::vector<LazChunk> threeChunks = {{2000, 100, 0, 10}, {2100, 50, 10, 5}, {2150, 70, 15, 7}};

} // namespace

TEST(CopcHierarchyTest, WalksChildPagesDepthFirst)
{
    HierarchyFile f({{100, page({{0, 0, 0, 0, 2000, 100, 10}, {1, 0, 0, 0, 300, 64, -1}, {1, 1, 1, 1, 0, 0, 0},
                                 {1, 1, 0, 0, 400, 32, -1}})},
                     {300, page({{1, 0, 0, 0, 2100, 50, 5}, {2, 3, 3, 3, 0, 0, 0}})},
                     {400, page({{1, 1, 0, 0, 2150, 70, 7}})}});
    const std::vector<CopcNode> nodes = f.read(info(100, 128), threeChunks);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].offset, 2000u);
    // The page added last is read first.
    EXPECT_EQ(nodes[1].offset, 2150u);
    EXPECT_EQ(nodes[1].level, 1);
    EXPECT_EQ(nodes[2].offset, 2100u);
    EXPECT_EQ(nodes[2].pointCount, 5);
}

TEST(CopcHierarchyTest, RefusalTable)
{
    const std::vector<LazChunk> one = {{2000, 100, 0, 10}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, QByteArray>> pages;
        QByteArray info;
        std::vector<LazChunk> chunks;
        const char* message;
    };
    QByteArray badHalf = info(100, 32);
    const double zero = 0.0;
    std::memcpy(badHalf.data() + 24, &zero, 8);
    QByteArray badGps = info(100, 32);
    const double early = 0.5;
    std::memcpy(badGps.data() + 64, &early, 8);
    QByteArray badReserved = info(100, 32);
    badReserved[159] = 1;
    const std::vector<Case> cases = {
        {"short info", {}, info(100, 32).left(159), one, "Missing COPC info/hierarchy VLR."},
        {"half size", {}, badHalf, one, "Invalid COPC center/halfsize/spacing."},
        {"gps", {}, badGps, one, "Invalid COPC GPS time range."},
        {"reserved", {}, badReserved, one, "Invalid COPC reserved fields."},
        {"cycle", {{100, page({{0, 0, 0, 0, 2000, 100, 10}, {1, 0, 0, 0, 100, 64, -1}})}}, info(100, 64), one,
         "COPC hierarchy page cycle/duplicate or limit exceeded."},
        {"duplicate key", {{100, page({{1, 0, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 2000, 100, 10}})}}, info(100, 64), one,
         "Invalid/duplicate COPC node."},
        {"uncovered", {{100, page({{0, 0, 0, 0, 2000, 100, 10}})}}, info(100, 32), threeChunks,
         "COPC hierarchy does not cover all chunks."},
        {"33-byte page", {{100, page({{0, 0, 0, 0, 2000, 100, 10}})}}, info(100, 33), one,
         "Invalid/excessive COPC hierarchy page."},
        {"level 31", {{100, page({{31, 0, 0, 0, 2000, 100, 10}})}}, info(100, 32), one, "Invalid COPC voxel key."},
        {"x beyond level", {{100, page({{2, 4, 0, 0, 2000, 100, 10}})}}, info(100, 32), one,
         "Invalid COPC voxel key."},
        {"count below -1", {{100, page({{0, 0, 0, 0, 2000, 100, -2}})}}, info(100, 32), one,
         "Invalid/duplicate COPC node."},
        {"empty with offset", {{100, page({{0, 0, 0, 0, 2000, 0, 0}})}}, info(100, 32), one,
         "Invalid empty COPC node."},
        {"child of size 0", {{100, page({{0, 0, 0, 0, 300, 0, -1}})}}, info(100, 32), one,
         "Invalid COPC child page."},
        {"wrong size", {{100, page({{0, 0, 0, 0, 2000, 99, 10}})}}, info(100, 32), one,
         "COPC node disagrees with LAZ chunk table."},
        {"no chunk there", {{100, page({{0, 0, 0, 0, 2001, 100, 10}})}}, info(100, 32), one,
         "COPC node disagrees with LAZ chunk table."},
        {"claimed twice", {{100, page({{0, 0, 0, 0, 2000, 100, 10}, {1, 0, 0, 0, 2000, 100, 10}})}}, info(100, 64),
         one, "COPC node disagrees with LAZ chunk table."},
        {"outside ranges", {{100, page({{0, 0, 0, 0, 2000, 100, 10}})}}, info(1090, 32), one,
         "COPC hierarchy page outside hierarchy VLR/EVLR."},
    };
    for (const Case& c : cases) {
        HierarchyFile f(c.pages);
        EXPECT_EQ(outcome([&] { f.read(c.info, c.chunks); }), c.message) << c.name;
    }
    HierarchyFile f({{100, page({{0, 0, 0, 0, 2000, 100, 10}})}});
    EXPECT_EQ(outcome([&] { f.read(info(100, 32), one, {}); }), "Missing COPC info/hierarchy VLR.");
    f.cancel = true;
    EXPECT_EQ(outcome([&] { f.read(info(100, 32), one); }), "Point cloud load cancelled.");
}

TEST(CopcHierarchyTest, Level30KeysAccepted)
{
    const std::int32_t top = (1 << 30) - 1;
    HierarchyFile f({{100, page({{30, top, top, top, 2000, 100, 10}})}});
    const std::vector<CopcNode> nodes = f.read(info(100, 32), {{2000, 100, 0, 10}});
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].x, top);
}

TEST(CopcLodIndexTest, CentresAgainstGeographicLibAndRadiusFloor)
{
    LasPointCloud cloud;
    cloud.copc = true;
    cloud.copcCenterX = 500000.0;
    cloud.copcCenterY = 5000000.0;
    cloud.copcCenterZ = 100.0;
    cloud.copcHalfSize = 64.0;
    cloud.copcSpacing = 2.0;
    cloud.copcNodes = {CopcNode{0, 0, 0, 0, 1, 1, 1}, CopcNode{2, 1, 2, 3, 2, 1, 1}};
    HeightReference heights;
    heights.datum = HeightDatum::Ellipsoidal;
    SceneReference scene(Geodetic{15.0, 45.1, 50.0});
    std::atomic<bool> cancel{false};
    const CopcLodIndex index = buildCopcLodIndex(cloud, QStringLiteral("EPSG:32633"), heights, scene, cancel);
    ASSERT_EQ(index.nodes.size(), 2u);
    EXPECT_DOUBLE_EQ(index.spacingRatio, 2.0 / 128.0);

    // The node's cube centre, through UTM 33N and the scene's ENU frame.
    const HorizontalTransform utm(QStringLiteral("EPSG:32633"));
    GeographicLib::LocalCartesian frame(45.1, 15.0, 50.0);
    const double edge = 32.0;
    const double cx = 500000.0 - 64.0 + 1.5 * edge, cy = 5000000.0 - 64.0 + 2.5 * edge,
                 cz = 100.0 - 64.0 + 3.5 * edge;
    const Geodetic g = utm.toWgs84(cx, cy, 0.0);
    double e = 0, n = 0, u = 0;
    frame.Forward(g.latitude, g.longitude, cz, e, n, u);
    EXPECT_NEAR(index.nodes[1].centerX, e, 0.05);
    EXPECT_NEAR(index.nodes[1].centerY, u, 0.05);
    EXPECT_NEAR(index.nodes[1].centerZ, -n, 0.05);
    EXPECT_NEAR(index.nodes[1].radius, 0.625 * std::sqrt(3.0) * edge, 0.2);

    cloud.copcHalfSize = 1e-9;
    const CopcLodIndex tiny = buildCopcLodIndex(cloud, QStringLiteral("EPSG:32633"), heights, scene, cancel);
    EXPECT_FLOAT_EQ(tiny.nodes[0].radius, 1e-6f);

    cancel = true;
    EXPECT_EQ(outcome([&] { buildCopcLodIndex(cloud, QStringLiteral("EPSG:32633"), heights, scene, cancel); }),
              "COPC indexing cancelled.");
    cloud.copc = false;
    EXPECT_EQ(outcome([&] { buildCopcLodIndex(cloud, QStringLiteral("EPSG:32633"), heights, scene, cancel); }),
              "COPC camera LOD supports at most 20000 indexed nodes.");
}
