#include "formats/gdal/vector/spreadsheet/GisLayerSpreadsheet.h"

#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Spreadsheet::GisLayerSpreadsheet;
using Vector::Spreadsheet::SpreadsheetVirtualDatasets;

class GisLayerSpreadsheetTest : public TemporaryFolderTest {};

TEST_F(GisLayerSpreadsheetTest, WritesBackInTheWorkbooksOwnFormat)
{
    const struct {
        const char* fileName;
        const char* driver;
        const char* sidecar;
    } cases[] = {
        {"a.ODS", "ODS", ".ods"},
        {"a.xlsx", "XLSX", ".xlsx"},
        {"a.xls", "XLS", ".xls"},
        {"a.csv", "XLSX", ".xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const ExposedLayer<GisLayerSpreadsheet> layer(path(QString::fromUtf8(c.fileName)));
        EXPECT_EQ(layer.writebackDriverName(), QString::fromUtf8(c.driver));
        EXPECT_EQ(layer.writebackSidecars(), strings({c.sidecar}));
    }
}

TEST_F(GisLayerSpreadsheetTest, ConstructionWritesNothingAndOpeningAMissingWorkbookFails)
{
    const QString workbook = path(QStringLiteral("missing.xlsx"));
    GisLayerSpreadsheet layer(workbook);
    EXPECT_EQ(layer.path(), workbook);
    EXPECT_EQ(layer.name(), QStringLiteral("missing"));
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    EXPECT_NE(errorOf([&] { layer.open(); }), QStringLiteral("<no error>"));
    EXPECT_FALSE(layer.isOpen());
}

TEST_F(GisLayerSpreadsheetTest, StaticsAreTheVirtualDatasetFunctions)
{
    const QString source = path(QStringLiteral("source.geojson"));
    ASSERT_TRUE(writeTextFile(source, pointsGeoJson()));
    const QString workbook = path(QStringLiteral("points.xlsx"));
    ASSERT_TRUE(translateVector(source, workbook, strings({"-f", "XLSX"})));
    EXPECT_EQ(GisLayerSpreadsheet::driverNameForPath(workbook), QStringLiteral("XLSX"));
    EXPECT_TRUE(GisLayerSpreadsheet::isSpreadsheetPath(workbook));
    EXPECT_FALSE(GisLayerSpreadsheet::isSpreadsheetPath(source));
    EXPECT_EQ(GisLayerSpreadsheet::sourceLayerNames(workbook), SpreadsheetVirtualDatasets::sourceLayerNames(workbook));
    ASSERT_EQ(GisLayerSpreadsheet::sourceLayers(workbook).size(), 1);
    const QString vrt = GisLayerSpreadsheet::virtualDatasetPath(workbook);
    EXPECT_EQ(QFileInfo(vrt).suffix(), QStringLiteral("vrt"));
    EXPECT_EQ(GisLayerSpreadsheet::virtualDatasetPath(source), source);
}

} // namespace
} // namespace Vantrel::Formats::Tests
