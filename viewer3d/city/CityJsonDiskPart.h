#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDiskReadStats.h"
#include "viewer3d/city/CityJsonDocument.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace Vantrel3D {

// The scope of a CityJSON source (as cityJsonObjectScope cuts it), served
// from a checked ".vrcitypart" file or the source's package when they match
// the unchanged source, else rebuilt from the source and written for the
// next call. Cache trouble never fails the call; an unscoped request reads
// the source and leaves the cache folder alone.
VANTREL_VIEWER3D_EXPORT CityJsonDocument readCityJsonDiskPart(const QString& sourcePath, const QString& objectScope,
    const QString& lod, bool allLods, const QJsonObject& residents, const std::function<void()>& cancel,
    CityJsonDiskReadStats* stats, QString cacheDirectory);

} // namespace Vantrel3D
