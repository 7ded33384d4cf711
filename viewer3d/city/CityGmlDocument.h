#pragma once

#include "viewer3d/city/CityGmlMaterial.h"
#include "viewer3d/city/CityGmlObject.h"
#include "viewer3d/city/CityGmlSurface.h"
#include "viewer3d/city/CityGmlTexture.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <vector>

namespace Vantrel3D {

// A validated CityGML 2.0 document: objects, merged polygons, materials,
// textures and the standard-field metadata, with the source bytes.
struct CityGmlDocument {
    QByteArray source;
    QString srsName;
    std::vector<CityGmlObject> objects;
    std::vector<CityGmlSurface> surfaces;
    std::vector<CityGmlMaterial> materials;
    std::vector<CityGmlTexture> textures;
    QJsonArray metadata;
};

} // namespace Vantrel3D
