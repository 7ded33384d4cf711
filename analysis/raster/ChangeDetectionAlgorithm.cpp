#include "analysis/raster/ChangeDetectionAlgorithm.h"

#include "analysis/backends/BackendProgress.h"
#include "analysis/backends/OgrHandles.h"
#include "analysis/raster/GdalFailure.h"
#include "analysis/raster/RasterAlignment.h"
#include "analysis/raster/RasterPolygonizeAlgorithm.h"
#include "analysis/raster/SelectionMask.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel::Analysis {

using Core::Operations::OperationCancellationToken;
using Raster::gdalFailure;

ChangeDetectionResult::ChangeDetectionResult() = default;
ChangeDetectionResult::ChangeDetectionResult(ChangeDetectionResult&& other) noexcept = default;
ChangeDetectionResult& ChangeDetectionResult::operator=(ChangeDetectionResult&& other) noexcept = default;
ChangeDetectionResult::~ChangeDetectionResult() = default;

namespace {

using Progress = std::function<void(const AnalysisProgress&)>;

std::mutex observerMutex;
std::function<void(const QString&)> classRasterObserver;

void report(const Progress& progress, int percent, const QString& message)
{
    reportExecuting(progress, AnalysisBackend::Gdal, percent, message);
}

Ogr::DatasetPtr openRaster(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    Ogr::DatasetPtr dataset(!Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(path)
            ? nullptr
            : GDALDataset::FromHandle(GDALOpenEx(utf8.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr)));
    if (!dataset)
        throw gdalFailure("Change-detection raster could not be opened.");
    return dataset;
}

bool sameGrid(GDALDataset& a, GDALDataset& b)
{
    if (a.GetRasterXSize() != b.GetRasterXSize() || a.GetRasterYSize() != b.GetRasterYSize())
        return false;
    double ga[6];
    double gb[6];
    if (a.GetGeoTransform(ga) != CE_None || b.GetGeoTransform(gb) != CE_None)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (!(std::abs(ga[i] - gb[i]) <= 1e-9))
            return false;
    }
    return Raster::projectionOf(a) == Raster::projectionOf(b);
}

std::optional<double> noDataOf(GDALRasterBand* band)
{
    int has = FALSE;
    const double value = band->GetNoDataValue(&has);
    return has ? std::optional<double>(value) : std::nullopt;
}

// Removes the reserved class raster on every exit.
struct TemporaryRaster {
    QString path;
    ~TemporaryRaster()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

void ChangeDetectionAlgorithm::setClassRasterObserver(std::function<void(const QString&)> observer)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    classRasterObserver = std::move(observer);
}

ChangeDetectionResult ChangeDetectionAlgorithm::runToMemory(const ChangeDetectionRequest& request,
                                                            const OperationCancellationToken& cancellation,
                                                            std::function<void(const AnalysisProgress&)> progress)
{
    const bool model = request.path == ChangeDetectionPath::Model;
    if (request.beforeRasterPath.isEmpty() || request.afterRasterPath.isEmpty())
        throw std::invalid_argument("Before and after raster paths are required.");
    if (request.beforeBandIndex < 1 || request.afterBandIndex < 1 || request.modelBandIndex < 1)
        throw std::invalid_argument("Band indices must be at least 1.");
    if (!std::isfinite(request.differenceThreshold) || request.differenceThreshold < 0)
        throw std::invalid_argument("Difference threshold must be non-negative.");
    if (!std::isfinite(request.probabilityThreshold) || request.probabilityThreshold < 0
        || request.probabilityThreshold > 1)
        throw std::invalid_argument("Probability threshold must be between zero and one.");
    if (model && request.modelProbabilityRasterPath.isEmpty())
        throw std::invalid_argument("Model probability raster is required for the model path.");

    GDALAllRegister();
    report(progress, 5, QStringLiteral("Opening two-date rasters..."));
    Ogr::DatasetPtr before = openRaster(request.beforeRasterPath);
    Ogr::DatasetPtr after = openRaster(request.afterRasterPath);
    if (request.beforeBandIndex > before->GetRasterCount() || request.afterBandIndex > after->GetRasterCount())
        throw std::invalid_argument("Band index exceeds raster band count.");

    ChangeDetectionResult result;
    result.width = before->GetRasterXSize();
    result.height = before->GetRasterYSize();
    result.coordinateSystemWkt = QString::fromUtf8(Raster::projectionOf(*before));
    result.alignmentRequired = !sameGrid(*before, *after);

    Ogr::DatasetPtr alignedAfter = Raster::alignToGrid(*before, *after, request.afterBandIndex);
    Ogr::DatasetPtr alignedProbability;
    if (model) {
        Ogr::DatasetPtr probability = openRaster(request.modelProbabilityRasterPath);
        if (request.modelBandIndex > probability->GetRasterCount())
            throw std::invalid_argument("Model band index exceeds raster band count.");
        alignedProbability = Raster::alignToGrid(*before, *probability, request.modelBandIndex);
        result.alignmentRequired = result.alignmentRequired || !sameGrid(*before, *probability);
    }
    report(progress, 20, QStringLiteral("Rasters aligned to the before-date grid..."));

    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!gtiff)
        throw gdalFailure("GTiff driver is unavailable.");
    // The reserved file is kept (created exclusively, owner-only) and GDAL writes over it, so
    // nobody can slip a link in under the name between reservation and creation.
    TemporaryRaster temporary;
    {
        QTemporaryFile reserved(QDir::tempPath() + QStringLiteral("/vantrel-change-XXXXXX.tif"));
        reserved.setAutoRemove(false);
        if (!reserved.open())
            throw std::runtime_error("Temporary change raster could not be created.");
        temporary.path = reserved.fileName();
        reserved.close();
    }
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        if (classRasterObserver)
            classRasterObserver(temporary.path);
    }

    const int width = result.width;
    const int height = result.height;
    {
        const QByteArray classPath = temporary.path.toUtf8();
        Ogr::DatasetPtr classes(gtiff->Create(classPath.constData(), width, height, 1, GDT_Byte, nullptr));
        if (!classes)
            throw gdalFailure("Change classification raster could not be created.");
        double transform[6];
        if (before->GetGeoTransform(transform) == CE_None)
            classes->SetGeoTransform(transform);
        classes->SetProjection(Raster::projectionOf(*before).constData());
        GDALRasterBand* classBand = classes->GetRasterBand(1);
        classBand->SetNoDataValue(0);

        GDALRasterBand* beforeBand = before->GetRasterBand(request.beforeBandIndex);
        GDALRasterBand* afterBand = alignedAfter->GetRasterBand(1);
        GDALRasterBand* probabilityBand = model ? alignedProbability->GetRasterBand(1) : nullptr;
        const std::optional<double> beforeNoData = noDataOf(beforeBand);
        const std::optional<double> afterNoData = noDataOf(afterBand);
        const std::optional<double> probabilityNoData = model ? noDataOf(probabilityBand) : std::nullopt;

        std::vector<double> beforeRow(static_cast<std::size_t>(width));
        std::vector<double> afterRow(static_cast<std::size_t>(width));
        std::vector<double> probabilityRow(static_cast<std::size_t>(width));
        std::vector<GByte> classRow(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            if (cancellation.isCancellationRequested())
                throw std::runtime_error("Change detection was cancelled.");
            const auto read = [&](GDALRasterBand* band, std::vector<double>& row) {
                return band->RasterIO(GF_Read, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0, 0, nullptr)
                    == CE_None;
            };
            if (!read(beforeBand, beforeRow) || !read(afterBand, afterRow)
                || (model && !read(probabilityBand, probabilityRow)))
                throw gdalFailure("Aligned raster rows could not be read.");
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(x);
                classRow[i] = 0;
                if (Raster::isNoDataValue(beforeNoData, beforeRow[i]) || Raster::isNoDataValue(afterNoData, afterRow[i])
                    || (model && Raster::isNoDataValue(probabilityNoData, probabilityRow[i])))
                    continue;
                ++result.validPixelCount;
                const double d = afterRow[i] - beforeRow[i];
                const bool change = model ? probabilityRow[i] >= request.probabilityThreshold
                                          : std::abs(d) >= request.differenceThreshold;
                if (!change || !(std::abs(d) > 1e-12))
                    continue;
                classRow[i] = d > 0 ? 1 : 2;
                ++result.changedPixelCount;
                ++(d > 0 ? result.increasePixelCount : result.decreasePixelCount);
            }
            if (classBand->RasterIO(GF_Write, 0, y, width, 1, classRow.data(), width, 1, GDT_Byte, 0, 0, nullptr)
                != CE_None)
                throw gdalFailure("Change classes could not be written.");
            if (progress) {
                report(progress, 20 + 60 * (y + 1) / std::max(height, 1),
                       QStringLiteral("Classifying changed pixels..."));
            }
        }
        classes->FlushCache();
    }

    RasterPolygonizeRequest polygonize;
    polygonize.rasterPath = temporary.path;
    polygonize.layerName = request.layerName;
    polygonize.targetCrs = request.targetCrs;
    polygonize.connectivity = request.connectivity;
    polygonize.fieldName = QStringLiteral("change_class");
    polygonize.selectedValues = {1, 2};
    RasterPolygonizeAlgorithm::MemoryResult polygons =
        RasterPolygonizeAlgorithm::runToMemory(polygonize, cancellation, progress);
    result.layer = std::move(polygons.layer);
    result.coordinateSystemWkt = polygons.coordinateSystemWkt;
    result.polygonCount = polygons.polygonCount;
    result.invalidGeometryCount = polygons.invalidGeometryCount;
    result.repairedGeometryCount = polygons.repairedGeometryCount;
    result.skippedGeometryCount = polygons.skippedGeometryCount;
    result.warnings = polygons.warnings;

    QFile::remove(temporary.path);
    temporary.path.clear();
    report(progress, 100, QStringLiteral("Change polygons are ready."));
    return result;
}

} // namespace Vantrel::Analysis
