#include "core/foundation/operations/FeatureBatch.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Operations {

namespace {

bool isNullCell(const QVariant& cell)
{
    return !cell.isValid() || cell.isNull();
}

} // namespace

FeatureBatch::FeatureBatch(QList<FeatureColumn> columns, QString crs, QString geometryColumn)
    : m_columns(std::move(columns))
    , m_crs(std::move(crs))
    , m_geometryColumn(std::move(geometryColumn))
    , m_rowCount(m_columns.isEmpty() ? 0 : m_columns.first().values.size())
{
    validate(OperationResourceBudget());
}

QVariant FeatureBatch::value(std::int64_t row, std::int64_t column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= m_columns.size())
        throw std::out_of_range("FeatureBatch cell is out of range");
    return m_columns.at(column).values.at(row);
}

std::int64_t FeatureBatch::estimatedMemoryBytes() const
{
    std::int64_t bytes = 0;
    for (const FeatureColumn& column : m_columns) {
        for (const QVariant& cell : column.values) {
            if (cell.metaType().id() == QMetaType::QByteArray)
                bytes += cell.toByteArray().size();
            else
                bytes += 2 * std::int64_t(cell.toString().size()) + 16;
        }
    }
    return bytes;
}

void FeatureBatch::validate(const OperationResourceBudget& budget) const
{
    if (!budget.isValid())
        throw std::invalid_argument("FeatureBatch resource budget is invalid");

    QSet<QString> names;
    names.reserve(m_columns.size());
    for (const FeatureColumn& column : m_columns) {
        // Only emptiness is judged after trimming; uniqueness compares the names as given.
        if (column.name.trimmed().isEmpty() || names.contains(column.name))
            throw std::invalid_argument("FeatureBatch field names must be non-empty and unique");
        names.insert(column.name);
        if (column.values.size() != m_rowCount)
            throw std::invalid_argument("FeatureBatch columns must have equal row counts");
        if (!column.nullable && std::any_of(column.values.cbegin(), column.values.cend(), isNullCell))
            throw std::invalid_argument("FeatureBatch non-nullable column contains null");
    }

    if (!m_geometryColumn.isEmpty() && !names.contains(m_geometryColumn))
        throw std::invalid_argument("FeatureBatch geometry column is missing");

    if (budget.maximumOutputRows > 0 && budget.maximumOutputRows < m_rowCount)
        throw std::runtime_error("FeatureBatch exceeds output row budget");
    if (budget.maximumMemoryBytes > 0 && budget.maximumMemoryBytes < estimatedMemoryBytes())
        throw std::runtime_error("FeatureBatch exceeds memory budget");
}

} // namespace Vantrel::Core::Operations
