#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <vector>

// Everything readVectorDataset takes from the first layer of a dataset.
// Owns its shapes; movable, not copyable.
struct GdalVectorOpenResult {
    // One per field with a non-empty name, in field order.
    QList<Vantrel::Core::Layers::Defs::GisAttributeDefinition> attributeDefinitions;
    // One per feature whose geometry converts to a shape, in reading order,
    // each with its attributes keyed by field name.
    std::vector<std::unique_ptr<Vantrel::Core::Shapes::GisShape>> shapes;
    // Empty when GDAL cannot give one.
    Vantrel::Core::Shapes::GisExtent extent = Vantrel::Core::Shapes::GisExtent::empty();
    // Features read, with or without geometry.
    qint64 featureCount = 0;
    bool isGeographic = false;
    // Metres per unit of a projected system; 1 otherwise.
    double linearUnits = 1.0;
};
