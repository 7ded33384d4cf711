#pragma once

#include "ai/runtime/AiNormalization.h"
#include "ai/runtime/AiTensor.h"
#include "ai/runtime/AiTileOptions.h"
#include "ai/runtime/AiTileWindow.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel::AI {

// The GDAL raster of one inference, opened read-only and closed with this object.
// Internal to the raster executor.
class AiRasterSource
{
public:
    explicit AiRasterSource(const QString& path);
    ~AiRasterSource();
    AiRasterSource(const AiRasterSource&) = delete;
    AiRasterSource& operator=(const AiRasterSource&) = delete;

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    // The requested bands, or all of them; each must exist.
    QList<int> selectBands(const QList<int>& requested) const;
    // Six coefficients, or empty when GDAL has none.
    QList<double> geoTransform() const;
    QString projectionWkt() const;

    // Bytes of a [1, bands, tile height, tile width] Float32 tensor; refuses what overflows.
    static std::int64_t tileTensorBytes(const AiTileOptions& tiling, qsizetype bandCount);
    // The window's bands, normalised, zero-padded to the tile size.
    AiTensor readTile(const AiTileWindow& window, const AiTileOptions& tiling, const QList<int>& bands,
                      const AiNormalization& normalization, const QString& inputName) const;

private:
    void* m_dataset = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_bandCount = 0;
};

} // namespace Vantrel::AI
