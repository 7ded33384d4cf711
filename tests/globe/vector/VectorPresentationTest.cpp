#include "globe/vector/VectorPresentation.h"

#include "SharedBudgetsRestored.h"
#include "VectorSourceFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorCategories.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorPresentationTestHooks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Colour = std::array<std::uint8_t, 3>;

QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

enum class Shape { Points, Lines, Polygons };

// 600 points or lines with "kind" (five values) and "name".
bool writeShapeGeoJson(const QString& path, Shape shape)
{
    QJsonArray features;
    for (int i = 0; i < 600; ++i) {
        const double lon = 10.0 + 0.02 * (i % 30);
        const double lat = 45.0 + 0.02 * (i / 30);
        QJsonObject geometry;
        if (shape == Shape::Points) {
            geometry = {{QStringLiteral("type"), QStringLiteral("Point")}, {QStringLiteral("coordinates"), QJsonArray{lon, lat}}};
        } else {
            geometry = {{QStringLiteral("type"), QStringLiteral("LineString")},
                {QStringLiteral("coordinates"), QJsonArray{QJsonArray{lon, lat}, QJsonArray{lon + 0.005, lat + 0.005},
                                                    QJsonArray{lon + 0.01, lat}}}};
        }
        const QJsonObject properties{{QStringLiteral("kind"), QStringLiteral("k%1").arg(i % 5)},
            {QStringLiteral("name"), QStringLiteral("n%1").arg(i)}};
        features.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("properties"), properties}, {QStringLiteral("geometry"), geometry}});
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                          {QStringLiteral("features"), features}})
                          .toJson())
        > 0;
}

// The polygons of writeShapeGeoJson written with GDAL's API: a GeoPackage
// converted by ogr2ogr from polygon GeoJSON selects no records here.
bool writePolygonGeoPackage(const QString& path)
{
    using namespace Vantrel::Formats::Tests;
    FixtureLayer layer{QStringLiteral("polygons"), wkbPolygon, 4326,
        {{QStringLiteral("kind"), OFTString}, {QStringLiteral("name"), OFTString}}, {}, {}};
    for (int i = 0; i < 600; ++i) {
        const double lon = 10.0 + 0.02 * (i % 30);
        const double lat = 45.0 + 0.02 * (i / 30);
        const double d = 0.008;
        layer.features.append(FixtureFeature{QStringLiteral("POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
                                                 .arg(lon)
                                                 .arg(lat)
                                                 .arg(lon + d)
                                                 .arg(lat + d),
            {QStringLiteral("k%1").arg(i % 5), QStringLiteral("n%1").arg(i)}});
    }
    return createDataset(path, QStringLiteral("GPKG"), {layer});
}

class VectorPresentationTest : public SharedBudgetsRestored {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        for (const Shape shape : {Shape::Points, Shape::Lines, Shape::Polygons}) {
            const QString name = QStringLiteral("shape%1").arg(int(shape));
            const QString json = s_folder->filePath(name + QStringLiteral(".geojson"));
            const QString gpkg = s_folder->filePath(name + QStringLiteral(".gpkg"));
            const bool written = shape == Shape::Polygons
                ? writePolygonGeoPackage(gpkg)
                : writeShapeGeoJson(json, shape) && VectorSourceFixtures::convertWithOgr2ogr(json, gpkg, QStringLiteral("GPKG"));
            if (written) {
                s_paths[int(shape)] = gpkg;
            }
        }
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        for (const QString& path : s_paths) {
            ASSERT_FALSE(path.isEmpty());
        }
        SharedBudgetsRestored::SetUp();
    }

    void release() override { m_layers.clear(); }

    VectorImportResult& layer(Shape shape = Shape::Lines, const QJsonObject& settings = {})
    {
        const std::atomic<bool> cancel{false};
        m_layers.push_back(std::make_unique<VectorImportResult>(
            importVector(s_paths[int(shape)], 0, {}, cancel, settings, {}, nullptr, nullptr, nullptr)));
        VectorImportResult& result = *m_layers.back();
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_NE(result.mesh, nullptr);
        return result;
    }

    bool present(VectorImportResult& result, const QJsonObject& style,
        VectorPresentationMode mode = VectorPresentationMode::Build, bool uniform = false,
        VectorLabelBudget budget = {})
    {
        m_error.clear();
        return applyVectorPresentation(result, style, m_error, &m_cancel, budget, mode, uniform);
    }

    static Colour colourAt(const VectorRenderMesh& mesh, std::uint64_t index)
    {
        return mesh.vertices.vertexAt(index).color;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline std::array<QString, 3> s_paths;
    std::vector<std::unique_ptr<VectorImportResult>> m_layers;
    std::atomic<bool> m_cancel{false};
    QString m_error;
};

TEST_F(VectorPresentationTest, AnEmptyStyleDrawsEveryVertexInTheLayerColour)
{
    VectorImportResult& result = layer();
    const auto imported = result.mesh;
    const Colour own = colourAt(*imported, 0);
    ASSERT_TRUE(present(result, {})) << m_error.toStdString();
    EXPECT_EQ(result.baseMesh, imported);
    ASSERT_NE(result.mesh, imported);
    EXPECT_EQ(result.mesh->vertices.vertexCount, imported->vertices.vertexCount);
    for (std::uint64_t i = 0; i < result.mesh->vertices.vertexCount; ++i) {
        ASSERT_EQ(colourAt(*result.mesh, i), own) << i;
    }
    ASSERT_NE(result.labelMesh, nullptr);
    EXPECT_EQ(result.labelMesh->vertices.vertexCount, 0u);
    EXPECT_EQ(result.style.keys(), QStringList{QStringLiteral("baseColor")});
    EXPECT_EQ(result.style.value(QStringLiteral("baseColor")).toString(),
        QColor(own[0], own[1], own[2]).name());
    EXPECT_EQ(result.mesh->style.packedColor, 0u);
    EXPECT_FALSE(result.presentationPending);
}

TEST_F(VectorPresentationTest, TheStyleIsCheckedInOrderAndRefusalsChangeNothing)
{
    QJsonObject categories257;
    for (int i = 0; i < 257; ++i) {
        categories257.insert(QStringLiteral("[%1]").arg(i), QStringLiteral("#102030"));
    }
    const struct {
        const char* name;
        QJsonObject style;
        const char* error;
    } cases[] = {
        {"fill not bool", jsonObject(R"({"fill":"yes", "labelSize":100})"), "Invalid vector display flag."},
        {"labels not bool", jsonObject(R"({"labels":1})"), "Invalid vector display flag."},
        {"category field not text", jsonObject(R"({"categoryField":5, "labelSize":1})"),
            "Selected attribute field is unavailable."},
        {"unknown category field", jsonObject(R"({"categoryField":"Kind"})"), "Selected attribute field is unavailable."},
        {"unknown label field", jsonObject(R"({"labelField":"nom"})"), "Selected attribute field is unavailable."},
        {"known category, unknown label field", jsonObject(R"({"categoryField":"kind", "labelField":"nom"})"),
            "Selected attribute field is unavailable."},
        {"label size fraction over", jsonObject(R"({"labelSize":32.5})"), "Label size must be between 8 and 32 pixels."},
        {"label size text", jsonObject(R"({"labelSize":"12"})"), "Label size must be between 8 and 32 pixels."},
        {"label size small", jsonObject(R"({"labelSize":7.99, "categories":[]})"),
            "Label size must be between 8 and 32 pixels."},
        {"categories array", jsonObject(R"({"categories":[]})"), "Invalid category colors."},
        {"257 categories", QJsonObject{{QStringLiteral("categories"), categories257}},
            "At most 256 category colors are supported."},
        {"category colour number", jsonObject(R"({"categories":{"[1]":"#fff", "[2]":3}, "baseColor":"x"})"),
            "Invalid category color."},
        {"category colour unknown", jsonObject(R"({"categories":{"[1]":"nocolour"}})"), "Invalid category color."},
        {"base colour", jsonObject(R"({"baseColor":"#12"})"), "Invalid vector color."},
        {"label colour", jsonObject(R"({"labelColor":"reddish"})"), "Invalid vector color."},
        {"labels without field", jsonObject(R"({"labels":true, "fill":true})"), "Select a label field."},
    };
    VectorImportResult& result = layer();
    ASSERT_TRUE(present(result, jsonObject(R"({"baseColor":"#010203"})")));
    const auto mesh = result.mesh;
    const auto labels = result.labelMesh;
    const QJsonObject style = result.style;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(present(result, c.style));
        EXPECT_EQ(m_error, QString::fromUtf8(c.error));
        EXPECT_EQ(result.mesh, mesh);
        EXPECT_EQ(result.labelMesh, labels);
        EXPECT_EQ(result.style, style);
        EXPECT_FALSE(result.presentationPending);
    }
    // StyleOnly checks the label field too, before recording.
    EXPECT_FALSE(present(result, jsonObject(R"({"labels":true})"), VectorPresentationMode::StyleOnly));
    EXPECT_EQ(m_error, QStringLiteral("Select a label field."));
    EXPECT_EQ(result.style, style);
}

TEST_F(VectorPresentationTest, AcceptedEdgesOfTheStyle)
{
    QJsonObject categories256;
    for (int i = 0; i < 256; ++i) {
        categories256.insert(QStringLiteral("[%1]").arg(i), QStringLiteral("#102030"));
    }
    const struct {
        const char* name;
        QJsonObject style;
        const char* storedBase; // null: the layer colour
    } cases[] = {
        {"label size 32", jsonObject(R"({"labelSize":32})"), nullptr},
        {"label size 8", jsonObject(R"({"labelSize":8})"), nullptr},
        {"256 categories", QJsonObject{{QStringLiteral("categories"), categories256}}, nullptr},
        {"empty label field, no labels", jsonObject(R"({"labelField":"", "labels":false, "categoryField":""})"), nullptr},
        {"numeric base colour", jsonObject(R"({"baseColor":12, "labelColor":false})"), nullptr},
        {"colour name in capitals", jsonObject(R"({"baseColor":"RED"})"), "#ff0000"},
        {"unknown keys kept", jsonObject(R"({"baseColor":"#AbC", "extra":[1]})"), "#aabbcc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorImportResult& result = layer();
        const Colour own = colourAt(*result.mesh, 0);
        ASSERT_TRUE(present(result, c.style)) << m_error.toStdString();
        const QString expected = c.storedBase ? QString::fromUtf8(c.storedBase) : QColor(own[0], own[1], own[2]).name();
        EXPECT_EQ(result.style.value(QStringLiteral("baseColor")).toString(), expected);
        for (auto key = c.style.constBegin(); key != c.style.constEnd(); ++key) {
            if (key.key() != QStringLiteral("baseColor")) {
                EXPECT_EQ(result.style.value(key.key()), key.value()) << key.key().toStdString();
            }
        }
    }
}

TEST_F(VectorPresentationTest, FractionalLabelSizesDrawAt13)
{
    VectorImportResult& fraction = layer();
    VectorImportResult& thirteen = layer();
    ASSERT_TRUE(present(fraction, jsonObject(R"({"labels":true, "labelField":"name", "labelSize":12.5})")))
        << m_error.toStdString();
    ASSERT_TRUE(present(thirteen, jsonObject(R"({"labels":true, "labelField":"name", "labelSize":13})")));
    ASSERT_FALSE(fraction.labelMesh->labelRecords.empty());
    ASSERT_EQ(fraction.labelMesh->labelRecords.size(), thirteen.labelMesh->labelRecords.size());
    EXPECT_EQ(fraction.labelMesh->labelRecords.front().placement, thirteen.labelMesh->labelRecords.front().placement);
    EXPECT_EQ(fraction.labelMesh->vertices.vertexCount, thirteen.labelMesh->vertices.vertexCount);
    EXPECT_EQ(fraction.style.value(QStringLiteral("labelSize")).toDouble(), 12.5);
}

TEST_F(VectorPresentationTest, CategoriesColourEachFeature)
{
    VectorImportResult& result = layer(Shape::Points);
    const QJsonObject table = vectorCategories(result, QStringLiteral("kind"));
    ASSERT_EQ(table.size(), 5);
    QJsonObject style{{QStringLiteral("categoryField"), QStringLiteral("kind")}, {QStringLiteral("categories"), table},
        {QStringLiteral("baseColor"), QStringLiteral("#000001")}};
    // One key missing from the table: its features keep the base colour.
    const QString missing = vectorCategoryKey(QStringLiteral("k4"));
    QJsonObject partial = table;
    partial.remove(missing);
    style.insert(QStringLiteral("categories"), partial);
    ASSERT_TRUE(present(result, style)) << m_error.toStdString();
    const VectorRenderMesh& mesh = *result.mesh;
    for (const auto& range : mesh.features) {
        const QString key = vectorCategoryKey(result.attributes.value(range.featureKey).value(QStringLiteral("kind")));
        const QColor expected = key == missing ? QColor(0, 0, 1) : QColor(table.value(key).toString());
        for (std::uint64_t v = range.firstVertex; v < range.firstVertex + range.vertexCount; ++v) {
            ASSERT_EQ(colourAt(mesh, v), (Colour{std::uint8_t(expected.red()), std::uint8_t(expected.green()),
                                             std::uint8_t(expected.blue())}))
                << range.featureKey.toStdString();
        }
    }
}

TEST_F(VectorPresentationTest, UniformColourTouchesNoVertex)
{
    VectorImportResult& result = layer();
    const auto imported = result.mesh;
    ASSERT_TRUE(present(result, jsonObject(R"({"baseColor":"#102030"})"), VectorPresentationMode::Build, true));
    EXPECT_EQ(result.mesh->style.packedColor, 0xff302010u);
    EXPECT_TRUE(SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>::sameVertices(
        result.mesh->vertices, 0, imported->vertices, 0, imported->vertices.vertexCount));
}

TEST_F(VectorPresentationTest, PresentingTwiceEqualsPresentingOnce)
{
    const QJsonObject first = jsonObject(R"({"categoryField":"kind", "categories":{"[\"k1\"]":"#ff0000"}, "baseColor":"#0000ff"})");
    const QJsonObject second = jsonObject(R"({"fill":true, "baseColor":"#0000ff", "labels":true, "labelField":"name"})");
    VectorImportResult& twice = layer(Shape::Polygons);
    VectorImportResult& once = layer(Shape::Polygons);
    ASSERT_TRUE(present(twice, first));
    ASSERT_TRUE(present(twice, second)) << m_error.toStdString();
    ASSERT_TRUE(present(once, second));
    EXPECT_EQ(twice.style, once.style);
    ASSERT_EQ(twice.mesh->vertices.vertexCount, once.mesh->vertices.vertexCount);
    EXPECT_GT(once.mesh->vertices.vertexCount, once.baseMesh->vertices.vertexCount) << "fills appended";
    EXPECT_EQ(twice.mesh->features.size(), once.mesh->features.size());
    EXPECT_TRUE(SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>::sameVertices(
        twice.mesh->vertices, 0, once.mesh->vertices, 0, once.mesh->vertices.vertexCount));
    EXPECT_EQ(twice.labelMesh->labelRecords.size(), once.labelMesh->labelRecords.size());

    // Without "baseColor" the default comes from the styled mesh.
    ASSERT_TRUE(present(once, {}));
    EXPECT_EQ(once.style.value(QStringLiteral("baseColor")).toString(), QStringLiteral("#0000ff"));
    EXPECT_EQ(once.mesh->vertices.vertexCount, once.baseMesh->vertices.vertexCount) << "fills do not accumulate";
}

TEST_F(VectorPresentationTest, PolygonLabelsSitOnTheirFills)
{
    VectorImportResult& result = layer(Shape::Polygons);
    ASSERT_TRUE(present(result, jsonObject(R"({"fill":true, "labels":true, "labelField":"name"})")))
        << m_error.toStdString();
    const VectorRenderMesh& labels = *result.labelMesh;
    EXPECT_EQ(labels.labelRecords.size(), 600u);
    EXPECT_EQ(labels.origin.x, result.mesh->origin.x);
    for (const auto& record : labels.labelRecords) {
        EXPECT_EQ(record.vertexCount % 6, 0u);
        if (record.text == QStringLiteral("n2")) {
            const auto v = labels.vertices.vertexAt(record.firstVertex);
            const double x = labels.origin.x + v.position[0];
            const double y = labels.origin.y + v.position[1];
            const double z = labels.origin.z + v.position[2];
            EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 1e-6);
        }
    }
    ASSERT_TRUE(present(result, jsonObject(R"({"labels":true, "labelField":"name"})"), VectorPresentationMode::Build,
        false, VectorLabelBudget{10, 1'000'000}));
    EXPECT_EQ(result.labelMesh->labelRecords.size(), 10u);
}

TEST_F(VectorPresentationTest, LayersWithoutVerticesAndStyleOnly)
{
    VectorImportResult none;
    EXPECT_FALSE(present(none, {}, VectorPresentationMode::StyleOnly));
    EXPECT_EQ(m_error, QStringLiteral("Layer has no geometry."));

    VectorImportResult empty;
    empty.mesh = std::make_shared<VectorRenderMesh>();
    empty.labelMesh = std::make_shared<VectorRenderMesh>();
    EXPECT_FALSE(present(empty, {}));
    EXPECT_EQ(m_error, QStringLiteral("Layer has no geometry."));
    EXPECT_NE(empty.labelMesh, nullptr);

    ASSERT_TRUE(present(empty, jsonObject(R"({"fill":true})"), VectorPresentationMode::StyleOnly));
    EXPECT_TRUE(empty.presentationPending);
    EXPECT_EQ(empty.labelMesh, nullptr);
    EXPECT_EQ(empty.style, jsonObject(R"({"fill":true, "baseColor":"#40f2c2"})"));

    VectorImportResult sourceBacked;
    sourceBacked.mesh = std::make_shared<VectorRenderMesh>();
    sourceBacked.sourceOnly = true;
    sourceBacked.presentationPending = true;
    ASSERT_TRUE(present(sourceBacked, jsonObject(R"({"baseColor":"blue"})")));
    EXPECT_FALSE(sourceBacked.presentationPending);
    EXPECT_EQ(sourceBacked.style.value(QStringLiteral("baseColor")).toString(), QStringLiteral("#0000ff"));
    EXPECT_EQ(sourceBacked.baseMesh, nullptr);

    VectorImportResult& plain = layer();
    const auto mesh = plain.mesh;
    ASSERT_TRUE(present(plain, jsonObject(R"({"categoryField":"kind"})"), VectorPresentationMode::StyleOnly));
    EXPECT_EQ(plain.mesh, mesh);
    EXPECT_EQ(plain.baseMesh, mesh) << "the import's own base";
    EXPECT_TRUE(plain.presentationPending);
}

TEST_F(VectorPresentationTest, FailuresDuringTheBuildKeepThePreviousMeshes)
{
    VectorImportResult& result = layer(Shape::Polygons);
    ASSERT_TRUE(present(result, jsonObject(R"({"baseColor":"#010203"})")));
    const auto mesh = result.mesh;
    const auto labels = result.labelMesh;
    const QJsonObject style = result.style;
    const auto unchanged = [&] {
        EXPECT_EQ(result.mesh, mesh);
        EXPECT_EQ(result.labelMesh, labels);
        EXPECT_EQ(result.style, style);
        EXPECT_EQ(colourAt(*mesh, 0), (Colour{1, 2, 3}));
    };

    m_cancel = true;
    for (const bool uniform : {false, true}) {
        EXPECT_FALSE(present(result, jsonObject(R"({"baseColor":"#ffffff"})"), VectorPresentationMode::Build, uniform));
        EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
        unchanged();
    }
    m_cancel = false;

    // Fill vertices go to new blocks, which a refusing admission cannot pay for.
    result.baseMesh->vertices.admission = [](std::uint64_t) { return std::shared_ptr<void>(); };
    EXPECT_FALSE(present(result, jsonObject(R"({"fill":true})"), VectorPresentationMode::Build, true));
    EXPECT_TRUE(m_error.contains(QStringLiteral("Shared vector memory budget exhausted"))) << m_error.toStdString();
    unchanged();
    result.baseMesh->vertices.admission = {};
}

TEST_F(VectorPresentationTest, DeferredAttributesAndPolygonsComeFromTheSession)
{
    VectorImportResult& result = layer(Shape::Polygons, QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{}}});
    ASSERT_NE(result.session, nullptr);
    EXPECT_FALSE(result.allAttributes) << "the import deferred the attributes";
    EXPECT_TRUE(result.attributes.isEmpty());
    ASSERT_EQ(result.polygons.size(), 600u);
    for (VectorPolygon& polygon : result.polygons) {
        polygon.rings.clear();
        polygon.admissions.clear();
        polygon.deferred = true;
    }
    QList<qsizetype> attributePages;
    QList<qsizetype> polygonPages;
    VectorPresentationTestHooks::beforeAttributePage = [&](const QList<int>& ids) { attributePages.append(ids.size()); };
    VectorPresentationTestHooks::beforePolygonPage = [&](const QList<int>& ids) { polygonPages.append(ids.size()); };
    const bool presented = present(result,
        jsonObject(R"({"fill":true, "categoryField":"kind", "categories":{"[\"k2\"]":"#ff0000"}})"));
    VectorPresentationTestHooks::beforeAttributePage = {};
    VectorPresentationTestHooks::beforePolygonPage = {};
    ASSERT_TRUE(presented) << m_error.toStdString();
    EXPECT_EQ(attributePages, (QList<qsizetype>{256, 256, 88}));
    EXPECT_EQ(polygonPages, (QList<qsizetype>{256, 256, 88}));
    EXPECT_EQ(result.attributeFields, QStringList{QStringLiteral("kind")});
    EXPECT_EQ(result.mesh->features.size(), result.baseMesh->features.size() + 600);
}

TEST_F(VectorPresentationTest, ACellViewThatCannotBeMaterialisedStaysAsItWas)
{
    VectorImportResult& result = layer();
    result.cellView = true;
    result.metadataDeferred = true;
    const auto mesh = result.mesh;
    EXPECT_FALSE(present(result, jsonObject(R"({"baseColor":"#00ff00"})")));
    EXPECT_FALSE(m_error.isEmpty());
    EXPECT_EQ(result.mesh, mesh);
    EXPECT_TRUE(result.cellView);
    EXPECT_TRUE(result.style.isEmpty());

    // StyleOnly records the style on the view itself.
    ASSERT_TRUE(present(result, jsonObject(R"({"baseColor":"#00ff00"})"), VectorPresentationMode::StyleOnly));
    EXPECT_TRUE(result.cellView);
    EXPECT_EQ(result.style.value(QStringLiteral("baseColor")).toString(), QStringLiteral("#00ff00"));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
