#include "support/viewer/data/AttributeFixtures.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDate>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Access = GdalShapefileFeatureSourceTestAccess;
using Core::Spatial::SpatialIndexType;
using Row = QHash<QString, QVariant>;

constexpr int kAttributeRows = 300;

class GdalShapefileFeatureSourceAttributesTest : public Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_shp = path(QStringLiteral("attrs.shp"));
        ASSERT_TRUE(Tests::writeAttributeShapefile(m_shp, kAttributeRows));
    }

    // With an index the source keeps a locator table; without, ids are FIDs.
    std::unique_ptr<GdalShapefileFeatureSource> openSource(bool withLocators, std::function<bool()> cancel = {}) const
    {
        auto source = std::make_unique<GdalShapefileFeatureSource>(m_shp, SpatialIndexType::RTree, withLocators,
                                                                   nullptr, nullptr, std::move(cancel), -1);
        EXPECT_TRUE(source->open());
        EXPECT_EQ(source->usesFeatureLocatorTable(), withLocators);
        return source;
    }

    // Runs `read` on a fresh thread and tells whether it opened a GDAL dataset there.
    static bool readTouchesGdal(const GdalShapefileFeatureSource& source, const std::function<void()>& read)
    {
        const std::size_t before = Access::datasetCount(source);
        std::size_t during = 0;
        std::thread reader([&] {
            read();
            during = Access::datasetCount(source);
        });
        reader.join();
        return during > before;
    }

    QString m_shp;
};

Row expectedRow(int i)
{
    return Row{
        {QStringLiteral("count"), QVariant(i * 3)},
        {QStringLiteral("ratio"), QVariant(i * 0.25 + 0.125)},
        {QStringLiteral("big"), QVariant(qlonglong(5000000000LL + i))},
        {QStringLiteral("name"), i % 7 == 0 ? QVariant() : QVariant(QStringLiteral("row %1").arg(i))},
        {QStringLiteral("day"),
         QVariant(QDate(2000 + i % 20, 1 + i % 12, 1 + i % 28).toString(QStringLiteral("yyyy/MM/dd")))},
    };
}

void expectSameRow(const Row& actual, const Row& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(actual.contains(it.key()));
        const QVariant value = actual.value(it.key());
        EXPECT_EQ(value.isValid(), it.value().isValid());
        EXPECT_EQ(value.metaType(), it.value().metaType());
        EXPECT_EQ(value, it.value());
    }
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, ValuesAndRowsFollowTheFieldTypes)
{
    for (const bool withLocators : {true, false}) {
        SCOPED_TRACE(withLocators ? "locator table" : "FID ids");
        const auto source = openSource(withLocators);
        for (const int id : {0, 1, 8, 123, kAttributeRows - 1}) {
            SCOPED_TRACE(id);
            const Row expected = expectedRow(id);
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                const QVariant value = source->attributeValue(id, it.key());
                EXPECT_EQ(value.metaType(), it.value().metaType());
                EXPECT_EQ(value, it.value());
            }
            expectSameRow(source->attributes(id), expected);
            // The second read comes from the row cache.
            expectSameRow(source->attributes(id), expected);
        }
    }
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, FidNameIgnoresCaseAndBlanks)
{
    const auto withLocators = openSource(true);
    const QVariant fid = withLocators->attributeValue(42, QStringLiteral("  OGR_FID "));
    EXPECT_EQ(fid.metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(fid.toLongLong(), Access::locators(*withLocators).at(42).fid);
    EXPECT_FALSE(withLocators->attributeValue(kAttributeRows, QStringLiteral("ogr_fid")).isValid());

    const auto withoutLocators = openSource(false);
    EXPECT_EQ(withoutLocators->attributeValue(17, QStringLiteral("Ogr_Fid")), QVariant(qlonglong(17)));
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, MissingFieldIsCachedAsInvalid)
{
    const auto source = openSource(true);
    EXPECT_FALSE(source->attributeValue(5, QStringLiteral("nothing")).isValid());
    QVariant second(1);
    EXPECT_FALSE(readTouchesGdal(*source, [&] { second = source->attributeValue(5, QStringLiteral("NOTHING")); }));
    EXPECT_FALSE(second.isValid());
    // An uncached value does need a dataset of its own on a new thread.
    EXPECT_TRUE(readTouchesGdal(*source, [&] { second = source->attributeValue(6, QStringLiteral("nothing")); }));
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, ValueByOtherCaseComesFromCachedRowAndIsCached)
{
    const auto source = openSource(true);
    ASSERT_FALSE(source->attributes(9).isEmpty());
    QVariant value;
    EXPECT_FALSE(readTouchesGdal(*source, [&] { value = source->attributeValue(9, QStringLiteral("NAME")); }));
    EXPECT_EQ(value, QVariant(QStringLiteral("row 9")));
    // A field the cached row lacks is answered (invalid) without GDAL too.
    EXPECT_FALSE(readTouchesGdal(*source, [&] { value = source->attributeValue(9, QStringLiteral("absent")); }));
    EXPECT_FALSE(value.isValid());
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, BadIdsAndClosedSourcesGiveNothing)
{
    const auto source = openSource(true);
    EXPECT_TRUE(source->attributes(-1).isEmpty());
    EXPECT_TRUE(source->attributes(kAttributeRows).isEmpty());
    EXPECT_FALSE(source->attributeValue(-1, QStringLiteral("count")).isValid());
    EXPECT_FALSE(source->attributeValue(1, QStringLiteral("   ")).isValid());
    source->releaseResources();
    EXPECT_TRUE(source->attributes(1).isEmpty());
    EXPECT_FALSE(source->attributeValue(1, QStringLiteral("count")).isValid());
    // Nothing was cached while closed: after reopening the row is read afresh.
    ASSERT_TRUE(source->open());
    expectSameRow(source->attributes(1), expectedRow(1));
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, PrefetchFillsTheValueCacheInOnePass)
{
    const auto source = openSource(true);
    const QList<int> ids{250, 3, 3, 77, kAttributeRows, -4, 140};
    source->prefetchAttributeValues(ids, QStringLiteral(" Count "));
    source->prefetchAttributeValues({1, 2}, QStringLiteral("absent"));
    QList<QVariant> values;
    EXPECT_FALSE(readTouchesGdal(*source, [&] {
        for (const int id : {250, 3, 77, 140})
            values.append(source->attributeValue(id, QStringLiteral("count")));
        values.append(source->attributeValue(2, QStringLiteral("absent")));
    }));
    EXPECT_EQ(values, (QList<QVariant>{750, 9, 231, 420, QVariant()}));
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, AttributeBatchFiltersNamesInSequenceOrder)
{
    const auto source = openSource(true);
    QList<int> visited;
    const bool ok = source->readAttributeBatch(
        {20, 4, 20, 11}, {QStringLiteral("count"), QStringLiteral("Name")}, [&](int id, const Row& row) {
            visited.append(id);
            EXPECT_EQ(row, (Row{{QStringLiteral("count"), QVariant(id * 3)}}));
            return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(visited, (QList<int>{4, 11, 20}));
    EXPECT_FALSE(source->readAttributeBatch({1}, {}, {}));
    EXPECT_FALSE(source->readAttributeBatch({1, 2}, {}, [](int, const Row&) { return false; }));
}

// A row sink that throws (an import's sink does on cancel) stops the batch
// with its exception, and the source reads as before afterwards.
TEST_F(GdalShapefileFeatureSourceAttributesTest, AttributeBatchPassesASinkExceptionOn)
{
    for (const bool withLocators : {true, false}) {
        SCOPED_TRACE(withLocators ? "locator table" : "FID ids");
        const auto source = openSource(withLocators);
        EXPECT_THROW(source->readAttributeBatch({3, 5, 7}, {}, [](int id, const Row&) -> bool {
            if (id == 5)
                throw std::runtime_error("stop");
            return true;
        }),
            std::runtime_error);
        QList<int> visited;
        EXPECT_TRUE(source->readAttributeBatch({3, 5, 7}, {}, [&](int id, const Row& row) {
            visited.append(id);
            expectSameRow(row, expectedRow(id));
            return true;
        }));
        EXPECT_EQ(visited, (QList<int>{3, 5, 7}));
    }
}

// A batch skips the geometry and the fields nobody asked for while it reads,
// and leaves the layer as it found it for the reads that follow.
TEST_F(GdalShapefileFeatureSourceAttributesTest, AttributeBatchLeavesGeometryAndOtherFieldsReadable)
{
    for (const bool withLocators : {true, false}) {
        SCOPED_TRACE(withLocators ? "locator table" : "FID ids");
        const auto source = openSource(withLocators);
        int rows = 0;
        EXPECT_TRUE(source->readAttributeBatch({3, 5}, {QStringLiteral("count")}, [&](int id, const Row& row) {
            ++rows;
            EXPECT_EQ(row, (Row{{QStringLiteral("count"), QVariant(id * 3)}}));
            return true;
        }));
        EXPECT_TRUE(source->readAttributeBatch({6, 7}, {}, [&](int id, const Row& row) {
            ++rows;
            expectSameRow(row, expectedRow(id));
            return true;
        }));
        EXPECT_EQ(rows, 4);
        // Records no cache holds yet, read on the batch's own thread and dataset.
        for (const int id : {9, 10}) {
            GisFeatureGeometry geometry;
            EXPECT_TRUE(source->readGeometry(id, geometry));
            EXPECT_FALSE(geometry.points.isEmpty());
        }
        expectSameRow(source->attributes(12), expectedRow(12));
    }
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, OrdinalPagesCheckTheirBounds)
{
    const auto never = [](int, const Row&) {
        ADD_FAILURE() << "callback called";
        return true;
    };
    for (const bool withLocators : {true, false}) {
        SCOPED_TRACE(withLocators ? "locator table" : "FID ids");
        const auto source = openSource(withLocators);
        EXPECT_TRUE(source->readAttributeOrdinalPage(0, 0, {}, never));
        EXPECT_FALSE(source->readAttributeOrdinalPage(0, 1025, {}, never));
        EXPECT_FALSE(source->readAttributeOrdinalPage(-1, 1, {}, never));
        EXPECT_FALSE(source->readAttributeOrdinalPage(kAttributeRows - 1, 2, {}, never));
        EXPECT_FALSE(source->readAttributeOrdinalPage(0, 1, {}, {}));

        QList<int> ids;
        EXPECT_TRUE(source->readAttributeOrdinalPage(kAttributeRows - 5, 5, {}, [&](int id, const Row& row) {
            ids.append(id);
            expectSameRow(row, expectedRow(id));
            return true;
        }));
        EXPECT_EQ(ids, (QList<int>{kAttributeRows - 5, kAttributeRows - 4, kAttributeRows - 3, kAttributeRows - 2, kAttributeRows - 1}));
    }
    bool cancelled = false;
    const auto cancellable = openSource(false, [&] { return cancelled; });
    cancelled = true;
    EXPECT_FALSE(cancellable->readAttributeOrdinalPage(0, 1, {}, never));
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, ProviderPageReportsTheLayerEnd)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(m_shp.toUtf8().constData(), GDAL_OF_VECTOR));
    ASSERT_TRUE(dataset);
    QList<long long> fids;
    const auto collect = [&](long long fid, const Row& row) {
        fids.append(fid);
        EXPECT_EQ(row.keys(), QList<QString>{QStringLiteral("big")});
        return true;
    };
    const QList<QString> big{QStringLiteral("big")};

    bool reachedEnd = true;
    EXPECT_TRUE(GdalShapefileFeatureSource::readProviderAttributePage(dataset.get(), -1, kAttributeRows - 2, 3, big, {},
                                                                       collect, &reachedEnd));
    EXPECT_TRUE(reachedEnd);
    EXPECT_EQ(fids, (QList<long long>{kAttributeRows - 2, kAttributeRows - 1}));
    EXPECT_FALSE(GdalShapefileFeatureSource::readProviderAttributePage(dataset.get(), 0, kAttributeRows - 2, 3, big, {},
                                                                        collect, nullptr));

    reachedEnd = true;
    fids.clear();
    EXPECT_TRUE(GdalShapefileFeatureSource::readProviderAttributePage(dataset.get(), 0, 10, 2, big, {}, collect,
                                                                       &reachedEnd));
    EXPECT_FALSE(reachedEnd);
    EXPECT_EQ(fids, (QList<long long>{10, 11}));

    const struct {
        const char* name;
        GDALDataset* dataset;
        int layer;
        int first;
        int count;
        bool cancel;
    } refused[] = {
        {"no dataset", nullptr, 0, 0, 1, false}, {"missing layer", dataset.get(), 3, 0, 1, false},
        {"negative first", dataset.get(), 0, -1, 1, false}, {"negative count", dataset.get(), 0, 0, -1, false},
        {"count too big", dataset.get(), 0, 0, 1025, false}, {"cancelled", dataset.get(), 0, 0, 1, true},
        {"beyond 2^31", dataset.get(), 0, 2147483647, 1, false},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(GdalShapefileFeatureSource::readProviderAttributePage(
            c.dataset, c.layer, c.first, c.count, {}, [&] { return c.cancel; }, collect, &reachedEnd));
        EXPECT_FALSE(reachedEnd);
    }
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, ProviderRowsMapToRecordIds)
{
    for (const bool withLocators : {true, false}) {
        SCOPED_TRACE(withLocators ? "locator table" : "FID ids");
        const auto source = openSource(withLocators);
        const long long fid = withLocators ? Access::locators(*source).at(33).fid : 33;
        EXPECT_EQ(source->recordIdForProviderRow(0, 33, fid), 33);
        EXPECT_EQ(source->recordIdForProviderRow(0, 33, fid + 1), -1);
        EXPECT_EQ(source->recordIdForProviderRow(1, 33, fid), -1);
        EXPECT_EQ(source->recordIdForProviderRow(0, -1, fid), -1);
        EXPECT_EQ(source->recordIdForProviderRow(0, kAttributeRows, kAttributeRows), -1);
    }
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, ThreadsShareTheCaches)
{
    const auto source = openSource(true);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kAttributeRows; ++i) {
                const int id = (i * 7 + t * 31) % kAttributeRows;
                if (source->attributeValue(id, QStringLiteral("count")) != QVariant(id * 3)
                    || source->attributes(id).value(QStringLiteral("big")) != QVariant(qlonglong(5000000000LL + id)))
                    ++wrong;
            }
            source->prefetchAttributeValues({1, 2, 3}, QStringLiteral("ratio"));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(GdalShapefileFeatureSourceAttributesTest, LegacyEncodedTextDoesNotBreakReading)
{
    const QString latin1 = path(QStringLiteral("latin1.shp"));
    ASSERT_TRUE(Tests::writeLatin1Shapefile(latin1));
    GdalShapefileFeatureSource source(latin1, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source.open());
    const QString name = source.attributeValue(0, QStringLiteral("name")).toString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("caf")));
    EXPECT_EQ(source.attributes(0).value(QStringLiteral("name")).toString(), name);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
