#include "globe/vector/VectorAttributeFields.h"

#include "VectorSourceFixtures.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorPresentationTestHooks.h"
#include "globe/vector/VectorSourceSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace Vantrel3D::GlobeRuntime {
namespace {

// A layer of 600 points whose attributes stay in the source, and the pages
// of record ids the presentation asks the session for.
class VectorAttributeFieldsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        s_path = VectorSourceFixtures::writeCategoryDataset(s_folder->path(), QStringLiteral("GPKG"));
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_path.isEmpty());
        VectorPresentationTestHooks::beforeAttributePage = [this](const QList<int>& ids) {
            m_pages.append(ids.size());
            m_ids.append(ids);
        };
    }

    void TearDown() override { VectorPresentationTestHooks::beforeAttributePage = {}; }

    static VectorImportResult deferredLayer()
    {
        const std::atomic<bool> cancel{false};
        VectorImportResult result = importVector(s_path, 0, {}, cancel,
            QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{}}}, {}, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        return result;
    }

    // A mesh without vertices whose ranges carry `keys`.
    static std::shared_ptr<VectorRenderMesh> meshWithKeys(const QStringList& keys)
    {
        auto mesh = std::make_shared<VectorRenderMesh>();
        for (const QString& key : keys) {
            VectorRenderMesh::FeatureRecord record;
            record.featureKey = key;
            mesh->features.append(record);
        }
        return mesh;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline QString s_path;
    QList<qsizetype> m_pages;
    QList<int> m_ids;
};

TEST_F(VectorAttributeFieldsTest, MissingFieldsAreReadInPagesOfIds)
{
    VectorImportResult layer = deferredLayer();
    ASSERT_NE(layer.session, nullptr);
    ASSERT_EQ(layer.mesh->features.size(), VectorSourceFixtures::categoryFeatureCount);
    QString error;

    EXPECT_TRUE(ensureVectorAttributes(layer, {QString(), QString()}, error, nullptr));
    EXPECT_TRUE(m_pages.isEmpty());

    EXPECT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("cat"), QStringLiteral("cat")}, error, nullptr))
        << error.toStdString();
    EXPECT_EQ(m_pages, (QList<qsizetype>{256, 256, 88}));
    EXPECT_EQ(layer.attributeFields, QStringList{QStringLiteral("cat")});
    EXPECT_EQ(layer.attributes.size(), VectorSourceFixtures::categoryFeatureCount);
    const QString firstKey = layer.mesh->features.constFirst().featureKey;
    EXPECT_TRUE(layer.attributes.value(firstKey).value(QStringLiteral("cat")).toString().startsWith(QLatin1Char('c')));

    m_pages.clear();
    EXPECT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("cat")}, error, nullptr));
    EXPECT_TRUE(m_pages.isEmpty());

    // A second field merges into the rows already there.
    EXPECT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("cat"), QStringLiteral("name")}, error, nullptr));
    EXPECT_EQ(m_pages.size(), 3);
    EXPECT_EQ(layer.attributeFields, (QStringList{QStringLiteral("cat"), QStringLiteral("name")}));
    const QVariantMap row = layer.attributes.value(firstKey);
    EXPECT_TRUE(row.contains(QStringLiteral("cat")));
    EXPECT_TRUE(row.value(QStringLiteral("name")).toString().startsWith(QStringLiteral("feature ")));
}

// Points whose FIDs are 12345678 + j, 123456780 + j and 1234567800 + j
// (j < 200, in that order), each with "cat" = "c<fid>": keys of eight to ten
// digits that share long prefixes and interleave across pages of ids.
QString writeLongKeyDataset(const QString& folder)
{
    GDALAllRegister();
    const QString path = QDir(folder).filePath(QStringLiteral("keys.gpkg"));
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (dataset == nullptr) {
        return {};
    }
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "keys", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("cat", OFTString);
    bool ok = layer != nullptr && OGR_L_CreateField(layer, field, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(field);
    for (const GIntBig base : {GIntBig(12345678), GIntBig(123456780), GIntBig(1234567800)}) {
        for (int j = 0; ok && j < 200; ++j) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFID(feature, base + j);
            OGR_F_SetFieldString(feature, 0, QByteArray("c").append(QByteArray::number(base + j)).constData());
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, 0.01 * j, 45.0);
            OGR_F_SetGeometryDirectly(feature, point);
            ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(dataset);
    return ok ? path : QString();
}

// Rows read over several pages are merged by key in string order, even where
// keys agree in their first eight characters or differ only in length.
TEST_F(VectorAttributeFieldsTest, LongKeysSharingPrefixesMergeInStringOrder)
{
    const QString path = writeLongKeyDataset(s_folder->path());
    ASSERT_FALSE(path.isEmpty());
    const std::atomic<bool> cancel{false};
    VectorImportResult layer = importVector(path, 0, {}, cancel,
        QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{}}}, {}, nullptr, nullptr, nullptr);
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    ASSERT_EQ(layer.mesh->features.size(), 600);
    // Stored rows that are read again and rows that are not, among them keys
    // that sort between the read ones.
    const QStringList stored{QStringLiteral("12345678"), QStringLiteral("123456780"), QStringLiteral("123456789"),
        QStringLiteral("1234567800"), QStringLiteral("12345678000"), QStringLiteral("1234567800x"),
        QStringLiteral("1234567890"), QStringLiteral("1234567")};
    for (qsizetype i = 0; i < stored.size(); ++i) {
        layer.attributes.insert(stored.at(i), {{QStringLiteral("note"), int(i)}});
    }
    QString error;
    ASSERT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("cat")}, error, nullptr)) << error.toStdString();
    EXPECT_EQ(m_pages, (QList<qsizetype>{256, 256, 88}));
    EXPECT_EQ(layer.attributes.size(), 600 + 3);
    for (const auto& feature : layer.mesh->features) {
        const QVariantMap row = layer.attributes.value(feature.featureKey);
        EXPECT_EQ(row.value(QStringLiteral("cat")).toString(), QLatin1Char('c') + feature.featureKey);
    }
    for (qsizetype i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(layer.attributes.value(stored.at(i)).value(QStringLiteral("note")), QVariant(int(i)))
            << stored.at(i).toStdString();
    }
    const QStringList keys = layer.attributes.keys();
    EXPECT_TRUE(std::is_sorted(keys.cbegin(), keys.cend()));
}

TEST_F(VectorAttributeFieldsTest, ReadRowsMergeIntoStoredRows)
{
    VectorImportResult layer = deferredLayer();
    const QString firstKey = layer.mesh->features.constFirst().featureKey;
    const QString lastKey = layer.mesh->features.constLast().featureKey;
    // Rows before, between and after the layer's keys, one of them its own.
    layer.attributes.insert(QStringLiteral("0000"), {{QStringLiteral("note"), 1}});
    layer.attributes.insert(firstKey, {{QStringLiteral("note"), 2}, {QStringLiteral("cat"), QStringLiteral("old")}});
    layer.attributes.insert(QStringLiteral("~"), {{QStringLiteral("note"), 3}});
    const auto before = layer.attributes;
    QString error;
    ASSERT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("cat")}, error, nullptr)) << error.toStdString();
    EXPECT_EQ(layer.attributes.size(), VectorSourceFixtures::categoryFeatureCount + 2);
    EXPECT_EQ(layer.attributes.value(QStringLiteral("0000")), before.value(QStringLiteral("0000")));
    EXPECT_EQ(layer.attributes.value(QStringLiteral("~")), before.value(QStringLiteral("~")));
    const QVariantMap first = layer.attributes.value(firstKey);
    EXPECT_EQ(first.value(QStringLiteral("note")), QVariant(2));
    EXPECT_NE(first.value(QStringLiteral("cat")).toString(), QStringLiteral("old"));
    EXPECT_EQ(layer.attributes.value(lastKey).keys(), QStringList{QStringLiteral("cat")});
    // The rows held before are not written through.
    EXPECT_EQ(before.value(firstKey).value(QStringLiteral("cat")).toString(), QStringLiteral("old"));
}

TEST_F(VectorAttributeFieldsTest, LayersThatNeedNoReadReturnAtOnce)
{
    VectorImportResult complete = deferredLayer();
    complete.allAttributes = true;
    VectorImportResult sourceBacked = deferredLayer();
    sourceBacked.sourceOnly = true;
    sourceBacked.session.reset();
    QString error;
    for (VectorImportResult* layer : {&complete, &sourceBacked}) {
        EXPECT_TRUE(ensureVectorAttributes(*layer, {QStringLiteral("cat")}, error, nullptr));
        EXPECT_TRUE(layer->attributeFields.isEmpty());
    }
    EXPECT_TRUE(m_pages.isEmpty());
}

TEST_F(VectorAttributeFieldsTest, RepeatedKeysGiveOneId)
{
    VectorImportResult layer = deferredLayer();
    layer.baseMesh = meshWithKeys({QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("3")});
    QString error;
    EXPECT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("name")}, error, nullptr)) << error.toStdString();
    EXPECT_EQ(m_ids, (QList<int>{3, 5}));
    EXPECT_EQ(layer.attributes.size(), 2);

    // Repeats before and after the ids leave ascending order.
    VectorImportResult mixed = deferredLayer();
    mixed.baseMesh = meshWithKeys({QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("4"),
        QStringLiteral("6"), QStringLiteral("1"), QStringLiteral("2")});
    m_ids.clear();
    EXPECT_TRUE(ensureVectorAttributes(mixed, {QStringLiteral("name")}, error, nullptr)) << error.toStdString();
    EXPECT_EQ(m_ids, (QList<int>{2, 4, 1, 6}));
    EXPECT_EQ(mixed.attributes.size(), 4);
}

TEST_F(VectorAttributeFieldsTest, FailuresLeaveTheResultAsItWas)
{
    const struct {
        const char* name;
        std::function<void(VectorImportResult&)> prepare;
        const char* error;
    } cases[] = {
        {"no session", [](VectorImportResult& r) { r.session.reset(); },
            "Source session unavailable for style attributes."},
        {"non-decimal key", [](VectorImportResult& r) { r.baseMesh = meshWithKeys({QStringLiteral("4"), QStringLiteral("x7")}); },
            "Invalid source record ID: x7."},
        {"hex key", [](VectorImportResult& r) { r.mesh = meshWithKeys({QStringLiteral("0x10")}); r.baseMesh.reset(); },
            "Invalid source record ID: 0x10."},
        {"cell part without mesh",
            [](VectorImportResult& r) {
                r.cellView = true;
                r.metadataDeferred = true;
                r.cellSnapshots = {std::make_shared<VectorImportResult>(), nullptr};
            },
            "Invalid cell feature snapshot."},
        {"cancelled", [](VectorImportResult&) {}, "Operation cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorImportResult layer = deferredLayer();
        c.prepare(layer);
        const auto rowsBefore = layer.attributes;
        const std::atomic<bool> cancel{std::string_view(c.name) == "cancelled"};
        QString error;
        m_pages.clear();
        EXPECT_FALSE(ensureVectorAttributes(layer, {QStringLiteral("cat")}, error, &cancel));
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        EXPECT_TRUE(layer.attributeFields.isEmpty());
        EXPECT_EQ(layer.attributes, rowsBefore);
        if (std::string_view(c.name) != "cancelled") {
            EXPECT_TRUE(m_pages.isEmpty());
        }
    }
}

TEST_F(VectorAttributeFieldsTest, CellPartsGiveTheirFeatures)
{
    VectorImportResult layer = deferredLayer();
    auto first = std::make_shared<VectorImportResult>();
    first->mesh = meshWithKeys({QStringLiteral("9")});
    auto second = std::make_shared<VectorImportResult>();
    second->mesh = meshWithKeys({QStringLiteral("2")});
    second->baseMesh = meshWithKeys({QStringLiteral("1"), QStringLiteral("9")});
    layer.cellView = true;
    layer.metadataDeferred = true;
    layer.cellSnapshots = {first, second};
    QString error;
    EXPECT_TRUE(ensureVectorAttributes(layer, {QStringLiteral("cat")}, error, nullptr)) << error.toStdString();
    EXPECT_EQ(m_ids, (QList<int>{9, 1}));
}

TEST(VectorStyleFields, FieldsTheStyleNeeds)
{
    const auto style = [](const char* json) {
        return QJsonDocument::fromJson(QByteArray(json)).object();
    };
    const struct {
        const char* style;
        QStringList fields;
    } cases[] = {
        {"{}", {}},
        {R"({"categoryField":"kind"})", {QStringLiteral("kind")}},
        {R"({"categoryField":"", "labels":true, "labelField":"name"})", {QStringLiteral("name")}},
        {R"({"labels":false, "labelField":"name"})", {}},
        {R"({"categoryField":"kind", "labels":true, "labelField":"name"})", {QStringLiteral("kind"), QStringLiteral("name")}},
        {R"({"categoryField":"kind", "labels":true, "labelField":"kind"})", {QStringLiteral("kind")}},
        {R"({"categoryField":5, "labels":"yes", "labelField":"name"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(vectorStyleFields(style(c.style)), c.fields);
    }
}

TEST_F(VectorAttributeFieldsTest, FieldsOfRowsAndSession)
{
    VectorImportResult rowsOnly;
    rowsOnly.attributes.insert(QStringLiteral("1"), QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}});
    rowsOnly.attributes.insert(QStringLiteral("2"), QVariantMap{{QStringLiteral("B"), 1}, {QStringLiteral("a"), 3}});
    EXPECT_EQ(vectorFields(rowsOnly), (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));

    VectorImportResult layer = deferredLayer();
    layer.attributes = rowsOnly.attributes;
    const QStringList fields = vectorFields(layer);
    for (const char* name : {"B", "a", "b", "cat", "name", "num", "txt"}) {
        EXPECT_TRUE(fields.contains(QString::fromUtf8(name))) << name;
    }
    EXPECT_TRUE(std::is_sorted(fields.cbegin(), fields.cend()));
    EXPECT_EQ(fields.size(), QSet<QString>(fields.cbegin(), fields.cend()).size());

    // Runs of rows with the same names, and rows that differ in one name
    // only or add one, all count.
    VectorImportResult runs;
    const auto row = [](std::initializer_list<const char*> names) {
        QVariantMap made;
        for (const char* name : names) {
            made.insert(QString::fromUtf8(name), 1);
        }
        return made;
    };
    const QVariantMap shared = row({"a", "b"});
    const QList<QVariantMap> rows{
        shared, shared, row({"a", "b"}), row({"a", "c"}), row({"a", "b"}), row({"a", "b", "d"}), row({}), row({"e"})};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        runs.attributes.insert(QString::number(10 + i), rows.at(i));
    }
    EXPECT_EQ(vectorFields(runs), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                      QStringLiteral("d"), QStringLiteral("e")}));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
