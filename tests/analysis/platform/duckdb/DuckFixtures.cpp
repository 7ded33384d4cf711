#include "DuckFixtures.h"

#include "../../support/AnalysisTestSupport.h"
#include "analysis/platform/duckdb/DuckConnection.h"
#include "analysis/platform/duckdb/DuckSql.h"

#include <QStringList>

namespace Vantrel::Analysis::Testing {

using Data::DuckDB::DuckConnection;
namespace Sql = Data::DuckDB::Sql;

namespace {

const char* plainGeo =
    R"({"version":"1.1.0","primary_column":"geometry","columns":{"geometry":{"encoding":"WKB","geometry_types":[]}}})";
const char* coveredGeo =
    R"({"version":"1.1.0","primary_column":"geometry","columns":{"geometry":{"encoding":"WKB","geometry_types":[],)"
    R"("covering":{"bbox":{"xmin":["bbox","xmin"],"ymin":["bbox","ymin"],"xmax":["bbox","xmax"],"ymax":["bbox","ymax"]}}}}})";

QString rowsSql()
{
    QStringList values;
    for (int id = 0; id < DuckFixtures::RowCount; ++id) {
        const QString geometry = DuckFixtures::hasGeometry(id)
            ? QStringLiteral("from_hex('%1')")
                  .arg(QString::fromLatin1(
                      wkb(QStringLiteral("POINT (%1 %2)").arg(DuckFixtures::xOf(id)).arg(DuckFixtures::yOf(id)))
                          .toHex()))
            : QStringLiteral("NULL::BLOB");
        values.append(QStringLiteral("(%1, %2, %3, %4)")
                          .arg(id)
                          .arg(id % 7 == 0 ? QStringLiteral("NULL") : Sql::literal(QStringLiteral("n%1").arg(id)))
                          .arg(id % 11 == 0 ? QStringLiteral("NULL") : QString::number(id * 0.5))
                          .arg(geometry));
    }
    return QStringLiteral("SELECT id::INTEGER AS id, name::VARCHAR AS name, value::DOUBLE AS value, "
                          "(DATE '2024-01-01' + id::INTEGER) AS day, "
                          "(TIMESTAMP '2024-01-01 00:00:00' + to_seconds(id::BIGINT)) AS stamp, "
                          "(id % 2 = 0) AS flag, [id, id + 1] AS tags, geometry "
                          "FROM (VALUES %1) t(id, name, value, geometry)")
        .arg(values.join(QStringLiteral(", ")));
}

QString copy(const QString& select, const QString& target, const char* geo)
{
    return QStringLiteral("COPY (%1) TO %2 (FORMAT parquet, KV_METADATA {geo: %3})")
        .arg(select, Sql::literal(target), Sql::literal(QString::fromLatin1(geo)));
}

} // namespace

DuckFixtures::DuckFixtures()
{
    DuckConnection connection{QString()};
    connection.execute(QStringLiteral("CREATE TABLE t AS ") + rowsSql());
    connection.execute(copy(QStringLiteral("SELECT * FROM t"), plain(), plainGeo));
    // The covering holds the true envelope; rows without geometry get none.
    connection.execute(copy(QStringLiteral("SELECT *, CASE WHEN geometry IS NULL THEN NULL ELSE "
                                           "{'xmin': (id % 30)::DOUBLE, 'ymin': (id // 30)::DOUBLE, "
                                           "'xmax': (id % 30)::DOUBLE, 'ymax': (id // 30)::DOUBLE} END AS bbox FROM t"),
                            covered(), coveredGeo));
    connection.execute(copy(QStringLiteral("SELECT id, name AS \"a\"\"b\", geometry FROM t WHERE id < 20"), quoted(),
                            plainGeo));
    connection.execute(copy(QStringLiteral("SELECT * FROM t WHERE id < 0"), empty(), plainGeo));
    const QStringList wkts = {
        QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"),
        QStringLiteral("LINESTRING (20 20, 30 25)"),
        QStringLiteral("POLYGON ((-5 -5, -1 -5, -1 -1, -5 -1, -5 -5))"),
    };
    QStringList rows;
    for (qsizetype i = 0; i < wkts.size(); ++i)
        rows.append(QStringLiteral("(%1, from_hex('%2'))").arg(i).arg(QString::fromLatin1(wkb(wkts[i]).toHex())));
    rows.append(QStringLiteral("(3, from_hex('0103000000'))")); // truncated: no envelope
    connection.execute(copy(QStringLiteral("SELECT id::INTEGER AS id, geometry FROM (VALUES %1) t(id, geometry)")
                                .arg(rows.join(QStringLiteral(", "))),
                            shapes(), plainGeo));
}

} // namespace Vantrel::Analysis::Testing
