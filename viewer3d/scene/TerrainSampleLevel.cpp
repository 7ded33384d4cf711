#include "viewer3d/scene/TerrainSampleLevel.h"

#include <stdexcept>

namespace Vantrel3D {

using Vantrel::Formats::Common::Gdal::GdalElevationMetadata;
using Vantrel::Formats::Common::Gdal::GdalElevationProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;

TerrainSampleLevel readTerrainSampleLevel(GdalElevationProvider& provider, QSize size, std::uint64_t budget,
                                          const std::function<void()>& tick, const std::function<bool()>& cancelled)
{
    return readTerrainSampleLevel(provider.metadata(), provider.isOpen(), size, budget, tick,
                                  [&provider, &cancelled](const GdalRasterWindowRequest& request, QString* error) {
                                      return provider.readWindow(request, error, cancelled);
                                  });
}

TerrainSampleLevel readTerrainSampleLevel(const GdalElevationMetadata& metadata, bool open, QSize size,
                                          std::uint64_t budget, const std::function<void()>& tick,
                                          const TerrainLevelReader& read)
{
    if (!open || size.isEmpty() || metadata.width < 1 || metadata.height < 1)
        throw std::runtime_error("Invalid terrain sample level");
    const std::uint64_t count = std::uint64_t(size.width()) * std::uint64_t(size.height());
    if (count > 2147483647u || count > budget / 4)
        throw std::runtime_error("Terrain sample preparation budget exceeded");

    if (tick)
        tick();
    GdalRasterWindowRequest request;
    request.width = metadata.width;
    request.height = metadata.height;
    request.outputWidth = size.width();
    request.outputHeight = size.height();
    request.overviewLevel = -2;
    QString error;
    auto samples = std::make_shared<QList<float>>(read(request, &error));
    if (tick)
        tick();
    if (std::uint64_t(samples->size()) != count)
        throw std::runtime_error(QStringLiteral("Cannot read DEM samples: %1").arg(error).toStdString());
    return {std::move(samples), QSize(metadata.width, metadata.height), size};
}

void requireTemporaryGridBudget(std::uint64_t needed, std::uint64_t allowed)
{
    if (needed > allowed) {
        throw std::runtime_error("Terrain preparation memory limit reached. Reduce terrain resolution or increase "
                                 "the temporary grid budget.");
    }
}

} // namespace Vantrel3D
