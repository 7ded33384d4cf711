#include "analysis/backends/DuckDbAnalysisBackend.h"

#include "analysis/backends/BackendProgress.h"
#include "analysis/engine/AnalysisPlanner.h"
#include "analysis/platform/duckdb/DuckConnection.h"
#include "analysis/platform/duckdb/DuckGeoParquet.h"

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Analysis {

using Core::Operations::OperationCancellationToken;
using namespace Data::DuckDB;

namespace {

void report(const std::function<void(const AnalysisProgress&)>& progress, int percent, const QString& message)
{
    reportExecuting(progress, AnalysisBackend::DuckDb, percent, message);
}

} // namespace

DuckDbAnalysisBackend::~DuckDbAnalysisBackend() = default;

AnalysisBackendCapability DuckDbAnalysisBackend::capability() const
{
    AnalysisBackendCapability duckDb = AnalysisPlanner::defaultCapabilities(true, true)[1];
    duckDb.available = true;
    return duckDb;
}

QMap<QString, QVariant> DuckDbAnalysisBackend::execute(const AnalysisRequest& request,
                                                       const OperationCancellationToken& cancellationToken,
                                                       const std::function<void(const AnalysisProgress&)>& progress)
{
    report(progress, 15, QStringLiteral("Preparing GeoParquet pushdown query."));
    if (cancellationToken.isCancellationRequested())
        throw std::runtime_error("DuckDB analysis was cancelled before execution.");
    if (request.inputKind != AnalysisInputKind::GeoParquet)
        throw std::invalid_argument("The DuckDB P0 backend currently executes GeoParquet inputs only.");
    if (request.source.trimmed().isEmpty())
        throw std::invalid_argument("GeoParquet analysis requires a source path or URL.");

    DuckGeoParquetQuery query;
    const QMap<QString, QVariant>& options = request.options;
    query.columns = options.value(QStringLiteral("columns")).toStringList();
    query.predicateSql = options.value(QStringLiteral("predicateSql")).toString();
    query.predicateParameters = options.value(QStringLiteral("predicateParameters")).toList();
    query.limit = options.value(QStringLiteral("limit")).toLongLong();
    const QVariantList extent = options.value(QStringLiteral("extent")).toList();
    if (extent.size() == 4)
        query.extent = Core::Shapes::GisExtent(extent[0].toDouble(), extent[1].toDouble(), extent[2].toDouble(),
                                               extent[3].toDouble());

    DuckConnection connection{QString()};
    report(progress, 30, QStringLiteral("Executing DuckDB predicate and projection pushdown."));
    const DuckQueryResult result = DuckGeoParquet::query(connection, request.source, query);
    if (cancellationToken.isCancellationRequested()) {
        connection.interrupt();
        throw std::runtime_error("DuckDB analysis was cancelled.");
    }

    QVariantList columns;
    for (const DuckColumn& column : result.columns()) {
        columns.append(QMap<QString, QVariant>{{QStringLiteral("name"), column.name},
                                               {QStringLiteral("type"), column.type},
                                               {QStringLiteral("logicalType"), column.logicalType}});
    }
    const qint64 rowCount = result.rowCount();
    QVariantList rows;
    rows.reserve(static_cast<qsizetype>(rowCount));
    for (qint64 i = 0; i < rowCount; ++i) {
        const QList<QVariant>& values = result.row(i);
        QMap<QString, QVariant> row;
        for (qsizetype c = 0; c < result.columns().size(); ++c)
            row.insert(result.columns()[c].name, c < values.size() ? values[c] : QVariant());
        rows.append(row);
        if (progress && (i % 256 == 0 || i == rowCount - 1)) {
            report(progress, 70 + static_cast<int>(25 * (i + 1) / std::max<qint64>(rowCount, 1)),
                   QStringLiteral("Materializing %1 of %2 rows.").arg(i + 1).arg(rowCount));
        }
    }

    QMap<QString, QVariant> output;
    output.insert(QStringLiteral("columns"), columns);
    output.insert(QStringLiteral("rows"), rows);
    output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(rowCount));
    output.insert(QStringLiteral("source"), request.source);
    return output;
}

} // namespace Vantrel::Analysis
