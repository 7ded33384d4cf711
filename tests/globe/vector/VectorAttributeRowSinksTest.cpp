#include "globe/vector/VectorAttributeRowSinks.h"

#include "VectorSourceFixtures.h"

#include "viewer/data/GdalShapefileFeatureSource.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_priv.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Row = QHash<QString, QVariant>;
using Record = QMap<QString, QVariant>;
using Page = VectorSourceSession::AttributeOrdinalPage;

class VectorAttributeRowSinksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        s_path = VectorSourceFixtures::writeCategoryDataset(s_folder->path(), QStringLiteral("GPKG"));
        ASSERT_FALSE(s_path.isEmpty());
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        m_source = std::make_unique<GdalShapefileFeatureSource>(
            s_path, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
        ASSERT_TRUE(m_source->open());
    }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static QString s_path;
    std::unique_ptr<GdalShapefileFeatureSource> m_source;
    std::atomic<bool> m_cancel{false};
};

std::unique_ptr<QTemporaryDir> VectorAttributeRowSinksTest::s_folder;
QString VectorAttributeRowSinksTest::s_path;

// The provider pages read the dataset handle directly, as a session does.
struct OpenDataset {
    explicit OpenDataset(const QString& path)
        : handle(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr))
    {
    }
    ~OpenDataset()
    {
        if (handle != nullptr) {
            GDALClose(handle);
        }
    }
    GDALDataset* dataset() const { return GDALDataset::FromHandle(handle); }
    GDALDatasetH handle;
};

TEST_F(VectorAttributeRowSinksTest, ImportAndPageSinksKeyRowsByRecordId)
{
    const QList<int> ids = m_source->query(m_source->extent()).mid(0, 3);
    ASSERT_EQ(ids.size(), 3);
    const QList<QString> fields{QStringLiteral("cat"), QStringLiteral("num")};
    VectorAttributeRecords imported;
    VectorAttributeRecords paged;
    ASSERT_TRUE(m_source->readAttributeBatch(ids, fields, vectorImportRowSink(m_cancel, imported)));
    ASSERT_TRUE(m_source->readAttributeBatch(ids, fields, vectorAttributePageRowSink(m_cancel, paged)));
    EXPECT_EQ(imported, paged);
    ASSERT_EQ(imported.size(), 3);
    for (const int id : ids) {
        const Record record = imported.value(QString::number(id));
        EXPECT_EQ(record.keys(), QStringList(fields.begin(), fields.end())) << "ordered by field name";
        const Row direct = m_source->attributes(id);
        EXPECT_EQ(record.value(QStringLiteral("cat")), direct.value(QStringLiteral("cat")));
    }
}

TEST_F(VectorAttributeRowSinksTest, OrdinalPageListsRowsInDeliveryOrder)
{
    Page page;
    ASSERT_TRUE(m_source->readAttributeOrdinalPage(10, 4, {QStringLiteral("name")}, vectorOrdinalPageRowSink(m_cancel, page)));
    ASSERT_EQ(page.keys.size(), 4);
    EXPECT_EQ(page.rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString& key = page.keys.at(i);
        EXPECT_EQ(page.rows.value(key).value(QStringLiteral("name")).toString(), QStringLiteral("feature %1").arg(10 + i));
        EXPECT_EQ(key, QString::number(key.toInt())) << "plain decimal";
    }
    EXPECT_FALSE(page.hasMore);
}

TEST_F(VectorAttributeRowSinksTest, EmptyRowsAreStoredAndRepeatedIdsKeepTheLaterRecord)
{
    VectorAttributeRecords records;
    Page page;
    const auto import = vectorImportRowSink(m_cancel, records);
    const auto ordinal = vectorOrdinalPageRowSink(m_cancel, page);
    for (const auto& sink : {import, vectorAttributePageRowSink(m_cancel, records), ordinal}) {
        EXPECT_TRUE(sink(5, Row{}));
        EXPECT_TRUE(sink(7, Row{{QStringLiteral("a"), 1}}));
        EXPECT_TRUE(sink(7, Row{{QStringLiteral("a"), 2}, {QStringLiteral("b"), QVariant()}}));
    }
    for (const VectorAttributeRecords* map : {&records, &page.rows}) {
        ASSERT_EQ(map->size(), 2);
        EXPECT_TRUE(map->contains(QStringLiteral("5")));
        EXPECT_TRUE(map->value(QStringLiteral("5")).isEmpty());
        const Record later{{QStringLiteral("a"), 2}, {QStringLiteral("b"), QVariant()}};
        EXPECT_EQ(map->value(QStringLiteral("7")), later);
    }
    EXPECT_EQ(page.keys, (QList<QString>{QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("7")}));
}

// Page rows with the same values may share one record; values that only
// compare equal (1 and 1.0, 0.0 and -0.0, a null and an empty text) keep
// their own, and a write to a shared record reaches no other row.
TEST_F(VectorAttributeRowSinksTest, PageRowsWithTheSameValuesShareARecord)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const Row rows[] = {
        {{a, QStringLiteral("x")}, {b, 1}},
        {{b, 1}, {a, QStringLiteral("x")}},
        {{a, QStringLiteral("x")}, {b, 1.0}},
        {{a, QStringLiteral("x")}, {b, qlonglong(1)}},
        {{a, 0.0}},
        {{a, -0.0}},
        {{a, QString()}},
        {{a, QStringLiteral("")}},
        {{a, QVariant()}},
        {{a, QStringLiteral("x")}, {b, 1}},
        {{a, QDate(2000, 1, 1)}},
        {{a, QDate(2000, 1, 1)}},
    };
    VectorAttributeRecords records;
    const auto sink = vectorAttributePageRowSink(m_cancel, records);
    for (int id = 0; id < int(std::size(rows)); ++id) {
        ASSERT_TRUE(sink(id, rows[id]));
    }
    ASSERT_EQ(records.size(), qsizetype(std::size(rows)));
    for (int id = 0; id < int(std::size(rows)); ++id) {
        const Record record = records.value(QString::number(id));
        ASSERT_EQ(record.size(), rows[id].size()) << id;
        for (auto value = rows[id].cbegin(); value != rows[id].cend(); ++value) {
            const QVariant stored = record.value(value.key());
            EXPECT_EQ(stored.metaType(), value.value().metaType()) << id;
            EXPECT_EQ(stored, value.value()) << id;
        }
    }
    const auto record = [&records](int id) { return records.value(QString::number(id)); };
    EXPECT_TRUE(record(0).isSharedWith(record(1)));
    EXPECT_FALSE(record(10).isSharedWith(record(11))) << "other types keep their own records";
    for (const int other : {2, 3}) {
        EXPECT_FALSE(record(0).isSharedWith(record(other))) << other;
    }
    EXPECT_FALSE(record(4).isSharedWith(record(5)));
    EXPECT_TRUE(std::signbit(record(5).value(a).toDouble()));
    EXPECT_TRUE(record(6).value(a).toString().isNull());
    EXPECT_FALSE(record(7).value(a).toString().isNull());

    records[QStringLiteral("1")].insert(b, 2);
    EXPECT_EQ(record(0).value(b), QVariant(1));
    EXPECT_EQ(record(1).value(b), QVariant(2));
}

TEST_F(VectorAttributeRowSinksTest, ProviderKeysFollowTheReadersCounterNotTheRowNumbers)
{
    const OpenDataset open(s_path);
    ASSERT_NE(open.handle, nullptr);
    Page page;
    long long counter = 1000;
    ASSERT_TRUE(GdalShapefileFeatureSource::readProviderAttributePage(open.dataset(), 0, 10, 3,
        {QStringLiteral("name")}, {}, vectorProviderPageRowSink(m_cancel, page, counter), nullptr));
    EXPECT_EQ(page.keys,
        (QList<QString>{QStringLiteral("source-row:1000"), QStringLiteral("source-row:1001"),
            QStringLiteral("source-row:1002")}));
    EXPECT_EQ(counter, 1003);
    EXPECT_EQ(page.rows.value(QStringLiteral("source-row:1001")).value(QStringLiteral("name")).toString(),
        QStringLiteral("feature 11"));
}

TEST_F(VectorAttributeRowSinksTest, CancelledReaderSinksStoreNothing)
{
    m_cancel = true;
    const QList<int> ids = m_source->query(m_source->extent()).mid(0, 3);
    VectorAttributeRecords records;
    EXPECT_FALSE(m_source->readAttributeBatch(ids, {}, vectorAttributePageRowSink(m_cancel, records)));
    EXPECT_TRUE(records.isEmpty());

    Page page;
    EXPECT_FALSE(m_source->readAttributeOrdinalPage(0, 3, {}, vectorOrdinalPageRowSink(m_cancel, page)));
    long long counter = 40;
    const OpenDataset open(s_path);
    EXPECT_FALSE(GdalShapefileFeatureSource::readProviderAttributePage(
        open.dataset(), 0, 0, 3, {}, {}, vectorProviderPageRowSink(m_cancel, page, counter), nullptr));
    EXPECT_TRUE(page.keys.isEmpty());
    EXPECT_TRUE(page.rows.isEmpty());
    EXPECT_EQ(counter, 40);
    const auto provider = vectorProviderPageRowSink(m_cancel, page, counter);
    EXPECT_FALSE(provider(0, Row{{QStringLiteral("a"), 1}}));
    EXPECT_EQ(counter, 40);
}

TEST_F(VectorAttributeRowSinksTest, CancelledImportSinkThrows)
{
    const QList<int> ids = m_source->query(m_source->extent()).mid(0, 3);
    VectorAttributeRecords records;
    m_cancel = true;
    try {
        m_source->readAttributeBatch(ids, {}, vectorImportRowSink(m_cancel, records));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Operation cancelled.");
    }
    EXPECT_TRUE(records.isEmpty());
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
