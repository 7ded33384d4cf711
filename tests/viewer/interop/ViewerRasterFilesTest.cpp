// Rasters as users' files are, through the C functions: damaged one-strip
// GeoTIFFs, coordinate systems without an EPSG code, and GeoTIFFs under
// another suffix or in a zip archive. GDAL's tools make the files.
#include "viewer/interop/VantrelViewer.h"

#include "core/foundation/shapes/GisExtent.h"
#include "tests/formats/gdal/support/ConsoleCapture.h"
#include "tests/formats/gdal/support/DamagedStrips.h"
#include "viewer/widget/GisViewer.h"

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace Vantrel::Viewer::Tests::RasterFiles {
namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Formats::Tests::ConsoleCapture;

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// What GDAL's own handler prints: "ERROR 1: ..." or "Warning 1: ...".
bool hasRawGdalLine(const QString& printed)
{
    static const QRegularExpression raw(QStringLiteral("(ERROR|Warning) \\d+:"));
    return printed.contains(raw);
}

QJsonObject layerInfo(void* viewer, int index)
{
    std::vector<wchar_t> buffer(16384);
    const int length = VantrelViewer_GetLayerInfoJson(viewer, index, buffer.data(), int(buffer.size()));
    return QJsonDocument::fromJson(QString::fromWCharArray(buffer.data(), std::max(length, 0)).toUtf8()).object();
}

QString readError(void* viewer)
{
    return layerInfo(viewer, 0).value(QStringLiteral("readError")).toString();
}

// Distinct colours of the image's top tenth: noise has many, an empty map one.
int topColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() / 10; ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

bool projectedExtent(void* viewer, int index, VantrelViewerExtent& extent)
{
    return VantrelViewer_GetLayerProjectedExtent(viewer, index, &extent);
}

void expectSameExtent(const VantrelViewerExtent& a, const VantrelViewerExtent& b, double tolerance)
{
    EXPECT_NEAR(a.xMin, b.xMin, tolerance);
    EXPECT_NEAR(a.yMin, b.yMin, tolerance);
    EXPECT_NEAR(a.xMax, b.xMax, tolerance);
    EXPECT_NEAR(a.yMax, b.yMax, tolerance);
}

class ViewerRasterFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    // A one-band byte GeoTIFF in `srs` over the corners `ullr` (gdal_create).
    QString raster(const QString& name, const QString& srs, const QStringList& ullr,
                   const QStringList& extra = {}) const
    {
        const QString file = path(name);
        QStringList arguments{QStringLiteral("-q"),     QStringLiteral("-outsize"), QStringLiteral("64"),
                              QStringLiteral("64"),     QStringLiteral("-bands"),   QStringLiteral("1"),
                              QStringLiteral("-burn"),  QStringLiteral("90"),       QStringLiteral("-a_srs"),
                              srs,                      QStringLiteral("-a_ullr")};
        arguments << ullr << extra << file;
        EXPECT_TRUE(runTool(QStringLiteral("gdal_create"), arguments)) << name.toStdString();
        return file;
    }

    // A viewer whose map is in degrees (a WGS 84 world raster first) with
    // `file` added on top; its projected extent, false when it has none.
    bool extentOverWgs84(const QString& file, VantrelViewerExtent& extent) const
    {
        const QString world = raster(QStringLiteral("world.tif"), QStringLiteral("EPSG:4326"),
                                     {QStringLiteral("-180"), QStringLiteral("90"), QStringLiteral("180"),
                                      QStringLiteral("-90")});
        void* viewer = VantrelViewer_Create(256, 256);
        EXPECT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(world).c_str()));
        EXPECT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(file).c_str())) << file.toStdString();
        const bool has = VantrelViewer_GetLayerCount(viewer) == 2 && projectedExtent(viewer, 0, extent);
        VantrelViewer_Destroy(viewer);
        VantrelViewer_ProcessEvents();
        return has;
    }

    QTemporaryDir m_folder;
};

// Every one-strip file of the table through the 2D C functions: what does
// not read is said once in the library's words (at load, or at the first
// draw that meets damage the bytes cannot tell), what reads is drawn, and
// GDAL prints nothing of its own.
TEST_F(ViewerRasterFiles, DamagedOneStripFilesAreSaidOnceAndShowWhatReads)
{
    const std::vector<Vantrel::Formats::Tests::DamagedStrip> table =
        Vantrel::Formats::Tests::writeDamagedStrips(m_folder.path());
    ASSERT_FALSE(table.empty());
    for (const auto& c : table) {
        SCOPED_TRACE(c.name.toStdString());
        void* viewer = VantrelViewer_Create(200, 200);
        ConsoleCapture console;
        // The plain call says why it refused a file (on stderr, as the sample
        // host shows it); these rasters are below the automatic pyramid's size.
        const bool loaded = VantrelViewer_AddLayerFile(viewer, wide(c.file).c_str());
        QString atLoad;
        QString afterDraw;
        QImage image;
        if (loaded) {
            atLoad = readError(viewer);
            VantrelViewerExtent extent{};
            EXPECT_TRUE(projectedExtent(viewer, 0, extent));
            QString error;
            image = static_cast<Vantrel::Viewer::GisViewer*>(viewer)->renderToImage(
                QSize(200, 200), GisExtent(extent.xMin, extent.yMin, extent.xMax, extent.yMax), &error);
            EXPECT_FALSE(image.isNull()) << error.toStdString();
            afterDraw = readError(viewer);
        }
        const QString printed = console.finish();
        VantrelViewer_Destroy(viewer);
        VantrelViewer_ProcessEvents();

        EXPECT_EQ(loaded, c.loads) << printed.toStdString();
        if (loaded) {
            EXPECT_TRUE(afterDraw.startsWith(c.words)) << afterDraw.toStdString();
            EXPECT_EQ(afterDraw.isEmpty(), c.words.isEmpty()) << afterDraw.toStdString();
            EXPECT_EQ(atLoad, c.saidAtLoad ? afterDraw : QString()) << atLoad.toStdString();
            EXPECT_EQ(topColours(image) > 100, c.topReads) << topColours(image);
        } else {
            EXPECT_EQ(printed.count(QStringLiteral("VantrelViewer_AddLayerFile: Cannot read raster with GDAL: ") + c.words), 1)
                << printed.toStdString();
            EXPECT_EQ(printed.count(QStringLiteral("GDAL RasterIO failed.")), 1) << printed.toStdString();
        }
        EXPECT_FALSE(hasRawGdalLine(printed)) << printed.toStdString();
    }
}

// A raster whose coordinate system has no EPSG code lands where its copy
// with the code lands on a map in degrees; a Bessel one with its own shift
// to WGS 84 lands where GDAL's transform of the file's system puts it.
TEST_F(ViewerRasterFiles, RastersArePlacedByTheirOwnCoordinateSystemWithOrWithoutACode)
{
    // The polar pair's datums reach WGS 84 differently in PROJ (an
    // unnamed one on the ellipsoid, EPSG's unspecified one): under 100 m.
    const struct {
        const char* name;
        const char* code;
        const char* definition;
        QStringList ullr;
        double tolerance;
    } pairs[] = {
        {"pseudo-mercator", "EPSG:3857",
         "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext "
         "+no_defs",
         {QStringLiteral("1000000"), QStringLiteral("6000000"), QStringLiteral("6000000"), QStringLiteral("1000000")},
         1e-6},
        {"polar", "EPSG:3412",
         "+proj=stere +lat_0=-90 +lat_ts=-70 +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378273 +b=6356889.449 +units=m +no_defs",
         {QStringLiteral("-3950000"), QStringLiteral("4350000"), QStringLiteral("3950000"),
          QStringLiteral("-3950000")},
         1e-3},
    };
    GDALAllRegister();
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const QString name = QString::fromUtf8(pair.name);
        const QString coded = raster(name + QStringLiteral("-coded.tif"), QString::fromUtf8(pair.code), pair.ullr);
        const QString codeless =
            raster(name + QStringLiteral("-codeless.tif"), QString::fromUtf8(pair.definition), pair.ullr);
        GDALDataset* dataset = GDALDataset::Open(codeless.toLocal8Bit().constData(), GDAL_OF_RASTER);
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference read(*dataset->GetSpatialRef());
        GDALClose(dataset);
        read.AutoIdentifyEPSG();
        ASSERT_EQ(read.GetAuthorityCode(nullptr), nullptr) << "GDAL wrote the code after all";

        VantrelViewerExtent withCode{};
        VantrelViewerExtent withoutCode{};
        ASSERT_TRUE(extentOverWgs84(coded, withCode));
        ASSERT_TRUE(extentOverWgs84(codeless, withoutCode));
        expectSameExtent(withoutCode, withCode, pair.tolerance);
        EXPECT_LT(withCode.yMax, 90.0);
    }

    // About 150 m apart when placed by its code alone.
    const QString bessel = raster(
        QStringLiteral("bessel.tif"),
        QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
                       "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs"),
        {QStringLiteral("3500000"), QStringLiteral("5500000"), QStringLiteral("3510000"), QStringLiteral("5490000")});
    GDALDataset* dataset = GDALDataset::Open(bessel.toLocal8Bit().constData(), GDAL_OF_RASTER);
    ASSERT_NE(dataset, nullptr);
    OGRSpatialReference source(*dataset->GetSpatialRef());
    GDALClose(dataset);
    double shift[7] = {};
    ASSERT_EQ(source.GetTOWGS84(shift), OGRERR_NONE) << "the file keeps no shift";
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformation* transform = OGRCreateCoordinateTransformation(&source, &wgs84);
    ASSERT_NE(transform, nullptr);
    VantrelViewerExtent gdal{};
    ASSERT_TRUE(transform->TransformBounds(3500000, 5490000, 3510000, 5500000, &gdal.xMin, &gdal.yMin, &gdal.xMax,
                                           &gdal.yMax, 21));
    OGRCoordinateTransformation::DestroyCT(transform);
    VantrelViewerExtent placed{};
    ASSERT_TRUE(extentOverWgs84(bessel, placed));
    expectSameExtent(placed, gdal, 1e-6);
}

// A GeoTIFF under another suffix (a ".cog") and one in a zip archive load in
// 2D where the same file named ".tif" does; a zip without a raster stays
// with the vector formats, and a zipped raster GDAL cannot read is refused
// naming it.
TEST_F(ViewerRasterFiles, GeoTiffsLoadWhateverTheirSuffixAndFromZipArchives)
{
    const QStringList ullr{QStringLiteral("5"), QStringLiteral("50"), QStringLiteral("6"), QStringLiteral("49")};
    const QString tif = raster(QStringLiteral("scene.tif"), QStringLiteral("EPSG:4326"), ullr);
    const QString cog = path(QStringLiteral("scene.cog"));
    ASSERT_TRUE(runTool(QStringLiteral("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-of"),
                                                            QStringLiteral("COG"), tif, cog}));
    const auto zip = [this](const QString& name, const QString& member, const QByteArray& bytes) {
        const QString file = path(name);
        void* archive = CPLCreateZip(file.toUtf8().constData(), nullptr);
        EXPECT_NE(archive, nullptr);
        EXPECT_EQ(CPLCreateFileInZip(archive, member.toUtf8().constData(), nullptr), CE_None);
        EXPECT_EQ(CPLWriteFileInZip(archive, bytes.constData(), int(bytes.size())), CE_None);
        CPLCloseFileInZip(archive);
        CPLCloseZip(archive);
        return file;
    };
    QFile source(tif);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString zipped = zip(QStringLiteral("scene.tiff.zip"), QStringLiteral("scene.tiff"), bytes);
    const QString cut = zip(QStringLiteral("cut.tiff.zip"), QStringLiteral("cut.tiff"), bytes.left(200));
    const QString notes = zip(QStringLiteral("notes.zip"), QStringLiteral("notes.txt"), "no raster here");

    const auto load = [](const QString& file, VantrelViewerExtent* extent, QString* printed) {
        void* viewer = VantrelViewer_Create(256, 256);
        ConsoleCapture console;
        const bool loaded = VantrelViewer_AddLayerFile(viewer, wide(file).c_str());
        if (loaded && extent != nullptr)
            EXPECT_TRUE(projectedExtent(viewer, 0, *extent));
        *printed = console.finish();
        VantrelViewer_Destroy(viewer);
        VantrelViewer_ProcessEvents();
        return loaded;
    };
    VantrelViewerExtent expected{};
    QString printed;
    ASSERT_TRUE(load(tif, &expected, &printed));
    for (const QString& file : {cog, zipped}) {
        SCOPED_TRACE(file.toStdString());
        VantrelViewerExtent extent{};
        EXPECT_TRUE(load(file, &extent, &printed)) << printed.toStdString();
        expectSameExtent(extent, expected, 1e-9);
        EXPECT_FALSE(hasRawGdalLine(printed)) << printed.toStdString();
    }
    EXPECT_FALSE(load(cut, nullptr, &printed));
    EXPECT_TRUE(printed.contains(QStringLiteral("Cannot open raster with GDAL: ")));
    EXPECT_TRUE(printed.contains(QStringLiteral("/vsizip/%1/cut.tiff").arg(cut))) << printed.toStdString();
    EXPECT_FALSE(hasRawGdalLine(printed)) << printed.toStdString();
    EXPECT_FALSE(load(notes, nullptr, &printed));
    EXPECT_TRUE(printed.contains(QStringLiteral("Cannot open vector metadata with GDAL: "))) << printed.toStdString();
}

} // namespace
} // namespace Vantrel::Viewer::Tests::RasterFiles
