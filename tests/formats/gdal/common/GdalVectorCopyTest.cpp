#include "formats/gdal/common/GdalVectorCopy.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Formats::Tests;
using Vantrel::Formats::Common::Gdal::copyVectorDataset;
using Vantrel::Formats::Common::Gdal::GdalVectorDatasetEdits;

namespace {

QStringList names(const ReadBackLayer& layer)
{
    QStringList result;
    for (const ReadBackFeature& feature : layer.features)
        result << feature.field(QStringLiteral("name"));
    return result;
}

class GdalVectorCopyTest : public TemporaryFolderTest {
protected:
    // Point features named by `names`; a name starting with "-" has no geometry.
    QString source(const QString& file, const QString& driver, const QStringList& featureNames, int epsg = 4326)
    {
        FixtureLayer layer{QStringLiteral("src"), wkbPoint, epsg,
                           {{QStringLiteral("name"), OFTString}, {QStringLiteral("value"), OFTInteger}}, {}, {}};
        if (driver == QStringLiteral("ESRI Shapefile"))
            layer.layerOptions << QStringLiteral("ENCODING=UTF-8");
        int i = 0;
        for (const QString& name : featureNames) {
            const QString wkt = name.startsWith(QLatin1Char('-')) ? QString() : QStringLiteral("POINT (%1 %1)").arg(i);
            layer.features.append({wkt, {name, i}});
            ++i;
        }
        const QString full = path(file);
        EXPECT_TRUE(createDataset(full, driver, {layer}));
        return full;
    }
};

} // namespace

TEST_F(GdalVectorCopyTest, DeletedRowsLeaveTheRightFeatures)
{
    const struct {
        const char* name;
        std::initializer_list<const char*> features;
        std::initializer_list<const char*> expected;
    } cases[] = {
        {"all with geometry", {"a", "b", "c", "d", "e"}, {"b", "d", "e"}},
        // Geometry-less features have no row and are copied unchanged.
        {"one without geometry", {"a", "-x", "b", "c", "d", "e"}, {"-x", "b", "d", "e"}},
        {"leading without geometry", {"-x", "a", "b", "c", "d", "e"}, {"-x", "b", "d", "e"}},
    };
    GdalVectorDatasetEdits edits;
    edits.deletedRows = {0, 2};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = source(QStringLiteral("src%1.gpkg").arg(index), QStringLiteral("GPKG"), strings(c.features));
        const QString to = path(QStringLiteral("copy%1.gpkg").arg(index++));
        copyVectorDataset(from, to, QStringLiteral("GPKG"), QStringLiteral("copy"), edits);
        EXPECT_EQ(names(readBack(to)), strings(c.expected));
    }
}

TEST_F(GdalVectorCopyTest, AppliesAttributeAndGeometryEditsByRow)
{
    const QString from = source(QStringLiteral("edits.gpkg"), QStringLiteral("GPKG"), strings({"a", "-x", "b", "c"}));
    GdalVectorDatasetEdits edits;
    edits.attributeEdits.insert(0, {{QStringLiteral("name"), QStringLiteral("A2")},
                                    {QStringLiteral("NAME"), QStringLiteral("ignored")},
                                    {QStringLiteral("nosuch"), 1}});
    edits.attributeEdits.insert(1, {{QStringLiteral("name"), QVariant()}, {QStringLiteral("value"), 77}});
    auto square = std::make_shared<GisShapePolygon>();
    square->parts().append({GisShapePoint(0, 0), GisShapePoint(10, 0), GisShapePoint(10, 10), GisShapePoint(0, 10),
                            GisShapePoint(0, 0)});
    square->parts().append({GisShapePoint(2, 2), GisShapePoint(2, 4), GisShapePoint(4, 4), GisShapePoint(2, 2)});
    edits.geometryEdits.insert(2, square);
    edits.geometryEdits.insert(1, std::make_shared<GisShapePolygon>()); // converts to nothing useful

    const QString to = path(QStringLiteral("edited.gpkg"));
    copyVectorDataset(from, to, QStringLiteral("GPKG"), QStringLiteral("edited"), edits);
    const ReadBackLayer layer = readBack(to);
    ASSERT_EQ(layer.features.size(), 4);
    EXPECT_EQ(layer.features[0].field(QStringLiteral("name")), QStringLiteral("A2"));
    EXPECT_EQ(layer.features[1].field(QStringLiteral("name")), QStringLiteral("-x"));
    EXPECT_EQ(layer.features[1].wkt, QString());
    // An invalid value keeps the copied one.
    EXPECT_EQ(layer.features[2].field(QStringLiteral("name")), QStringLiteral("b"));
    EXPECT_EQ(layer.features[2].field(QStringLiteral("value")), QStringLiteral("77"));
    EXPECT_TRUE(sameGeometry(layer.features[3].wkt,
                             QStringLiteral("POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,2 2))")))
        << layer.features[3].wkt.toStdString();
    EXPECT_EQ(layer.features[3].field(QStringLiteral("name")), QStringLiteral("c"));
}

TEST_F(GdalVectorCopyTest, KeepsReferenceGeometryTypeAndText)
{
    const QString from = source(QStringLiteral("utm.shp"), QStringLiteral("ESRI Shapefile"), QStringList{utf8Text(), QStringLiteral("b")}, 32633);
    const QString gpkg = path(QStringLiteral("utm.gpkg"));
    copyVectorDataset(from, gpkg, QStringLiteral("GPKG"), QStringLiteral("utm"));
    ReadBackLayer layer = readBack(gpkg);
    EXPECT_EQ(layer.srsAuthorityCode, QStringLiteral("EPSG:32633"));
    EXPECT_EQ(layer.geometryType, QStringLiteral("Point"));
    EXPECT_EQ(names(layer), (QStringList{utf8Text(), QStringLiteral("b")}));

    // Shapefile to shapefile keeps UTF-8 text instead of recoding it to Latin-1.
    const QString shp = path(QStringLiteral("again.shp"));
    copyVectorDataset(gpkg, shp, QStringLiteral("ESRI Shapefile"), QStringLiteral("again"));
    layer = readBack(shp);
    EXPECT_EQ(names(layer), (QStringList{utf8Text(), QStringLiteral("b")}));
    EXPECT_EQ(layer.srsAuthorityCode, QStringLiteral("EPSG:32633"));
}

TEST_F(GdalVectorCopyTest, Failures)
{
    const QString from = source(QStringLiteral("ok.gpkg"), QStringLiteral("GPKG"), strings({"a"}));
    const QString missing = path(QStringLiteral("missing.gpkg"));
    const QString target = path(QStringLiteral("t.gpkg"));
    EXPECT_EQ(errorOf([&] { copyVectorDataset(from, target, QStringLiteral("Nope"), QStringLiteral("t")); }),
              QStringLiteral("GDAL driver is not available: Nope"));
    EXPECT_EQ(errorOf([&] { copyVectorDataset(missing, target, QStringLiteral("GPKG"), QStringLiteral("t")); }),
              QStringLiteral("Cannot open source vector dataset with GDAL: %1").arg(missing));

    const QString empty = path(QStringLiteral("nolayer.gpkg"));
    ASSERT_TRUE(createDataset(empty, QStringLiteral("GPKG"), {}));
    const QString message =
        errorOf([&] { copyVectorDataset(empty, target, QStringLiteral("GPKG"), QStringLiteral("t")); });
    EXPECT_TRUE(message == QStringLiteral("Source vector dataset has no readable layer: %1").arg(empty)
                || message == QStringLiteral("Cannot open source vector dataset with GDAL: %1").arg(empty))
        << message.toStdString();

    const QString unreachable = path(QStringLiteral("no/folder/t.gpkg"));
    EXPECT_EQ(errorOf([&] { copyVectorDataset(from, unreachable, QStringLiteral("GPKG"), QStringLiteral("t")); }),
              QStringLiteral("Cannot create target vector dataset with GDAL: %1").arg(unreachable));
}
