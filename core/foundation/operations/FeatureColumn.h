#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Vantrel::Core::Operations {

// One named, typed column of a FeatureBatch with its cells, one per row.
struct FeatureColumn
{
    QString name;          // non-empty after trimming, unique in the batch
    std::int32_t type = 4; // producer's type code, carried unchanged
    bool nullable = true;
    QString logicalType;   // producer's own refinement of the type
    QList<QVariant> values;
};

} // namespace Vantrel::Core::Operations
