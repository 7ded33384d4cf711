#include "formats/gdal/common/GdalVectorAppend.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Formats::Tests;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;
using Vantrel::Formats::Common::Gdal::appendVectorDataset;

namespace {

class GdalVectorAppendTest : public TemporaryFolderTest {
protected:
    GisShape* point(double x, const QHash<QString, QVariant>& attributes)
    {
        auto shape = std::make_unique<GisShapePoint>(x, x);
        shape->attributes() = attributes;
        m_shapes.push_back(std::move(shape));
        return m_shapes.back().get();
    }

    QString target(const QString& file, const QString& driver)
    {
        const QString full = path(file);
        EXPECT_TRUE(createDataset(full, driver,
                                  {{QStringLiteral("t"), wkbPoint, 4326,
                                    {{QStringLiteral("code"), OFTString}, {QStringLiteral("name"), OFTString}},
                                    {{QStringLiteral("POINT (0 0)"), {QStringLiteral("c0"), QStringLiteral("n0")}}},
                                    {}}}));
        return full;
    }

    std::vector<std::unique_ptr<GisShape>> m_shapes;
};

} // namespace

TEST_F(GdalVectorAppendTest, NothingToAppendLeavesTheFileAlone)
{
    QList<int> reported;
    const QString missing = path(QStringLiteral("never.gpkg"));
    appendVectorDataset(missing, {}, {}, [&reported](int v) { reported.append(v); });
    EXPECT_EQ(reported, (QList<int>{0, 100}));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(GdalVectorAppendTest, ValuesLandByNameAndMissingFieldsAreCreated)
{
    const QString file = target(QStringLiteral("t.gpkg"), QStringLiteral("GPKG"));
    // Definitions in another order than the layer's fields; "count" is new;
    // "code" exists as text and receives an integer.
    const QList<GisAttributeDefinition> definitions{{QStringLiteral("name"), 0, 254, 0},
                                                    {QStringLiteral("count"), 1, 18, 0},
                                                    {QStringLiteral("code"), 1, 18, 0}};
    QList<int> reported;
    appendVectorDataset(file,
                        {point(1, {{QStringLiteral("name"), QStringLiteral("n1")}, {QStringLiteral("count"), 5},
                                   {QStringLiteral("code"), 11}}),
                         nullptr, point(2, {{QStringLiteral("name"), QStringLiteral("n2")}})},
                        definitions, [&reported](int v) { reported.append(v); });
    EXPECT_EQ(reported, (QList<int>{0, 31, 95, 100}));

    const ReadBackLayer layer = readBack(file);
    ASSERT_EQ(layer.features.size(), 3);
    EXPECT_EQ(layer.features[1].field(QStringLiteral("name")), QStringLiteral("n1"));
    EXPECT_EQ(layer.features[1].field(QStringLiteral("code")), QStringLiteral("11"));
    EXPECT_EQ(layer.features[1].field(QStringLiteral("count")), QStringLiteral("5"));
    EXPECT_EQ(layer.features[1].wkt, QStringLiteral("POINT (1 1)"));
    EXPECT_EQ(layer.features[2].field(QStringLiteral("name")), QStringLiteral("n2"));
    EXPECT_EQ(layer.features[2].field(QStringLiteral("count")), QStringLiteral("<null>"));
    EXPECT_EQ(layer.features[0].field(QStringLiteral("name")), QStringLiteral("n0"));
}

TEST_F(GdalVectorAppendTest, InferredDefinitionsSharingANameCreateOneField)
{
    const QString file = target(QStringLiteral("dup.gpkg"), QStringLiteral("GPKG"));
    appendVectorDataset(file, {point(3, {{QStringLiteral("pop-2020"), 1}, {QStringLiteral("pop2020"), 1}})}, {}, {});
    const ReadBackLayer layer = readBack(file);
    ASSERT_EQ(layer.features.size(), 2);
    EXPECT_EQ(layer.features[1].field(QStringLiteral("POP2020")), QStringLiteral("1"));
}

TEST_F(GdalVectorAppendTest, ShapefileShortensNewLongNamesAndLeavesThemEmpty)
{
    const QString file = target(QStringLiteral("t.shp"), QStringLiteral("ESRI Shapefile"));
    appendVectorDataset(file, {point(4, {{QStringLiteral("description_long"), QStringLiteral("text")}})},
                        {{QStringLiteral("description_long"), 0, 254, 0}}, {});
    const ReadBackLayer layer = readBack(file);
    ASSERT_EQ(layer.features.size(), 2);
    EXPECT_EQ(layer.features[1].field(QStringLiteral("descriptio")), QStringLiteral("<null>"));
}

TEST_F(GdalVectorAppendTest, Failures)
{
    const QList<GisShape*> shapes{point(1, {})};
    const QString missing = path(QStringLiteral("missing.gpkg"));
    EXPECT_EQ(errorOf([&] { appendVectorDataset(missing, shapes, {}, {}); }),
              QStringLiteral("Cannot open target vector dataset for append with GDAL: %1").arg(missing));
    const QString empty = path(QStringLiteral("empty.gpkg"));
    ASSERT_TRUE(createDataset(empty, QStringLiteral("GPKG"), {}));
    const QString message = errorOf([&] { appendVectorDataset(empty, shapes, {}, {}); });
    EXPECT_TRUE(message == QStringLiteral("Target vector dataset has no writable layer: %1").arg(empty)
                || message == QStringLiteral("Cannot open target vector dataset for append with GDAL: %1").arg(empty))
        << message.toStdString();
}
