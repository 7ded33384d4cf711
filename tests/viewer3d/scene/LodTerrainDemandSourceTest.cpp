#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"
#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainLodSnapshot.h"
#include "viewer3d/scene/TerrainPacketBuilder.h"

#include "support/viewer3d/scene/TerrainLatticeFixture.h"
#include "TerrainTempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::LodTerrainDemandSource;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainLodPage;
using Vantrel3D::TerrainVertex;

namespace {

constexpr std::uint32_t kLodPage = 14562;

// Record i carries i in every float, so a misplaced record shows.
TerrainVertex lodSourceRecord(std::uint64_t i)
{
    TerrainVertex v;
    float floats[18];
    for (int f = 0; f < 18; ++f)
        floats[f] = float(i % 1000003) + f * 0.125f;
    std::memcpy(&v, floats, sizeof v);
    return v;
}

// Writes records 0..count-1 in the snapshot layout: no header, 72 bytes each.
QString lodSourceWriteSnapshot(const QString& folder, std::uint64_t count)
{
    const QString path = folder + "/snapshot.bin";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    std::vector<TerrainVertex> block;
    for (std::uint64_t i = 0; i < count;) {
        block.clear();
        for (; i < count && block.size() < 8192; ++i)
            block.push_back(lodSourceRecord(i));
        file.write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * sizeof(TerrainVertex)));
    }
    return path;
}

TerrainDemandTicket lodTicket(std::int32_t node, const QRect& rect, std::uint32_t kind, std::uint32_t first,
                              std::uint32_t count, std::uint64_t identity = 12)
{
    TerrainDemandTicket ticket;
    ticket.identity = identity;
    ticket.nodeIndex = node;
    ticket.rect = rect;
    ticket.kind = kind;
    ticket.first = first;
    ticket.count = count;
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    return ticket;
}

template <typename Call>
std::string lodSourceError(const Call& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

void expectLodRecords(const std::vector<TerrainVertex>& vertices, std::uint64_t first)
{
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const TerrainVertex expected = lodSourceRecord(first + i);
        ASSERT_EQ(std::memcmp(&vertices[i], &expected, sizeof expected), 0) << first + i;
    }
}

// A file that raises the flag when its first chunk is read.
class LodCancellingFile : public QFile {
public:
    LodCancellingFile(const QString& path, std::atomic<bool>& flag)
        : QFile(path)
        , m_flag(flag)
    {
    }
    int reads = 0;

protected:
    qint64 readData(char* data, qint64 size) override
    {
        ++reads;
        m_flag.store(true);
        return QFile::readData(data, size);
    }

private:
    std::atomic<bool>& m_flag;
};

class LodTerrainDemandSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        path = lodSourceWriteSnapshot(temp.path(), kRecords);
        ASSERT_FALSE(path.isEmpty());
        source = std::make_shared<LodTerrainDemandSource>();
        source->path = path;
        source->revision = 12;
        source->vertexCount = kRecords;
        // Node 0: kind-1 range of 116,508 (8,388,576 bytes, not paged), kind-2 of 600.
        source->pages.push_back({QRect(0, 0, 64, 64), 5, 600, 1000, 116508});
        // Node 1: kind-1 range of 116,509, one vertex more: paged.
        source->pages.push_back({QRect(64, 0, 64, 64), 117600, 116509, 120000, 116509});
    }

    static constexpr std::uint64_t kRecords = 240000;
    TerrainTempFolder temp;
    QString path;
    std::shared_ptr<LodTerrainDemandSource> source;
};

} // namespace

TEST_F(LodTerrainDemandSourceTest, RangesUpTo8MiBAreReadWhole)
{
    const QRect rect(0, 0, 64, 64);
    const auto whole = lodTicket(0, rect, 1, 1000, 116508);
    EXPECT_EQ(source->estimatedBytes(whole), 116508u * 72u);
    const auto payload = source->read(whole, 116508u * 72u);
    EXPECT_EQ(payload.identity, 12u);
    EXPECT_EQ(payload.nodeIndex, 0);
    EXPECT_EQ(payload.rect, rect);
    EXPECT_EQ(payload.kind, 1u);
    ASSERT_EQ(payload.vertices.size(), 116508u);
    expectLodRecords(payload.vertices, 1000);
    // No pages of such a range.
    EXPECT_EQ(lodSourceError([&] { source->read(lodTicket(0, rect, 1, 1000, kLodPage), 1u << 24); }),
              "Invalid paged terrain LOD range");
    const auto coarse = source->read(lodTicket(0, rect, 2, 5, 600), 600 * 72);
    expectLodRecords(coarse.vertices, 5);
}

TEST_F(LodTerrainDemandSourceTest, LargerKindOneRangesAreReadInPages)
{
    const QRect rect(64, 0, 64, 64);
    const std::uint32_t rf = 120000;
    const std::uint32_t rc = 116509;
    std::uint32_t total = 0;
    int pages = 0;
    for (std::uint32_t first = rf; first < rf + rc; first += kLodPage) {
        const std::uint32_t count = std::min(rf + rc - first, kLodPage);
        const auto ticket = lodTicket(1, rect, 1, first, count);
        EXPECT_EQ(source->estimatedBytes(ticket), std::uint64_t(count) * 72u);
        const auto payload = source->read(ticket, std::uint64_t(count) * 72u);
        ASSERT_EQ(payload.vertices.size(), count);
        expectLodRecords(payload.vertices, first);
        total += count;
        ++pages;
    }
    EXPECT_EQ(pages, 9);
    EXPECT_EQ(total, rc);
    EXPECT_EQ(rc - 8 * kLodPage, 13u); // the last page holds the rest
    // The whole range still matches exactly.
    EXPECT_EQ(source->read(lodTicket(1, rect, 1, rf, rc), std::uint64_t(rc) * 72u).vertices.size(), rc);

    const std::string range = "Invalid paged terrain LOD range";
    struct Case {
        std::uint32_t kind;
        std::uint32_t first;
        std::uint32_t count;
        QRect rect;
    };
    const Case refused[] = {
        {1, rf + 1, kLodPage, rect},               // not on a page boundary
        {1, rf + kLodPage, kLodPage - 1, rect},    // not the page length
        {1, rf + 8 * kLodPage, 14, rect},          // past the range's end
        {1, rf + 9 * kLodPage, 1, rect},           // beyond the last page
        {1, rf - kLodPage, kLodPage, rect},        // before the range
        {2, 117600, kLodPage, rect},               // kind 2 is never paged
        {2, 117600, 116508, rect},
        {1, rf, kLodPage, QRect(0, 0, 64, 64)},    // another node's rectangle
        {1, rf, 0, rect},
    };
    for (const Case& c : refused) {
        const auto ticket = lodTicket(1, c.rect, c.kind, c.first, c.count);
        EXPECT_EQ(lodSourceError([&] { source->estimatedBytes(ticket); }), range) << c.first << "+" << c.count;
        EXPECT_EQ(lodSourceError([&] { source->read(ticket, 1u << 24); }), range) << c.first << "+" << c.count;
    }
}

TEST_F(LodTerrainDemandSourceTest, IdentityBudgetAndSnapshotChecks)
{
    const QRect rect(0, 0, 64, 64);
    const std::string identity = "Invalid paged terrain LOD identity";
    const TerrainDemandTicket refused[] = {
        lodTicket(0, rect, 2, 5, 600, 13), lodTicket(-1, rect, 2, 5, 600), lodTicket(2, rect, 2, 5, 600),
        lodTicket(0, rect, 3, 5, 600),
    };
    for (const auto& ticket : refused) {
        EXPECT_EQ(lodSourceError([&] { source->estimatedBytes(ticket); }), identity);
        EXPECT_EQ(lodSourceError([&] { source->read(ticket, 1u << 24); }), identity);
    }
    const auto ticket = lodTicket(0, rect, 2, 5, 600);
    EXPECT_EQ(lodSourceError([&] { source->read(ticket, 600 * 72 - 1); }), "Terrain LOD read budget exceeded");

    // A range ending past the record count.
    source->pages.push_back({QRect(0, 64, 64, 64), std::uint32_t(kRecords - 10), 11, 0, 0});
    EXPECT_EQ(lodSourceError([&] { source->estimatedBytes(lodTicket(2, QRect(0, 64, 64, 64), 2, kRecords - 10, 11)); }),
              "Invalid paged terrain LOD range");

    // A snapshot shortened on disk fails before any record is read, even for
    // records it still holds.
    {
        QFile file(path);
        ASSERT_TRUE(file.resize(qint64(kRecords * 72 - 72)));
    }
    EXPECT_EQ(lodSourceError([&] { source->read(ticket, 1u << 24); }), "Cannot open terrain LOD snapshot");
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(lodSourceError([&] { source->read(ticket, 1u << 24); }), "Cannot open terrain LOD snapshot");
}

TEST_F(LodTerrainDemandSourceTest, CancellationBetweenChunks)
{
    const QRect rect(64, 0, 64, 64);
    auto ticket = lodTicket(1, rect, 1, 120000, kLodPage);
    ticket.cancelled.reset();
    EXPECT_EQ(lodSourceError([&] { source->read(ticket, 1u << 24); }), "Terrain demand cancelled");

    // A whole 1 MiB page stops after its first 64 KiB chunk.
    ticket = lodTicket(1, rect, 1, 120000, kLodPage);
    LodCancellingFile device(path, *ticket.cancelled);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    std::vector<TerrainVertex> target(kLodPage);
    EXPECT_EQ(lodSourceError([&] {
                  Vantrel3D::readTerrainLodChunks(device, target.data(), std::uint64_t(kLodPage) * 72u, ticket);
              }),
              "Terrain demand cancelled");
    EXPECT_EQ(device.reads, 1);
    EXPECT_EQ(device.pos(), 65536);

    // A short chunk.
    ticket = lodTicket(1, rect, 1, 120000, kLodPage);
    QFile tail(path);
    ASSERT_TRUE(tail.open(QIODevice::ReadOnly));
    ASSERT_TRUE(tail.seek(qint64(kRecords * 72 - 100)));
    EXPECT_EQ(lodSourceError([&] { Vantrel3D::readTerrainLodChunks(tail, target.data(), 144, ticket); }),
              "Cannot read terrain LOD snapshot");
}

TEST_F(LodTerrainDemandSourceTest, DestructorRemovesTheSnapshot)
{
    ASSERT_TRUE(QFile::exists(path));
    source.reset();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(LodTerrainDemandSource, EstimatesCoverEveryTicketOfAGeneratedHierarchy)
{
    using namespace Vantrel3D::LatticeFixture;
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    LatticeTerrain terrain;
    terrain.grid = latticeGrid(75, 58);
    buildLatticeTerrain(terrain);
    Vantrel3D::TerrainMesh& mesh = terrain.mesh;
    mesh.revision = 31;
    ASSERT_FALSE(mesh.lodNodes.empty());
    ASSERT_FALSE(mesh.lodVertices.empty());

    // Fine packets come from the canonical file of the same lattice.
    const QSize lattice(terrain.grid.width, terrain.grid.height);
    QList<float> heights;
    for (const auto& p : terrain.grid.positions)
        heights.push_back(float(p.z));
    const auto grid = terrain.grid;
    const auto imagery = terrain.imagery;
    const Vantrel3D::TerrainVertexFunction vertexOf = [grid, imagery](int column, int row, float) {
        return Vantrel3D::terrainVertexFromSample(grid, imagery, column, row);
    };
    mesh.demandSource = std::make_shared<Vantrel3D::CanonicalTerrainDemandSource>(
        Vantrel3D::writeCanonicalTerrainFile(lattice, heights, {}), 31, false, 0.0f, vertexOf);
    const auto source = Vantrel3D::snapshotTerrainLod(mesh, {});

    std::size_t checked = 0;
    std::size_t leaves = 0;
    const auto check = [&](const TerrainDemandTicket& ticket, const std::vector<TerrainVertex>& expected) {
        ASSERT_TRUE(source->accepts(ticket));
        const std::uint64_t estimate = source->estimatedBytes(ticket);
        ASSERT_GE(estimate, std::uint64_t(ticket.count) * 72u);
        const auto payload = source->read(ticket, estimate);
        ASSERT_EQ(payload.vertices.size(), expected.size());
        ASSERT_EQ(std::memcmp(payload.vertices.data(), expected.data(), expected.size() * sizeof(TerrainVertex)), 0);
        ++checked;
    };
    for (std::size_t n = 0; n < mesh.lodNodes.size(); ++n) {
        const auto& node = mesh.lodNodes[n];
        const std::uint32_t ranges[2][3] = {{1, node.morphFirst, node.morphCount},
                                            {2, node.coarseFirst, node.coarseCount}};
        for (const auto& range : ranges) {
            if (range[2] == 0)
                continue;
            const auto begin = mesh.lodVertices.begin() + range[1];
            check(lodTicket(std::int32_t(n), node.window, range[0], range[1], range[2], 31),
                  std::vector<TerrainVertex>(begin, begin + range[2]));
        }
    }
    // Every fine packet of the lattice, 8 x 8 cells, through the inner source;
    // it must match what the loader drew for the same cells.
    for (int y = 0; y + 1 < lattice.height(); y += 8) {
        for (int x = 0; x + 1 < lattice.width(); x += 8) {
            const QRect packet(x, y, std::min(8, lattice.width() - 1 - x), std::min(8, lattice.height() - 1 - y));
            const auto built = Vantrel3D::buildTerrainPacket(
                lattice, packet,
                [&](int column, int row) { return Vantrel3D::terrainVertexFromSample(grid, imagery, column, row); },
                1u << 22, {});
            check(lodTicket(0, packet, 0, 0, std::uint32_t(built.triangleVertices.size()), 31),
                  built.triangleVertices);
            const auto leaf = std::find_if(mesh.lodNodes.begin(), mesh.lodNodes.end(), [&](const auto& node) {
                return !node.hasChildren && node.window == packet;
            });
            if (leaf == mesh.lodNodes.end())
                continue;
            ASSERT_EQ(built.triangleVertices.size(), leaf->vertexCount);
            EXPECT_EQ(std::memcmp(built.triangleVertices.data(), mesh.vertices.data() + leaf->firstVertex,
                                  leaf->vertexCount * sizeof(TerrainVertex)),
                      0);
            ++leaves;
        }
    }
    EXPECT_GT(checked, mesh.lodNodes.size());
    EXPECT_GT(leaves, 0u);
}
