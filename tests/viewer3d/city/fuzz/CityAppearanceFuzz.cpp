#include "viewer3d/city/CityJsonMaterialResolver.h"
#include "viewer3d/city/CityJsonRenderSlots.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"
#include "viewer3d/city/CityJsonTextureResolver.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// A few small PNGs that the generated "appearance" may name: a.png opaque
// 2 x 2, b.png half transparent 3 x 1, c.png 1 x 1 transparent.
QString textureFolder()
{
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("vantrel-fuzz-city-appearance"));
        QDir().mkpath(path);
        const struct {
            const char* name;
            int width;
            int height;
            int alpha;
        } images[] = {{"a.png", 2, 2, 255}, {"b.png", 3, 1, 128}, {"c.png", 1, 1, 0}};
        for (const auto& entry : images) {
            QImage image(entry.width, entry.height, QImage::Format_RGBA8888);
            image.fill(QColor(20, 120, 220, entry.alpha));
            image.save(path + QLatin1Char('/') + QLatin1String(entry.name), "PNG");
        }
        return path;
    }();
    return folder;
}

} // namespace

// The input is {"appearance": ..., "geometry": [...]} of one building over
// eight fixed vertices. Refusals are std::invalid_argument (or a budget's
// std::runtime_error); anything else escaping, or a coverage outside 0..1,
// is a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument input
        = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!input.isObject())
        return 0;
    CityJsonDocument document;
    document.json = QJsonObject{{QStringLiteral("type"), QStringLiteral("CityJSON")},
        {QStringLiteral("version"), QStringLiteral("2.0")},
        {QStringLiteral("CityObjects"),
            QJsonObject{{QStringLiteral("B"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("Building")},
                    {QStringLiteral("geometry"), input.object().value(QStringLiteral("geometry"))}}}}}};
    if (input.object().contains(QStringLiteral("appearance")))
        document.json.insert(QStringLiteral("appearance"), input.object().value(QStringLiteral("appearance")));
    for (int i = 0; i < 8; ++i)
        document.vertices.push_back({double(i % 4), double(i / 4), double(i % 2)});
    try {
        const CityJsonSurfaces surfaces = cityJsonSurfaces(document, 1000, 10000, {});
        CityJsonMaterialResolver materials(document, QString(), {});
        CityJsonTextureResolver textures(
            document, textureFolder() + QStringLiteral("/model.city.json"), {}, QString());
        ModelMaterials model = newCityModelMaterials();
        CityJsonRenderSlots renderSlots;
        for (const CityJsonSurface& surface : surfaces.surfaces) {
            const CityJsonSurfaceMaterial material = materials.resolve(surface);
            const CityJsonSurfaceTexture texture = textures.resolve(surface);
            renderSlots.slot(material, texture, material.opacity, textures, model);
        }
        textures.writeAtlas(model);
        for (std::uint32_t slot = 0; slot < model.instances.size(); ++slot) {
            for (const float u : {-1.3f, 0.0f, 0.49f, 7.25f}) {
                const float alpha = textureAlphaAt(model, slot, u, 1.0f - u);
                if (!(alpha >= 0.0f && alpha <= 1.0f + 1e-6f))
                    std::abort();
            }
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
