// Style bytes, read as a JSON object, presented on a small layer of two lines
// and a polygon: first recorded only, then built.
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorPresentation.h"
#include "tests/globe/vector/VectorPolygonFixtures.h"

#include <QColor>
#include <QGuiApplication>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;

VectorImportResult smallLayer()
{
    VectorImportResult layer;
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->origin = VectorPolygonFixtures::pointAt(10.0, 45.0);
    for (int feature = 0; feature < 2; ++feature) {
        VectorRenderMesh::FeatureRecord record;
        record.firstVertex = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
        record.vertexCount = 6;
        record.featureKey = QString::number(feature + 1);
        for (int i = 0; i < 6; ++i) {
            const Vec3 p = VectorPolygonFixtures::pointAt(10.0 + 0.01 * i, 45.0 + 0.01 * feature);
            GlobeRenderVertex<GlobeVectorVertexTag> vertex;
            vertex.position = {float(p.x - mesh->origin.x), float(p.y - mesh->origin.y), float(p.z - mesh->origin.z)};
            mesh->vertices.appendVertex(vertex);
        }
        mesh->features.append(record);
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    layer.mesh = mesh;
    layer.attributes.insert(QStringLiteral("1"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("a")},
                                                     {QStringLiteral("name"), QStringLiteral("one")}});
    layer.attributes.insert(QStringLiteral("2"), QVariantMap{{QStringLiteral("kind"), 7}, {QStringLiteral("name"), QString()}});
    layer.attributeFields = {QStringLiteral("kind"), QStringLiteral("name")};
    layer.polygons.push_back(
        VectorPolygonFixtures::polygonOf(QStringLiteral("1"), {VectorPolygonFixtures::squareRing(10.02, 45.0, 500.0)}));
    return layer;
}

void present(VectorImportResult& layer, const QJsonObject& style, VectorPresentationMode mode)
{
    const auto mesh = layer.mesh;
    const QJsonObject before = layer.style;
    QString error;
    const bool presented = applyVectorPresentation(layer, style, error, nullptr, VectorLabelBudget{20, 100'000}, mode, false);
    if (presented) {
        if (!QColor(layer.style.value(QStringLiteral("baseColor")).toString()).isValid()) {
            std::abort();
        }
    } else if (error.isEmpty() || layer.mesh != mesh || layer.style != before) {
        std::abort(); // a refusal must say why and change nothing
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_globe_vector_style";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!document.isObject()) {
        return 0;
    }
    VectorImportResult layer = smallLayer();
    present(layer, document.object(), VectorPresentationMode::StyleOnly);
    present(layer, document.object(), VectorPresentationMode::Build);
    return 0;
}
