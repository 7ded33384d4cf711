// readPlacedCityJson of a generated CityGML city (read, converted and placed
// in the scene) against OGR's GML driver reading every feature of the same
// file (GDALOpenEx + GetNextFeature loop), in one binary. Each side runs
// once untimed first, so that neither pays for growing a cold heap.
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityModelFile.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include "CityGmlBenchData.h"
#include "OgrFeatureLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <exception>

namespace {

// The largest city of this shape that the reader's 200000-element budget
// admits (about 15 MB); a 30 MB city of any shape is refused by that budget.
constexpr int kBuildings = 2800;

struct CityFile {
    CityFile()
    {
        bytes = Vantrel3DBench::generatedCityGml(kBuildings, 5, true);
        path = dir.filePath(QStringLiteral("city.gml"));
        QFile out(path);
        ok = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
    bool ok = false;
};

const CityFile& city()
{
    static const CityFile file;
    return file;
}

void BM_ReadPlacedCityGml(benchmark::State& state)
{
    const CityFile& file = city();
    Vantrel3D::CityJsonImportSettings settings;
    settings.axes = 1;
    settings.lod = QStringLiteral("2");
    settings.sourceCityGml = true;
    // At the generated city's corner.
    auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{9.0, 48.75, 0.0});
    reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    // Render units of kilometres keep the 1.6 km city inside the local scene range.
    reference->renderScale = 1e-3;
    std::size_t faces = 0;
    try {
        benchmark::DoNotOptimize(Vantrel3D::readPlacedCityJson(file.path, reference, settings, {}));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state) {
        try {
            const auto model = Vantrel3D::readPlacedCityJson(file.path, reference, settings, {});
            faces = model && model->cityJson ? model->cityJson->faces.size() : 0;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["MB"] = file.bytes.size() / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.bytes.size());
}

void BM_OgrGmlDriverAllFeatures(benchmark::State& state)
{
    const QByteArray path = city().path.toLocal8Bit();
    std::int64_t features = Vantrel3DBench::readAllOgrFeatures(path.constData(), "GML");
    for (auto _ : state) {
        features = Vantrel3DBench::readAllOgrFeatures(path.constData(), "GML");
        benchmark::DoNotOptimize(features);
    }
    state.counters["features"] = static_cast<double>(features);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * city().bytes.size());
}

// The bare token pass over the same bytes: the part of the load that the
// reader's XML layer alone costs.
void BM_QXmlStreamReaderPass(benchmark::State& state)
{
    const QByteArray& bytes = city().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3DBench::xmlTokenPass(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

} // namespace

BENCHMARK(BM_ReadPlacedCityGml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OgrGmlDriverAllFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QXmlStreamReaderPass)->Unit(benchmark::kMillisecond);
