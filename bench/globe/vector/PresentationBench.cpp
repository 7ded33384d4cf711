// applyVectorPresentation on hand-built layers: category colours over 100,000
// features of six vertices beside a plain loop writing the same colour bytes
// into a vertex vector (the floor), and 1,000 labels beside QPainter drawing
// the same texts into images.
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorCategories.h"
#include "globe/vector/VectorPresentation.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using Vertex = GlobeRenderVertex<GlobeVectorVertexTag>;

constexpr int categoryFeatures = 100'000;
constexpr int labelFeatures = 1'000;
constexpr int verticesPerFeature = 6;

Vec3 unitAt(double lonDegrees, double latDegrees)
{
    const double lon = lonDegrees * 3.141592653589793 / 180.0;
    const double lat = latDegrees * 3.141592653589793 / 180.0;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// `features` ranges of six vertices around 10 E 45 N, with "kind" (40
// values) and "name" in their rows.
VectorImportResult layerOf(int features)
{
    VectorImportResult layer;
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->origin = unitAt(10.0, 45.0);
    for (int f = 0; f < features; ++f) {
        VectorRenderMesh::FeatureRecord record;
        record.firstVertex = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
        record.vertexCount = verticesPerFeature;
        record.featureKey = QString::number(f);
        const Vec3 p = unitAt(10.0 + 0.001 * (f % 1000), 45.0 + 0.001 * (f / 1000));
        Vertex vertex;
        vertex.position = {float(p.x - mesh->origin.x), float(p.y - mesh->origin.y), float(p.z - mesh->origin.z)};
        for (int v = 0; v < verticesPerFeature; ++v) {
            mesh->vertices.appendVertex(vertex);
        }
        mesh->features.append(record);
        layer.attributes.insert(record.featureKey, QVariantMap{{QStringLiteral("kind"), QStringLiteral("k%1").arg(f % 40)},
                                                       {QStringLiteral("name"), QStringLiteral("Place %1").arg(f)}});
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    layer.mesh = mesh;
    layer.attributeFields = {QStringLiteral("kind"), QStringLiteral("name")};
    return layer;
}

void BM_PresentationCategories(benchmark::State& state)
{
    VectorImportResult layer = layerOf(categoryFeatures);
    const QJsonObject style{{QStringLiteral("categoryField"), QStringLiteral("kind")},
        {QStringLiteral("categories"), vectorCategories(layer, QStringLiteral("kind"))}};
    QString error;
    for (auto _ : state) {
        if (!applyVectorPresentation(layer, style, error, nullptr, {}, VectorPresentationMode::Build, false)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(layer.mesh.get());
    }
    state.SetItemsProcessed(state.iterations() * categoryFeatures);
}
BENCHMARK(BM_PresentationCategories)->Unit(benchmark::kMillisecond);

// The floor: the category colour of each feature looked up in the same rows
// and table, written into a plain vertex vector.
void BM_PlainRecolourLoop(benchmark::State& state)
{
    const VectorImportResult layer = layerOf(categoryFeatures);
    const QJsonObject categories = vectorCategories(layer, QStringLiteral("kind"));
    const QColor base(Qt::gray);
    std::vector<Vertex> vertices(static_cast<std::size_t>(categoryFeatures) * verticesPerFeature);
    for (auto _ : state) {
        for (const auto& range : layer.mesh->features) {
            const QColor colour = vectorFeatureColor(QStringLiteral("kind"), base, layer, categories, range.featureKey);
            const std::array<std::uint8_t, 3> bytes{std::uint8_t(colour.red()), std::uint8_t(colour.green()),
                std::uint8_t(colour.blue())};
            for (std::uint32_t v = range.firstVertex; v < range.firstVertex + range.vertexCount; ++v) {
                vertices[v].color = bytes;
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * categoryFeatures);
}
BENCHMARK(BM_PlainRecolourLoop)->Unit(benchmark::kMillisecond);

void BM_PresentationLabels(benchmark::State& state)
{
    VectorImportResult layer = layerOf(labelFeatures);
    const QJsonObject style{{QStringLiteral("labels"), true}, {QStringLiteral("labelField"), QStringLiteral("name")}};
    QString error;
    for (auto _ : state) {
        if (!applyVectorPresentation(layer, style, error, nullptr, {}, VectorPresentationMode::Build, false)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(layer.labelMesh.get());
    }
    state.counters["labels"] = static_cast<double>(layer.labelMesh ? layer.labelMesh->labelRecords.size() : 0);
    state.SetItemsProcessed(state.iterations() * labelFeatures);
}
BENCHMARK(BM_PresentationLabels)->Unit(benchmark::kMillisecond);

// The peer: each text drawn once into its own image with QPainter.
void BM_QPainterDrawText(benchmark::State& state)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    QStringList texts;
    for (int f = 0; f < labelFeatures; ++f) {
        texts.append(QStringLiteral("Place %1").arg(f));
    }
    for (auto _ : state) {
        for (const QString& text : std::as_const(texts)) {
            QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(4, metrics.ascent() + 4, text);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * labelFeatures);
}
BENCHMARK(BM_QPainterDrawText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Fonts and painting need a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
