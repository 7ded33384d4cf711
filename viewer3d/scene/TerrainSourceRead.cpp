#include "viewer3d/scene/TerrainSourceRead.h"

#include "viewer3d/scene/TerrainSampleLevel.h"
#include "viewer3d/scene/TerrainSourceWindow.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

void reportTerrainSourceProgress(const std::function<void(int)>& progress, int percent)
{
    if (progress)
        progress(percent);
}

} // namespace

QList<float> readTerrainSource(Vantrel::Formats::Common::Gdal::GdalElevationProvider& provider, const QSize& lattice,
                               const std::function<void(int)>& progress, int block, std::uint64_t budgetBytes,
                               const std::function<bool()>& cancelled)
{
    if (lattice.isEmpty() || block < 1 || block > 512)
        throw std::runtime_error("Invalid terrain sample dimensions");
    const std::uint64_t width = std::uint64_t(lattice.width());
    const std::uint64_t height = std::uint64_t(lattice.height());
    const std::uint64_t n = width * height;
    const std::uint64_t window = std::min<std::uint64_t>(std::uint64_t(block) + 4, width)
                                 * std::min<std::uint64_t>(std::uint64_t(block) + 4, height) * sizeof(float);
    if (n > 2147483647ull || n * sizeof(float) > budgetBytes || window > budgetBytes - n * sizeof(float))
        throw std::runtime_error("Terrain sample preparation budget exceeded");
    reportTerrainSourceProgress(progress, 0);

    const QSize raster(provider.metadata().width, provider.metadata().height);
    if (raster.isEmpty() || raster.width() % lattice.width() != 0 || raster.height() % lattice.height() != 0) {
        // A fractional ratio cannot be cut into blocks that meet exactly.
        bool after = false;
        const TerrainSampleLevel level = readTerrainSampleLevel(
            provider, lattice, budgetBytes,
            [&] {
                reportTerrainSourceProgress(progress, after ? 100 : 0);
                after = true;
            },
            cancelled);
        return *level.samples;
    }

    QList<float> heights(qsizetype(n), 0.0f);
    std::uint64_t done = 0;
    for (int y0 = 0; y0 < lattice.height(); y0 += block) {
        for (int x0 = 0; x0 < lattice.width(); x0 += block) {
            reportTerrainSourceProgress(progress, int(done * 100 / n));
            const QRect b(x0, y0, std::min(lattice.width() - x0, block), std::min(lattice.height() - y0, block));
            const TerrainSourceWindow source = terrainSourceWindow(raster, lattice, b, 2);
            QString error;
            const QList<float> values = provider.readWindow(source.request, &error, cancelled);
            reportTerrainSourceProgress(progress, int(done * 100 / n));
            const QRect& e = source.expanded;
            if (values.size() != qsizetype(e.width()) * qsizetype(e.height()))
                throw std::runtime_error("Cannot read DEM samples: " + error.toStdString());
            for (int r = 0; r < b.height(); ++r) {
                const float* from = values.constData() + qsizetype(b.y() + r - e.y()) * e.width() + (b.x() - e.x());
                float* to = heights.data() + qsizetype(b.y() + r) * lattice.width() + b.x();
                std::memcpy(to, from, std::size_t(b.width()) * sizeof(float));
            }
            done += std::uint64_t(b.width()) * std::uint64_t(b.height());
        }
    }
    reportTerrainSourceProgress(progress, 100);
    return heights;
}

} // namespace Vantrel3D
