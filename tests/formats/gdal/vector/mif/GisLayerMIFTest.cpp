#include "formats/gdal/vector/mif/GisLayerMIF.h"

#include "formats/gdal/vector/tab/GisLayerTAB.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Mif::GisLayerMIF;

class GisLayerMIFTest : public TemporaryFolderTest {};

TEST_F(GisLayerMIFTest, TheMidSitsBesideTheMif)
{
    EXPECT_EQ(GisLayerMIF(QStringLiteral("/data/roads.old.mif")).midPath(), QStringLiteral("/data/roads.old.mid"));
    const GisLayerMIF relative(QStringLiteral("roads.mif"));
    EXPECT_EQ(relative.midPath(), QFileInfo(QStringLiteral("roads.mid")).absoluteFilePath());
}

TEST_F(GisLayerMIFTest, SavingReplacesOnlyItsOwnSidecars)
{
    const QString source = path(QStringLiteral("source.geojson"));
    ASSERT_TRUE(writeTextFile(source, pointsGeoJson()));
    const QString mif = path(QStringLiteral("points.mif"));
    ASSERT_TRUE(translateVector(source, mif, strings({"-f", "MapInfo File"})));
    // A TAB dataset of the same base name beside the target must survive.
    const QString tab = path(QStringLiteral("copy.tab"));
    ASSERT_TRUE(translateVector(source, tab, strings({"-f", "MapInfo File"})));
    const QByteArray tabBytes = fileBytes(tab);

    GisLayerMIF layer(mif);
    layer.open();
    const QString copy = path(QStringLiteral("copy.mif"));
    ASSERT_EQ(errorOf([&] { layer.saveAs(copy); }), QStringLiteral("<no error>"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("copy.mid"))));
    EXPECT_EQ(readBack(copy).features.size(), 3);
    EXPECT_EQ(fileBytes(tab), tabBytes);
    EXPECT_EQ(readBack(tab).features.size(), 3);
}

} // namespace
} // namespace Vantrel::Formats::Tests
