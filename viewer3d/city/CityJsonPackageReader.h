#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonPackageIndex.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QIODevice;

namespace Vantrel3D {

// Validates an open package against the source stamp; nothing when any
// check fails.
VANTREL_VIEWER3D_EXPORT std::optional<CityJsonPackageIndex> readPackageIndex(
    QIODevice& device, const QString& sourcePath, const QByteArray& sourceStamp);

// The index of the source's package in the cache folder (empty: default);
// nothing without a valid package. Throws when the source is missing.
VANTREL_VIEWER3D_EXPORT std::optional<CityJsonPackageIndex> readCityJsonPackageIndex(
    const QString& sourcePath, QString cacheDirectory);

// One open package of one source. Every read re-checks the stamp and the
// record digests, so a package replaced meanwhile is never mixed in. One
// thread at a time.
class VANTREL_VIEWER3D_EXPORT CityJsonPackageReader {
public:
    CityJsonPackageReader(const QString& sourcePath, QString cacheDirectory, const std::function<void()>& cancel);
    CityJsonPackageReader(const CityJsonPackageReader&) = delete;
    CityJsonPackageReader& operator=(const CityJsonPackageReader&) = delete;

    // The named families ({id: LoD label}, 1 to 32) merged into one
    // document; nothing when a record is missing, damaged or inconsistent.
    std::optional<CityJsonDocument> read(const QJsonObject& families, const std::function<void()>& cancel);

    const std::optional<CityJsonPackageIndex>& packageIndex() const { return index; }

private:
    std::optional<CityJsonDocument> merge(const QJsonObject& families, const std::function<void()>& cancel);

    QString sourcePath;
    QByteArray sourceStamp;
    QFile file;
    std::optional<CityJsonPackageIndex> index;
    std::map<std::pair<QString, QString>, QJsonObject> records;
};

// One reader for one read; nothing at once for 0 or more than 32 families.
VANTREL_VIEWER3D_EXPORT std::optional<CityJsonDocument> readCityJsonPackage(const QString& sourcePath,
    const QJsonObject& families, const std::function<void()>& cancel, QString cacheDirectory);

} // namespace Vantrel3D
