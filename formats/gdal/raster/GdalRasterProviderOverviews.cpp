#include "formats/gdal/raster/GdalRasterProvider.h"

#include "formats/gdal/raster/GdalRasterProviderState.h"
#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include "core/foundation/serialization/PlainFileTarget.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace Support = RasterSupport;

namespace {

struct BuildProgress {
    std::function<void(int)> progress;
    std::function<bool()> cancelled;
    int lastPercent = -1;
};

int CPL_STDCALL reportBuildProgress(double complete, const char*, void* data)
{
    auto* record = static_cast<BuildProgress*>(data);
    if (record == nullptr)
        return TRUE;
    if (record->cancelled && record->cancelled())
        return FALSE;
    if (!record->progress)
        return TRUE;
    const int percent = std::clamp(static_cast<int>(std::lround(complete * 100.0)), 0, 100);
    if (percent != record->lastPercent) {
        record->lastPercent = percent;
        record->progress(percent);
    }
    return TRUE;
}

} // namespace

QList<int> GdalRasterProvider::defaultOverviewFactors()
{
    return {2, 4, 8, 16, 32, 64, 128};
}

QList<int> GdalRasterProvider::recommendedOverviewFactors() const
{
    QList<int> factors;
    if (m_metadata.width < 1 || m_metadata.height < 1)
        return factors;
    for (int factor : defaultOverviewFactors()) {
        if (m_metadata.width / factor >= 1 && m_metadata.height / factor >= 1)
            factors.append(factor);
    }
    return factors;
}

QList<int> GdalRasterProvider::overviewFactors() const
{
    QList<int> factors;
    if (m_metadata.width < 1 || m_metadata.height < 1)
        return factors;
    for (const QSize& size : m_metadata.overviews) {
        if (size.width() < 1 || size.height() < 1)
            continue;
        const double ratio = std::max(static_cast<double>(m_metadata.width) / size.width(),
                                      static_cast<double>(m_metadata.height) / size.height());
        const int factor = std::max(2, static_cast<int>(std::lround(ratio)));
        if (!factors.contains(factor))
            factors.append(factor);
    }
    std::sort(factors.begin(), factors.end());
    return factors;
}

bool GdalRasterProvider::hasRecommendedOverviewPyramid() const
{
    const QList<int> recommended = recommendedOverviewFactors();
    if (recommended.isEmpty())
        return true;
    const int width = m_metadata.width;
    const int height = m_metadata.height;
    for (int factor : recommended) {
        bool matched = false;
        for (const QSize& size : m_metadata.overviews) {
            const int w = size.width();
            const int h = size.height();
            if (w < 1 || h < 1)
                continue;
            const bool roundedUp = w == std::max(1, (width - 1 + factor) / factor)
                                   && h == std::max(1, (height - 1 + factor) / factor);
            const double ratio = std::max(static_cast<double>(width) / w, static_cast<double>(height) / h);
            if (roundedUp || std::abs(ratio - factor) <= std::max(0.02 * factor, 1.0)) {
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

QString GdalRasterProvider::overviewFilePath() const
{
    if (m_metadata.path.isEmpty())
        return {};
    return QStringLiteral("%1.ovr").arg(m_metadata.path);
}

qint64 GdalRasterProvider::estimatedOverviewBytes() const
{
    double bytesPerPixel = 0.0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->dataset == nullptr)
            return 0;
        for (int band = 1; band <= m_state->dataset->GetRasterCount(); ++band)
            bytesPerPixel += GDALGetDataTypeSizeBytes(m_state->dataset->GetRasterBand(band)->GetRasterDataType());
    }
    double total = 0.0;
    for (int factor : recommendedOverviewFactors()) {
        const double width = std::ceil(static_cast<double>(m_metadata.width) / factor);
        const double height = std::ceil(static_cast<double>(m_metadata.height) / factor);
        total += width * height * bytesPerPixel;
    }
    const double limit = static_cast<double>(std::numeric_limits<qint64>::max());
    return total >= limit ? std::numeric_limits<qint64>::max() : static_cast<qint64>(total);
}

bool GdalRasterProvider::buildOverviews(const QString& resampling, const std::function<void(int)>& progress,
                                        const std::function<bool()>& cancelled, QString* error)
{
    if (!isOpen()) {
        setError(error, QStringLiteral("GDAL dataset is not open."));
        return false;
    }
    if (cancelled && cancelled())
        return false;
    const QString path = m_metadata.path;
    // GDAL would write through a planted link or onto a FIFO or device.
    const QString overviewPath = overviewFilePath();
    if (!Core::Serialization::PlainFileTarget::isWritable(overviewPath)) {
        setError(error, QStringLiteral("Overview file is a link or not a regular file: %1").arg(overviewPath));
        return false;
    }
    const bool overviewFileExisted = QFileInfo::exists(overviewPath);
    // GDAL adds levels to an existing overview file in place. Its bytes are
    // kept aside first, so that a failed or cancelled build (which can leave
    // new empty levels behind) puts the user's file back byte for byte; a
    // build that made the file removes it.
    QString keptOverviews;
    if (overviewFileExisted) {
        QTemporaryFile kept(overviewPath + QStringLiteral(".kept-XXXXXX"));
        kept.setAutoRemove(false);
        QFile current(overviewPath);
        bool copied = kept.open() && current.open(QIODevice::ReadOnly);
        while (copied && !current.atEnd()) {
            const QByteArray block = current.read(1 << 20);
            copied = !block.isEmpty() && kept.write(block) == block.size();
        }
        copied = copied && kept.flush() && kept.setPermissions(current.permissions());
        if (!kept.fileName().isEmpty())
            keptOverviews = kept.fileName();
        if (!copied) {
            if (!keptOverviews.isEmpty())
                QFile::remove(keptOverviews);
            setError(error, QStringLiteral("Existing overview file could not be kept aside: %1").arg(overviewPath));
            return false;
        }
    }
    const auto removeCreatedOverviews = [&] {
        if (!overviewFileExisted) {
            if (Core::Serialization::PlainFileTarget::isWritable(overviewPath))
                QFile::remove(overviewPath);
        } else if (!keptOverviews.isEmpty()) {
            // rename replaces the changed file in one step.
            if (::rename(QFile::encodeName(keptOverviews).constData(), QFile::encodeName(overviewPath).constData()) == 0)
                keptOverviews.clear();
        }
    };
    const auto dropKeptOverviews = [&] {
        if (!keptOverviews.isEmpty())
            QFile::remove(keptOverviews);
    };
    if (progress)
        progress(0);
    {
        // The warped views refer to the dataset: they go with it.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->cache.clear();
        m_state->closeDataset();
    }
    auto reopen = [this, &path] {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->setDataset(GdalReadOnlyScope::open(path));
    };

    GDALDataset* build = Support::openReadOnly(path);
    if (build == nullptr) {
        dropKeptOverviews();
        setError(error, QStringLiteral("GDAL could not reopen raster for overview generation: %1").arg(path));
        return false;
    }
    const QList<int> recommended = recommendedOverviewFactors();
    if (recommended.isEmpty()) {
        GDALClose(GDALDataset::ToHandle(build));
        dropKeptOverviews();
        reopen();
        if (progress)
            progress(100);
        return true;
    }
    const QByteArray method = resampling.isEmpty() ? QByteArray("AVERAGE") : resampling.toUtf8();
    std::vector<int> factors(recommended.begin(), recommended.end());
    BuildProgress record{progress, cancelled, -1};
    const CPLErr result = build->BuildOverviews(method.constData(), static_cast<int>(factors.size()),
                                                factors.data(), 0, nullptr, reportBuildProgress, &record, nullptr);

    const bool failed = result != CE_None || (cancelled && cancelled());
    if (failed) {
        GDALClose(GDALDataset::ToHandle(build));
        removeCreatedOverviews();
        build = Support::openReadOnly(path);
        m_metadata.overviews = build != nullptr ? Support::overviewSizes(build, m_metadata.bandCount) : QList<QSize>();
        if (build != nullptr)
            GDALClose(GDALDataset::ToHandle(build));
    } else {
        m_metadata.overviews = Support::overviewSizes(build, m_metadata.bandCount);
        GDALClose(GDALDataset::ToHandle(build));
    }
    dropKeptOverviews();
    reopen();
    if (cancelled && cancelled())
        return false;
    if (result == CE_None) {
        if (progress)
            progress(100);
        return true;
    }
    setError(error, QStringLiteral("GDAL overview generation failed: %1").arg(path));
    return false;
}

} // namespace Vantrel::Formats::Common::Gdal
