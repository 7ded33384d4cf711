#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShape.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "tests/viewer/data/LocatorTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <memory>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Access = GdalShapefileFeatureSourceTestAccess;
using State = SpatialIndexPreparationState;
using Tests::LittleEndianReader;
using Tests::LogCapture;

// The three lines of the hand-checked file.
const QList<QList<QPair<double, double>>> kThreeLines = {
    {{0, 0}, {10, 5}},
    {{20, 20}, {30, 40}, {35, 45}},
    {{100, -5}, {90, -10}},
};

// Byte offsets in the file of those three lines.
constexpr qint64 kRowsStart = 76;
qint64 rowBytes(int points)
{
    return 56 + 52 + 4 + 16 * qint64(points);
}

class GdalShapefileFeatureSourceIndexCacheTest : public Formats::Tests::TemporaryFolderTest {
protected:
    void TearDown() override { Logger::setMode(LoggingMode::None); }

    QString writeThreeLines()
    {
        const QString shp = path(QStringLiteral("roads.shp"));
        QList<QString> wkts;
        for (const auto& line : kThreeLines) {
            QStringList points;
            for (const auto& point : line)
                points.append(QStringLiteral("%1 %2").arg(point.first).arg(point.second));
            wkts.append(QStringLiteral("LINESTRING (%1)").arg(points.join(QStringLiteral(", "))));
        }
        EXPECT_TRUE(Tests::writeLineShapefile(shp, wkts));
        return shp;
    }

    std::unique_ptr<GdalShapefileFeatureSource> makeSource(const QString& file,
                                                           SpatialIndexType type = SpatialIndexType::RTree,
                                                           int layerIndex = -1)
    {
        m_states.clear();
        return std::make_unique<GdalShapefileFeatureSource>(
            file, type, true, nullptr, [this](State state) { m_states.append(state); }, nullptr, layerIndex);
    }

    // A source whose geometry cache admission refuses everything when
    // `refuseGeometries` is set: its cache holds no geometries.
    std::unique_ptr<GdalShapefileFeatureSource> makeSource(const QString& file, bool refuseGeometries)
    {
        auto source = makeSource(file);
        if (refuseGeometries)
            source->setGeometryCacheAdmission([](unsigned long long) { return std::shared_ptr<void>(); });
        return source;
    }

    // The lifecycle records of one action written since `log` started.
    static QStringList lifecycle(const LogCapture& log, const char* action)
    {
        return log.events(QStringLiteral("spatial_index.lifecycle"), QString::fromLatin1(action));
    }

    static QList<int> search(const GdalShapefileFeatureSource& source, const GisExtent& window)
    {
        return Access::searchIndex(source, window);
    }

    QList<State> m_states;
};

void expectExtent(LittleEndianReader& reader, double xMin, double yMin, double xMax, double yMax)
{
    EXPECT_DOUBLE_EQ(reader.float64(), xMin);
    EXPECT_DOUBLE_EQ(reader.float64(), yMin);
    EXPECT_DOUBLE_EQ(reader.float64(), xMax);
    EXPECT_DOUBLE_EQ(reader.float64(), yMax);
}

// Reads one node and its subtree, collecting the record ids of the leaves
// and, when asked, where each leaf entry lies.
bool readNode(LittleEndianReader& reader, QList<int>& ids, QList<qint64>* entries = nullptr, int depth = 0)
{
    for (int i = 0; i < 4; ++i)
        reader.float64();
    const quint8 leaf = reader.byte();
    const qint32 count = reader.int32();
    if (reader.overrun() || count < 0 || depth > 8)
        return false;
    for (qint32 i = 0; i < count; ++i) {
        if (leaf != 0) {
            if (entries != nullptr)
                entries->append(reader.position());
            ids.append(reader.int32());
            for (int k = 0; k < 4; ++k)
                reader.float64();
        } else if (!readNode(reader, ids, entries, depth + 1)) {
            return false;
        }
    }
    return !reader.overrun();
}

// The bytes of a Shapefile's files that exist.
qint64 shapefileBytes(const QString& shp)
{
    const QFileInfo info(shp);
    qint64 total = 0;
    for (const char* suffix : {"shp", "shx", "dbf", "prj", "cpg"})
        total += QFileInfo(info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QLatin1String(suffix))).size();
    return total;
}

// Moves every line of a Shapefile by `offset` on both axes, in place: the
// same records of the same sizes.
bool moveLines(const QString& shp, double offset)
{
    GDALAllRegister();
    GDALDataset* dataset = GDALDataset::Open(shp.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE);
    if (dataset == nullptr)
        return false;
    OGRLayer* layer = dataset->GetLayer(0);
    bool moved = layer != nullptr;
    for (GIntBig fid = 0; moved && fid < layer->GetFeatureCount(); ++fid) {
        OGRFeatureUniquePtr feature(layer->GetFeature(fid));
        OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
        moved = geometry != nullptr && wkbFlatten(geometry->getGeometryType()) == wkbLineString;
        if (!moved)
            break;
        OGRLineString* line = geometry->toLineString();
        for (int i = 0; i < line->getNumPoints(); ++i)
            line->setPoint(i, line->getX(i) + offset, line->getY(i) + offset);
        moved = layer->SetFeature(feature.get()) == OGRERR_NONE;
    }
    GDALClose(dataset);
    return moved;
}

// Gives a cache file another source key, with the checksum over it again.
bool rekey(const QString& cache, const DatasetFilesKey& key)
{
    QByteArray bytes = Tests::readFile(cache);
    if (bytes.size() < 32)
        return false;
    qToLittleEndian<qint64>(key.size, bytes.data() + 4);
    qToLittleEndian<qint64>(key.time, bytes.data() + 12);
    const qsizetype sealed = bytes.size() - 8;
    const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), size_t(sealed));
    qToLittleEndian<quint32>(quint32(crc), bytes.data() + sealed);
    return Tests::writeFile(cache, bytes);
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, FiveThousandPolylinesBuildAndSaveTheCache)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(shp, 5000));
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::PreparingLocators, State::BuildingIndex, State::Ready}));
    EXPECT_EQ(source->featureCount(), 5000);
    EXPECT_TRUE(source->isSpatialIndexReady());

    const QByteArray bytes = Tests::readFile(path(QStringLiteral("roads.pgidx")));
    LittleEndianReader reader(bytes);
    EXPECT_EQ(reader.int32(), 4);
    // Keyed on every file of the Shapefile.
    EXPECT_EQ(reader.int64(), shapefileBytes(shp));
    EXPECT_EQ(reader.int64(), Tests::datasetFilesKeyOf(shp).time);
    EXPECT_EQ(reader.int32(), 5000);
    EXPECT_EQ(reader.int32(), 2);
    EXPECT_EQ(reader.int32(), 1);
    EXPECT_EQ(reader.int32(), 5000);
}

// A deferred write leaves open without the file; the file that follows,
// once the write is waited for or the source closes, is the one an open
// that writes it at once makes, with the same single save record.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, DeferredWriteSavesTheSameFileAfterOpen)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(shp, 5000));
    const QString cache = path(QStringLiteral("roads.pgidx"));
    ASSERT_TRUE(makeSource(shp)->open());
    const QByteArray written = Tests::readFile(cache);
    ASSERT_FALSE(written.isEmpty());

    Logger::setMode(LoggingMode::Verbose);
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "closed" : "waited for");
        ASSERT_TRUE(QFile::remove(cache));
        LogCapture log;
        auto source = makeSource(shp);
        source->setIndexCacheWriteDeferred(true);
        ASSERT_TRUE(source->open());
        EXPECT_EQ(m_states, (QList<State>{State::Loading, State::PreparingLocators, State::BuildingIndex, State::Ready}));
        const GisExtent window(500.0, 100.0, 2600.0, 450.0);
        const QList<int> hits = search(*source, window);
        EXPECT_FALSE(hits.isEmpty());
        if (byClose)
            source->releaseResources();
        else
            source->finishIndexCacheWrite();
        EXPECT_EQ(Tests::readFile(cache), written);
        const QStringList saves = lifecycle(log, "save");
        ASSERT_EQ(saves.size(), 1);
        EXPECT_TRUE(saves[0].contains(QStringLiteral("status=saved")));

        const auto reopened = makeSource(shp);
        ASSERT_TRUE(reopened->open());
        EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
        if (!byClose)
            EXPECT_EQ(search(*reopened, window), hits);
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, ThreeFeatureFileHasTheDocumentedLayout)
{
    const QString shp = writeThreeLines();
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());

    LittleEndianReader reader(Tests::readFile(path(QStringLiteral("roads.pgidx"))));
    // Header: the size of the Shapefile's files and the digest of their
    // names, sizes and times.
    EXPECT_EQ(reader.int32(), 4);
    const DatasetFilesKey key = Tests::datasetFilesKeyOf(shp);
    EXPECT_EQ(reader.int64(), shapefileBytes(shp));
    EXPECT_EQ(reader.int64(), key.time);
    EXPECT_EQ(reader.int32(), 3);
    // Locator block.
    EXPECT_EQ(reader.int32(), 2);
    EXPECT_EQ(reader.int32(), 1);
    EXPECT_EQ(reader.int32(), 3);
    EXPECT_EQ(reader.int32(), 3);
    expectExtent(reader, 0, -10, 100, 45);
    EXPECT_EQ(reader.int32(), 1);
    EXPECT_EQ(reader.position(), kRowsStart);
    // Rows, each with its geometry record.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const auto& line = kThreeLines[row];
        double xMin = std::numeric_limits<double>::max();
        double yMin = xMin;
        double xMax = -xMin;
        double yMax = -xMin;
        for (const auto& point : line) {
            xMin = std::min(xMin, point.first);
            yMin = std::min(yMin, point.second);
            xMax = std::max(xMax, point.first);
            yMax = std::max(yMax, point.second);
        }
        const qint64 start = reader.position();
        EXPECT_EQ(reader.int32(), 0);   // layer
        EXPECT_EQ(reader.int64(), row); // fid
        EXPECT_EQ(reader.int32(), row); // sequence
        expectExtent(reader, xMin, yMin, xMax, yMax);
        EXPECT_EQ(reader.int32(), 3);
        EXPECT_EQ(reader.int32(), 1);
        EXPECT_EQ(reader.int32(), 3);
        expectExtent(reader, xMin, yMin, xMax, yMax);
        EXPECT_EQ(reader.int32(), 0);
        EXPECT_EQ(reader.int32(), 0);
        EXPECT_EQ(reader.int32(), 1);
        EXPECT_EQ(reader.int32(), line.size());
        EXPECT_EQ(reader.int32(), 0);
        for (const auto& point : line) {
            EXPECT_DOUBLE_EQ(reader.float64(), point.first);
            EXPECT_DOUBLE_EQ(reader.float64(), point.second);
        }
        EXPECT_EQ(reader.position() - start, rowBytes(int(line.size())));
    }
    // Nodes, depth first, naming every row once; then the CRC-32 of all
    // bytes before it and the "VRCK" marker.
    QList<int> ids;
    ASSERT_TRUE(readNode(reader, ids));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{0, 1, 2}));
    reader.int32();
    EXPECT_EQ(reader.int32(), 0x4b435256);
    EXPECT_TRUE(reader.atEnd());
}

// A damaged cache is never trusted in part: any changed byte (a flipped id,
// box or count that still parses) is a miss, and the rebuild writes a good
// file again, so the damage does not outlive one open.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, EveryChangedByteIsAMissAndARebuild)
{
    const QString shp = writeThreeLines();
    ASSERT_TRUE(makeSource(shp)->open());
    const QString cache = path(QStringLiteral("roads.pgidx"));
    const QByteArray good = Tests::readFile(cache);
    ASSERT_GT(good.size(), 100);
    Logger::setMode(LoggingMode::Verbose);
    for (qsizetype offset = 0; offset < good.size(); ++offset) {
        SCOPED_TRACE(offset);
        QByteArray damaged = good;
        damaged[offset] = char(damaged[offset] ^ 0x01);
        ASSERT_TRUE(Tests::writeFile(cache, damaged));
        LogCapture log;
        const auto source = makeSource(shp);
        ASSERT_TRUE(source->open());
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")));
        EXPECT_EQ(source->featureCount(), 3);
        EXPECT_EQ(search(*source, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
        EXPECT_EQ(Tests::readFile(cache), good);
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, ReopeningIsAHitWithTheSameTableAndIndex)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(shp, 800));
    const GisExtent window(500.0, 100.0, 2600.0, 450.0);
    const auto built = makeSource(shp);
    ASSERT_TRUE(built->open());
    const QList<FeatureLocator> rows = Access::locators(*built);
    const QList<int> hits = search(*built, window);
    ASSERT_FALSE(hits.isEmpty());

    Logger::setMode(LoggingMode::Verbose);
    LogCapture log;
    const auto loaded = makeSource(shp);
    ASSERT_TRUE(loaded->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
    const QStringList loads = lifecycle(log, "load");
    ASSERT_EQ(loads.size(), 1);
    EXPECT_TRUE(loads[0].contains(QStringLiteral("action=load;status=hit;path=") + path(QStringLiteral("roads.pgidx"))
                                  + QStringLiteral(";index_type=1;")));
    EXPECT_TRUE(loads[0].contains(QStringLiteral(";locator_count=800;shape_count=800;")));
    EXPECT_TRUE(lifecycle(log, "save").isEmpty());
    const QStringList opened = log.events(QStringLiteral("vector.source.open"), QStringLiteral("open"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("loaded_persistent_index=1;locator_count=800")));

    EXPECT_TRUE(loaded->isSpatialIndexReady());
    EXPECT_TRUE(loaded->usesFeatureLocatorTable());
    EXPECT_EQ(loaded->featureCount(), 800);
    EXPECT_EQ(loaded->shapeType(), built->shapeType());
    EXPECT_DOUBLE_EQ(loaded->extent().xMax(), built->extent().xMax());
    EXPECT_EQ(search(*loaded, window), hits);
    const QList<FeatureLocator>& reread = Access::locators(*loaded);
    ASSERT_EQ(reread.size(), rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(reread[row].fid, rows[row].fid);
        EXPECT_EQ(reread[row].sequence, rows[row].sequence);
        EXPECT_DOUBLE_EQ(reread[row].extent.yMin(), rows[row].extent.yMin());
        EXPECT_EQ(reread[row].hasCachedGeometry, rows[row].hasCachedGeometry);
        EXPECT_EQ(reread[row].geometry().points.size(), rows[row].geometry().points.size());
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, TouchingTheSourceIsAMissAndARewrite)
{
    const QString shp = writeThreeLines();
    ASSERT_TRUE(makeSource(shp)->open());

    const QDateTime later = QFileInfo(shp).lastModified().addSecs(3600);
    {
        QFile file(shp);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
    }
    Logger::setMode(LoggingMode::Verbose);
    LogCapture log;
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::PreparingLocators, State::BuildingIndex, State::Ready}));
    ASSERT_EQ(lifecycle(log, "load").size(), 1);
    EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("action=load;status=miss;")));
    ASSERT_EQ(lifecycle(log, "save").size(), 1);
    EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("action=save;status=saved;")));

    LittleEndianReader reader(Tests::readFile(path(QStringLiteral("roads.pgidx"))));
    reader.int32();
    reader.int64();
    EXPECT_EQ(reader.int64(), Tests::datasetFilesKeyOf(shp).time);
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, RewriteLeavesAMappedOldFileIntact)
{
    const QString shp = writeThreeLines();
    ASSERT_TRUE(makeSource(shp)->open());
    const QString cache = path(QStringLiteral("roads.pgidx"));
    const QByteArray before = Tests::readFile(cache);
    // Another source (the globe, say) has the old file mapped.
    QFile mapped(cache);
    ASSERT_TRUE(mapped.open(QIODevice::ReadOnly));
    const uchar* view = mapped.map(0, mapped.size());
    ASSERT_NE(view, nullptr);

    {
        QFile file(shp);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QFileInfo(shp).lastModified().addSecs(60), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(makeSource(shp)->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::PreparingLocators, State::BuildingIndex, State::Ready}));
    EXPECT_NE(Tests::readFile(cache), before);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(view), before.size()), before);
    mapped.unmap(const_cast<uchar*>(view));
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CacheFileNames)
{
    const QString shp = writeThreeLines();
    ASSERT_TRUE(makeSource(shp, SpatialIndexType::RTree, 0)->open());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("roads.layer0.pgidx"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("roads.pgidx"))));

    ASSERT_TRUE(makeSource(shp)->open());
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("roads.pgidx"))));
    // The older name is read when only it exists.
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("roads.pgidx")), path(QStringLiteral("roads.shp.pgidx"))));
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));

    const auto dotless = makeSource(path(QStringLiteral("roads")));
    EXPECT_EQ(Access::spatialIndexCachePath(*dotless), path(QStringLiteral("roads.pgidx")));
    const auto hidden = makeSource(path(QStringLiteral(".shp")));
    EXPECT_EQ(Access::spatialIndexCachePath(*hidden), path(QStringLiteral(".shp.pgidx")));
}

// Files of one base name in one folder keep a cache each: the first keeps
// the base name's, the others take their whole file name's, and opening
// them in turn rebuilds none after the first open of each. A TopoJSON file
// keeps none (its dataset holds every geometry once open) and disturbs none.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, FilesOfOneBaseNameKeepACacheEach)
{
    const QString shp = writeThreeLines();
    const QString geojson = path(QStringLiteral("roads.geojson"));
    ASSERT_TRUE(Tests::writeFile(geojson, R"({"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}},
        {"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[5,5],[6,7]]}}]})"));
    const QString topojson = path(QStringLiteral("roads.topojson"));
    ASSERT_TRUE(Tests::writeFile(topojson, R"({"type":"Topology","arcs":[[[0,0],[2,2]],[[3,3],[4,1]]],
        "objects":{"roads":{"type":"GeometryCollection","geometries":[
        {"type":"LineString","arcs":[0]},{"type":"LineString","arcs":[1]}]}}})"));
    const struct {
        QString file;
        QString cache;
    } files[] = {
        {shp, path(QStringLiteral("roads.pgidx"))},
        {geojson, path(QStringLiteral("roads.geojson.pgidx"))},
        {topojson, QString()},
    };
    Logger::setMode(LoggingMode::Verbose);
    const int features[] = {3, 2, 2};
    // Round 0 builds and saves each file's cache; the later rounds only load.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(QStringLiteral("round %1: %2").arg(round).arg(files[i].file).toStdString());
            LogCapture log;
            const auto source = makeSource(files[i].file);
            ASSERT_TRUE(source->open());
            EXPECT_EQ(source->featureCount(), features[i]);
            const QStringList saves = lifecycle(log, "save");
            const QStringList loads = lifecycle(log, "load");
            ASSERT_EQ(loads.size(), 1);
            if (files[i].cache.isEmpty()) {
                EXPECT_TRUE(loads[0].contains(QStringLiteral("status=unsupported")));
                ASSERT_EQ(saves.size(), 1);
                EXPECT_TRUE(saves[0].contains(QStringLiteral("status=skipped")));
                continue;
            }
            if (round == 0) {
                ASSERT_EQ(saves.size(), 1);
                EXPECT_TRUE(saves[0].contains(QStringLiteral("status=saved;path=") + files[i].cache));
                continue;
            }
            EXPECT_TRUE(loads[0].contains(QStringLiteral("status=hit;path=") + files[i].cache));
            EXPECT_TRUE(saves.isEmpty());
            EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
        }
    }
    // A lone file's cache that no longer fits is rewritten where it lies.
    ASSERT_TRUE(QFile::remove(geojson));
    ASSERT_TRUE(QFile::remove(topojson));
    ASSERT_TRUE(Tests::writeFile(path(QStringLiteral("roads.pgidx")), QByteArray("stale")));
    LogCapture log;
    ASSERT_TRUE(makeSource(shp)->open());
    ASSERT_EQ(lifecycle(log, "save").size(), 1);
    EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("status=saved;path=") + path(QStringLiteral("roads.pgidx"))));
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, OnlyRTreesOfFileFormatsAreCached)
{
    const QString shp = writeThreeLines();
    ASSERT_TRUE(makeSource(shp, SpatialIndexType::RTree)->open());
    // A Hilbert R-tree does not take a file written for the other strategy.
    Logger::setMode(LoggingMode::Verbose);
    {
        LogCapture log;
        ASSERT_TRUE(makeSource(shp, SpatialIndexType::RTreeHilbert)->open());
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")));
    }
    QFile::remove(path(QStringLiteral("roads.pgidx")));

    for (SpatialIndexType type : {SpatialIndexType::Linear, SpatialIndexType::QuadTree}) {
        SCOPED_TRACE(int(type));
        LogCapture log;
        const auto source = makeSource(shp, type);
        ASSERT_TRUE(source->open());
        EXPECT_TRUE(source->isSpatialIndexReady());
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=unsupported")));
        ASSERT_EQ(lifecycle(log, "save").size(), 1);
        EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("status=skipped")));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("roads.pgidx"))));
    }

    const QString gpkg = path(QStringLiteral("roads.gpkg"));
    ASSERT_TRUE(Formats::Tests::createDataset(
        gpkg, QStringLiteral("GPKG"),
        {Formats::Tests::FixtureLayer{QStringLiteral("roads"), wkbLineString, 4326, {},
                                      {Formats::Tests::FixtureFeature{QStringLiteral("LINESTRING (0 0, 1 1)"), {}}},
                                      {}}}));
    const QString csv = path(QStringLiteral("points.csv"));
    ASSERT_TRUE(Tests::writeCsvOfSize(csv, 10));
    // A topology is known by its content, under any suffix.
    const QByteArray topology = R"({"type":"Topology","arcs":[[[0,0],[2,2]]],
        "objects":{"roads":{"type":"GeometryCollection","geometries":[{"type":"LineString","arcs":[0]}]}}})";
    const QString topojson = path(QStringLiteral("roads.topojson"));
    const QString json = path(QStringLiteral("world.json"));
    ASSERT_TRUE(Tests::writeFile(topojson, topology));
    ASSERT_TRUE(Tests::writeFile(json, topology));
    for (const QString& file : {gpkg, csv, topojson, json}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(makeSource(file)->open());
        EXPECT_TRUE(QDir(m_dir.path()).entryList({QStringLiteral("*.pgidx")}).isEmpty());
    }
    for (const char* name : {"a.gml", "a.sqlite", "a.osm", "a.pbf", "a.xlsx"}) {
        SCOPED_TRACE(name);
        const auto source = makeSource(path(QString::fromLatin1(name)));
        EXPECT_FALSE(Access::tryLoadSpatialIndexFromDisk(*source));
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, UnwritableCacheIsLoggedAndTheOpenSucceeds)
{
    const QString shp = writeThreeLines();
    // A folder in the way of the cache file cannot be replaced by it.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("roads.pgidx/inside")));
    Logger::setMode(LoggingMode::Verbose);
    LogCapture log;
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    EXPECT_TRUE(source->isSpatialIndexReady());
    ASSERT_EQ(lifecycle(log, "save").size(), 1);
    EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("action=save;status=failed;")));
    EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("error=RTreeSpatialIndex::save ")));
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CacheWithoutGeometriesIsRefusedWhenGeometriesAreAsked)
{
    const QString shp = writeThreeLines();
    {
        // Every geometry refused: the file is written without any.
        const auto source = makeSource(shp);
        source->setGeometryCacheAdmission([](unsigned long long) { return std::shared_ptr<void>(); });
        ASSERT_TRUE(source->open());
    }
    const auto refusing = makeSource(shp);
    refusing->setGeometryCacheAdmission([](unsigned long long) { return std::shared_ptr<void>(); });
    ASSERT_TRUE(refusing->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
    EXPECT_FALSE(Access::cacheLocatorGeometry(*refusing));

    const auto asking = makeSource(shp);
    ASSERT_TRUE(asking->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::PreparingLocators, State::BuildingIndex, State::Ready}));
    EXPECT_TRUE(Access::cacheLocatorGeometry(*asking));
    EXPECT_TRUE(Access::locators(*asking)[0].hasCachedGeometry);
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, HostileFilesAreMissesWithoutLargeAllocations)
{
    const QString shp = writeThreeLines();
    const QString cache = path(QStringLiteral("roads.pgidx"));
    ASSERT_TRUE(makeSource(shp)->open());
    const QByteArray valid = Tests::readFile(cache);
    const qint64 row1 = kRowsStart + rowBytes(2);
    const qint64 nodes = row1 + rowBytes(3) + rowBytes(2);
    ASSERT_GT(valid.size(), nodes);

    const auto truncated = [&](qint64 size) { return valid.left(size); };
    const auto patched32 = [&](qint64 offset, qint32 value) {
        QByteArray bytes = valid;
        qToLittleEndian<qint32>(value, bytes.data() + offset);
        return bytes;
    };
    const qint64 geometry0 = kRowsStart + 56;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"in the version", truncated(2)},
        {"after the version", truncated(4)},
        {"after the source size", truncated(12)},
        {"after the source time", truncated(20)},
        {"after the header", truncated(24)},
        {"after the block version", truncated(28)},
        {"after the index type", truncated(32)},
        {"after the row count", truncated(36)},
        {"after the shape type", truncated(40)},
        {"after the extent", truncated(72)},
        {"after the block", truncated(kRowsStart)},
        {"inside the first row", truncated(kRowsStart + 20)},
        {"before the first geometry", truncated(geometry0)},
        {"before the part starts", truncated(geometry0 + 52)},
        {"before the points", truncated(geometry0 + 56)},
        {"after the first row", truncated(row1)},
        {"before the nodes", truncated(nodes)},
        {"inside the root node", truncated(nodes + 20)},
        {"last byte missing", truncated(valid.size() - 1)},
        {"file version 2", patched32(0, 2)},
        {"block version 1", patched32(24, 1)},
        {"other index type", patched32(28, 2)},
        {"header shape count off", patched32(20, 2)},
        {"row count huge", patched32(32, std::numeric_limits<qint32>::max())},
        {"row count negative", patched32(32, -1)},
        {"row count one more", patched32(32, 4)},
        {"part count above the limit", patched32(geometry0 + 44, 1000001)},
        {"part count negative", patched32(geometry0 + 44, -1)},
        {"part count beyond the bytes", patched32(geometry0 + 44, 999999)},
        {"no points", patched32(geometry0 + 48, 0)},
        {"point count above the limit", patched32(geometry0 + 48, 20000001)},
        {"point count beyond the bytes", patched32(geometry0 + 48, 19999999)},
        {"part start past the points", patched32(geometry0 + 52, 2)},
        {"part start negative", patched32(geometry0 + 52, -1)},
        {"negative layer", patched32(kRowsStart, -1)},
        {"rows out of order", patched32(row1 + 12, 0)},
        {"root count huge", patched32(nodes + 33, std::numeric_limits<qint32>::max())},
    };

    Logger::setMode(LoggingMode::Verbose);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Tests::writeFile(cache, c.bytes));
        Tests::AdmissionProbe locators;
        Tests::AdmissionProbe geometries;
        Tests::AdmissionProbe nodesAdmission;
        LogCapture log;
        const auto source = makeSource(shp);
        source->setLocatorAdmission(locators.function());
        source->setGeometryCacheAdmission(geometries.function());
        source->setRTreeNodeAdmission(nodesAdmission.function());
        ASSERT_TRUE(source->open());
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss"))) << lifecycle(log, "load")[0].toStdString();
        EXPECT_EQ(source->featureCount(), 3);
        EXPECT_TRUE(Access::cacheLocatorGeometry(*source));
        EXPECT_TRUE(Access::locators(*source)[2].hasCachedGeometry);
        EXPECT_LT(locators.largestRequest(), 1ULL << 20);
        EXPECT_LT(geometries.largestRequest(), 1ULL << 20);
        EXPECT_LT(nodesAdmission.largestRequest(), 1ULL << 20);
        // The miss rebuilt the table and wrote a good file again.
        EXPECT_EQ(Tests::readFile(cache).size(), valid.size());
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CacheIsNeverWrittenThroughALinkOrOntoASpecialFile)
{
    const QString shp = writeThreeLines();
    QDir(m_dir.path()).mkdir(QStringLiteral("victim"));
    const QString victim = path(QStringLiteral("victim/notes.txt"));
    const QByteArray notes("private notes\n");
    ASSERT_TRUE(Tests::writeFile(victim, notes));
    const QString cache = path(QStringLiteral("roads.pgidx"));

    struct Case {
        const char* name;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"link to a file", [&] { return QFile::link(QStringLiteral("victim/notes.txt"), cache); }},
        {"dangling link", [&] { return QFile::link(QStringLiteral("victim/created.bin"), cache); }},
        {"fifo", [&] { return ::mkfifo(QFile::encodeName(cache).constData(), 0600) == 0; }},
        {"folder", [&] { return QDir(m_dir.path()).mkdir(QStringLiteral("roads.pgidx")); }},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.plant());
        LogCapture log;
        const auto source = makeSource(shp);
        ASSERT_TRUE(source->open());
        EXPECT_TRUE(source->isSpatialIndexReady());
        EXPECT_EQ(search(*source, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
        const QStringList saves = lifecycle(log, "save");
        ASSERT_EQ(saves.size(), 1);
        EXPECT_TRUE(saves[0].contains(QStringLiteral("action=save;status=failed;"))) << saves[0].toStdString();
        EXPECT_EQ(Tests::readFile(victim), notes);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("victim/created.bin"))));
        if (!QFile::remove(cache))
            ASSERT_TRUE(QDir(m_dir.path()).rmdir(QStringLiteral("roads.pgidx")));
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, InconsistentCachedGeometryIsAMissAndARebuild)
{
    const QString shp = writeThreeLines();
    ASSERT_TRUE(makeSource(shp)->open());
    const QString cache = path(QStringLiteral("roads.pgidx"));
    const QByteArray good = Tests::readFile(cache);
    // Offsets inside a row: the part count, then the first part start.
    constexpr qint64 partCountOffset = 56 + 44;
    const qint64 rowStarts[] = {kRowsStart, kRowsStart + rowBytes(2), kRowsStart + rowBytes(2) + rowBytes(3)};

    struct Case {
        const char* name;
        int row;
        qint64 offset;
        qint32 value;
    };
    const Case cases[] = {
        {"first row without parts", 0, partCountOffset, 0},
        {"last row without parts", 2, partCountOffset, 0},
        {"first part starts late", 1, partCountOffset + 8, 1},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = good;
        qToLittleEndian<qint32>(c.value, damaged.data() + rowStarts[c.row] + c.offset);
        ASSERT_TRUE(Tests::writeFile(cache, damaged));
        LogCapture log;
        const auto source = makeSource(shp);
        ASSERT_TRUE(source->open());
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")));
        EXPECT_EQ(search(*source, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
        // The rebuild replaced the damaged file, so the next open is a good hit.
        EXPECT_EQ(Tests::readFile(cache), good);
    }
}

// A VRT reads files GDAL does not always list for it (the sources of its
// union and warped layers): it keeps no cache, so a rewritten source shows
// at the next open.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, VrtOverARewrittenCsvShowsTheNewPoints)
{
    const QString vrt = Tests::writePointsVrt(m_dir.path(), 2000, 5.0, 5.0);
    ASSERT_FALSE(vrt.isEmpty());
    Logger::setMode(LoggingMode::Verbose);
    {
        LogCapture log;
        const auto source = makeSource(vrt);
        ASSERT_TRUE(source->open());
        EXPECT_EQ(source->featureCount(), 2000);
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("action=load;status=unsupported;")));
        ASSERT_EQ(lifecycle(log, "save").size(), 1);
        EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("action=save;status=skipped;")));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("points.pgidx"))));
    }

    ASSERT_EQ(Tests::writePointsVrt(m_dir.path(), 3000, 25.0, 25.0), vrt);
    const auto source = makeSource(vrt);
    ASSERT_TRUE(source->open());
    EXPECT_EQ(source->featureCount(), 3000);
    EXPECT_EQ(source->query(GisExtent(24.0, 24.0, 26.0, 26.0)).size(), 3000);
    EXPECT_TRUE(source->query(GisExtent(4.0, 4.0, 6.0, 6.0)).isEmpty());
}

// A folder of Shapefiles opened as one dataset, one of them edited in place
// (the folder itself unchanged): a miss, and the features at their new places.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, FolderDatasetEditedInPlaceIsAMiss)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("parcels")));
    const QString folder = path(QStringLiteral("parcels"));
    const QString edited = path(QStringLiteral("parcels/a.shp"));
    ASSERT_TRUE(Tests::writeLineShapefile(
        edited, {QStringLiteral("LINESTRING (0 0, 1 1)"), QStringLiteral("LINESTRING (2 2, 3 3)")}));
    ASSERT_TRUE(Tests::writeLineShapefile(path(QStringLiteral("parcels/b.shp")), {QStringLiteral("LINESTRING (5 5, 6 6)")}));
    ASSERT_TRUE(makeSource(folder)->open());
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("parcels.pgidx"))));

    const qint64 bytes = shapefileBytes(edited);
    ASSERT_TRUE(moveLines(edited, 100.0));
    ASSERT_EQ(shapefileBytes(edited), bytes);

    Logger::setMode(LoggingMode::Verbose);
    LogCapture log;
    const auto source = makeSource(folder);
    ASSERT_TRUE(source->open());
    ASSERT_EQ(lifecycle(log, "load").size(), 1);
    EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("action=load;status=miss;")));
    EXPECT_EQ(source->featureCount(), 3);
    EXPECT_EQ(source->query(GisExtent(99.0, 99.0, 104.0, 104.0)).size(), 2);
    EXPECT_EQ(source->query(GisExtent(-1.0, -1.0, 4.0, 4.0)).size(), 0);
    EXPECT_EQ(source->query(GisExtent(4.0, 4.0, 7.0, 7.0)).size(), 1);
}

// A cache file an earlier build wrote (data/index-cache-v4) is read: the
// same rows, tree and cached geometries, and left valid.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, ReadsCacheFileOfEarlierBuild)
{
    const QDir fixture(QStringLiteral(VANTREL_VIEWER_DATA_FIXTURES "/index-cache-v4"));
    for (const char* suffix : {"shp", "shx", "dbf", "prj", "pgidx"}) {
        const QString name = QStringLiteral("parcels.") + QLatin1String(suffix);
        ASSERT_TRUE(QFile::copy(fixture.filePath(name), path(name))) << qPrintable(name);
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner);
    }
    // The cache belongs to the source's size and modification time.
    QFile shp(path(QStringLiteral("parcels.shp")));
    ASSERT_TRUE(shp.open(QIODevice::ReadWrite));
    ASSERT_TRUE(shp.setFileTime(QDateTime::fromMSecsSinceEpoch(1797295825922LL), QFileDevice::FileModificationTime));
    shp.close();
    // That build keyed the cache on the .shp alone and this one on every file
    // of the Shapefile: as it stands the file is a miss, and it is read once
    // it carries this build's key.
    ASSERT_FALSE(Access::tryLoadSpatialIndexFromDisk(*makeSource(shp.fileName())));
    ASSERT_TRUE(rekey(path(QStringLiteral("parcels.pgidx")), Tests::datasetFilesKeyOf(shp.fileName())));
    const QByteArray before = [&] {
        QFile file(path(QStringLiteral("parcels.pgidx")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    auto cached = makeSource(shp.fileName());
    ASSERT_TRUE(Access::tryLoadSpatialIndexFromDisk(*cached));
    const QList<FeatureLocator>& rows = Access::locators(*cached);
    ASSERT_EQ(rows.size(), 120);
    EXPECT_TRUE(Access::cacheLocatorGeometry(*cached));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i).fid, i);
        EXPECT_EQ(rows.at(i).sequence, i);
        ASSERT_TRUE(rows.at(i).hasCachedGeometry);
        EXPECT_EQ(rows.at(i).geometry().partStarts.size(), i % 10 == 0 ? 2 : 1);
    }

    // Opened from the cache, the source answers as one that built it anew.
    auto opened = makeSource(shp.fileName());
    ASSERT_TRUE(opened->open());
    auto rebuilt = makeSource(shp.fileName());
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("parcels.pgidx")), path(QStringLiteral("old.bin"))));
    ASSERT_TRUE(rebuilt->open());
    EXPECT_EQ(opened->featureCount(), 120);
    EXPECT_EQ(opened->extent().xMin(), rebuilt->extent().xMin());
    EXPECT_EQ(opened->extent().yMax(), rebuilt->extent().yMax());
    for (const GisExtent& window : {GisExtent(0, 0, 200, 200), GisExtent(15, 15, 38, 22), GisExtent(7, 7, 8, 8)}) {
        QList<int> a = opened->query(window);
        QList<int> b = rebuilt->query(window);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    GisFeatureGeometry fromCache;
    GisFeatureGeometry fromFile;
    ASSERT_TRUE(opened->readGeometry(30, fromCache));
    ASSERT_TRUE(rebuilt->readGeometry(30, fromFile));
    EXPECT_EQ(fromCache.partStarts, fromFile.partStarts);
    ASSERT_EQ(fromCache.points.size(), fromFile.points.size());
    for (int i = 0; i < fromCache.points.size(); ++i) {
        EXPECT_EQ(fromCache.points[i].x(), fromFile.points[i].x());
        EXPECT_EQ(fromCache.points[i].y(), fromFile.points[i].y());
    }

    // What this build writes for the same source is the same file.
    QFile written(path(QStringLiteral("parcels.pgidx")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), before);
}

// Where things lie in a cache file: each row, the root record and each
// leaf entry (its id, then its box).
struct CacheLayout {
    QList<qint64> rows;
    qint64 root = -1;
    QList<qint64> entries;
};

CacheLayout layoutOf(const QByteArray& bytes)
{
    CacheLayout layout;
    LittleEndianReader reader(bytes);
    while (reader.position() < 32)
        reader.int32();
    const qint32 rows = reader.int32();
    while (reader.position() < kRowsStart)
        reader.int32();
    for (qint32 row = 0; row < rows; ++row) {
        layout.rows.append(reader.position());
        reader.int32();
        reader.int64();
        reader.int32();
        for (int k = 0; k < 4; ++k)
            reader.float64();
        reader.int32();
        if (reader.int32() != 0) {
            reader.int32();
            for (int k = 0; k < 4; ++k)
                reader.float64();
            reader.int32();
            reader.int32();
            const qint32 parts = reader.int32();
            const qint32 points = reader.int32();
            for (qint32 k = 0; k < parts; ++k)
                reader.int32();
            for (qint32 k = 0; k < 2 * points; ++k)
                reader.float64();
        }
    }
    layout.root = reader.position();
    QList<int> ids;
    EXPECT_TRUE(readNode(reader, ids, &layout.entries));
    return layout;
}

// The trailer's CRC-32 made right again after an edit: a lie, not damage.
void resealed(QByteArray& bytes)
{
    const qsizetype body = bytes.size() - 8;
    const quint32 crc = quint32(crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                        size_t(body)));
    qToLittleEndian<quint32>(crc, bytes.data() + body);
}

void putDouble(QByteArray& bytes, qint64 offset, double value)
{
    qToLittleEndian<quint64>(std::bit_cast<quint64>(value), bytes.data() + offset);
}

// The caches of the three lines as this build writes them: with their
// geometries (rows read whole), and without (rows read where they lie).
struct CacheVariant {
    const char* name;
    bool refuseGeometries;
};
constexpr CacheVariant kVariants[] = {{"with geometries", false}, {"without geometries", true}};

// A cache whose checksum holds but whose content lies is a miss and a
// rebuild: no feature is hidden, moved or invented by it.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, LyingContentWithAValidChecksumIsAMiss)
{
    const QString shp = writeThreeLines();
    const QString cache = path(QStringLiteral("roads.pgidx"));
    struct Case {
        const char* name;
        std::function<void(QByteArray&, const CacheLayout&)> edit;
    };
    const Case cases[] = {
        {"entry id swapped: a row in no leaf",
         [](QByteArray& b, const CacheLayout& l) {
             qToLittleEndian<qint32>(qFromLittleEndian<qint32>(b.constData() + l.entries[1]), b.data() + l.entries[0]);
         }},
        {"entry box moved",
         [](QByteArray& b, const CacheLayout& l) {
             putDouble(b, l.entries[0] + 4, 500);
             putDouble(b, l.entries[0] + 20, 501);
         }},
        {"two entries' boxes swapped: every box and id still there once",
         [](QByteArray& b, const CacheLayout& l) {
             const QByteArray first = b.mid(l.entries[0] + 4, 32);
             b.replace(l.entries[0] + 4, 32, b.mid(l.entries[1] + 4, 32));
             b.replace(l.entries[1] + 4, 32, first);
         }},
        {"root box shrunk to a far point",
         [](QByteArray& b, const CacheLayout& l) {
             for (int k = 0; k < 4; ++k)
                 putDouble(b, l.root + 8 * k, 1e9);
         }},
        {"layer extent 1e300", [](QByteArray& b, const CacheLayout&) { putDouble(b, 56, 1e300); }},
        {"row FID -9e9", [](QByteArray& b, const CacheLayout& l) {
             qToLittleEndian<qint64>(-9000000000LL, b.data() + l.rows[1] + 4);
         }},
        {"row in a layer the dataset lacks",
         [](QByteArray& b, const CacheLayout& l) { qToLittleEndian<qint32>(1, b.data() + l.rows[2]); }},
        {"sequence past the feature count",
         [](QByteArray& b, const CacheLayout& l) { qToLittleEndian<qint32>(7, b.data() + l.rows[2] + 12); }},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const CacheVariant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        const auto configured = [&] { return makeSource(shp, variant.refuseGeometries); };
        QFile::remove(cache);
        ASSERT_TRUE(configured()->open());
        const QByteArray good = Tests::readFile(cache);
        const CacheLayout layout = layoutOf(good);
        ASSERT_EQ(layout.rows.size(), 3);
        ASSERT_EQ(layout.entries.size(), 3);
        {
            // The good file is a hit, its rows read as the variant reads them.
            const auto source = configured();
            ASSERT_TRUE(source->open());
            EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
            EXPECT_EQ(Access::usesStoredLocatorRows(*source), variant.refuseGeometries);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QByteArray lie = good;
            c.edit(lie, layout);
            resealed(lie);
            ASSERT_TRUE(Tests::writeFile(cache, lie));
            LogCapture log;
            const auto source = configured();
            ASSERT_TRUE(source->open());
            ASSERT_EQ(lifecycle(log, "load").size(), 1);
            EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")));
            EXPECT_EQ(source->featureCount(), 3);
            EXPECT_EQ(source->extent().xMax(), 100);
            EXPECT_EQ(search(*source, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
            for (int row = 0; row < 3; ++row)
                EXPECT_TRUE(search(*source, Access::locators(*source)[row].extent).contains(row)) << row;
            EXPECT_EQ(Access::locators(*source)[1].fid, 1);
            EXPECT_EQ(Tests::readFile(cache), good);
        }
    }
}

// Nothing another program does to the cache file under an open source can
// end the process or change what a query answers: the source reads the file
// once and keeps its own bytes. A cache of gigabytes (sparse, so it costs no
// disk) is refused before it is read.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CacheFileChangedUnderAnOpenSourceChangesNothing)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(shp, 5000));
    const QString cache = path(QStringLiteral("roads.pgidx"));
    // A larger cache of other data, to be copied over the file in place.
    QDir(m_dir.path()).mkdir(QStringLiteral("other"));
    const QString otherShp = path(QStringLiteral("other/roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(otherShp, 9000));
    ASSERT_TRUE(makeSource(otherShp)->open());
    const QByteArray foreign = Tests::readFile(path(QStringLiteral("other/roads.pgidx")));

    const GisExtent windows[] = {GisExtent(500, 100, 2600, 450), GisExtent(-1e9, -1e9, 1e9, 1e9),
                                 GisExtent(4000, 3000, 4100, 3100)};
    struct Change {
        const char* name;
        std::function<bool()> apply;
    };
    const Change changes[] = {
        {"truncated to 4096 bytes", [&] { return ::truncate(QFile::encodeName(cache).constData(), 4096) == 0; }},
        {"emptied", [&] { return ::truncate(QFile::encodeName(cache).constData(), 0) == 0; }},
        {"a larger foreign cache copied in place",
         [&] {
             QFile file(cache); // cp truncates and writes the same inode
             return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(foreign) == foreign.size();
         }},
    };
    for (const CacheVariant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            QFile::remove(cache);
            const auto configured = [&] { return makeSource(shp, variant.refuseGeometries); };
            ASSERT_TRUE(configured()->open());
            const auto source = configured();
            ASSERT_TRUE(source->open());
            ASSERT_TRUE(Access::searchesIndexFile(*source));
            QList<QList<int>> before;
            for (const GisExtent& window : windows)
                before.append(source->query(window));
            ASSERT_EQ(before[1].size(), 5000);

            ASSERT_TRUE(change.apply());
            for (qsizetype i = 0; i < before.size(); ++i) {
                QList<int> after = source->query(windows[i]);
                EXPECT_EQ(std::vector<int>(after.cbegin(), after.cend()),
                          std::vector<int>(before[i].cbegin(), before[i].cend()));
                for (int id : after)
                    ASSERT_TRUE(id >= 0 && id < 5000) << id;
            }
            // Paged, as a view reads: the same ids.
            const std::unique_ptr<GdalShapefileFeatureSource::QueryCursor> cursor =
                source->queryCursor(GisFeatureRequest{windows[0]});
            ASSERT_NE(cursor, nullptr);
            QList<int> paged;
            for (int page = 0; page < 10000; ++page) {
                const auto read = cursor->readPage(64, 256, {});
                ASSERT_TRUE(read.valid);
                paged.append(read.recordIds);
                if (read.exhausted)
                    break;
            }
            std::sort(paged.begin(), paged.end());
            EXPECT_EQ(std::vector<int>(paged.cbegin(), paged.cend()),
                      std::vector<int>(before[0].cbegin(), before[0].cend()));
            GisFeatureGeometry geometry;
            ASSERT_FALSE(before[0].isEmpty());
            EXPECT_TRUE(source->readGeometry(before[0].front(), geometry));
            EXPECT_FALSE(geometry.points.isEmpty());
        }
    }
}

TEST_F(GdalShapefileFeatureSourceIndexCacheTest, SparseCacheOfGigabytesIsRefusedBeforeItIsRead)
{
    const QString shp = writeThreeLines();
    const QString cache = path(QStringLiteral("roads.pgidx"));
    ASSERT_TRUE(makeSource(shp)->open());
    const QByteArray good = Tests::readFile(cache);
    // The good header and rows, then 8 GiB of holes: only its size gives it away.
    ASSERT_EQ(::truncate(QFile::encodeName(cache).constData(), qint64(8) << 30), 0);
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const long residentBefore = usage.ru_maxrss;

    Logger::setMode(LoggingMode::Verbose);
    LogCapture log;
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - residentBefore, 256L << 10) << "kilobytes";
    ASSERT_EQ(lifecycle(log, "load").size(), 1);
    EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")));
    EXPECT_EQ(search(*source, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
    EXPECT_EQ(Tests::readFile(cache), good);
}

// A Shapefile with a deleted record still in it: reading skips the record,
// so the FIDs after it run ahead of the rows' sequences. Its cache is good.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, FidsAheadOfSequencesAfterADeletedRecordStayAHit)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(shp, 10));
    {
        const char* options[] = {"AUTO_REPACK=NO", nullptr};
        GDALDatasetUniquePtr dataset(GDALDataset::Open(QFile::encodeName(shp).constData(),
                                                       GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, options));
        ASSERT_NE(dataset, nullptr);
        ASSERT_EQ(dataset->GetLayer(0)->DeleteFeature(3), OGRERR_NONE);
    }
    ASSERT_TRUE(makeSource(shp)->open());
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
    const QList<FeatureLocator> rows = Access::locators(*source);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[3].sequence, 3);
    EXPECT_EQ(rows[3].fid, 4);
}

// Files whose size is not what their content says: sparse or padded caches
// (also beside a padded .shp or a sparse .dbf that make the dataset larger
// on disk), caches a byte longer or shorter than their rows and tree, and a
// cache without its trailer. Each is a miss refused before its body is read
// or allocated for, and the rebuild writes a good cache that the next open
// hits.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CachesOfTheWrongSizeAreMissesAndRebuilds)
{
    const QString shp = writeThreeLines();
    const QString dbf = path(QStringLiteral("roads.dbf"));
    const QString cache = path(QStringLiteral("roads.pgidx"));
    const auto resize = [](const QString& file, qint64 bytes) {
        return ::truncate(QFile::encodeName(file).constData(), bytes) == 0;
    };
    // The cache made to match the dataset as it now is, sealed again.
    const auto rekeyed = [&] { return rekey(cache, Tests::datasetFilesKeyOf(shp)); };
    // One byte more or less just before the trailer, sealed again.
    const auto resized = [&](int delta) {
        QByteArray bytes = Tests::readFile(cache);
        const qsizetype at = bytes.size() - 8;
        if (delta > 0)
            bytes.insert(at, QByteArray(delta, '\0'));
        else
            bytes.remove(at + delta, -delta);
        resealed(bytes);
        return Tests::writeFile(cache, bytes);
    };
    struct Case {
        const char* name;
        std::function<bool()> apply;
    };
    const Case cases[] = {
        {"sparse 2000 MiB behind a good head",
         [&] {
             return Tests::writeFile(cache, Tests::readFile(cache).left(kRowsStart)) && resize(cache, 2000LL << 20);
         }},
        {"good cache padded to 1500 MiB", [&] { return resize(cache, 1500LL << 20); }},
        {"padded .shp, cache keyed to it and padded as far",
         [&] { return resize(shp, 1500LL << 20) && rekeyed() && resize(cache, 1500LL << 20); }},
        {"sparse 100 MB .dbf, cache keyed to it and sparse to 300 MB",
         [&] { return resize(dbf, 100LL << 20) && rekeyed() && resize(cache, 300LL << 20); }},
        {"one byte more than the layout", [&] { return resized(1); }},
        {"one byte less than the layout", [&] { return resized(-1); }},
        {"trailer marker wrong", [&] {
             QByteArray bytes = Tests::readFile(cache);
             bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
             return Tests::writeFile(cache, bytes);
         }},
    };
    Logger::setMode(LoggingMode::Verbose);
    for (const CacheVariant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        const auto configured = [&] { return makeSource(shp, variant.refuseGeometries); };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const char* suffix : {"shp", "shx", "dbf", "prj", "cpg", "pgidx"})
                QFile::remove(path(QStringLiteral("roads.") + QLatin1String(suffix)));
            writeThreeLines();
            ASSERT_TRUE(configured()->open());
            {
                const auto source = configured();
                ASSERT_TRUE(source->open());
                ASSERT_EQ(m_states, (QList<State>{State::Loading, State::Ready})) << "the good cache is a hit";
            }
            ASSERT_TRUE(c.apply());

            rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            const long residentBefore = usage.ru_maxrss;
            Tests::AdmissionProbe locators;
            LogCapture log;
            const auto source = configured();
            source->setLocatorAdmission(locators.function());
            ASSERT_TRUE(source->open());
            ::getrusage(RUSAGE_SELF, &usage);
            EXPECT_LT(usage.ru_maxrss - residentBefore, 64L << 10) << "kilobytes";
            ASSERT_EQ(lifecycle(log, "load").size(), 1);
            EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")))
                << lifecycle(log, "load")[0].toStdString();
            EXPECT_EQ(m_states, (QList<State>{State::Loading, State::PreparingLocators, State::BuildingIndex,
                                              State::Ready}));
            EXPECT_LT(locators.largestRequest(), 1ULL << 20);
            EXPECT_EQ(source->featureCount(), 3);
            EXPECT_EQ(source->extent().xMax(), 100);
            EXPECT_EQ(search(*source, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
            GisFeatureGeometry geometry;
            ASSERT_TRUE(source->readGeometry(1, geometry));
            EXPECT_EQ(geometry.points.size(), 3);

            // The rebuild saved a good cache again.
            const auto reopened = configured();
            ASSERT_TRUE(reopened->open());
            EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
            EXPECT_EQ(search(*reopened, GisExtent(-1000, -1000, 1000, 1000)), (QList<int>{0, 1, 2}));
        }
    }
}

// A DXF whose block inserts expand to ten features each reads as 5,000
// features from 23 KB. The cache its first open saves is the one every later
// open takes, whatever the ratio of features to bytes; the same cache with a
// hole in it is refused, and the rebuild saves the good one again.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, ExpandingDxfIsSavedOnceAndTakenAfter)
{
    const QString dxf = path(QStringLiteral("blocks.dxf"));
    const QString cache = path(QStringLiteral("blocks.pgidx"));
    ASSERT_TRUE(Formats::Tests::writeBlockInsertDxf(dxf, 500, 9));
    const GisExtent window(1000, 0, 2000, 100);
    Logger::setMode(LoggingMode::Verbose);
    QList<int> hits;
    {
        LogCapture log;
        const auto built = makeSource(dxf);
        ASSERT_TRUE(built->open());
        EXPECT_EQ(built->featureCount(), 5000);
        ASSERT_EQ(lifecycle(log, "save").size(), 1);
        EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("status=saved"))) << lifecycle(log, "save")[0].toStdString();
        hits = search(*built, window);
        ASSERT_FALSE(hits.isEmpty());
    }
    const QByteArray saved = Tests::readFile(cache);
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        LogCapture log;
        const auto loaded = makeSource(dxf);
        ASSERT_TRUE(loaded->open());
        EXPECT_EQ(m_states, (QList<State>{State::Loading, State::Ready}));
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=hit")));
        EXPECT_TRUE(lifecycle(log, "save").isEmpty());
        EXPECT_EQ(loaded->featureCount(), 5000);
        EXPECT_EQ(search(*loaded, window), hits);
    }
    EXPECT_EQ(Tests::readFile(cache), saved);

    // The same bytes, sealed as they are, but with nothing stored between
    // the first and the last blocks.
    QByteArray holed = saved;
    constexpr qsizetype block = 4096;
    ASSERT_GT(holed.size(), 4 * block);
    std::fill(holed.begin() + block, holed.end() - block, '\0');
    resealed(holed);
    {
        QFile file(cache);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(holed.left(block)), block);
        ASSERT_TRUE(file.seek(holed.size() - block));
        ASSERT_EQ(file.write(holed.right(block)), block);
    }
    ASSERT_EQ(Tests::readFile(cache), holed);
    LogCapture log;
    const auto rebuilt = makeSource(dxf);
    ASSERT_TRUE(rebuilt->open());
    EXPECT_TRUE(lifecycle(log, "load")[0].contains(QStringLiteral("status=miss")));
    EXPECT_EQ(search(*rebuilt, window), hits);
    EXPECT_EQ(Tests::readFile(cache), saved);
}

// Two DXFs of one size and modification time, 5,000 features and 1,500: GDAL
// counts neither without reading it, so the cache of the first, found beside
// the second, is a miss there; the second's own cache is taken after.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CacheOfAnotherDxfOfTheSameSizeAndTimeIsAMiss)
{
    const QString first = path(QStringLiteral("first.dxf"));
    const QString second = path(QStringLiteral("second.dxf"));
    ASSERT_TRUE(Formats::Tests::writeBlockInsertDxf(first, 500, 9));
    ASSERT_TRUE(Formats::Tests::writeBlockInsertDxf(second, 500, 2));
    // A comment pads the second to the first's size.
    const QByteArray body = Tests::readFile(second);
    const qsizetype padding = QFileInfo(first).size() - body.size() - 5;
    ASSERT_GT(padding, 0);
    ASSERT_TRUE(Tests::writeFile(second, "999\n" + QByteArray(padding, 'x') + "\n" + body));
    ASSERT_EQ(QFileInfo(second).size(), QFileInfo(first).size());
    {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QFileInfo(first).lastModified(), QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(QFileInfo(second).lastModified(), QFileInfo(first).lastModified());
    Logger::setMode(LoggingMode::Verbose);
    {
        const auto built = makeSource(first);
        ASSERT_TRUE(built->open());
        EXPECT_EQ(built->featureCount(), 5000);
    }
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("first.pgidx")), path(QStringLiteral("second.pgidx"))));

    const struct {
        const char* name;
        const char* status;
    } opens[] = {{"the other file's cache", "status=miss"}, {"its own cache", "status=hit"}};
    for (const auto& open : opens) {
        SCOPED_TRACE(open.name);
        LogCapture log;
        const auto source = makeSource(second);
        ASSERT_TRUE(source->open());
        ASSERT_EQ(lifecycle(log, "load").size(), 1);
        EXPECT_TRUE(lifecycle(log, "load")[0].contains(QLatin1String(open.status)))
            << lifecycle(log, "load")[0].toStdString();
        EXPECT_EQ(source->featureCount(), 1500);
    }
}

// A zipped Shapefile of one line of 200,000 points that deflate folds into a
// few kilobytes: its cached geometry is more than a cache of so small a file
// may hold. No cache is written, rather than one every open refuses and writes
// again; the layer still opens whole each time.
TEST_F(GdalShapefileFeatureSourceIndexCacheTest, CacheTheNextOpenWouldRefuseIsNotWritten)
{
    const QString shz = path(QStringLiteral("dense.shz"));
    QStringList points(200000, QStringLiteral("0.5 0.5"));
    points.prepend(QStringLiteral("0 0"));
    points.append(QStringLiteral("1 1"));
    ASSERT_TRUE(Formats::Tests::createDataset(
        shz, QStringLiteral("ESRI Shapefile"),
        {Formats::Tests::FixtureLayer{QStringLiteral("dense"), wkbLineString, 0, {},
                                      {Formats::Tests::FixtureFeature{
                                          QStringLiteral("LINESTRING (%1)").arg(points.join(QStringLiteral(", "))),
                                          {}}}}}));
    ASSERT_LT(QFileInfo(shz).size(), 64 << 10);
    Logger::setMode(LoggingMode::Verbose);
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        LogCapture log;
        const auto source = makeSource(shz);
        ASSERT_TRUE(source->open());
        EXPECT_EQ(source->featureCount(), 1);
        EXPECT_TRUE(Access::cacheLocatorGeometry(*source));
        ASSERT_EQ(lifecycle(log, "save").size(), 1);
        EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("status=skipped")));
        EXPECT_TRUE(lifecycle(log, "save")[0].contains(QStringLiteral("too_large")));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dense.pgidx"))));
        GisFeatureGeometry geometry;
        ASSERT_TRUE(source->readGeometry(0, geometry));
        EXPECT_EQ(geometry.points.size(), 200002);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
