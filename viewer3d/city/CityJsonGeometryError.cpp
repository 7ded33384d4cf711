#include "viewer3d/city/CityJsonGeometryError.h"

#include <QStringList>

namespace Vantrel3D {
namespace {

std::string describe(const QString& objectId, std::uint64_t geometryIndex, const QString& lod,
    const std::vector<int>& boundaryPath, const QString& reason)
{
    QStringList path;
    for (int index : boundaryPath)
        path.append(QString::number(index));
    return QStringLiteral("Object %1, geometry %2, LoD %3, boundary %4: %5")
        .arg(objectId, QString::number(geometryIndex), lod, path.join(QLatin1Char('/')), reason)
        .toStdString();
}

} // namespace

CityJsonGeometryError::CityJsonGeometryError(const QString& objectId, std::uint64_t geometryIndex,
    const QString& lod, const std::vector<int>& boundaryPath, const QString& reason, const QString& code)
    : std::invalid_argument(describe(objectId, geometryIndex, lod, boundaryPath, reason))
    , objectId(objectId)
    , lod(lod)
    , reason(reason)
    , code(code)
    , geometryIndex(geometryIndex)
    , boundaryPath(boundaryPath)
{
}

} // namespace Vantrel3D
