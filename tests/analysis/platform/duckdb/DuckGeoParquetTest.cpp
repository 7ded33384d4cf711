#include "analysis/platform/duckdb/DuckGeoParquet.h"

#include "DuckFixtures.h"
#include "analysis/platform/duckdb/DuckSql.h"
#include "core/foundation/serialization/GisWkbReader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Data::DuckDB;
using Vantrel::Analysis::Testing::DuckFixtures;
using Vantrel::Core::Shapes::GisExtent;

namespace {

class DuckGeoParquetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures = new DuckFixtures(); }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    static DuckQueryResult run(const QString& source, const DuckGeoParquetQuery& query)
    {
        DuckConnection connection{QString()};
        return DuckGeoParquet::query(connection, source, query);
    }

    static std::string errorOf(const QString& source, const DuckGeoParquetQuery& query)
    {
        try {
            run(source, query);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    }

    static QList<int> ids(const DuckQueryResult& result)
    {
        QList<int> out;
        for (qint64 i = 0; i < result.rowCount(); ++i)
            out.append(result.row(i).value(0).toInt());
        return out;
    }

    static DuckFixtures* fixtures;
};

DuckFixtures* DuckGeoParquetTest::fixtures = nullptr;

DuckGeoParquetQuery idsWhere(const QString& predicate, const QList<QVariant>& parameters = {})
{
    DuckGeoParquetQuery query;
    query.columns = {QStringLiteral("id")};
    query.predicateSql = predicate;
    query.predicateParameters = parameters;
    return query;
}

} // namespace

TEST_F(DuckGeoParquetTest, EqualsAPlainQuery)
{
    DuckGeoParquetQuery query;
    query.columns = {QStringLiteral("geometry"), QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("value")};
    query.predicateSql = QStringLiteral("value > ? OR name IS NULL");
    query.predicateParameters = {100.0};
    const DuckQueryResult ours = run(fixtures->plain(), query);

    DuckConnection plain{QString()};
    const DuckQueryResult reference = plain.execute(
        QStringLiteral("SELECT geometry, id, name, value FROM read_parquet(%1) WHERE (value > 100.0 OR name IS NULL)")
            .arg(Sql::literal(fixtures->plain())));
    ASSERT_EQ(ours.columns().size(), 4);
    EXPECT_EQ(ours.columns()[0].name, QStringLiteral("geometry"));
    EXPECT_EQ(ours.columns()[0].logicalType, QStringLiteral("BLOB"));
    EXPECT_EQ(ours.columns()[1].logicalType, QStringLiteral("INTEGER"));
    EXPECT_EQ(ours.columns()[3].type, 11); // DOUBLE
    ASSERT_EQ(ours.rowCount(), reference.rowCount());
    EXPECT_GT(ours.rowCount(), 300);
    for (qint64 i = 0; i < ours.rowCount(); ++i)
        EXPECT_EQ(ours.row(i), reference.row(i)) << i;
    // NULL → invalid QVariant; WKB as bytes.
    EXPECT_FALSE(ours.row(0).value(2).isValid()); // id 0: name NULL
    EXPECT_EQ(ours.row(1).value(0).metaType().id(), QMetaType::QByteArray);
    EXPECT_THROW(ours.row(ours.rowCount()), std::out_of_range);
}

TEST_F(DuckGeoParquetTest, ValueTypes)
{
    DuckGeoParquetQuery query;
    query.predicateSql = QStringLiteral("id = 16");
    const DuckQueryResult result = run(fixtures->plain(), query);
    ASSERT_EQ(result.rowCount(), 1);
    QMap<QString, QVariant> row;
    for (qsizetype c = 0; c < result.columns().size(); ++c)
        row.insert(result.columns()[c].name, result.row(0)[c]);
    EXPECT_EQ(row.value(QStringLiteral("id")).metaType().id(), QMetaType::Int);
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), QStringLiteral("n16"));
    EXPECT_EQ(row.value(QStringLiteral("value")).toDouble(), 8.0);
    EXPECT_EQ(row.value(QStringLiteral("day")).toDate(), QDate(2024, 1, 17));
    EXPECT_EQ(row.value(QStringLiteral("stamp")).toDateTime().toUTC(),
              QDateTime(QDate(2024, 1, 1), QTime(0, 0, 16), QTimeZone::utc()));
    EXPECT_EQ(row.value(QStringLiteral("flag")).metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(row.value(QStringLiteral("flag")).toBool());
    // A list comes back as its text, with its own type reported.
    EXPECT_EQ(row.value(QStringLiteral("tags")).toString(), QStringLiteral("[16, 17]"));
    for (const DuckColumn& column : result.columns()) {
        if (column.name == QLatin1String("tags")) {
            EXPECT_EQ(column.logicalType, QStringLiteral("LIST"));
        }
    }
}

TEST_F(DuckGeoParquetTest, ExtentEqualsBruteForceWithAndWithoutCovering)
{
    const GisExtent extents[] = {GisExtent(2.5, 3.5, 10, 7), GisExtent(-100, -100, 100, 100), GisExtent(50, 50, 60, 60),
                                 GisExtent(29, 19, 29, 19)};
    for (const GisExtent& extent : extents) {
        QList<int> expected;
        for (int id = 0; id < DuckFixtures::RowCount; ++id) {
            if (DuckFixtures::hasGeometry(id) && DuckFixtures::xOf(id) >= extent.xMin()
                && DuckFixtures::xOf(id) <= extent.xMax() && DuckFixtures::yOf(id) >= extent.yMin()
                && DuckFixtures::yOf(id) <= extent.yMax())
                expected.append(id);
        }
        for (const QString& source : {fixtures->plain(), fixtures->covered()}) {
            // One connection serves every query of its source.
            DuckConnection connection{QString()};
            DuckGeoParquetQuery query = idsWhere(QString());
            query.extent = extent;
            EXPECT_EQ(ids(DuckGeoParquet::query(connection, source, query)), expected)
                << extent.toString().toStdString() << source.toStdString();
            // The limit counts filtered rows only.
            query.limit = 3;
            EXPECT_EQ(ids(DuckGeoParquet::query(connection, source, query)), expected.mid(0, 3));
            query.limit = -1;
            EXPECT_EQ(ids(DuckGeoParquet::query(connection, source, query)).size(), expected.size());
        }
    }
}

TEST_F(DuckGeoParquetTest, EnvelopeOfLinesAndPolygons)
{
    DuckGeoParquetQuery query = idsWhere(QString());
    query.extent = GisExtent(9, 9, 21, 21);
    EXPECT_EQ(ids(run(fixtures->shapes(), query)), (QList<int>{0, 1}));
    query.extent = GisExtent(-2, -2, -1.5, -1.5);
    EXPECT_EQ(ids(run(fixtures->shapes(), query)), QList<int>{2});
}

TEST_F(DuckGeoParquetTest, QuotedNames)
{
    DuckGeoParquetQuery query;
    query.columns = {QStringLiteral("a\"b"), QStringLiteral("id")};
    query.predicateSql = QStringLiteral("\"a\"\"b\" = ?");
    query.predicateParameters = {QStringLiteral("n3")};
    const DuckQueryResult result = run(fixtures->quoted(), query);
    ASSERT_EQ(result.rowCount(), 1);
    EXPECT_EQ(result.columns()[0].name, QStringLiteral("a\"b"));
    EXPECT_EQ(result.row(0).value(1).toInt(), 3);
}

TEST_F(DuckGeoParquetTest, HostTextCannotChangeTheStatement)
{
    const QString written = fixtures->path(QStringLiteral("x.csv"));
    const std::string second =
        errorOf(fixtures->plain(), idsWhere(QStringLiteral("1=1); COPY (SELECT 42) TO '%1'; --").arg(written)));
    EXPECT_NE(second, "no error");
    EXPECT_FALSE(QFile::exists(written));

    const std::string otherFile =
        errorOf(fixtures->plain(), idsWhere(QStringLiteral("(SELECT count(*) FROM read_text('/etc/hostname')) > 0")));
    EXPECT_NE(otherFile.find("Permission Error"), std::string::npos) << otherFile;

    EXPECT_EQ(run(fixtures->plain(), idsWhere(QStringLiteral("name = ?"), {QStringLiteral("' OR 1=1 --")})).rowCount(),
              0);
    EXPECT_EQ(run(fixtures->plain(), idsWhere(QStringLiteral("name = ?"), {QStringLiteral("n1")})).rowCount(), 1);
}

TEST_F(DuckGeoParquetTest, DuckDbMessagesPassThrough)
{
    const std::string spatial = errorOf(fixtures->plain(), idsWhere(QStringLiteral("ST_Intersects(geometry, geometry)")));
    EXPECT_NE(spatial.find("spatial"), std::string::npos) << spatial;
    const std::string url = errorOf(QStringLiteral("https://example.invalid/x.parquet"), idsWhere(QString()));
    EXPECT_NE(url, "no error");
    EXPECT_NE(errorOf(fixtures->path(QStringLiteral("missing.parquet")), idsWhere(QString())), "no error");
    EXPECT_EQ(errorOf(fixtures->plain(), idsWhere(QStringLiteral("id = ?"), {1, 2})),
              "The predicate takes 1 parameters but 2 were given.");
}

TEST_F(DuckGeoParquetTest, ConnectionStaysConfinedToItsSource)
{
    DuckConnection connection{QString()};
    EXPECT_EQ(DuckGeoParquet::query(connection, fixtures->plain(), idsWhere(QStringLiteral("id < 3"))).rowCount(), 3);
    EXPECT_EQ(DuckGeoParquet::query(connection, fixtures->plain(), idsWhere(QStringLiteral("id < 5"))).rowCount(), 5);
    EXPECT_THROW(DuckGeoParquet::query(connection, fixtures->covered(), idsWhere(QString())), std::runtime_error);
    EXPECT_THROW(connection.execute(QStringLiteral("SET enable_external_access = true")), std::runtime_error);
    connection.interrupt(); // nothing runs: harmless
}

TEST_F(DuckGeoParquetTest, EmptyFile)
{
    const DuckQueryResult result = run(fixtures->empty(), DuckGeoParquetQuery());
    EXPECT_EQ(result.rowCount(), 0);
    EXPECT_EQ(result.columns().size(), 8);
}
