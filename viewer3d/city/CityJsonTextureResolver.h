#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSurface.h"
#include "viewer3d/city/CityJsonSurfaceTexture.h"
#include "viewer3d/city/CityJsonTextureImage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace Vantrel3D {

struct ModelMaterials;

// Resolves the texture and texture coordinates of each surface of one
// placement, decodes local PNG/JPEG files once per (file, type) within fixed
// budgets and packs them into the model's atlas. Lives for one placement on
// its thread; every refusal is std::invalid_argument.
class VANTREL_VIEWER3D_EXPORT CityJsonTextureResolver {
public:
    CityJsonTextureResolver(
        const CityJsonDocument& document, QString sourcePath, std::function<void()> cancel, QString theme);

    CityJsonSurfaceTexture resolve(const CityJsonSurface& surface);
    // Decoded and placed on first use; the reference stays valid for the
    // resolver's lifetime.
    const CityJsonTextureImage& image(std::int32_t textureIndex);
    // The final atlas: image rows, then 30 texels of data per render material.
    void writeAtlas(ModelMaterials& materials);

    void checkTextureValues(const QJsonValue& boundaries, const QJsonValue& values, int depth) const;
    static std::int32_t textureIndexValue(const QJsonValue& value, qsizetype size);

    QJsonObject objects;
    QJsonObject appearance;
    QJsonArray textures;
    QJsonArray uvs;
    QString sourcePath;
    QString theme;
    std::map<std::pair<QString, std::uint64_t>, std::pair<QString, QJsonValue>> geometryCache;
    // The geometries of the object last resolved.
    QString geometriesOf;
    QJsonArray geometries;
    std::map<std::int32_t, CityJsonTextureImage> images;
    std::map<std::pair<QString, QString>, std::int32_t> files;
    std::int32_t atlasWidth = 32;
    std::int32_t atlasRows = 0;
    std::uint64_t decodedBytes = 0;
    std::function<void()> cancel;
};

} // namespace Vantrel3D
