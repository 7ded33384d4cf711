#include "formats/gdal/vector/kml/GisLayerKML.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <gdal_priv.h>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Kml::GisLayerKML;

class GisLayerKMLTest : public TemporaryFolderTest {};

TEST_F(GisLayerKMLTest, WritesWithLibkmlWhenGdalHasIt)
{
    GDALAllRegister();
    const bool hasLibkml = GetGDALDriverManager()->GetDriverByName("LIBKML") != nullptr;
    const ExposedLayer<GisLayerKML> layer(path(QStringLiteral("roads.kml")));
    EXPECT_EQ(layer.writebackDriverName(), hasLibkml ? QStringLiteral("LIBKML") : QStringLiteral("KML"));
    EXPECT_EQ(layer.writebackSidecars(), strings({".kml", ".kmz"}));
}

TEST_F(GisLayerKMLTest, SavesAnOpenedLayerUnderANewName)
{
    const QString source = path(QStringLiteral("source.geojson"));
    ASSERT_TRUE(writeTextFile(source, pointsGeoJson()));
    const QString kml = path(QStringLiteral("points.kml"));
    ASSERT_TRUE(translateVector(source, kml, strings({"-f", "KML"})));
    GisLayerKML layer(kml);
    layer.open();
    QList<int> reports;
    const QString copy = path(QStringLiteral("copy.kml"));
    ASSERT_EQ(errorOf([&] { layer.saveAs(copy, [&reports](int p) { reports.append(p); }); }),
              QStringLiteral("<no error>"));
    EXPECT_EQ(readBack(copy).features.size(), 3);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), 100);
}

} // namespace
} // namespace Vantrel::Formats::Tests
