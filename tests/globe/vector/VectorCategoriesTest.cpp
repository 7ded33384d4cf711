#include "globe/vector/VectorCategories.h"

#include "VectorSourceFixtures.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorAttributeRowSinks.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

// Every attribute row of the fixture, read through the import sink as an
// import reads the fields a style needs.
class VectorCategoriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        const QString path = VectorSourceFixtures::writeCategoryDataset(s_folder->path(), QStringLiteral("GPKG"));
        ASSERT_FALSE(path.isEmpty());
        GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
        ASSERT_TRUE(source.open());
        s_result = std::make_unique<VectorImportResult>();
        const std::atomic<bool> cancel{false};
        const QList<int> ids = source.query(source.extent());
        ASSERT_EQ(ids.size(), VectorSourceFixtures::categoryFeatureCount);
        ASSERT_TRUE(source.readAttributeBatch(ids, {}, vectorImportRowSink(cancel, s_result->attributes)));
        ASSERT_EQ(s_result->attributes.size(), VectorSourceFixtures::categoryFeatureCount);
    }
    static void TearDownTestSuite()
    {
        s_result.reset();
        s_folder.reset();
    }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static std::unique_ptr<VectorImportResult> s_result;
};

std::unique_ptr<QTemporaryDir> VectorCategoriesTest::s_folder;
std::unique_ptr<VectorImportResult> VectorCategoriesTest::s_result;

TEST_F(VectorCategoriesTest, EmptyFieldGivesNoCategories)
{
    EXPECT_TRUE(vectorCategories(*s_result, QString()).isEmpty());
}

TEST_F(VectorCategoriesTest, RowsLackingTheFieldShareTheNullCategory)
{
    const QJsonObject categories = vectorCategories(*s_result, QStringLiteral("absent"));
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories.value(QStringLiteral("[null]")).toString(),
        vectorCategoryColor(QStringLiteral("[null]")).name());
}

TEST_F(VectorCategoriesTest, AtMost256CategoriesTheFirstMetInRowKeyOrder)
{
    const QJsonObject categories = vectorCategories(*s_result, QStringLiteral("cat"));
    ASSERT_EQ(categories.size(), 256);
    QSet<QString> distinct;
    for (auto row = s_result->attributes.cbegin(); row != s_result->attributes.cend(); ++row) {
        const QString key = vectorCategoryKey(row->value(QStringLiteral("cat")));
        if (distinct.size() < 256) {
            distinct.insert(key);
            EXPECT_TRUE(categories.contains(key)) << key.toStdString();
        } else if (!distinct.contains(key)) {
            EXPECT_FALSE(categories.contains(key)) << key.toStdString() << " came after the 256th";
        }
    }
    for (auto member = categories.constBegin(); member != categories.constEnd(); ++member) {
        EXPECT_EQ(member.value().toString(), vectorCategoryColor(member.key()).name());
    }
}

TEST_F(VectorCategoriesTest, IntegerAndTextOfTheSameDigitsAreDifferentCategories)
{
    const QJsonObject numbers = vectorCategories(*s_result, QStringLiteral("num"));
    const QJsonObject texts = vectorCategories(*s_result, QStringLiteral("txt"));
    EXPECT_EQ(numbers.keys(), (QStringList{QStringLiteral("[1]"), QStringLiteral("[null]")}));
    EXPECT_EQ(texts.keys(), (QStringList{QStringLiteral("[\"1\"]"), QStringLiteral("[null]")}));
    EXPECT_NE(numbers.value(QStringLiteral("[1]")), texts.value(QStringLiteral("[\"1\"]")));
}

TEST(VectorCategoryKeyTest, KeysAreTheCompactJsonOfAOneValueArray)
{
    const struct {
        QVariant value;
        const char* key;
    } cases[] = {
        {QVariant(), "[null]"},
        {QVariant(1), "[1]"},
        {QVariant(QStringLiteral("1")), "[\"1\"]"},
        {QVariant(2.5), "[2.5]"},
        {QVariant(qlonglong(5000000000LL)), "[5000000000]"},
        {QVariant(true), "[true]"},
        {QVariant(QStringLiteral("a \"b\"\\c")), "[\"a \\\"b\\\"\\\\c\"]"},
        {QVariant(QStringLiteral("Zürich")), "[\"Zürich\"]"},
        {QVariant(QString()), "[\"\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vectorCategoryKey(c.value), QString::fromUtf8(c.key)) << c.key;
    }
}

TEST(VectorCategoryColorTest, DerivedColoursVaryOnlyInHue)
{
    EXPECT_EQ(vectorCategoryColor(QString()).hsvHue(), 61) << "the offset basis alone";
    QSet<int> hues;
    for (int i = 0; i < 300; ++i) {
        const QColor colour = vectorCategoryColor(vectorCategoryKey(QStringLiteral("c%1").arg(i)));
        EXPECT_EQ(colour.hsvSaturation(), 165);
        EXPECT_EQ(colour.value(), 235);
        EXPECT_EQ(colour.alpha(), 255);
        hues.insert(colour.hsvHue());
    }
    EXPECT_GT(hues.size(), 100);
    // FNV-1a over the UTF-8 bytes of the key, hue = hash mod 360.
    std::uint32_t hash = 2166136261u;
    for (const char byte : QByteArray("[1]")) {
        hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619u;
    }
    EXPECT_EQ(vectorCategoryColor(QStringLiteral("[1]")).hsvHue(), int(hash % 360));
}

TEST_F(VectorCategoriesTest, AFeatureIsDrawnInItsCategoryColourOrTheBaseColour)
{
    const QColor base(10, 20, 30);
    const QString field = QStringLiteral("cat");
    QJsonObject categories = vectorCategories(*s_result, field);
    const QString featureKey = s_result->attributes.firstKey();
    const QString categoryKey = vectorCategoryKey(s_result->attributes.first().value(field));
    categories.insert(categoryKey, QStringLiteral("#ff0000"));
    EXPECT_EQ(vectorFeatureColor(field, base, *s_result, categories, featureKey), QColor(255, 0, 0));
    EXPECT_EQ(vectorFeatureColor(QString(), base, *s_result, categories, featureKey), base);

    categories.remove(categoryKey);
    EXPECT_EQ(vectorFeatureColor(field, base, *s_result, categories, featureKey), base)
        << "a key missing from the table is not drawn in its derived colour";
    EXPECT_EQ(vectorFeatureColor(field, base, *s_result, QJsonObject{{QStringLiteral("[null]"), QStringLiteral("#00ff00")}},
                  QStringLiteral("no such feature")),
        QColor(0, 255, 0))
        << "a missing row is a null value";
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
