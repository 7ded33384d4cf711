#include "viewer3d/tiles/TileContentCache.h"

#include "tests/viewer3d/NotCancelled.h"
#include "viewer3d/models/GltfPropertyTable.h"

#include "support/GltfTestWriter.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using TilesetTestFiles::failureOf;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::notCancelled;

using TilesetTestFiles::s;

GltfTestWriter triangles(int count)
{
    GltfTestWriter w;
    std::vector<float> positions;
    for (int i = 0; i < count; ++i)
        positions.insert(positions.end(), {float(i), 0, 0, float(i) + 1, 0, 0, float(i), 0, -1});
    const int pos = w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, count * 3, s("VEC3"));
    w.append(s("nodes"), QJsonObject{{s("mesh"), w.addMesh(QJsonObject{{s("POSITION"), pos}})}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    return w;
}

// Writes name.glb (or name.gltf + name.bin) with `count` triangles; returns its path.
QString writeModel(const QTemporaryDir& dir, const QString& name, int count, bool external = false)
{
    const GltfTestWriter w = triangles(count);
    if (!external) {
        TilesetTestFiles::writeFile(dir.filePath(name + s(".glb")), w.glb());
        return dir.filePath(name + s(".glb"));
    }
    TilesetTestFiles::writeFile(dir.filePath(name + s(".bin")), w.binary);
    TilesetTestFiles::writeFile(dir.filePath(name + s(".gltf")), w.gltfWithUri(name + s(".bin")));
    return dir.filePath(name + s(".gltf"));
}

void touch(const QString& path, qint64 secondsLater)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(secondsLater), QFileDevice::FileModificationTime));
}

} // namespace

TEST(TileContentCache, HitsShareTheModel)
{
    QTemporaryDir dir;
    const QString path = writeModel(dir, s("a"), 2);
    TileContentCache cache;
    const auto first = cache.get(path, notCancelled);
    const auto second = cache.get(path, notCancelled);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.hits, 1u);
    EXPECT_EQ(cache.misses, 1u);
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.bytesHeld, TileContentCache::estimateBytes(*first));
    EXPECT_EQ(cache.bytesHeld, cache.entries.front().bytes);

    // A relative path and its absolute form share the entry.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto relative = cache.get(s("a.glb"), notCancelled);
    QDir::setCurrent(cwd);
    EXPECT_EQ(relative, first);
    EXPECT_EQ(cache.hits, 2u);
}

TEST(TileContentCache, TouchedExternalBufferInvalidates)
{
    QTemporaryDir dir;
    const QString path = writeModel(dir, s("ext"), 1, true);
    TileContentCache cache;
    const auto first = cache.get(path, notCancelled);
    ASSERT_EQ(first->sources.size(), 2u);
    touch(dir.filePath(s("ext.bin")), 5);
    const auto second = cache.get(path, notCancelled);
    EXPECT_NE(first, second);
    EXPECT_EQ(cache.invalidations, 1u);
    EXPECT_EQ(cache.misses, 2u);
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.bytesHeld, cache.entries.front().bytes);
}

TEST(TileContentCache, BudgetsAndEviction)
{
    QTemporaryDir dir;
    const QString a = writeModel(dir, s("a"), 1);
    const QString b = writeModel(dir, s("b"), 2);
    const QString c = writeModel(dir, s("c"), 3);
    const QString big = writeModel(dir, s("big"), 200);

    TileContentCache off(67108864, 0);
    (void)off.get(a, notCancelled);
    (void)off.get(a, notCancelled);
    EXPECT_EQ(off.misses, 2u);
    EXPECT_EQ(off.bytesHeld, 0u);
    EXPECT_TRUE(off.entries.empty());

    // Two entries: reading a third removes the least recently used one.
    TileContentCache two(67108864, 2);
    (void)two.get(a, notCancelled);
    (void)two.get(b, notCancelled);
    (void)two.get(a, notCancelled);
    (void)two.get(c, notCancelled);
    EXPECT_EQ(two.evictions, 1u);
    ASSERT_EQ(two.entries.size(), 2u);
    EXPECT_EQ(two.entries.front().path, c);
    EXPECT_EQ(two.entries.back().path, a);

    // A model over the budget is served but not kept; the others stay.
    const std::size_t bigBytes = [&] {
        TileContentCache probe;
        return TileContentCache::estimateBytes(*probe.get(big, notCancelled));
    }();
    TileContentCache small(bigBytes - 1, 8);
    (void)small.get(a, notCancelled);
    const auto served = small.get(big, notCancelled);
    EXPECT_EQ(served->vertices.size(), 600u);
    ASSERT_EQ(small.entries.size(), 1u);
    EXPECT_EQ(small.entries.front().path, a);
    EXPECT_EQ(small.evictions, 0u);

    // A byte budget that fits two of the three small models.
    TileContentCache bytes(0, 8);
    const std::size_t sa = TileContentCache::estimateBytes(*bytes.get(a, notCancelled));
    const std::size_t sb = TileContentCache::estimateBytes(*bytes.get(b, notCancelled));
    TileContentCache fits(sa + sb, 8);
    (void)fits.get(a, notCancelled);
    (void)fits.get(b, notCancelled);
    (void)fits.get(c, notCancelled);
    EXPECT_GE(fits.evictions, 1u);
    EXPECT_LE(fits.bytesHeld, sa + sb);
    EXPECT_EQ(fits.entries.front().path, c);
}

TEST(TileContentCache, InvalidateChangedAndStamps)
{
    QTemporaryDir dir;
    const QString a = writeModel(dir, s("a"), 1);
    const QString e = writeModel(dir, s("e"), 1, true);
    const QString c = writeModel(dir, s("c"), 1);
    TileContentCache cache;
    (void)cache.get(a, notCancelled);
    (void)cache.get(e, notCancelled);
    (void)cache.get(c, notCancelled);
    const std::vector<SourceStamp> stamps = cache.stamps();
    ASSERT_EQ(stamps.size(), 4u);
    EXPECT_EQ(stamps[0].absolutePath, c);
    EXPECT_EQ(stamps[1].absolutePath, e);
    EXPECT_EQ(stamps[2].absolutePath, dir.filePath(s("e.bin")));
    EXPECT_EQ(stamps[3].absolutePath, a);

    ASSERT_TRUE(QFile::remove(e));
    cache.invalidateChanged();
    EXPECT_EQ(cache.invalidations, 1u);
    ASSERT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries.front().path, c);
    EXPECT_EQ(cache.entries.back().path, a);
    EXPECT_EQ(cache.bytesHeld, cache.entries.front().bytes + cache.entries.back().bytes);
}

TEST(TileContentCache, CancellationCachesNothing)
{
    QTemporaryDir dir;
    const QString a = writeModel(dir, s("a"), 1);
    TileContentCache cache;
    const std::atomic<bool> stop{true};
    EXPECT_EQ(failureOf([&] { (void)cache.get(a, stop); }), "Tile cache read cancelled");
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_EQ(cache.misses, 0u);
    EXPECT_NE(failureOf([&] { (void)cache.get(dir.filePath(s("missing.glb")), notCancelled); }), "");
    EXPECT_TRUE(cache.entries.empty());
}

TEST(TileContentCache, EstimateCountsSharedTablesOnce)
{
    GltfModel model;
    model.vertices.reserve(10);
    model.featureRecords.reserve(4);
    auto first = std::make_shared<GltfPropertyTable>();
    first->cpuBytes = 1000;
    auto second = std::make_shared<GltfPropertyTable>();
    second->cpuBytes = 300;
    for (int i = 0; i < 3; ++i) {
        GltfModelRecord record;
        record.featureIds.reserve(5);
        record.label = QStringLiteral("rec%1").arg(i); // 4 UTF-16 units
        record.propertyTable = i == 1 ? second : first;
        model.featureRecords.push_back(std::move(record));
    }
    model.materials = std::make_shared<ModelMaterials>();
    model.materials->atlas = QImage(8, 4, QImage::Format_RGBA8888);
    model.materials->instances.reserve(2);
    model.materials->ranges.reserve(3);
    model.notes << s("not counted");
    const std::size_t expected = sizeof(GltfModelRecord) * 4 + 72 * 10 + 3 * (4 * 5 + 2 * 4) + 1000 + 300 +
                                 8 * 4 * 4 + 184 * 2 + 12 * 3;
    EXPECT_EQ(TileContentCache::estimateBytes(model), expected);
}
