#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include "core/foundation/shapes/GisExtent.h"
#include "formats/gdal/raster/GdalElevationProvider.h"
#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <vector>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Core::Shapes::GisExtent;

namespace {

constexpr int rasterWidth = 300;
constexpr int rasterHeight = 200;
constexpr double originX = 500000.0;
constexpr double originY = 4600000.0;
constexpr double pixelSize = 10.0;

// Every raster the reads below visit, each made in a fresh folder.
const QStringList& rasterNames()
{
    static const QStringList names{
        QStringLiteral("rgb.tif"),        // 3-band Float32 GeoTIFF
        QStringLiteral("pyramid.tif"),    // the same with an external ".ovr"
        QStringLiteral("separate.vrt"),   // 3 single-band GeoTIFFs as one 3-band Float32 VRT
        QStringLiteral("translated.vrt"), // rgb.tif as a VRT
        QStringLiteral("mosaic.vrt"),     // a VRT whose source is separate.vrt
        QStringLiteral("handmade.vrt"),   // no source properties: GDAL opens the sources with the VRT
    };
    return names;
}

RasterSpec floatRaster(int bands)
{
    RasterSpec raster;
    raster.width = rasterWidth;
    raster.height = rasterHeight;
    raster.bands = bands;
    raster.type = GDT_Float32;
    raster.epsg = 32631;
    raster.geoTransform = std::array<double, 6>{originX, pixelSize, 0.0, originY, 0.0, -pixelSize};
    return raster;
}

// Bright outliers on a wave, so the stretch narrows the range.
PixelValue floatValues(unsigned seed)
{
    const PixelValue base = patternValues(1000.0, seed);
    return [base](int band, int x, int y) {
        const double value = base(band, x, y) * band - 200.0;
        return (x * 7 + y * 13) % 97 == 0 ? value * 40.0 : value;
    };
}

bool buildVrt(const QString& target, const QStringList& sources, const QStringList& arguments)
{
    char** argv = nullptr;
    for (const QString& argument : arguments)
        argv = CSLAddString(argv, argument.toUtf8().constData());
    GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(argv, nullptr);
    CSLDestroy(argv);
    std::vector<QByteArray> names;
    std::vector<const char*> pointers;
    for (const QString& source : sources)
        names.push_back(source.toUtf8());
    for (const QByteArray& name : names)
        pointers.push_back(name.constData());
    int failed = 0;
    GDALDatasetH vrt = GDALBuildVRT(target.toUtf8().constData(), static_cast<int>(pointers.size()), nullptr,
                                    pointers.data(), options, &failed);
    GDALBuildVRTOptionsFree(options);
    if (vrt != nullptr)
        GDALClose(vrt);
    return vrt != nullptr && failed == 0;
}

// gdal_translate -of VRT; the VRT is closed before the raster it refers to.
bool translateToVrt(const QString& source, const QString& target)
{
    GDALDatasetH input = GDALOpen(source.toUtf8().constData(), GA_ReadOnly);
    if (input == nullptr)
        return false;
    char** argv = CSLAddString(CSLAddString(nullptr, "-of"), "VRT");
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
    CSLDestroy(argv);
    int failed = 0;
    GDALDatasetH vrt = GDALTranslate(target.toUtf8().constData(), input, options, &failed);
    GDALTranslateOptionsFree(options);
    if (vrt != nullptr)
        GDALClose(vrt);
    GDALClose(input);
    return vrt != nullptr && failed == 0;
}

// External overviews, as GDAL builds them for a raster opened read-only.
bool buildExternalOverviews(const QString& file)
{
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    if (dataset == nullptr)
        return false;
    int factors[] = {2, 4};
    const bool built = GDALBuildOverviews(dataset, "AVERAGE", 2, factors, 0, nullptr, nullptr, nullptr) == CE_None;
    GDALClose(dataset);
    return built;
}

void makeRasters(const QDir& folder)
{
    auto file = [&](const char* name) { return folder.filePath(QLatin1String(name)); };
    ASSERT_TRUE(createRaster(file("rgb.tif"), floatRaster(3), floatValues(3)));
    ASSERT_TRUE(createRaster(file("pyramid.tif"), floatRaster(3), floatValues(5)));
    ASSERT_TRUE(buildExternalOverviews(file("pyramid.tif")));
    QStringList bands;
    for (int b = 1; b <= 3; ++b) {
        bands << folder.filePath(QStringLiteral("band%1.tif").arg(b));
        ASSERT_TRUE(createRaster(bands.last(), floatRaster(1), floatValues(10 + b)));
    }
    ASSERT_TRUE(buildVrt(file("separate.vrt"), bands, {QStringLiteral("-separate")}));
    ASSERT_TRUE(translateToVrt(file("rgb.tif"), file("translated.vrt")));
    ASSERT_TRUE(buildVrt(file("mosaic.vrt"), {file("separate.vrt")}, {}));
    QFile handmade(file("handmade.vrt"));
    ASSERT_TRUE(handmade.open(QIODevice::WriteOnly));
    handmade.write(QStringLiteral("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%2\">\n"
                                  "  <SRS>EPSG:32631</SRS>\n  <GeoTransform>%3, %4, 0, %5, 0, -%4</GeoTransform>\n")
                       .arg(rasterWidth)
                       .arg(rasterHeight)
                       .arg(originX, 0, 'f', 1)
                       .arg(pixelSize, 0, 'f', 1)
                       .arg(originY, 0, 'f', 1)
                       .toUtf8());
    for (int b = 1; b <= 3; ++b) {
        handmade.write(QStringLiteral("  <VRTRasterBand dataType=\"Float32\" band=\"%1\">\n"
                                      "    <SimpleSource><SourceFilename relativeToVRT=\"1\">band%1.tif</SourceFilename>"
                                      "<SourceBand>1</SourceBand></SimpleSource>\n  </VRTRasterBand>\n")
                           .arg(b)
                           .toUtf8());
    }
    handmade.write("</VRTDataset>\n");
    handmade.close();
    for (const char* name : {"separate.vrt", "translated.vrt", "mosaic.vrt", "handmade.vrt"}) {
        QFile vrt(file(name));
        ASSERT_TRUE(vrt.open(QIODevice::ReadOnly));
        ASSERT_TRUE(vrt.readAll().contains("relativeToVRT=\"1\"")) << name << " must travel with its folder";
    }
}

// "name md5" of every entry, hidden ones included, one a line.
std::string snapshot(const QDir& folder)
{
    QStringList result;
    const QStringList names = folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        QByteArray digest("unreadable");
        if (file.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Md5);
            hash.addData(&file);
            digest = hash.result().toHex();
        }
        result << name + QLatin1Char(' ') + QString::fromLatin1(digest);
    }
    return result.join(QLatin1Char('\n')).toStdString();
}

// Every kind of read the viewers make, each of which computes statistics.
void readEverything(const QString& file)
{
    SCOPED_TRACE(file.toStdString());
    QString error;
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(file, &error)) << error.toStdString();
    EXPECT_FALSE(provider.readWindow(window(0, 0, rasterWidth, rasterHeight), &error).isNull())
        << error.toStdString();
    int level = -1;
    EXPECT_FALSE(provider.readWindow(window(0, 0, rasterWidth, rasterHeight, 60, 40, -2), &error, nullptr, &level)
                     .isNull())
        << error.toStdString();
    EXPECT_FALSE(provider.readTile(GdalRasterTileKey{64, 32, 128, 128, 64, 64, -2}, &error).isNull())
        << error.toStdString();
    const GisExtent extent(originX + 200.0, originY - 1800.0, originX + 2800.0, originY - 200.0);
    EXPECT_FALSE(provider.readReprojectedWindow(extent, QStringLiteral("EPSG:32631"), 80, 60, &error).isNull())
        << error.toStdString();
    provider.close();

    GdalElevationProvider elevation;
    ASSERT_TRUE(elevation.open(file, 2, &error)) << error.toStdString();
    EXPECT_EQ(elevation.readAll(&error).size(), rasterWidth * rasterHeight) << error.toStdString();
    elevation.close();
}

struct Statistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double deviation = 0.0;
};

// What GDAL itself reports for a band (approximate allowed, computed when
// missing), read on a scratch copy since GDAL writes it back.
std::vector<Statistics> gdalStatistics(const QString& file)
{
    std::vector<Statistics> result;
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    if (dataset == nullptr)
        return result;
    for (int b = 1; b <= GDALGetRasterCount(dataset); ++b) {
        Statistics s;
        if (GDALGetRasterStatistics(GDALGetRasterBand(dataset, b), TRUE, TRUE, &s.minimum, &s.maximum, &s.mean,
                                    &s.deviation)
            != CE_None)
            return {};
        result.push_back(s);
    }
    GDALClose(dataset);
    return result;
}

// The display stretch of a band with these statistics, as the provider documents it.
std::uint8_t stretched(float value, const Statistics& s)
{
    double low = s.minimum;
    double high = s.maximum;
    if (s.deviation > 0.0) {
        const double narrowLow = std::max(s.mean - 2.0 * s.deviation, s.minimum);
        const double narrowHigh = std::min(s.mean + 3.0 * s.deviation, s.maximum);
        if (narrowLow < narrowHigh) {
            low = narrowLow;
            high = narrowHigh;
        }
    }
    const double scaled = std::round((static_cast<double>(value) - low) / (high - low) * 255.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

// Full-resolution image the stretch gives with `statistics` per band.
QImage expectedImage(const QString& file, const std::vector<Statistics>& statistics)
{
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    if (dataset == nullptr || statistics.size() != 3)
        return {};
    QImage image(rasterWidth, rasterHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<float> values(static_cast<std::size_t>(rasterWidth) * rasterHeight);
    for (int b = 1; b <= 3; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Read, 0, 0, rasterWidth, rasterHeight, values.data(),
                         rasterWidth, rasterHeight, GDT_Float32, 0, 0)
            != CE_None) {
            GDALClose(dataset);
            return {};
        }
        for (int y = 0; y < rasterHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < rasterWidth; ++x) {
                const std::uint8_t v = stretched(values[static_cast<std::size_t>(y) * rasterWidth + x],
                                                 statistics[static_cast<std::size_t>(b - 1)]);
                const QRgb old = b == 1 ? qRgba(0, 0, 0, 255) : line[x];
                line[x] = qRgba(b == 1 ? v : qRed(old), b == 2 ? v : qGreen(old), b == 3 ? v : qBlue(old), 255);
            }
        }
    }
    GDALClose(dataset);
    return image;
}

bool copyFolder(const QDir& from, const QDir& to)
{
    for (const QString& name : from.entryList(QDir::Files)) {
        if (!QFile::copy(from.filePath(name), to.filePath(name)))
            return false;
    }
    return true;
}

// Counts GDAL's warnings and errors on this thread while it lives.
class GdalMessageCounter {
public:
    GdalMessageCounter() { CPLPushErrorHandlerEx(&GdalMessageCounter::handle, this); }
    ~GdalMessageCounter() { CPLPopErrorHandler(); }
    GdalMessageCounter(const GdalMessageCounter&) = delete;
    GdalMessageCounter& operator=(const GdalMessageCounter&) = delete;
    const QStringList& messages() const { return m_messages; }

private:
    static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message)
    {
        if (level != CE_Warning && level != CE_Failure && level != CE_Fatal)
            return;
        auto* self = static_cast<GdalMessageCounter*>(CPLGetErrorHandlerUserData());
        self->m_messages << QString::fromUtf8(message);
    }
    QStringList m_messages;
};

class GdalReadOnlyScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GDALAllRegister();
        ASSERT_TRUE(m_dir.isValid());
        m_folder = QDir(m_dir.path());
        makeRasters(m_folder);
    }

    QTemporaryDir m_dir;
    QDir m_folder;
};

} // namespace

TEST_F(GdalReadOnlyScopeTest, ReadsLeaveEveryFileAsItWas)
{
    const std::string before = snapshot(m_folder);
    for (int round = 0; round < 2; ++round) {
        for (const QString& name : rasterNames())
            readEverything(m_folder.filePath(name));
    }
    EXPECT_EQ(snapshot(m_folder), before) << "a read wrote beside or into the rasters";
    EXPECT_TRUE(m_folder.entryList({QStringLiteral("*.aux.xml")}, QDir::Files).isEmpty());
}

TEST_F(GdalReadOnlyScopeTest, StretchUsesTheStatisticsGdalComputes)
{
    QTemporaryDir scratchDir;
    const QDir scratch(scratchDir.path());
    ASSERT_TRUE(copyFolder(m_folder, scratch));
    for (const QString& name : rasterNames()) {
        SCOPED_TRACE(name.toStdString());
        const std::vector<Statistics> statistics = gdalStatistics(scratch.filePath(name));
        ASSERT_EQ(statistics.size(), 3u);
        const QImage expected = expectedImage(scratch.filePath(name), statistics);
        ASSERT_FALSE(expected.isNull());

        GdalRasterProvider provider;
        QString error;
        ASSERT_TRUE(provider.open(m_folder.filePath(name), &error)) << error.toStdString();
        for (int read = 0; read < 2; ++read) {
            const QImage image = provider.readWindow(window(0, 0, rasterWidth, rasterHeight), &error);
            ASSERT_FALSE(image.isNull()) << error.toStdString();
            EXPECT_EQ(maxChannelDifference(image, expected), 0);
        }
    }
}

TEST_F(GdalReadOnlyScopeTest, StatisticsStoredBesideTheRasterAreStillUsed)
{
    // Statistics chosen by hand, stored by GDAL in rgb.tif.aux.xml: with no
    // deviation the stretch runs over the whole stored range.
    const std::vector<Statistics> stored(3, Statistics{-300.0, 900.0, 100.0, 0.0});
    const QString file = m_folder.filePath(QStringLiteral("rgb.tif"));
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    for (int b = 1; b <= 3; ++b)
        GDALSetRasterStatistics(GDALGetRasterBand(dataset, b), -300.0, 900.0, 100.0, 0.0);
    GDALClose(dataset);
    ASSERT_TRUE(QFile::exists(file + QStringLiteral(".aux.xml")));
    const std::string before = snapshot(m_folder);

    GdalRasterProvider provider;
    QString error;
    ASSERT_TRUE(provider.open(file, &error)) << error.toStdString();
    const QImage image = provider.readWindow(window(0, 0, rasterWidth, rasterHeight), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(maxChannelDifference(image, expectedImage(file, stored)), 0);
    provider.close();
    EXPECT_EQ(snapshot(m_folder), before);
}

TEST_F(GdalReadOnlyScopeTest, ReadOnlyPlacesReadWithoutGdalMessages)
{
    // A read-only folder (root may still write there, so the folder is also
    // checked unchanged) and a ZIP archive, which GDAL can only read.
    const QString zip = m_folder.filePath(QStringLiteral("rasters.zip"));
    for (const QString& name : m_folder.entryList(QDir::Files)) {
        if (name == QStringLiteral("rasters.zip"))
            continue;
        const QByteArray target = QStringLiteral("/vsizip/%1/%2").arg(zip, name).toUtf8();
        ASSERT_EQ(CPLCopyFile(target.constData(), m_folder.filePath(name).toUtf8().constData()), 0) << name.toStdString();
    }
    const QByteArray folderPath = m_folder.path().toLocal8Bit();
    ASSERT_EQ(chmod(folderPath.constData(), 0555), 0);
    const std::string before = snapshot(m_folder);
    QStringList messages;
    {
        GdalMessageCounter counter;
        for (const QString& name : rasterNames()) {
            readEverything(m_folder.filePath(name));
            readEverything(QStringLiteral("/vsizip/%1/%2").arg(zip, name));
        }
        messages = counter.messages();
    }
    chmod(folderPath.constData(), 0755);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(snapshot(m_folder), before);
}
