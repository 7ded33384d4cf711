#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class GDALDataset;
class OGRLayer;

// Library-internal: the feature loop shared by the dataset writer and the append.
namespace Vantrel::Formats::Common::Gdal {

// Writes one feature per shape (null and empty shapes skipped) inside a
// dataset transaction where the driver has one: definition j's value from the
// shape's row goes to layer field `fieldIndexes[j]` (none when negative).
// Reports progress per 1000 shapes up to 95. Throws std::runtime_error with
// `failureMessage` when a feature or the transaction cannot be stored.
void writeShapeFeatures(GDALDataset* dataset, OGRLayer* layer, const QList<Core::Shapes::GisShape*>& shapes,
                        const QList<Core::Layers::Defs::GisAttributeDefinition>& definitions,
                        const QList<int>& fieldIndexes, const QList<QHash<QString, QVariant>>& rows,
                        const std::function<void(int)>& progress, const QString& failureMessage);

} // namespace Vantrel::Formats::Common::Gdal
