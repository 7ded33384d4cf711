#include "viewer3d/interop/RegionalGeoidGrid.h"

#include "support/viewer3d/interop/RegionalGeoidTestFile.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::convertRegionalGeoid;
using Vantrel3D::setRegionalGeoidDigestForTesting;
using Vantrel3D::Testing::regionalGeoidTestContent;
using Vantrel3D::Testing::regionalGeoidTestDigest;
using Vantrel3D::Testing::regionalGeoidTestValue;
using Vantrel3D::Testing::writeRegionalGeoidTestFile;

const char* const regionalGeoidGridPrj
    = "GEOGCS[\"ETRS89\",DATUM[\"European_Terrestrial_Reference_System_1989\",SPHEROID[\"GRS 1980\",6378137,"
      "298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

std::string regionalGeoidGridFailure(const QString& path)
{
    try {
        convertRegionalGeoid(path);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "no failure";
}

QByteArray regionalGeoidGridRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long regionalGeoidGridPeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The generated file is the supported release for these tests.
class RegionalGeoidGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        input = folder.filePath(QStringLiteral("geoid.txt"));
        ASSERT_TRUE(writeRegionalGeoidTestFile(input));
        setRegionalGeoidDigestForTesting(regionalGeoidTestDigest());
    }
    void TearDown() override { setRegionalGeoidDigestForTesting({}); }

    QString grid() const { return folder.filePath(QStringLiteral("egm08d595.asc")); }
    QString prj() const { return folder.filePath(QStringLiteral("egm08d595.prj")); }

    QTemporaryDir folder;
    QString input;
};

TEST_F(RegionalGeoidGridTest, WritesTheGridAndItsCoordinateSystem)
{
    const QString path = convertRegionalGeoid(input);
    EXPECT_EQ(path, QFileInfo(input).absolutePath() + QStringLiteral("/egm08d595.asc"));

    const QByteArray text = regionalGeoidGridRead(path);
    ASSERT_TRUE(text.startsWith("ncols 211\nnrows 181\nxllcenter 0\nyllcenter 40\n"
                                "cellsize 0.016666666666666667\nNODATA_value -9999\n"));
    ASSERT_TRUE(text.endsWith('\n'));
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 6 + 181);
    int index = 0;
    for (qsizetype row = 6; row < lines.size(); ++row) {
        const QList<QByteArray> values = lines[row].split(' ');
        ASSERT_EQ(values.size(), 211) << "line " << row;
        for (const QByteArray& value : values)
            ASSERT_EQ(value, regionalGeoidTestValue(index++));
    }
    EXPECT_EQ(regionalGeoidGridRead(prj()), QByteArray(regionalGeoidGridPrj));
}

TEST_F(RegionalGeoidGridTest, SecondConversionWritesNothing)
{
    const QString first = convertRegionalGeoid(input);
    const QDateTime gridTime = QFileInfo(first).lastModified();
    const QDateTime prjTime = QFileInfo(prj()).lastModified();
    const ino_t gridInode = [&] {
        struct stat status{};
        ::stat(QFile::encodeName(first).constData(), &status);
        return status.st_ino;
    }();
    // Coarse file clocks: a rewrite would show at least in the inode that
    // the atomic save replaces.
    QThread::msleep(20);
    EXPECT_EQ(convertRegionalGeoid(input), first);
    struct stat status{};
    ::stat(QFile::encodeName(first).constData(), &status);
    EXPECT_EQ(status.st_ino, gridInode);
    EXPECT_EQ(QFileInfo(first).lastModified(), gridTime);
    EXPECT_EQ(QFileInfo(prj()).lastModified(), prjTime);
}

TEST_F(RegionalGeoidGridTest, RefusedInputsWriteNoFile)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool sameDigest;
        const char* message;
    };
    QByteArray outOfRange = regionalGeoidTestContent();
    const QByteArray firstValue = "\\DATA\n" + regionalGeoidTestValue(0) + ' ';
    outOfRange.replace(firstValue, "\\DATA\n39.99 ");
    QByteArray notANumber = regionalGeoidTestContent();
    notANumber.replace(firstValue, "\\DATA\n4O.00 ");
    QByteArray header = regionalGeoidTestContent();
    header[0] = 'e';
    QByteArray missing = regionalGeoidTestContent();
    missing.replace(firstValue, "\\DATA\n");
    const Case cases[] = {
        {"value below 40", outOfRange, true, "Invalid geoid sample."},
        {"value not a number", notANumber, true, "Invalid geoid sample."},
        {"one value missing", missing, true, "Invalid geoid sample count."},
        {"no data markers", QByteArray("header only\n"), true, "Invalid geoid sample count."},
        {"one header byte changed", header, false, "Unexpected regional geoid version."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(writeRegionalGeoidTestFile(input, item.content));
        if (item.sameDigest)
            setRegionalGeoidDigestForTesting(regionalGeoidTestDigest(item.content));
        else
            setRegionalGeoidDigestForTesting(regionalGeoidTestDigest());
        EXPECT_EQ(regionalGeoidGridFailure(input), item.message);
        EXPECT_FALSE(QFileInfo::exists(grid()));
        EXPECT_FALSE(QFileInfo::exists(prj()));
    }
}

TEST_F(RegionalGeoidGridTest, MissingFileCannotBeRead)
{
    EXPECT_EQ(regionalGeoidGridFailure(folder.filePath(QStringLiteral("none.txt"))), "Cannot read geoid.");
}

TEST_F(RegionalGeoidGridTest, BuildDigestAcceptsNoGeneratedFile)
{
    setRegionalGeoidDigestForTesting({});
    EXPECT_EQ(regionalGeoidGridFailure(input), "Unexpected regional geoid version.");
    EXPECT_FALSE(QFileInfo::exists(grid()));
}

TEST_F(RegionalGeoidGridTest, LargeFileIsHashedWithoutBeingRead)
{
    const QString large = folder.filePath(QStringLiteral("large.txt"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30)); // sparse
    }
    const long before = regionalGeoidGridPeakRssKiB();
    EXPECT_EQ(regionalGeoidGridFailure(large), "Unexpected regional geoid version.");
    EXPECT_LT(regionalGeoidGridPeakRssKiB() - before, 64L * 1024);
}

TEST_F(RegionalGeoidGridTest, GdalReadsTheGridWithItsSystemAndCorners)
{
    const QString path = convertRegionalGeoid(input);
    GDALAllRegister();
    const std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->GetRasterXSize(), 211);
    EXPECT_EQ(dataset->GetRasterYSize(), 181);
    const OGRSpatialReference* crs = dataset->GetSpatialRef();
    ASSERT_NE(crs, nullptr);
    EXPECT_STREQ(crs->GetName(), "ETRS89");
    double transform[6] = {};
    ASSERT_EQ(dataset->GetGeoTransform(transform), CE_None);
    const double cell = 1.0 / 60.0;
    EXPECT_NEAR(transform[0], -cell / 2, 1e-9);
    EXPECT_NEAR(transform[1], cell, 1e-12);
    EXPECT_NEAR(transform[3], 40.0 + 180 * cell + cell / 2, 1e-9);
    EXPECT_NEAR(transform[5], -cell, 1e-12);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    const auto pixel = [band](int column, int row) {
        double value = 0;
        EXPECT_EQ(band->RasterIO(GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Float64, 0, 0), CE_None);
        return value;
    };
    EXPECT_NEAR(pixel(0, 0), regionalGeoidTestValue(0).toDouble(), 1e-4); // a Float32 band
    EXPECT_NEAR(pixel(210, 0), regionalGeoidTestValue(210).toDouble(), 1e-4); // a Float32 band
    EXPECT_NEAR(pixel(0, 180), regionalGeoidTestValue(180 * 211).toDouble(), 1e-4); // a Float32 band
    EXPECT_NEAR(pixel(210, 180), regionalGeoidTestValue(181 * 211 - 1).toDouble(), 1e-4); // a Float32 band
}

TEST(RegionalGeoidGridText, SplitsAtAnyWhiteSpaceAndCountsExactly)
{
    QByteArray tabs = regionalGeoidTestContent();
    tabs.replace("  ", "\t\v");
    tabs.replace('\n', "\r\n");
    EXPECT_EQ(Vantrel3D::regionalGeoidGridText(tabs), Vantrel3D::regionalGeoidGridText(regionalGeoidTestContent()));

    QByteArray extra = regionalGeoidTestContent();
    extra.replace("\\END OF DATA", "45.5\n\\END OF DATA");
    try {
        Vantrel3D::regionalGeoidGridText(extra);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Invalid geoid sample count.");
    }
}

TEST(RegionalGeoidGridWrite, UnsavableTargetFailsAndKeepsNothingPartial)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("missing-dir/egm08d595.prj"));
    try {
        Vantrel3D::writeFileIfChanged(target, "x");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Cannot save geoid raster or CRS.");
    }
    EXPECT_FALSE(QFileInfo::exists(target));

    const QString existing = folder.filePath(QStringLiteral("file.txt"));
    Vantrel3D::writeFileIfChanged(existing, "first");
    Vantrel3D::writeFileIfChanged(existing, "second, longer");
    EXPECT_EQ(regionalGeoidGridRead(existing), QByteArray("second, longer"));
    Vantrel3D::writeFileIfChanged(existing, "third");
    EXPECT_EQ(regionalGeoidGridRead(existing), QByteArray("third"));
}

} // namespace
