#include "ai/runtime/AiRasterSource.h"

#include "ai/runtime/AiCheckedSize.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <gdal.h>

#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

// One value for every band, one per band, or the default when the list is empty.
double normalizationValue(const QList<double>& values, qsizetype band, double fallback)
{
    if (values.isEmpty())
        return fallback;
    if (values.size() == 1)
        return values[0];
    if (band < values.size())
        return values[band];
    throw std::invalid_argument("AI normalization channel count does not match the selected raster bands.");
}

} // namespace

AiRasterSource::AiRasterSource(const QString& path)
{
    GDALAllRegister();
    // A FIFO or device named by the host (or beside the raster) would block the open.
    if (Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(path))
        m_dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!m_dataset)
        throw std::runtime_error("GDAL could not open the AI raster input.");
    m_width = GDALGetRasterXSize(m_dataset);
    m_height = GDALGetRasterYSize(m_dataset);
    m_bandCount = GDALGetRasterCount(m_dataset);
}

AiRasterSource::~AiRasterSource()
{
    if (m_dataset)
        GDALClose(m_dataset);
}

QList<int> AiRasterSource::selectBands(const QList<int>& requested) const
{
    QList<int> bands = requested;
    if (bands.isEmpty()) {
        for (int b = 1; b <= m_bandCount; ++b)
            bands.append(b);
    }
    for (const int b : bands) {
        if (b < 1 || b > m_bandCount)
            throw std::invalid_argument("AI raster input band is outside the dataset band range.");
    }
    return bands;
}

QList<double> AiRasterSource::geoTransform() const
{
    double coefficients[6] = {};
    if (GDALGetGeoTransform(m_dataset, coefficients) != CE_None)
        return {};
    return QList<double>(coefficients, coefficients + 6);
}

QString AiRasterSource::projectionWkt() const
{
    const char* wkt = GDALGetProjectionRef(m_dataset);
    return wkt ? QString::fromUtf8(wkt) : QString();
}

std::int64_t AiRasterSource::tileTensorBytes(const AiTileOptions& tiling, qsizetype bandCount)
{
    return AiCheckedSize::product({4, bandCount, tiling.height, tiling.width}, "AI inference tile is too large.");
}

AiTensor AiRasterSource::readTile(const AiTileWindow& window, const AiTileOptions& tiling, const QList<int>& bands,
                                  const AiNormalization& normalization, const QString& inputName) const
{
    const std::int64_t bytes = tileTensorBytes(tiling, bands.size());
    AiTensor tensor;
    tensor.name = inputName;
    tensor.dataType = AiTensorDataType::Float32;
    tensor.shape = {1, bands.size(), tiling.height, tiling.width};
    tensor.data = QByteArray(static_cast<qsizetype>(bytes), '\0');
    auto* planes = reinterpret_cast<float*>(tensor.data.data());
    const std::int64_t plane = static_cast<std::int64_t>(tiling.width) * tiling.height;
    std::vector<float> pixels(static_cast<size_t>(window.width) * static_cast<size_t>(window.height));

    const QList<double>& means = normalization.mean;
    const QList<double>& deviations = normalization.standardDeviation;
    for (qsizetype b = 0; b < bands.size(); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(m_dataset, bands[b]);
        if (!band
            || GDALRasterIO(band, GF_Read, window.x, window.y, window.width, window.height, pixels.data(), window.width,
                            window.height, GDT_Float32, 0, 0)
                   != CE_None)
            throw std::runtime_error("GDAL could not read an AI inference tile.");
        const double mean = normalizationValue(means, b, 0.0);
        const double deviation = normalizationValue(deviations, b, 1.0);
        if (deviation == 0.0)
            throw std::invalid_argument("AI normalization standard deviation cannot be zero.");

        float* target = planes + b * plane;
        for (std::int32_t r = 0; r < window.height; ++r) {
            const float* row = pixels.data() + static_cast<std::int64_t>(r) * window.width;
            float* out = target + static_cast<std::int64_t>(r) * tiling.width;
            for (std::int32_t c = 0; c < window.width; ++c)
                out[c] = static_cast<float>((static_cast<double>(row[c]) * normalization.scale - mean) / deviation);
        }
    }
    return tensor;
}

} // namespace Vantrel::AI
