#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// Cuts a document to one object's family (at one LoD or all) or to a set of
// resident families ({root id: LoD}); ancestors stay as geometry-less
// shells, every geometry slot survives, and only the used vertices remain,
// renumbered in first-use order. `sourceIndices` (optional) receives the
// source index of every output vertex.
VANTREL_VIEWER3D_EXPORT CityJsonDocument cityJsonObjectScope(const CityJsonDocument& source, const QString& objectId,
    const QString& lod, bool allLods, const std::function<void()>& cancel, const QJsonObject& residents,
    std::vector<std::uint64_t>* sourceIndices);

} // namespace Vantrel3D
