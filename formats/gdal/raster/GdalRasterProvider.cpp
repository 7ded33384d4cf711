#include "formats/gdal/raster/GdalRasterProvider.h"

#include "core/foundation/serialization/PlainFileSource.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalRasterProviderState.h"
#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vantrel::Formats::Common::Gdal {

namespace Support = RasterSupport;
using Core::Layers::Providers::GisLayerProviderType;

GdalRasterProvider::GdalRasterProvider()
    : m_state(std::make_unique<State>())
{
    Support::configureGdalRuntime();
}

GdalRasterProvider::~GdalRasterProvider()
{
    close();
}

GisLayerProviderType GdalRasterProvider::providerType()
{
    return GisLayerProviderType::Raster;
}

QString GdalRasterProvider::providerName()
{
    return QStringLiteral("gdal-raster");
}

QString GdalRasterProvider::source()
{
    return m_metadata.path;
}

bool GdalRasterProvider::isOpen() const
{
    return m_state->open;
}

GdalRasterWindowRequest GdalRasterProvider::normalizeRequest(const GdalRasterWindowRequest& request, int width,
                                                             int height)
{
    return Support::normalizeRequest(request, width, height);
}

void GdalRasterProvider::setError(QString* error, const QString& text)
{
    Support::setError(error, text);
}

Core::Layers::Defs::GisRasterWorldTransform GdalRasterProvider::toWorldTransform(const double* geoTransform)
{
    return Support::toWorldTransform(geoTransform);
}

bool GdalRasterProvider::open(const QString& path, QString* error)
{
    close();
    GDALDataset* dataset = nullptr;
    QString reason;
    {
        // A damaged header is said in the error, not on the console; a file
        // that is not there needs no more words than its path.
        const GdalErrorWatch watch(path);
        dataset = GdalReadOnlyScope::open(path);
        if (dataset == nullptr && watch.failed() && QFileInfo::exists(path))
            reason = watch.failureReason();
    }
    if (dataset == nullptr) {
        // A refused path says why, as GDAL's failures do.
        const QString refusal = Core::Serialization::PlainFileSource::datasetPathRefusal(path);
        if (!refusal.isEmpty())
            reason = refusal;
        setError(error, reason.isEmpty() ? QStringLiteral("GDAL could not open raster: %1").arg(path)
                                         : QStringLiteral("GDAL could not open raster: %1\n%2").arg(path, reason));
        return false;
    }
    const GdalReadOnlyScope readOnly;
    // A non-finite or singular transform would give a NaN or infinite extent
    // to every view that places the raster.
    double transform[6] = {};
    if (dataset->GetGeoTransform(transform) == CE_None) {
        const bool finite = std::all_of(std::begin(transform), std::end(transform),
                                        [](double value) { return std::isfinite(value); });
        const double determinant = transform[1] * transform[5] - transform[2] * transform[4];
        if (!finite || !std::isfinite(determinant) || determinant == 0.0) {
            GDALClose(GDALDataset::ToHandle(dataset));
            setError(error, QStringLiteral("GDAL could not open raster: %1").arg(path));
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->setDataset(dataset);
    }
    m_metadata = GdalRasterMetadata();
    m_metadata.path = path;
    m_metadata.width = dataset->GetRasterXSize();
    m_metadata.height = dataset->GetRasterYSize();
    m_metadata.bandCount = dataset->GetRasterCount();
    const Support::DatasetDescription description = Support::describeDataset(dataset);
    m_metadata.driverName = description.driverName;

    m_metadata.projectionWkt = description.projectionWkt;
    m_metadata.epsgCode = description.epsgCode;
    if (description.hasGeoTransform) {
        m_metadata.worldTransform = toWorldTransform(description.geoTransform);
        m_metadata.hasWorldTransform = true;
    }
    {
        // GDAL reads overview directories on first use: those a cut file
        // lost fail here, said by the reads that meet the damage, not on
        // the console.
        const GdalErrorWatch overviewMessages(path);
        m_metadata.overviews = Support::overviewSizes(dataset, m_metadata.bandCount);
    }
    return true;
}

void GdalRasterProvider::close()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cache.clear();
    m_state->closeDataset();
    m_metadata = GdalRasterMetadata();
}

int GdalRasterProvider::suggestedOverviewLevel(double ratio) const
{
    if (!(ratio > 1.0) || m_metadata.overviews.isEmpty())
        return -1;
    double bestFactor = 1.0;
    int level = -1;
    for (int i = 0; i < m_metadata.overviews.size(); ++i) {
        const QSize& size = m_metadata.overviews.at(i);
        if (size.width() < 1 || size.height() < 1)
            continue;
        const double factor = static_cast<double>(m_metadata.width) / static_cast<double>(size.width());
        if (ratio >= factor && factor >= bestFactor) {
            bestFactor = factor;
            level = i;
        }
    }
    return level;
}

int GdalRasterProvider::selectedOverviewLevel(const GdalRasterWindowRequest& request) const
{
    if (m_metadata.width < 1 || m_metadata.height < 1)
        return -1;
    const GdalRasterWindowRequest r = normalizeRequest(request, m_metadata.width, m_metadata.height);
    if (r.outputWidth < 1 || r.outputHeight < 1)
        return -1;
    return suggestedOverviewLevel(Support::requestRatio(r));
}

// Automatic levels are chosen from the metadata; a level GDAL cannot serve
// falls back to full resolution. The caller holds the mutex.
int GdalRasterProvider::resolvedOverviewLevel(const GdalRasterWindowRequest& r) const
{
    int level = r.overviewLevel;
    if (level < -1)
        level = suggestedOverviewLevel(Support::requestRatio(r));
    if (level < 0)
        return -1;
    GDALRasterBand* band = m_state->dataset->GetRasterCount() >= 1 ? m_state->dataset->GetRasterBand(1) : nullptr;
    GDALRasterBand* overview = band != nullptr && level < band->GetOverviewCount() ? band->GetOverview(level)
                                                                                   : nullptr;
    if (overview == nullptr || overview->GetXSize() < 1 || overview->GetYSize() < 1)
        return -1;
    return level;
}

QImage GdalRasterProvider::readTile(const GdalRasterTileKey& key, QString* error, bool* cacheHit,
                                    int* overviewLevel) const
{
    if (!key.isValid()) {
        setError(error, QStringLiteral("Invalid GDAL raster tile key."));
        return {};
    }
    return readWindow(key.toRequest(), error, cacheHit, overviewLevel);
}

QImage GdalRasterProvider::tryReadCachedTile(const GdalRasterTileKey& key, bool* cacheHit, int* overviewLevel) const
{
    if (!key.isValid()) {
        if (cacheHit != nullptr)
            *cacheHit = false;
        if (overviewLevel != nullptr)
            *overviewLevel = -1;
        return {};
    }
    return tryReadCachedWindow(key.toRequest(), cacheHit, overviewLevel);
}

QImage GdalRasterProvider::tryReadCachedWindow(const GdalRasterWindowRequest& request, bool* cacheHit,
                                               int* overviewLevel) const
{
    if (cacheHit != nullptr)
        *cacheHit = false;
    if (overviewLevel != nullptr)
        *overviewLevel = -1;
    std::unique_lock<std::mutex> lock(m_state->mutex, std::try_to_lock);
    if (!lock.owns_lock() || m_state->dataset == nullptr || !m_state->enabled)
        return {};
    const GdalRasterWindowRequest r = normalizeRequest(request, m_metadata.width, m_metadata.height);
    if (!Support::isValidWindow(r))
        return {};
    const int level = resolvedOverviewLevel(r);
    if (overviewLevel != nullptr)
        *overviewLevel = level;
    const QImage* cached = m_state->cache.isEmpty() ? nullptr : m_state->cache.object(Support::cacheKey(r, level));
    if (cached == nullptr) {
        ++m_state->misses;
        return {};
    }
    ++m_state->hits;
    if (cacheHit != nullptr)
        *cacheHit = true;
    return *cached;
}

bool GdalRasterProvider::memoryTileCacheEnabled() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->enabled;
}

void GdalRasterProvider::setMemoryTileCacheEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (enabled == m_state->enabled)
        return;
    if (!enabled) {
        m_state->evictions += m_state->cache.count();
        m_state->cache.clear();
    }
    m_state->enabled = enabled;
}

int GdalRasterProvider::memoryTileCachePixelBudget() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->cache.maxCost());
}

void GdalRasterProvider::setMemoryTileCachePixelBudget(int pixels)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const qsizetype before = m_state->cache.count();
    m_state->cache.setMaxCost(pixels < 1 ? 0 : pixels);
    m_state->evictions += before - m_state->cache.count();
}

int GdalRasterProvider::memoryTileCacheMaximumItemPixels() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->maximumItemPixels;
}

void GdalRasterProvider::setMemoryTileCacheMaximumItemPixels(int pixels)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const int maximum = pixels < 1 ? 0 : pixels;
    if (maximum == m_state->maximumItemPixels)
        return;
    m_state->maximumItemPixels = maximum;
    m_state->evictions += m_state->cache.count();
    m_state->cache.clear();
}

GdalRasterTileCacheStats GdalRasterProvider::memoryTileCacheStats() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    GdalRasterTileCacheStats stats;
    stats.enabled = m_state->enabled;
    stats.itemCount = static_cast<int>(m_state->cache.count());
    stats.usedPixelCost = static_cast<int>(m_state->cache.totalCost());
    stats.maxPixelCost = static_cast<int>(m_state->cache.maxCost());
    stats.maxItemPixelCost = m_state->maximumItemPixels;
    stats.hits = m_state->hits;
    stats.misses = m_state->misses;
    stats.insertions = m_state->insertions;
    stats.rejections = m_state->rejections;
    stats.evictions = m_state->evictions;
    return stats;
}

void GdalRasterProvider::clearMemoryTileCache() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cache.clear();
}

} // namespace Vantrel::Formats::Common::Gdal
