#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonCatalogBounds.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonPackageIndex.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>

namespace Vantrel3D {

// Reference systems whose catalogues are kept on disk: the global ones
// (geocentric, geographic and UTM zones).
VANTREL_VIEWER3D_EXPORT bool cityJsonPersistentCatalogCrs(int epsg);

// The catalogue from a checked ".vrcitycatalog" file of the unchanged source,
// scene frame and settings, else from `build` (written back when
// `persistent`). Cache trouble never fails the call.
VANTREL_VIEWER3D_EXPORT std::map<QString, CityJsonCatalogBounds> readCityJsonCameraCatalogCached(
    const QString& sourcePath, const SceneReference& reference, const CityJsonImportSettings& settings,
    bool persistent, const QByteArray& keySuffix,
    const std::function<std::map<QString, CityJsonCatalogBounds>()>& build, const std::function<void()>& cancel,
    bool* fromDisk, QString cacheDirectory);

// The disk-cached camera catalogue of a whole document read from `sourcePath`.
VANTREL_VIEWER3D_EXPORT std::map<QString, CityJsonCatalogBounds> readCityJsonCameraCatalog(
    const QString& sourcePath, const CityJsonDocument& document, const SceneReference& reference,
    const CityJsonImportSettings& settings, const std::function<void()>& cancel, bool* fromDisk,
    QString cacheDirectory);

// The catalogue of every record of the source's package, read one record at
// a time; never touches the source itself.
VANTREL_VIEWER3D_EXPORT std::map<QString, CityJsonCatalogBounds> buildCityJsonPackageCatalog(
    const QString& sourcePath, const CityJsonPackageIndex& index, const SceneReference& reference,
    const CityJsonImportSettings& settings, const std::function<void()>& cancel, QString cacheDirectory);

// The disk-cached package catalogue; fails when the package is no longer the
// one `index` was read from.
VANTREL_VIEWER3D_EXPORT std::map<QString, CityJsonCatalogBounds> cityJsonPackageCatalog(const QString& sourcePath,
    const CityJsonPackageIndex& index, const SceneReference& reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel, QString cacheDirectory, bool* fromDisk);

} // namespace Vantrel3D
