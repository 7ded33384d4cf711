#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vantrel3D {

// One polygon surface of a city geometry: rings as indices into the
// document's vertices (exterior first, closing vertex not repeated), its
// semantic surface and the source identities a CityGML conversion left.
struct CityJsonSurface {
    QString objectId;
    QString lod;
    QString polygonId;
    QString solidId;
    QString solidSourceKey;
    std::int32_t shellIndex = -1;
    QStringList buildingIds;
    std::int64_t geometryIndex = 0;
    std::vector<int> boundaryPath;
    std::vector<std::vector<std::uint64_t>> rings;
    std::optional<int> semanticIndex;
    QJsonObject semantics;
    QString surfaceId;
    std::int32_t patchIndex = -1;
    QStringList compositeSurfaceIds;
    QStringList multiGeometryIds;
    QString sourceGeometryType;
    QString sourcePatchType;
};

} // namespace Vantrel3D
