// Attribute and geometry batches of a GeoPackage read without a locator
// table: close, ascending ids go through a FID range, other orders through
// reads by id; both must give the same rows and geometries and leave the
// layer as they found it.
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Access = GdalShapefileFeatureSourceTestAccess;
using Core::Spatial::SpatialIndexType;
using Row = QHash<QString, QVariant>;
using Rows = QList<std::pair<int, Row>>;

constexpr int kRows = 400;
constexpr int kDeletedFid = 250;

// Points with FIDs 1..400 (250 deleted), fields "count" (integer), "ratio"
// (real), "name" (string, unset on every seventh row) and "day" (date).
bool writeGeoPackage(const QString& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* dataset = driver != nullptr ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr)
                                             : nullptr;
    if (dataset == nullptr)
        return false;
    OGRLayer* layer = dataset->CreateLayer("rows", nullptr, wkbPoint, nullptr);
    bool ok = layer != nullptr;
    for (const auto& [name, type] : {std::pair{"count", OFTInteger}, std::pair{"ratio", OFTReal},
             std::pair{"name", OFTString}, std::pair{"day", OFTDate}}) {
        OGRFieldDefn field(name, type);
        ok = ok && layer->CreateField(&field) == OGRERR_NONE;
    }
    ok = ok && dataset->StartTransaction() == OGRERR_NONE;
    for (int i = 1; ok && i <= kRows; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("count", i * 3);
        feature.SetField("ratio", i * 0.25);
        if (i % 7 != 0)
            feature.SetField("name", QStringLiteral("row %1").arg(i).toUtf8().constData());
        feature.SetField("day", 2000 + i % 20, 1 + i % 12, 1 + i % 28);
        feature.SetGeometryDirectly(new OGRPoint(i * 0.01, 45.0));
        ok = layer->CreateFeature(&feature) == OGRERR_NONE && feature.GetFID() == i;
    }
    ok = ok && dataset->CommitTransaction() == OGRERR_NONE && layer->DeleteFeature(kDeletedFid) == OGRERR_NONE;
    GDALClose(dataset);
    return ok;
}

class FidRangeReadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        s_path = QDir(s_dir->path()).filePath(QStringLiteral("rows.gpkg"));
        s_written = writeGeoPackage(s_path);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_written);
        m_source = std::make_unique<GdalShapefileFeatureSource>(s_path, SpatialIndexType::RTree, false, nullptr,
                                                                nullptr, [this] { return m_cancel; }, -1);
        ASSERT_TRUE(m_source->open());
        ASSERT_FALSE(m_source->usesFeatureLocatorTable());
    }

    bool read(const QList<int>& ids, const QList<QString>& names, Rows& rows) const
    {
        return m_source->readAttributeBatch(ids, names, [&rows](int id, const Row& row) {
            rows.append({id, row});
            return true;
        });
    }

    // The rows of `ids` read in the given order and read by id in reverse.
    void expectSameAsReadById(const QList<int>& ids, const QList<QString>& names) const
    {
        Rows inRange;
        ASSERT_TRUE(read(ids, names, inRange));
        QList<int> reversed = ids;
        std::reverse(reversed.begin(), reversed.end());
        Rows byId;
        ASSERT_TRUE(read(reversed, names, byId));
        std::reverse(byId.begin(), byId.end());
        ASSERT_EQ(inRange.size(), ids.size());
        EXPECT_EQ(inRange, byId);
        for (qsizetype i = 0; i < inRange.size(); ++i) {
            EXPECT_EQ(inRange[i].first, ids[i]);
            for (auto value = inRange[i].second.cbegin(); value != inRange[i].second.cend(); ++value)
                EXPECT_EQ(value.value().metaType(), byId[i].second.value(value.key()).metaType()) << value.key().toStdString();
        }
    }

    // The calling thread's layer reads everything again: no filter, no field ignored.
    void expectLayerAsFound() const
    {
        OGRLayer* layer = Access::datasetForCurrentThread(*m_source)->GetLayer(0);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetAttrQueryString(), nullptr);
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        EXPECT_FALSE(definition->IsGeometryIgnored());
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            EXPECT_FALSE(definition->GetFieldDefn(i)->IsIgnored()) << i;
        const Row row = m_source->attributes(302);
        EXPECT_EQ(row.value(QStringLiteral("name")), QVariant(QStringLiteral("row 302")));
        EXPECT_EQ(row.size(), 4);
        GisFeatureGeometry geometry;
        EXPECT_TRUE(m_source->readGeometry(303, geometry));
        EXPECT_FALSE(geometry.points.isEmpty());
    }

    static QList<int> idRange(int first, int last, int step = 1)
    {
        QList<int> ids;
        for (int id = first; id <= last; id += step)
            ids.append(id);
        return ids;
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_path;
    static inline bool s_written = false;
    std::unique_ptr<GdalShapefileFeatureSource> m_source;
    bool m_cancel = false;
};

TEST_F(FidRangeReadTest, RowsEqualThoseReadById)
{
    const struct {
        const char* name;
        QList<int> ids;
        QList<QString> fields;
    } cases[] = {
        {"a page, one field", idRange(1, 200), {QStringLiteral("name")}},
        {"a page, every field", idRange(1, 200), {}},
        {"gaps read through", idRange(3, 240, 3), {QStringLiteral("count"), QStringLiteral("day")}},
        {"up to the last row", idRange(380, kRows), {QStringLiteral("ratio")}},
        {"unknown field", idRange(10, 60), {QStringLiteral("nope")}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        expectSameAsReadById(test.ids, test.fields);
        expectLayerAsFound();
    }
    Rows rows;
    ASSERT_TRUE(read(idRange(1, 20), {QStringLiteral("count"), QStringLiteral("day")}, rows));
    EXPECT_EQ(rows[6].second, (Row{{QStringLiteral("count"), 21}, {QStringLiteral("day"), QStringLiteral("2007/08/08")}}));
}

// A geometry's type, extent, parts and points, for comparing them whole.
using Shape = std::tuple<int, std::array<double, 4>, QList<int>, std::vector<std::pair<double, double>>>;
using Shapes = QList<std::pair<int, Shape>>;

Shape shapeOf(const GisFeatureGeometry& geometry)
{
    std::vector<std::pair<double, double>> points;
    for (const auto& point : geometry.points)
        points.emplace_back(point.x(), point.y());
    const auto& extent = geometry.extent;
    return {int(geometry.shapeType), {extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax()},
            geometry.partStarts, std::move(points)};
}

TEST_F(FidRangeReadTest, GeometriesEqualThoseReadById)
{
    const auto readShapes = [this](const QList<int>& ids, Shapes& shapes) {
        return m_source->readFeatureBatch(ids, GisFeatureRequest{}, false,
            [&shapes](int id, const GisFeatureGeometry& geometry, const Row& row) {
                EXPECT_TRUE(row.isEmpty());
                shapes.append({id, shapeOf(geometry)});
                return true;
            });
    };
    const struct {
        const char* name;
        QList<int> ids;
        bool read;
    } cases[] = {
        {"a page", idRange(1, 200), true},
        {"gaps read through", idRange(3, 240, 3), true},
        {"up to the last row", idRange(380, kRows), true},
        {"past a deleted row", idRange(230, 270), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Shapes inRange;
        EXPECT_EQ(readShapes(test.ids, inRange), test.read);
        QList<int> reversed = test.ids;
        std::reverse(reversed.begin(), reversed.end());
        Shapes byId;
        EXPECT_EQ(readShapes(reversed, byId), test.read);
        if (test.read) {
            std::reverse(byId.begin(), byId.end());
            EXPECT_EQ(inRange, byId);
            ASSERT_EQ(inRange.size(), test.ids.size());
            EXPECT_EQ(inRange.constFirst().second, shapeOf([&] {
                GisFeatureGeometry geometry;
                EXPECT_TRUE(m_source->readGeometry(test.ids.constFirst(), geometry));
                return geometry;
            }()));
        } else {
            EXPECT_EQ(inRange.size(), kDeletedFid - test.ids.constFirst());
        }
        expectLayerAsFound();
    }
}

// Geometries with their rows read one by one inside a run with rows are
// those reads by id give, also past a deleted row; the layer is as found after.
TEST_F(FidRangeReadTest, RunWithRowsReadsWhatReadsByIdRead)
{
    using Read = std::tuple<int, bool, Shape, QMap<QString, QVariant>>;
    const auto readEach = [this](const QList<int>& ids, bool inRun) {
        QList<Read> reads;
        std::optional<GdalShapefileFeatureSource::GeometryRun> run;
        if (inRun)
            run.emplace(*m_source, ids, GdalShapefileFeatureSource::GeometryRun::WithRows{});
        for (const int id : ids) {
            GisFeatureGeometry geometry;
            QMap<QString, QVariant> row;
            const bool read = m_source->readGeometryAndAttributes(id, GisFeatureRequest{}, geometry, &row);
            reads.append({id, read, read ? shapeOf(geometry) : Shape{}, row});
        }
        return reads;
    };
    for (const QList<int>& ids : {idRange(1, 200), idRange(3, 240, 3), idRange(230, 270), idRange(380, kRows)}) {
        SCOPED_TRACE(ids.constFirst());
        const QList<Read> inRun = readEach(ids, true);
        expectLayerAsFound();
        EXPECT_EQ(inRun, readEach(ids, false));
        EXPECT_FALSE(std::get<3>(inRun.constFirst()).isEmpty());
    }
}

// A record the layer does not hold fails the batch, as a read by id does,
// and a batch stopped by its callback or by cancelling fails too; the layer
// reads as before after each, and after a callback that throws.
TEST_F(FidRangeReadTest, FailuresLeaveTheLayerAsFound)
{
    Rows rows;
    EXPECT_FALSE(read(idRange(230, 270), {QStringLiteral("count")}, rows));
    EXPECT_EQ(rows.size(), kDeletedFid - 230);
    expectLayerAsFound();

    QList<int> pastTheEnd = idRange(1, 100);
    pastTheEnd.append(kRows + 1);
    EXPECT_FALSE(read(pastTheEnd, {}, rows));
    expectLayerAsFound();

    int visited = 0;
    EXPECT_FALSE(m_source->readAttributeBatch(idRange(1, 100), {}, [&visited](int, const Row&) {
        return ++visited < 10;
    }));
    EXPECT_EQ(visited, 10);
    expectLayerAsFound();

    EXPECT_THROW(m_source->readAttributeBatch(idRange(1, 100), {}, [](int id, const Row&) {
        if (id == 20)
            throw std::runtime_error("stop");
        return true;
    }),
        std::runtime_error);
    expectLayerAsFound();

    m_cancel = true;
    rows.clear();
    EXPECT_FALSE(read(idRange(1, 100), {}, rows));
    EXPECT_TRUE(rows.isEmpty());
    m_cancel = false;
    expectLayerAsFound();
}

// A run of reads by id goes on where a range batch between its reads left
// the layer, and a filter set on the layer by someone else is left alone.
TEST_F(FidRangeReadTest, ReadsAroundARangeKeepTheirRecords)
{
    Rows rows;
    for (const int first : {1, 51, 101, 151, 301}) {
        for (int id = first; id < first + 25; ++id)
            EXPECT_EQ(m_source->attributes(id).value(QStringLiteral("count")), QVariant(id * 3)) << id;
        ASSERT_TRUE(read(idRange(first + 25, first + 49), {QStringLiteral("count")}, rows));
    }
    for (const auto& [id, row] : rows)
        EXPECT_EQ(row, (Row{{QStringLiteral("count"), id * 3}})) << id;

    OGRLayer* layer = Access::datasetForCurrentThread(*m_source)->GetLayer(0);
    ASSERT_EQ(layer->SetAttributeFilter("count > 600"), OGRERR_NONE);
    rows.clear();
    EXPECT_TRUE(read(idRange(1, 40), {QStringLiteral("count")}, rows));
    EXPECT_EQ(rows.size(), 40);
    EXPECT_STREQ(layer->GetAttrQueryString(), "count > 600");
    layer->SetAttributeFilter(nullptr);
}

// A range hands one geometry from record to record: records of every size
// and kind after each other come out as read alone.
TEST_F(FidRangeReadTest, MixedGeometriesEqualThoseReadAlone)
{
    const char* const wkts[] = {
        "POLYGON((0 0, 4 0, 4 1, 5 1, 5 2, 4 2, 4 3, 3 3, 3 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))",
        "POINT(7 8)",
        "LINESTRING(1 1, 2 2, 3 1, 4 2, 5 1)",
        "MULTIPOLYGON(((10 10, 11 10, 11 11, 10 10)), ((12 12, 14 12, 14 14, 12 14, 12 12)))",
        "MULTIPOINT((1 2), (3 4), (5 6))",
        "POINT(-3 2)",
        "MULTILINESTRING((0 0, 1 1), (2 2, 3 3, 4 4))",
        "POINT(0.5 0.25)",
    };
    const QString path = QDir(s_dir->path()).filePath(QStringLiteral("shapes.gpkg"));
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        // A typed layer, as a layer of any type takes a record table; the
        // driver warns about the records of other types, and stores them.
        OGRLayer* layer = dataset->CreateLayer("shapes", nullptr, wkbMultiPolygon, nullptr);
        ASSERT_NE(layer, nullptr);
        CPLPushErrorHandler(CPLQuietErrorHandler);
        // Three rounds: a range takes no fewer than 16 ids.
        for (std::size_t i = 0; i < 3 * std::size(wkts); ++i) {
            const char* const wkt = wkts[i % std::size(wkts)];
            OGRGeometry* geometry = nullptr;
            EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetGeometryDirectly(geometry);
            EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE) << wkt;
        }
        CPLPopErrorHandler();
        GDALClose(dataset);
    }
    const auto open = [&path] {
        auto source = std::make_unique<GdalShapefileFeatureSource>(path, SpatialIndexType::RTree, false, nullptr,
                                                                   nullptr, [] { return false; }, -1);
        EXPECT_TRUE(source->open());
        return source;
    };
    const auto batch = open();
    ASSERT_FALSE(batch->usesFeatureLocatorTable());
    const QList<int> ids = idRange(1, 3 * int(std::size(wkts)));
    QList<std::tuple<int, Shape, bool, bool>> inRange;
    ASSERT_TRUE(batch->readFeatureBatch(ids, GisFeatureRequest{}, false,
        [&inRange](int id, const GisFeatureGeometry& geometry, const Row&) {
            inRange.append({id, shapeOf(geometry), geometry.simplified, geometry.collapsedToPoint});
            return true;
        }));
    const auto alone = open();
    ASSERT_EQ(inRange.size(), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(wkts[std::size_t(i) % std::size(wkts)]);
        GisFeatureGeometry geometry;
        ASSERT_TRUE(alone->readGeometry(ids[i], geometry));
        EXPECT_EQ(inRange[i], std::make_tuple(ids[i], shapeOf(geometry), geometry.simplified, geometry.collapsedToPoint));
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
