#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/TileBoundingVolume.h"
#include "viewer3d/tiles/TileMatrix.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <vector>

namespace Vantrel3D {

// Checks shared by the manifest readers; each throws std::runtime_error with
// the context followed by a fixed text.
VANTREL_VIEWER3D_EXPORT void require(bool condition, const QString& message);

// The model reader has its own legacy glTF 1 field check under the same name,
// so the manifest helpers live in their own namespace.
namespace TilesetJson {
VANTREL_VIEWER3D_EXPORT QJsonObject readObject(const QJsonValue& value, const QString& context);
VANTREL_VIEWER3D_EXPORT double readFiniteNumber(const QJsonValue& value, const QString& context);
VANTREL_VIEWER3D_EXPORT std::vector<double> readNumberArray(const QJsonValue& value, qsizetype count,
                                                            const QString& context);
VANTREL_VIEWER3D_EXPORT void rejectExtensions(const QJsonObject& object, const QString& context);
VANTREL_VIEWER3D_EXPORT void requireLegacyFields(const QJsonObject& object, const QStringList& allowed);
VANTREL_VIEWER3D_EXPORT TileMatrix composeTransform(const TileMatrix& a, const TileMatrix& b);
VANTREL_VIEWER3D_EXPORT TileBoundingVolume readBoundingVolume(const QJsonValue& value, const QString& context);

// The region invariants: west/east in [-pi, pi], south >= -pi/2, north <= pi/2,
// south <= north, minimum height <= maximum height.
bool validTileRegion(const std::vector<double>& values);

} // namespace TilesetJson

} // namespace Vantrel3D
