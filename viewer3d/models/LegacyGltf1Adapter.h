#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/models/B3dmContainer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace Vantrel3D {

// The legacy content rewritten as a GLB 2.0 and its CESIUM_RTC centre.
struct LegacyGltf1Glb {
    QByteArray glb;
    Vec3d rtcCenter;
};

// glTF 1 id → zero-based index, per dictionary name, in ascending id order.
using LegacyIdIndex = QHash<QString, QHash<QString, int>>;

// Converts a table-free b3dm's GLB 1 of the one accepted legacy profile;
// throws std::runtime_error on any departure from it.
VANTREL_VIEWER3D_EXPORT LegacyGltf1Glb adaptLegacyGltf1(const B3dmContainer& container);

// Throws "Unsupported field in Verezodo glTF 1 profile" for any key of object
// outside allowed.
VANTREL_VIEWER3D_EXPORT void requireLegacyFields(const QJsonObject& object, const QStringList& allowed);

// The index of the entry that value (a string id) names in dictionary.
VANTREL_VIEWER3D_EXPORT int resolveLegacyReference(const LegacyIdIndex& index, const QString& dictionary,
                                                   const QJsonValue& value);

// The slice of the binary body that the bufferView reference value names.
VANTREL_VIEWER3D_EXPORT QByteArray legacyBinaryView(const QJsonObject& gltf1, const LegacyIdIndex& index,
                                                    const QByteArray& body, const QJsonValue& value);

} // namespace Vantrel3D
