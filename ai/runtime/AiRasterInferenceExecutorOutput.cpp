// AiRasterInferenceExecutor's output side: class-code remapping, colour previews, GeoTIFF files.
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include "ai/runtime/AiCheckedSize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

bool isClassMask(const AiRasterInferenceResult& r)
{
    return r.dataType == AiTensorDataType::Int32 && r.bandCount == 1;
}

bool holdsOnePlane(const AiRasterInferenceResult& r)
{
    if (r.width < 0 || r.height < 0)
        return false;
    return static_cast<std::int64_t>(r.data.size()) == std::int64_t{4} * r.width * r.height;
}

// Closes the dataset and removes the temporary file unless the write was completed.
class TemporaryGeoTiff
{
public:
    explicit TemporaryGeoTiff(QString path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryGeoTiff()
    {
        close();
        if (!m_kept)
            VSIUnlink(m_path.toUtf8().constData());
    }
    TemporaryGeoTiff(const TemporaryGeoTiff&) = delete;
    TemporaryGeoTiff& operator=(const TemporaryGeoTiff&) = delete;

    GDALDatasetH dataset = nullptr;
    const QString& path() const { return m_path; }
    void close()
    {
        if (dataset)
            GDALClose(dataset);
        dataset = nullptr;
    }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

void AiRasterInferenceExecutor::remapClassMask(AiRasterInferenceResult& result, const QList<int>& codes)
{
    if (!isClassMask(result))
        throw std::invalid_argument("Class-code remapping requires a single-band Int32 class mask.");
    if (codes.isEmpty())
        throw std::invalid_argument("At least one class code is required for class-mask remapping.");
    if (!holdsOnePlane(result))
        throw std::invalid_argument("AI class-mask buffer size does not match its dimensions.");
    auto* values = reinterpret_cast<std::int32_t*>(result.data.data());
    const qsizetype n = result.data.size() / 4;
    for (qsizetype p = 0; p < n; ++p) {
        const std::int32_t v = values[p];
        if (v >= 0 && v < codes.size())
            values[p] = codes[v];
    }
}

AiRasterInferenceResult AiRasterInferenceExecutor::colorizeClassMask(const AiRasterInferenceResult& mask,
                                                                     const QList<AiClassColor>& palette)
{
    if (!isClassMask(mask))
        throw std::invalid_argument("Class-mask colorization requires a single-band Int32 class mask.");
    if (palette.isEmpty())
        throw std::invalid_argument("At least one class color is required for class-mask colorization.");
    if (!holdsOnePlane(mask))
        throw std::invalid_argument("AI class-mask buffer size does not match its dimensions.");
    QHash<std::int32_t, AiClassColor> byCode;
    for (const AiClassColor& color : palette)
        byCode.insert(color.code, color);

    AiRasterInferenceResult preview = mask;
    const qsizetype n = mask.data.size() / 4;
    preview.bandCount = 3;
    preview.dataType = AiTensorDataType::Float32;
    preview.data = QByteArray(static_cast<qsizetype>(AiCheckedSize::product({3, n, 4}, "AI preview is too large.")),
                              Qt::Uninitialized);
    const auto* classes = reinterpret_cast<const std::int32_t*>(mask.data.constData());
    auto* planes = reinterpret_cast<float*>(preview.data.data());
    const AiClassColor grey{0, 128, 128, 128};
    for (qsizetype p = 0; p < n; ++p) {
        const auto it = byCode.constFind(classes[p]);
        const AiClassColor& c = it == byCode.constEnd() ? grey : *it;
        planes[p] = static_cast<float>(c.red);
        planes[n + p] = static_cast<float>(c.green);
        planes[2 * n + p] = static_cast<float>(c.blue);
    }
    return preview;
}

void AiRasterInferenceExecutor::writeGeoTiff(const AiRasterInferenceResult& result, const QString& path)
{
    if (result.cancelled)
        throw std::invalid_argument("A cancelled AI inference result cannot be written.");
    if (path.trimmed().isEmpty())
        throw std::invalid_argument("AI raster output path is required.");
    if (result.width < 1 || result.height < 1 || result.bandCount < 1)
        throw std::invalid_argument("AI raster output dimensions are invalid.");
    GDALDataType type = GDT_Unknown;
    if (result.dataType == AiTensorDataType::Float32)
        type = GDT_Float32;
    else if (result.dataType == AiTensorDataType::Int32)
        type = GDT_Int32;
    else
        throw std::invalid_argument("AI GeoTIFF output currently supports Float32 and Int32 data.");
    const std::int64_t planeBytes = std::int64_t{4} * result.width * result.height;
    if (static_cast<std::int64_t>(result.data.size())
        != AiCheckedSize::product({result.bandCount, planeBytes}, "AI raster output is too large."))
        throw std::invalid_argument("AI raster output buffer size does not match its dimensions.");

    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver)
        throw std::runtime_error("GDAL GeoTIFF driver is unavailable.");

    // Beside the target, so that the final rename stays on one file system.
    const QFileInfo target(path);
    TemporaryGeoTiff file(target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128))));
    char** options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    file.dataset = GDALCreate(driver, file.path().toUtf8().constData(), result.width, result.height,
                              result.bandCount, type, options);
    CSLDestroy(options);
    if (!file.dataset)
        throw std::runtime_error("GDAL could not create the AI GeoTIFF output.");

    if (result.geoTransform.size() == 6) {
        double coefficients[6];
        std::copy(result.geoTransform.cbegin(), result.geoTransform.cend(), coefficients);
        if (GDALSetGeoTransform(file.dataset, coefficients) != CE_None)
            throw std::runtime_error("GDAL could not write the AI output geotransform.");
    }
    if (!result.projectionWkt.isEmpty()
        && GDALSetProjection(file.dataset, result.projectionWkt.toUtf8().constData()) != CE_None)
        throw std::runtime_error("GDAL could not write the AI output projection.");
    const QByteArray canonical = result.provenance.canonicalJson().toUtf8();
    const QByteArray digest = result.provenance.sha256().toUtf8();
    if (GDALSetMetadataItem(file.dataset, "VANTREL_PROVENANCE", canonical.constData(), "") != CE_None
        || GDALSetMetadataItem(file.dataset, "VANTREL_PROVENANCE_SHA256", digest.constData(), "") != CE_None)
        throw std::runtime_error("GDAL could not write AI execution provenance metadata.");

    const GDALColorInterp colors[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 1; b <= result.bandCount; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(file.dataset, b);
        if (!band)
            throw std::runtime_error("GDAL could not write an AI output band.");
        if (result.bandCount == 3 || result.bandCount == 4)
            GDALSetRasterColorInterpretation(band, colors[b - 1]);
        auto* plane = const_cast<char*>(result.data.constData()) + (b - 1) * planeBytes;
        if (GDALRasterIO(band, GF_Write, 0, 0, result.width, result.height, plane, result.width, result.height, type,
                         0, 0)
            != CE_None)
            throw std::runtime_error("GDAL could not write an AI output band.");
    }
    // Tiles reach the disk on flush and close; their failures only show in GDAL's error state.
    CPLErrorReset();
    GDALFlushCache(file.dataset);
    file.close();
    if (CPLGetLastErrorType() >= CE_Failure)
        throw std::runtime_error("GDAL could not write an AI output band.");
    if (std::rename(file.path().toUtf8().constData(), target.absoluteFilePath().toUtf8().constData()) != 0)
        throw std::runtime_error(
            QStringLiteral("Could not move the AI GeoTIFF output into place: %1").arg(path).toStdString());
    file.keep();
}

} // namespace Vantrel::AI
