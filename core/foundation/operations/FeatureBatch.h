#pragma once

#include "core/foundation/operations/FeatureColumn.h"
#include "core/foundation/operations/OperationResourceBudget.h"

#include "vantrel.core_export.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Vantrel::Core::Operations {

// An immutable columnar table of features: columns of equal length, the coordinate
// system as uninterpreted text and the name of the geometry column (or empty).
// Read-only after construction, so several threads may read one batch.
class VANTREL_CORE_EXPORT FeatureBatch
{
public:
    // rowCount comes from the first column; the structural rules of validate() are
    // checked at once, so a constructed batch always satisfies them (throws otherwise).
    explicit FeatureBatch(QList<FeatureColumn> columns = {}, QString crs = {}, QString geometryColumn = {});

    const QList<FeatureColumn>& columns() const noexcept { return m_columns; }
    std::int64_t rowCount() const noexcept { return m_rowCount; }
    QString crs() const { return m_crs; }
    QString geometryColumn() const { return m_geometryColumn; }

    // Throws std::out_of_range outside the table.
    QVariant value(std::int64_t row, std::int64_t column) const;

    // Byte arrays count their size, other cells twice their text length plus 16.
    std::int64_t estimatedMemoryBytes() const;

    // Structure first (std::invalid_argument), then the row and memory limits of the
    // budget (std::runtime_error); the other limits are not consulted.
    void validate(const OperationResourceBudget& budget) const;

private:
    QList<FeatureColumn> m_columns;
    QString m_crs;
    QString m_geometryColumn;
    std::int64_t m_rowCount = 0;
};

} // namespace Vantrel::Core::Operations
