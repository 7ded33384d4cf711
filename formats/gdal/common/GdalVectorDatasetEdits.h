#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

namespace Vantrel::Formats::Common::Gdal {

// Provider-side edits applied while a dataset is copied, keyed by row: the
// 0-based position of a feature among those with a present, non-empty
// geometry, in reading order. Copies share storage.
struct GdalVectorDatasetEdits {
    QSet<int> deletedRows;
    // Field name to replacing value; invalid or null values change nothing.
    QHash<int, QHash<QString, QVariant>> attributeEdits;
    QHash<int, std::shared_ptr<Core::Shapes::GisShape>> geometryEdits;

    bool isEmpty() const { return deletedRows.isEmpty() && attributeEdits.isEmpty() && geometryEdits.isEmpty(); }
};

} // namespace Vantrel::Formats::Common::Gdal
