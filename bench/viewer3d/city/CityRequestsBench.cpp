// Camera requests over a 20,000-family catalogue against a plain loop that
// projects the same boxes with QMatrix4x4::map; and the catalogue build
// against reading the same document.
#include "viewer3d/city/CityJsonCameraCatalog.h"
#include "viewer3d/city/CityJsonReader.h"

#include <QMatrix4x4>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace Vantrel3D;

// 20,000 one-square buildings in EPSG:4979 around 9 E 50 N, 141 x 142 grid,
// about 15 m apart, with LoD 1 and LoD 2 roofs on one footprint.
QByteArray requestCity()
{
    QByteArray vertices;
    QByteArray objects;
    int next = 0;
    for (int b = 0; b < 20000; ++b) {
        const double lon = 9.0 + (b % 141) * 0.0002;
        const double lat = 50.0 + (b / 141) * 0.00014;
        objects += "\"b" + QByteArray::number(b) + "\":{\"type\":\"Building\",\"geometry\":[";
        // Both LoDs share the footprint, so 20,000 families stay within the
        // 100,000 vertices that scene coordinates allow.
        for (const auto& [dx, dy] : {std::pair {0.0, 0.0}, {0.0001, 0.0}, {0.0001, 0.00007}, {0.0, 0.00007}})
            vertices += "[" + QByteArray::number(lon + dx, 'f', 7) + "," + QByteArray::number(lat + dy, 'f', 7)
                + ",110],";
        for (int level = 0; level < 2; ++level) {
            objects += QByteArray(level ? "," : "") + "{\"type\":\"MultiSurface\",\"lod\":\"" + (level ? "2" : "1")
                + "\",\"boundaries\":[[[" + QByteArray::number(next) + "," + QByteArray::number(next + 1) + ","
                + QByteArray::number(next + 2) + "," + QByteArray::number(next + 3) + "]]]}";
        }
        next += 4;
        objects += "]}" + QByteArray(b + 1 < 20000 ? "," : "");
    }
    vertices.chop(1);
    return "{\"type\":\"CityJSON\",\"version\":\"2.0\",\"transform\":{\"scale\":[1,1,1],\"translate\":[0,0,0]},"
           "\"metadata\":{\"referenceSystem\":\"https://www.opengis.net/def/crs/EPSG/0/4979\"},\"CityObjects\":{"
        + objects + "},\"vertices\":[" + vertices + "]}";
}

struct Fixture {
    QByteArray text = requestCity();
    CityJsonDocument document = readCityJson(text, {}, {100000, 1000000});
    SceneReference reference {Geodetic {9.014, 50.007, 100.0}};
    CityJsonImportSettings settings;
    std::map<QString, CityJsonCatalogBounds> catalogue;
    CityJsonCameraSnapshot camera;
    QMatrix4x4 matrix;

    Fixture()
    {
        settings.axes = 1;
        catalogue = buildCityJsonCameraCatalog(document, reference, settings, {});
        QMatrix4x4 projection;
        projection.perspective(60.0F, 4.0F / 3.0F, 1.0F, 5000.0F);
        QMatrix4x4 view;
        view.lookAt(QVector3D(0, 800, 1200), QVector3D(0, 0, 0), QVector3D(0, 1, 0));
        QMatrix4x4 depth;
        depth(2, 2) = 0.5F;
        depth(2, 3) = 0.5F;
        matrix = depth * projection * view;
        std::copy(matrix.constData(), matrix.constData() + 16, camera.viewProjection.begin());
        camera.width = 1600;
        camera.height = 1200;
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_CameraRequests(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto requests = cityJsonCameraRequests(f.catalogue, f.camera, {});
        benchmark::DoNotOptimize(requests.data());
    }
    state.counters["families"] = static_cast<double>(f.catalogue.size());
}

// The bare work: eight corners mapped per box, projected extent kept.
void BM_QMatrix4x4MapBoxes(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<std::pair<double, QString>> extents;
        for (const auto& [family, bounds] : f.catalogue) {
            float minX = 1.0F, maxX = -1.0F, minY = 1.0F, maxY = -1.0F;
            for (int corner = 0; corner < 8; ++corner) {
                const QVector3D point = f.matrix.map(QVector3D((corner & 1) ? bounds.high[0] : bounds.low[0],
                    (corner & 2) ? bounds.high[1] : bounds.low[1], (corner & 4) ? bounds.high[2] : bounds.low[2]));
                minX = std::min(minX, point.x());
                maxX = std::max(maxX, point.x());
                minY = std::min(minY, point.y());
                maxY = std::max(maxY, point.y());
            }
            extents.emplace_back(std::max(maxX - minX, maxY - minY), family);
        }
        std::sort(extents.begin(), extents.end());
        benchmark::DoNotOptimize(extents.data());
    }
}

void BM_BuildCatalogue(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto catalogue = buildCityJsonCameraCatalog(f.document, f.reference, f.settings, {});
        benchmark::DoNotOptimize(catalogue.size());
    }
}

void BM_ReadCityJson(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto document = readCityJson(f.text, {}, {100000, 1000000});
        benchmark::DoNotOptimize(document.vertices.data());
    }
}

} // namespace

BENCHMARK(BM_CameraRequests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QMatrix4x4MapBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCityJson)->Unit(benchmark::kMillisecond);
