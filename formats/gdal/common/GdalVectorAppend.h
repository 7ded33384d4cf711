#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// Adds the shapes (null and empty ones skipped) with their attributes to the
// first layer of an existing dataset, creating the fields it lacks; values
// go to the field of the same name wherever the layer has it. Without
// definitions they are inferred. With no shapes the file is not touched.
// `progress` (may be empty) receives 0, at most one value per 1000 shapes
// up to 95, and 100. Throws std::runtime_error on failure.
VANTREL_FORMATS_EXPORT void appendVectorDataset(const QString& path, const QList<Core::Shapes::GisShape*>& shapes,
                                                const QList<Core::Layers::Defs::GisAttributeDefinition>& attributeDefinitions,
                                                const std::function<void(int)>& progress);

} // namespace Vantrel::Formats::Common::Gdal
