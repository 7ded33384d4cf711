#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainLodSnapshot.h"
#include "viewer3d/scene/TerrainMesh.h"

#include "TerrainTempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::LodTerrainDemandSource;
using Vantrel3D::reclaimLodVertexCapacity;
using Vantrel3D::snapshotTerrainLod;
using Vantrel3D::TerrainLodNode;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

namespace {

constexpr std::uint64_t kSnapshotMiB = 1048576;

// Every float of vertex i differs, so a misplaced record shows.
TerrainVertex snapshotVertex(std::size_t i)
{
    float floats[18];
    for (int f = 0; f < 18; ++f)
        floats[f] = float(i) * 18.0f + float(f) + 0.25f;
    TerrainVertex vertex;
    std::memcpy(&vertex, floats, sizeof vertex);
    return vertex;
}

TerrainMesh snapshotMesh(std::size_t vertexCount)
{
    TerrainMesh mesh;
    mesh.revision = 41;
    mesh.demandSource = std::make_shared<Vantrel3D::DemTerrainDemandSource>(
        "dem.tif", QSize(64, 64), QSize(32, 32), 41, [](int, int, float) { return TerrainVertex(); });
    mesh.lodVertices.reserve(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i)
        mesh.lodVertices.push_back(snapshotVertex(i));
    return mesh;
}

TerrainLodNode snapshotNode(QRect window, std::uint32_t coarseFirst, std::uint32_t coarseCount,
                            std::uint32_t morphFirst, std::uint32_t morphCount)
{
    TerrainLodNode node;
    node.window = window;
    node.coarseFirst = coarseFirst;
    node.coarseCount = coarseCount;
    node.morphFirst = morphFirst;
    node.morphCount = morphCount;
    return node;
}

std::string snapshotError(const TerrainMesh& mesh, const std::function<void()>& tick = {})
{
    try {
        snapshotTerrainLod(mesh, tick);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

bool sameSnapshotBytes(const std::vector<TerrainVertex>& a, const std::vector<TerrainVertex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TerrainVertex)) == 0;
}

} // namespace

TEST(TerrainLodSnapshot, MissingSourceOrVerticesMakeNoFile)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    TerrainMesh empty = snapshotMesh(0);
    EXPECT_EQ(snapshotError(empty), "Missing terrain LOD paging source");
    TerrainMesh noRevision = snapshotMesh(3);
    noRevision.revision = 0;
    EXPECT_EQ(snapshotError(noRevision), "Missing terrain LOD paging source");
    TerrainMesh noSource = snapshotMesh(3);
    noSource.demandSource.reset();
    EXPECT_EQ(snapshotError(noSource), "Missing terrain LOD paging source");
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(TerrainLodSnapshot, NodeRangesAreCheckedIn64Bits)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    struct Case {
        std::uint32_t first;
        std::uint32_t count;
        bool accepted;
    };
    const Case cases[] = {
        {0, 10, true},           // ends exactly at the vertex count
        {9, 1, true},
        {1, 10, false},          // one vertex further
        {10, 1, false},
        {0xFFFFFFFFu, 0, true},  // an empty range may start anywhere
        {0xFFFFFFFFu, 2, false}, // would wrap in 32 bits
        {2, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        for (bool morph : {false, true}) {
            TerrainMesh mesh = snapshotMesh(10);
            mesh.lodNodes.push_back(snapshotNode(QRect(0, 0, 4, 4), 0, 3, 3, 3));
            mesh.lodNodes.push_back(morph ? snapshotNode(QRect(4, 0, 4, 4), 0, 0, c.first, c.count)
                                          : snapshotNode(QRect(4, 0, 4, 4), c.first, c.count, 0, 0));
            EXPECT_EQ(snapshotError(mesh), c.accepted ? "" : "Invalid terrain LOD snapshot range")
                << c.first << "+" << c.count << (morph ? " morph" : " coarse");
        }
    }
    EXPECT_TRUE(temp.files().isEmpty()); // accepted sources were released again
}

TEST(TerrainLodSnapshot, PagesFollowTheNodes)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    TerrainMesh mesh = snapshotMesh(30);
    mesh.lodNodes.push_back(snapshotNode(QRect(0, 0, 8, 8), 0, 6, 6, 9));
    mesh.lodNodes.push_back(snapshotNode(QRect(8, 0, 8, 8), 15, 3, 18, 12));
    mesh.lodNodes.push_back(snapshotNode(QRect(0, 0, 16, 8), 0, 0, 0, 0));
    int ticks = 0;
    const auto source = snapshotTerrainLod(mesh, [&] { ++ticks; });
    EXPECT_EQ(ticks, 3 + 1 + 1); // per node, one chunk, after the flush
    EXPECT_EQ(source->revision, 41u);
    EXPECT_EQ(source->vertexCount, 30u);
    EXPECT_EQ(source->baseSource, mesh.demandSource);
    ASSERT_EQ(source->pages.size(), 3u);
    EXPECT_EQ(source->pages[1].window, QRect(8, 0, 8, 8));
    EXPECT_EQ(source->pages[1].coarseFirst, 15u);
    EXPECT_EQ(source->pages[1].coarseCount, 3u);
    EXPECT_EQ(source->pages[1].morphFirst, 18u);
    EXPECT_EQ(source->pages[1].morphCount, 12u);
    EXPECT_EQ(source->pages[2].window, QRect(0, 0, 16, 8));
    EXPECT_TRUE(QRegularExpression("^vantrel-lod-.{6}\\.bin$").match(QFileInfo(source->path).fileName()).hasMatch())
        << source->path.toStdString();
    EXPECT_EQ(QFileInfo(source->path).size(), 30 * 72);
    // A mesh without nodes is snapshotted with an empty page table.
    mesh.lodNodes.clear();
    EXPECT_EQ(snapshotTerrainLod(mesh, {})->pages.size(), 0u);
}

TEST(TerrainLodSnapshot, WritesMegabyteChunksReadBackBitIdentical)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    // A tick before each chunk and one after the flush: 14563 vertices
    // (1,048,536 bytes) fit one 1 MiB chunk, 14564 need a second one.
    struct Case {
        std::size_t vertices;
        int ticks;
    };
    for (const Case& c : {Case{1, 2}, Case{14563, 2}, Case{14564, 3}, Case{29127, 3}, Case{29128, 4}}) {
        int ticks = 0;
        const auto source = snapshotTerrainLod(snapshotMesh(c.vertices), [&] { ++ticks; });
        EXPECT_EQ(ticks, c.ticks) << c.vertices;
        EXPECT_EQ(QFileInfo(source->path).size(), qint64(c.vertices * 72)) << c.vertices;
    }
    // 20000 x 72 = 1,440,000 bytes: a full 1 MiB chunk, then 391,424 bytes.
    const TerrainMesh mesh = snapshotMesh(20000);
    int ticks = 0;
    const auto source = snapshotTerrainLod(mesh, [&] { ++ticks; });
    EXPECT_EQ(ticks, 3);

    QFile file(source->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.size(), 1440000);
    std::vector<TerrainVertex> back(20000);
    ASSERT_EQ(file.read(reinterpret_cast<char*>(back.data()), 1440000), 1440000);
    EXPECT_TRUE(sameSnapshotBytes(back, mesh.lodVertices));
    // Vertex i lies at i x 72.
    ASSERT_TRUE(file.seek(12345 * 72));
    TerrainVertex one;
    ASSERT_EQ(file.read(reinterpret_cast<char*>(&one), 72), 72);
    EXPECT_EQ(std::memcmp(&one, &mesh.lodVertices[12345], 72), 0);
}

TEST(TerrainLodSnapshot, CancelledWriteLeavesNoFile)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    TerrainMesh mesh = snapshotMesh(20000);
    mesh.lodNodes.push_back(snapshotNode(QRect(0, 0, 2, 2), 0, 3, 0, 0));
    for (int cancelAt : {1, 2, 3, 4}) { // node, first chunk, second chunk, after the flush
        int ticks = 0;
        EXPECT_EQ(snapshotError(mesh,
                                [&] {
                                    if (++ticks == cancelAt)
                                        throw std::runtime_error("Loading cancelled");
                                }),
                  "Loading cancelled")
            << cancelAt;
        EXPECT_TRUE(temp.files().isEmpty()) << cancelAt;
    }
}

TEST(TerrainLodSnapshot, LastOwnerRemovesTheFile)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    TerrainMesh mesh = snapshotMesh(5);
    auto source = snapshotTerrainLod(mesh, {});
    const QString path = source->path;
    ASSERT_TRUE(QFile::exists(path));
    // Installed in the mesh in place of its base source, as the loader does.
    mesh.demandSource = source;
    source.reset();
    EXPECT_TRUE(QFile::exists(path));
    mesh.demandSource.reset();
    EXPECT_FALSE(QFile::exists(path));
    // A source whose file was never completed removes nothing.
    { LodTerrainDemandSource unfinished; }
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(TerrainLodSnapshot, SnapshotSourceReadsItsNodeRangesBack)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    TerrainMesh mesh = snapshotMesh(30);
    mesh.lodNodes.push_back(snapshotNode(QRect(0, 0, 8, 8), 0, 6, 6, 9));
    mesh.lodNodes.push_back(snapshotNode(QRect(8, 0, 8, 8), 15, 3, 18, 12));
    const auto source = snapshotTerrainLod(mesh, {});
    Vantrel3D::TerrainDemandTicket ticket;
    ticket.identity = 41;
    ticket.nodeIndex = 1;
    ticket.rect = QRect(8, 0, 8, 8);
    ticket.kind = 2;
    ticket.first = 15;
    ticket.count = 3;
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(source->accepts(ticket));
    EXPECT_EQ(source->estimatedBytes(ticket), 3u * 72u);
    const auto payload = source->read(ticket, kSnapshotMiB);
    const std::vector<TerrainVertex> expected(mesh.lodVertices.begin() + 15, mesh.lodVertices.begin() + 18);
    EXPECT_TRUE(sameSnapshotBytes(payload.vertices, expected));
}

TEST(TerrainLodReclaim, SmallSlackIsLeftAlone)
{
    TerrainMesh mesh;
    const std::size_t slackJustUnder = kSnapshotMiB / 72; // 14563 x 72 < 1 MiB
    mesh.lodVertices.reserve(1000 + slackJustUnder);
    mesh.lodVertices.resize(1000);
    const std::size_t capacity = mesh.lodVertices.capacity();
    ASSERT_LT((capacity - 1000) * 72, kSnapshotMiB);
    int ticks = 0;
    EXPECT_EQ(reclaimLodVertexCapacity(mesh, [&] { ++ticks; }), 0u);
    EXPECT_EQ(mesh.lodVertices.capacity(), capacity);
    EXPECT_EQ(ticks, 0);
}

TEST(TerrainLodReclaim, FreesExactlyTheSlackAndKeepsTheVertices)
{
    TerrainMesh mesh = snapshotMesh(0);
    mesh.lodVertices.reserve(40000);
    for (std::size_t i = 0; i < 10000; ++i)
        mesh.lodVertices.push_back(snapshotVertex(i));
    const std::vector<TerrainVertex> before(mesh.lodVertices.begin(), mesh.lodVertices.end());
    const std::uint64_t oldBytes = std::uint64_t(mesh.lodVertices.capacity()) * 72;
    const std::uint64_t cpuBefore = Vantrel3D::terrainGeometryCpuBytes(mesh);
    int ticks = 0;
    const std::uint64_t freed = reclaimLodVertexCapacity(mesh, [&] { ++ticks; });
    const std::uint64_t newBytes = std::uint64_t(mesh.lodVertices.capacity()) * 72;
    EXPECT_EQ(mesh.lodVertices.capacity(), 10000u);
    EXPECT_EQ(freed, oldBytes - newBytes);
    EXPECT_EQ(cpuBefore - Vantrel3D::terrainGeometryCpuBytes(mesh), freed);
    EXPECT_EQ(ticks, 3 + 1); // blocks of 4096 and one after the last
    EXPECT_TRUE(sameSnapshotBytes(mesh.lodVertices, before));
}

TEST(TerrainLodReclaim, BudgetAndCancellationLeaveTheArray)
{
    const auto makeMesh = [] {
        TerrainMesh mesh;
        mesh.lodVertices.reserve(40000);
        mesh.lodVertices.resize(20000, snapshotVertex(3));
        return mesh;
    };
    // The mesh's bytes already pass its limit.
    TerrainMesh over = makeMesh();
    over.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(over) - 1;
    EXPECT_EQ(reclaimLodVertexCapacity(over, {}), 0u);
    EXPECT_EQ(over.lodVertices.capacity(), 40000u);
    // The copy would not fit next to what the mesh holds.
    TerrainMesh tight = makeMesh();
    tight.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(tight) + 20000 * 72 - 1;
    EXPECT_EQ(reclaimLodVertexCapacity(tight, {}), 0u);
    EXPECT_EQ(tight.lodVertices.capacity(), 40000u);
    // Exactly fits.
    TerrainMesh exact = makeMesh();
    exact.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(exact) + 20000 * 72;
    EXPECT_EQ(reclaimLodVertexCapacity(exact, {}), 20000u * 72);
    // A tick that throws leaves the old array in place.
    TerrainMesh cancelled = makeMesh();
    int ticks = 0;
    EXPECT_THROW(reclaimLodVertexCapacity(cancelled,
                                          [&] {
                                              if (++ticks == 3)
                                                  throw std::runtime_error("Loading cancelled");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(cancelled.lodVertices.capacity(), 40000u);
    EXPECT_EQ(cancelled.lodVertices.size(), 20000u);
}
