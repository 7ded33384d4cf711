// Resolving 200 textured surfaces over 20 distinct PNGs (decode once each,
// pack, write the atlas) against plain QImageReader decoding of the same
// files and a QPainter copy into one atlas. The images are 1024 x 256: 20
// images of 1024 x 1024 would exceed the resolver's 32 MiB decoded budget.
#include "viewer3d/city/CityJsonMaterialResolver.h"
#include "viewer3d/city/CityJsonRenderSlots.h"
#include "viewer3d/city/CityJsonTextureResolver.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace Vantrel3D;

constexpr int imageCount = 20;
constexpr int surfaceCount = 200;
constexpr int width = 1024;
constexpr int height = 256;

struct Fixture {
    QTemporaryDir folder;
    CityJsonDocument document;
    std::vector<CityJsonSurface> surfaces;

    Fixture()
    {
        std::mt19937 random(9);
        QJsonArray textures;
        for (int i = 0; i < imageCount; ++i) {
            QImage image(width, height, QImage::Format_RGBA8888);
            for (int y = 0; y < height; ++y) {
                uchar* row = image.scanLine(y);
                for (int x = 0; x < 4 * width; ++x)
                    row[x] = static_cast<uchar>((x * 7 + y * 3 + i * 11 + (random() & 15)) & 0xff);
            }
            const QString name = QStringLiteral("t%1.png").arg(i);
            image.save(folder.filePath(name));
            textures.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("PNG")},
                {QStringLiteral("image"), name}});
        }
        QJsonArray boundaries;
        QJsonArray values;
        for (int s = 0; s < surfaceCount; ++s) {
            boundaries.append(QJsonArray{QJsonArray{0, 1, 2, 3}});
            values.append(QJsonArray{QJsonArray{s % imageCount, 0, 1, 2, 3}});
        }
        const QJsonObject geometry{{QStringLiteral("type"), QStringLiteral("MultiSurface")},
            {QStringLiteral("lod"), QStringLiteral("2")}, {QStringLiteral("boundaries"), boundaries},
            {QStringLiteral("texture"),
                QJsonObject{{QStringLiteral("t"), QJsonObject{{QStringLiteral("values"), values}}}}}};
        document.json = QJsonObject{{QStringLiteral("CityObjects"),
                                        QJsonObject{{QStringLiteral("B"),
                                            QJsonObject{{QStringLiteral("type"), QStringLiteral("Building")},
                                                {QStringLiteral("geometry"), QJsonArray{geometry}}}}}},
            {QStringLiteral("appearance"),
                QJsonObject{{QStringLiteral("textures"), textures},
                    {QStringLiteral("vertices-texture"),
                        QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 0}, QJsonArray{1, 1}, QJsonArray{0, 1}}}}}};
        document.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int s = 0; s < surfaceCount; ++s) {
            CityJsonSurface surface;
            surface.objectId = QStringLiteral("B");
            surface.boundaryPath = {s};
            surface.rings = {{0, 1, 2, 3}};
            surfaces.push_back(surface);
        }
    }
};

Fixture& fixture()
{
    static Fixture data;
    return data;
}

void ResolveCityTextures(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString source = f.folder.filePath(QStringLiteral("city.json"));
    for (auto _ : state) {
        CityJsonMaterialResolver materials(f.document, QString(), {});
        CityJsonTextureResolver textures(f.document, source, {}, QString());
        ModelMaterials model = newCityModelMaterials();
        CityJsonRenderSlots renderSlots;
        for (const CityJsonSurface& surface : f.surfaces) {
            const CityJsonSurfaceMaterial material = materials.resolve(surface);
            renderSlots.slot(material, textures.resolve(surface), material.opacity, textures, model);
        }
        textures.writeAtlas(model);
        benchmark::DoNotOptimize(model.atlas.constBits());
    }
}

void QtDecodeAndPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QImage atlas(width, imageCount * height + 1, QImage::Format_RGBA8888);
        atlas.fill(Qt::transparent);
        QPainter painter(&atlas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int i = 0; i < imageCount; ++i) {
            QImageReader reader(f.folder.filePath(QStringLiteral("t%1.png").arg(i)));
            const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
            painter.drawImage(0, i * height, image);
        }
        painter.end();
        benchmark::DoNotOptimize(atlas.constBits());
    }
}

} // namespace

BENCHMARK(ResolveCityTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(QtDecodeAndPaint)->Unit(benchmark::kMillisecond);
