#include "analysis/platform/duckdb/DuckSql.h"

namespace Vantrel::Data::DuckDB::Sql {

QString identifier(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString literal(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString number(double value)
{
    // Quoted, so that nan and inf read back too.
    return QStringLiteral("CAST('%1' AS DOUBLE)").arg(QString::number(value, 'g', 17));
}

} // namespace Vantrel::Data::DuckDB::Sql
