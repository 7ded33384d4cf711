#include "tests/formats/gdal/raster/RasterFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace Vantrel::Formats::Tests::Raster {

namespace {

struct CslList {
    char** list = nullptr;
    explicit CslList(const QStringList& items)
    {
        for (const QString& item : items)
            list = CSLAddString(list, item.toUtf8().constData());
    }
    ~CslList() { CSLDestroy(list); }
    CslList(const CslList&) = delete;
    CslList& operator=(const CslList&) = delete;
};

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const
    {
        if (dataset != nullptr)
            GDALClose(GDALDataset::ToHandle(dataset));
    }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

Dataset translateTo(const QString& source, const QString& target, const QStringList& arguments)
{
    Dataset input(GDALDataset::FromHandle(GDALOpen(source.toUtf8().constData(), GA_ReadOnly)));
    if (!input)
        return nullptr;
    CslList argv(arguments);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.list, nullptr);
    int failed = 0;
    Dataset output(GDALDataset::FromHandle(
        GDALTranslate(target.toUtf8().constData(), GDALDataset::ToHandle(input.get()), options, &failed)));
    GDALTranslateOptionsFree(options);
    return failed ? nullptr : std::move(output);
}

std::vector<std::vector<std::uint8_t>> bandBytes(GDALDataset* dataset)
{
    std::vector<std::vector<std::uint8_t>> bands;
    if (dataset == nullptr)
        return bands;
    const int w = dataset->GetRasterXSize();
    const int h = dataset->GetRasterYSize();
    for (int b = 1; b <= dataset->GetRasterCount(); ++b) {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(w) * h);
        if (dataset->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Byte, 0, 0, nullptr)
            != CE_None)
            return {};
        bands.push_back(std::move(values));
    }
    return bands;
}

} // namespace

PixelValue patternValues(double scale, unsigned seed)
{
    auto noise = std::make_shared<std::vector<double>>(4096);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> distribution(-0.02, 0.02);
    for (double& value : *noise)
        value = distribution(generator);
    return [noise, scale](int band, int x, int y) {
        const double wave = 0.5 + 0.25 * std::sin(x * 0.05 + band) + 0.2 * std::cos(y * 0.07 - band)
                            + (*noise)[static_cast<std::size_t>((x * 31 + y * 17 + band) & 4095)];
        return std::clamp(wave, 0.0, 1.0) * scale;
    };
}

bool createRaster(const QString& path, const RasterSpec& spec, const PixelValue& value, const QString& driver)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    Dataset dataset(mem->Create("", spec.width, spec.height, spec.bands, spec.type, nullptr));
    if (!dataset) {
        ADD_FAILURE() << "MEM dataset";
        return false;
    }
    if (spec.geoTransform) {
        std::array<double, 6> transform = *spec.geoTransform;
        dataset->SetGeoTransform(transform.data());
    }
    if (spec.epsg > 0 || !spec.projection.isEmpty()) {
        OGRSpatialReference reference;
        if (spec.epsg > 0)
            reference.importFromEPSG(spec.epsg);
        else
            reference.SetFromUserInput(spec.projection.toUtf8().constData());
        dataset->SetSpatialRef(&reference);
    }
    std::vector<double> row(static_cast<std::size_t>(spec.width));
    for (int b = 1; b <= spec.bands; ++b) {
        GDALRasterBand* band = dataset->GetRasterBand(b);
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x)
                row[static_cast<std::size_t>(x)] = value(b, x, y);
            if (band->RasterIO(GF_Write, 0, y, spec.width, 1, row.data(), spec.width, 1, GDT_Float64, 0, 0, nullptr)
                != CE_None) {
                ADD_FAILURE() << "write row";
                return false;
            }
        }
        if (spec.noData)
            band->SetNoDataValue(*spec.noData);
        if (spec.alphaBand && b == spec.bands)
            band->SetColorInterpretation(GCI_AlphaBand);
    }
    if (spec.palette) {
        GDALColorTable table;
        for (int i = 0; i < 256; ++i) {
            const GDALColorEntry entry{static_cast<short>(i), static_cast<short>(255 - i), static_cast<short>(i / 2),
                                       static_cast<short>(i % 2 == 1 ? 128 : 255)};
            table.SetColorEntry(i, &entry);
        }
        dataset->GetRasterBand(1)->SetColorTable(&table);
    }
    GDALDriver* target = GetGDALDriverManager()->GetDriverByName(driver.toUtf8().constData());
    CslList options(spec.creationOptions);
    Dataset copy(target != nullptr ? target->CreateCopy(path.toUtf8().constData(), dataset.get(), FALSE,
                                                        options.list, nullptr, nullptr)
                                   : nullptr);
    if (!copy) {
        ADD_FAILURE() << "CreateCopy " << driver.toStdString() << ": " << CPLGetLastErrorMsg();
        return false;
    }
    return true;
}

bool buildOverviews(const QString& path, const std::vector<int>& factors, const char* resampling)
{
    Dataset dataset(GDALDataset::FromHandle(GDALOpen(path.toUtf8().constData(), GA_Update)));
    if (!dataset)
        return false;
    return dataset->BuildOverviews(resampling, static_cast<int>(factors.size()), factors.data(), 0, nullptr,
                                   nullptr, nullptr, nullptr)
           == CE_None;
}

bool translate(const QString& source, const QString& target, const QStringList& arguments)
{
    return translateTo(source, target, arguments) != nullptr;
}

QImage pngExport(const QString& source, const QString& folder, const QStringList& extraArguments)
{
    const QString target = QDir(folder).filePath(QStringLiteral("reference.png"));
    QFile::remove(target);
    if (!translate(source, target, QStringList{QStringLiteral("-of"), QStringLiteral("PNG")} + extraArguments))
        return {};
    QImage image(target);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::vector<std::vector<std::uint8_t>> averageReduction(const QString& source, int width, int height)
{
    Dataset output = translateTo(source, QString(),
                                 {QStringLiteral("-of"), QStringLiteral("MEM"), QStringLiteral("-outsize"),
                                  QString::number(width), QString::number(height), QStringLiteral("-r"),
                                  QStringLiteral("average")});
    return bandBytes(output.get());
}

std::vector<std::vector<std::uint8_t>> warpReference(const QString& source, const QString& targetSrs,
                                                     const std::array<double, 4>& extent, int width, int height,
                                                     bool destinationAlpha)
{
    Dataset input(GDALDataset::FromHandle(GDALOpen(source.toUtf8().constData(), GA_ReadOnly)));
    if (!input)
        return {};
    QStringList arguments{QStringLiteral("-of"), QStringLiteral("MEM"), QStringLiteral("-t_srs"), targetSrs,
                          QStringLiteral("-te")};
    for (double value : extent)
        arguments << QString::number(value, 'g', 17);
    arguments << QStringLiteral("-ts") << QString::number(width) << QString::number(height) << QStringLiteral("-r")
              << QStringLiteral("bilinear");
    if (destinationAlpha)
        arguments << QStringLiteral("-dstalpha");
    CslList argv(arguments);
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.list, nullptr);
    GDALDatasetH sources[1] = {GDALDataset::ToHandle(input.get())};
    int failed = 0;
    Dataset output(GDALDataset::FromHandle(GDALWarp("", nullptr, 1, sources, options, &failed)));
    GDALWarpAppOptionsFree(options);
    return failed ? std::vector<std::vector<std::uint8_t>>() : bandBytes(output.get());
}

QJsonObject gdalInfo(const QString& path)
{
    Dataset input(GDALDataset::FromHandle(GDALOpen(path.toUtf8().constData(), GA_ReadOnly)));
    if (!input)
        return {};
    CslList argv({QStringLiteral("-json")});
    GDALInfoOptions* options = GDALInfoOptionsNew(argv.list, nullptr);
    char* text = GDALInfo(GDALDataset::ToHandle(input.get()), options);
    GDALInfoOptionsFree(options);
    const QJsonObject result = QJsonDocument::fromJson(QByteArray(text)).object();
    CPLFree(text);
    return result;
}

int epsgOfWkt(const QString& wkt)
{
    OGRSpatialReference reference;
    if (wkt.isEmpty() || reference.importFromWkt(wkt.toUtf8().constData()) != OGRERR_NONE)
        return 0;
    reference.AutoIdentifyEPSG();
    const char* code = reference.GetAuthorityCode(nullptr);
    return code != nullptr ? QByteArray(code).toInt() : 0;
}

Common::Gdal::GdalRasterWindowRequest window(int x, int y, int width, int height, int outputWidth,
                                             int outputHeight, int level)
{
    Common::Gdal::GdalRasterWindowRequest request;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.outputWidth = outputWidth;
    request.outputHeight = outputHeight;
    request.overviewLevel = level;
    return request;
}

int maxChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(l[x]) - qRed(r[x])), std::abs(qGreen(l[x]) - qGreen(r[x])),
                              std::abs(qBlue(l[x]) - qBlue(r[x])), std::abs(qAlpha(l[x]) - qAlpha(r[x]))});
        }
    }
    return worst;
}

} // namespace Vantrel::Formats::Tests::Raster
