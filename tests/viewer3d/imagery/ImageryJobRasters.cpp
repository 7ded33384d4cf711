#include "ImageryJobRasters.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

std::uint32_t imageryJobNoise(int x, int y, int salt)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u
        ^ static_cast<std::uint32_t>(salt) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Noise over a smooth ramp, so that averages are neither flat nor random.
int imageryJobChannel(int x, int y, int channel)
{
    const int ramp = (x * (channel + 1) + y * (3 - channel)) / 7;
    return (ramp + static_cast<int>(imageryJobNoise(x, y, channel) % 64)) & 255;
}

QString imageryJobPng(const QString& folder, const QString& name, const QImage& image)
{
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

QString imageryJobMake(ImageryJobRasters& r)
{
    QImage rgb(1500, 1200, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgb(imageryJobChannel(x, y, 0), imageryJobChannel(x, y, 1), imageryJobChannel(x, y, 2)));
    }
    QImage rgba(1100, 900, QImage::Format_ARGB32);
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            // Whole bands of transparent and opaque pixels, partial alpha between.
            const int band = (x / 50 + y / 70) % 4;
            const int alpha = band == 0 ? 0 : band == 1 ? 255 : 64 + static_cast<int>(imageryJobNoise(x, y, 7) % 192);
            rgba.setPixel(x, y, qRgba(imageryJobChannel(x, y, 0), imageryJobChannel(x, y, 1),
                                      imageryJobChannel(x, y, 2), alpha));
        }
    }
    QImage paletted(700, 600, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < 16; ++i)
        colours.append(qRgb((i * 53) & 255, (i * 97 + 40) & 255, (255 - i * 13) & 255));
    paletted.setColorTable(colours);
    for (int y = 0; y < paletted.height(); ++y) {
        for (int x = 0; x < paletted.width(); ++x)
            paletted.setPixel(x, y, ((x / 9) + (y / 11) + static_cast<int>(imageryJobNoise(x, y, 3) % 3)) % 16);
    }

    const QStringList tiled = {"-q", "-of", "GTiff", "-co", "TILED=YES", "-co", "BLOCKXSIZE=256", "-co",
                               "BLOCKYSIZE=256"};
    const struct {
        const QImage* image;
        QString name;
        QString* path;
    } rasters[] = {{&rgb, "rgb", &r.rgb}, {&rgba, "rgba", &r.rgba}, {&paletted, "paletted", &r.paletted}};
    for (const auto& raster : rasters) {
        const QString png = imageryJobPng(r.folder, raster.name, *raster.image);
        if (png.isEmpty())
            return QStringLiteral("cannot write %1.png").arg(raster.name);
        const QString tif = r.folder + QLatin1Char('/') + raster.name + QStringLiteral(".tif");
        const QString failure = imageryJobTool("gdal_translate", tiled + QStringList{png, tif});
        if (!failure.isEmpty())
            return failure;
        *raster.path = tif;
    }

    r.rgbOverviews = r.folder + QStringLiteral("/rgb-overviews.tif");
    if (!QFile::copy(r.rgb, r.rgbOverviews))
        return QStringLiteral("cannot copy the RGB raster");
    QString failure = imageryJobTool("gdaladdo", {"-q", "-r", "average", r.rgbOverviews, "2", "4"});
    if (!failure.isEmpty())
        return failure;

    r.truncated = r.folder + QStringLiteral("/truncated.tif");
    QFile whole(r.rgb);
    QFile cut(r.truncated);
    if (!whole.open(QIODevice::ReadOnly) || !cut.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the truncated raster");
    cut.write(whole.read(whole.size() / 2));
    cut.close();

    r.missing = r.folder + QStringLiteral("/missing/nothing.tif");
    return {};
}

} // namespace

QString imageryJobTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

const ImageryJobRasters& imageryJobRasters()
{
    static const std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    static const ImageryJobRasters rasters = [] {
        ImageryJobRasters r;
        if (!dir->isValid()) {
            r.failure = QStringLiteral("no temporary folder");
            return r;
        }
        r.folder = dir->path();
        r.failure = imageryJobMake(r);
        return r;
    }();
    return rasters;
}

QImage imageryJobTranslate(const QString& raster, const QStringList& arguments)
{
    static int count = 0;
    const QString out = imageryJobRasters().folder + QStringLiteral("/translated-%1.png").arg(++count);
    if (!imageryJobTool("gdal_translate", QStringList{"-q", "-of", "PNG"} + arguments + QStringList{raster, out})
             .isEmpty())
        return {};
    QImage image(out);
    QFile::remove(out);
    QFile::remove(out + QStringLiteral(".aux.xml"));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGBA8888);
}
