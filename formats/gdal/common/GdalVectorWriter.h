#pragma once

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Common::Gdal {

// Creates a new dataset with the named GDAL driver and writes the shapes
// (null and empty ones skipped) with their attributes into one layer.
// Without definitions they are inferred from the shapes. The sidecar files
// are removed first. Lines and polygons are written as multi-geometries;
// polygon rings become shells and holes again. Shapefiles are written in
// UTF-8. `progress` (may be empty) receives 0, at most one value per 1000
// shapes up to 95, and 100. Throws std::runtime_error on failure.
VANTREL_FORMATS_EXPORT void writeVectorDataset(const QString& path, const QString& driverName,
                                               const QString& layerName,
                                               const QList<Core::Shapes::GisShape*>& shapes,
                                               const QList<Core::Layers::Defs::GisAttributeDefinition>& attributeDefinitions,
                                               const QList<QString>& sidecarSuffixes,
                                               const std::function<void(int)>& progress);

// The same, with the layer's coordinate system written into the dataset
// (none when the pointer is empty or GDAL cannot load it).
VANTREL_FORMATS_EXPORT void writeVectorDataset(const QString& path, const QString& driverName,
                                               const QString& layerName,
                                               const QList<Core::Shapes::GisShape*>& shapes,
                                               const QList<Core::Layers::Defs::GisAttributeDefinition>& attributeDefinitions,
                                               const QList<QString>& sidecarSuffixes,
                                               const std::function<void(int)>& progress,
                                               const std::shared_ptr<const Core::CoordinateSystems::CoordinateSystem>& coordinateSystem);

// Deletes the folder of `path` + "/" + its name without the last suffix +
// each suffix (".shx", ".dbf" ...). Missing files are ignored; never fails.
VANTREL_FORMATS_EXPORT void removeSidecars(const QString& path, const QList<QString>& suffixes);

} // namespace Vantrel::Formats::Common::Gdal
