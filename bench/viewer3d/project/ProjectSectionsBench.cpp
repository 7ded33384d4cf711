// Project sections: reading the five display keys and the four layers of
// 100,000 project documents (1,000 distinct documents, each read 100 times)
// with readProjectDisplay and readProjectLayers, beside bare QJsonObject
// lookups of the same keys with no checks and no path resolution (the floor).
#include "viewer3d/project/ProjectDisplay.h"
#include "viewer3d/project/ProjectLayers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kDistinctDocuments = 1000;
constexpr int kReadsPerDocument = 100;

QJsonObject projectSectionsPlacement(std::mt19937& random)
{
    static const char* const modes[] = {"clamp", "relative", "absolute"};
    static const char* const units[] = {"m", "ft", "us-ft"};
    return QJsonObject{
        {QStringLiteral("mode"), QString::fromLatin1(modes[random() % 3])},
        {QStringLiteral("sourceZ"), random() % 2 == 0},
        {QStringLiteral("zUnit"), QString::fromLatin1(units[random() % 3])},
        {QStringLiteral("offsetMetres"), double(int(random() % 2001) - 1000) / 4.0},
        {QStringLiteral("sceneDatum"), random() % 2 == 0},
    };
}

QJsonObject projectSectionsStyled(std::mt19937& random)
{
    return QJsonObject{
        {QStringLiteral("opacity"), double(random() % 101) / 100.0},
        {QStringLiteral("color"), random() % 2 == 0 ? QStringLiteral("#3366cc") : QString()},
        {QStringLiteral("field"), random() % 2 == 0 ? QStringLiteral("name") : QString()},
        {QStringLiteral("text"), random() % 2 == 0 ? QStringLiteral("main") : QString()},
        {QStringLiteral("themeField"), random() % 2 == 0 ? QStringLiteral("fclass") : QString()},
    };
}

const std::vector<QJsonObject>& projectSectionsDocuments()
{
    static const std::vector<QJsonObject> documents = [] {
        std::mt19937 random(151);
        std::vector<QJsonObject> built;
        built.reserve(kDistinctDocuments);
        for (int i = 0; i < kDistinctDocuments; ++i) {
            const QString n = QString::number(i);
            QJsonObject roads{{QStringLiteral("role"), QStringLiteral("roads")},
                              {QStringLiteral("id"), QStringLiteral("roads-") + n},
                              {QStringLiteral("source"), QStringLiteral("vectors/roads.shp")},
                              {QStringLiteral("placement"), projectSectionsPlacement(random)}};
            QJsonObject buildings{{QStringLiteral("role"), QStringLiteral("buildings")},
                                  {QStringLiteral("id"), QStringLiteral("buildings-") + n},
                                  {QStringLiteral("source"), QStringLiteral("../shared/buildings.shp")},
                                  {QStringLiteral("placement"), projectSectionsPlacement(random)}};
            built.push_back(QJsonObject{
                {QStringLiteral("format"), QStringLiteral("Vantrel3D")},
                {QStringLiteral("sceneId"), QStringLiteral("scene-") + n},
                {QStringLiteral("buildingHeight"), 3.0 + double(random() % 100)},
                {QStringLiteral("terrainResolution"), 16 + int(random() % 1009)},
                {QStringLiteral("exaggeration"), 0.25 + double(random() % 39) / 4.0},
                {QStringLiteral("visibility"),
                 QJsonObject{{QStringLiteral("imagery"), true},
                             {QStringLiteral("roads"), random() % 2 == 0},
                             {QStringLiteral("buildings"), true}}},
                {QStringLiteral("appearance"),
                 QJsonArray{QJsonObject{{QStringLiteral("opacity"), 1.0}}, projectSectionsStyled(random),
                            projectSectionsStyled(random)}},
                {QStringLiteral("layers"),
                 QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("terrain")},
                                        {QStringLiteral("id"), QStringLiteral("dem-") + n},
                                        {QStringLiteral("source"), QStringLiteral("dem.tif")}},
                            QJsonObject{{QStringLiteral("role"), QStringLiteral("imagery")},
                                        {QStringLiteral("id"), QStringLiteral("ortho-") + n},
                                        {QStringLiteral("source"), QStringLiteral("/srv/imagery/ortho.tif")}},
                            roads, buildings}},
            });
        }
        return built;
    }();
    return documents;
}

void BM_ProjectSectionsRead(benchmark::State& state)
{
    const std::vector<QJsonObject>& documents = projectSectionsDocuments();
    const QDir folder(QStringLiteral("/srv/projects/city"));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int round = 0; round < kReadsPerDocument; ++round) {
            for (const QJsonObject& document : documents) {
                const Vantrel3D::ProjectDisplaySettings display = Vantrel3D::readProjectDisplay(document);
                const Vantrel3D::SceneOptions layers = Vantrel3D::readProjectLayers(document, folder);
                sum += display.terrainResolution + layers.layerIds.size();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDistinctDocuments * kReadsPerDocument);
}
BENCHMARK(BM_ProjectSectionsRead)->Unit(benchmark::kMillisecond);

// The same keys looked up and converted, nothing checked or resolved.
void BM_ProjectSectionsBareLookups(benchmark::State& state)
{
    const std::vector<QJsonObject>& documents = projectSectionsDocuments();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int round = 0; round < kReadsPerDocument; ++round) {
            for (const QJsonObject& document : documents) {
                double numbers = document.value(QLatin1String("buildingHeight")).toDouble()
                                 + document.value(QLatin1String("terrainResolution")).toDouble()
                                 + document.value(QLatin1String("exaggeration")).toDouble();
                const QJsonObject visibility = document.value(QLatin1String("visibility")).toObject();
                sum += visibility.value(QLatin1String("imagery")).toBool()
                       + visibility.value(QLatin1String("roads")).toBool()
                       + visibility.value(QLatin1String("buildings")).toBool();
                const QJsonArray appearance = document.value(QLatin1String("appearance")).toArray();
                for (qsizetype slot = 0; slot < appearance.size(); ++slot) {
                    const QJsonObject layer = appearance.at(slot).toObject();
                    numbers += layer.value(QLatin1String("opacity")).toDouble();
                    if (slot == 0)
                        continue;
                    sum += layer.value(QLatin1String("color")).toString().size()
                           + layer.value(QLatin1String("field")).toString().size()
                           + layer.value(QLatin1String("text")).toString().size()
                           + layer.value(QLatin1String("themeField")).toString().size();
                }
                sum += document.value(QLatin1String("sceneId")).toString().size();
                const QJsonArray layers = document.value(QLatin1String("layers")).toArray();
                for (qsizetype index = 0; index < layers.size(); ++index) {
                    const QJsonObject layer = layers.at(index).toObject();
                    sum += layer.value(QLatin1String("role")).toString().size()
                           + layer.value(QLatin1String("id")).toString().size()
                           + layer.value(QLatin1String("source")).toString().size();
                    if (index < 2)
                        continue;
                    const QJsonObject placement = layer.value(QLatin1String("placement")).toObject();
                    sum += placement.value(QLatin1String("mode")).toString().size()
                           + placement.value(QLatin1String("sourceZ")).toBool()
                           + placement.value(QLatin1String("zUnit")).toString().size()
                           + placement.value(QLatin1String("sceneDatum")).toBool();
                    numbers += placement.value(QLatin1String("offsetMetres")).toDouble();
                }
                sum += std::int64_t(numbers);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDistinctDocuments * kReadsPerDocument);
}
BENCHMARK(BM_ProjectSectionsBareLookups)->Unit(benchmark::kMillisecond);

} // namespace
