#include "analysis/raster/RasterPolygonizeAlgorithm.h"

#include "analysis/backends/BackendProgress.h"
#include "analysis/backends/OgrHandles.h"
#include "analysis/raster/GdalFailure.h"
#include "analysis/raster/PolygonCleaner.h"
#include "analysis/raster/SelectionMask.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <gdal_alg.h>
#include <cpl_string.h>

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel::Analysis {

using Core::Layers::GisLayerVector;
using Core::Layers::Defs::GisAttributeDefinition;
using Core::Operations::OperationCancellationToken;
using Core::Serialization::Wkb::GisWkbReader;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapeType;
using Raster::gdalFailure;

RasterPolygonizeAlgorithm::MemoryResult::MemoryResult() = default;
RasterPolygonizeAlgorithm::MemoryResult::MemoryResult(MemoryResult&& other) noexcept = default;
RasterPolygonizeAlgorithm::MemoryResult& RasterPolygonizeAlgorithm::MemoryResult::operator=(MemoryResult&& other) noexcept = default;
RasterPolygonizeAlgorithm::MemoryResult::~MemoryResult() = default;

namespace {

using Progress = std::function<void(const AnalysisProgress&)>;

struct ProgressContext {
    const OperationCancellationToken* token;
    const Progress* progress;
};

int CPL_STDCALL polygonizeProgress(double complete, const char* message, void* data)
{
    const auto* context = static_cast<const ProgressContext*>(data);
    if (context->token->isCancellationRequested())
        return FALSE;
    if (*context->progress) {
        const int percent = std::clamp(static_cast<int>(complete * 100.0), 0, 100);
        const QString text = message && *message ? QString::fromUtf8(message)
                                                 : QStringLiteral("Polygonizing raster regions...");
        reportExecuting(*context->progress, AnalysisBackend::Gdal, percent, text);
    }
    return TRUE;
}

// Everything both entry points share up to and including GDALPolygonize.
struct Staged {
    Ogr::DatasetPtr raster;
    Ogr::DatasetPtr mask;
    Ogr::DatasetPtr staging;
    OGRLayer* stagingLayer = nullptr;
    std::optional<OGRSpatialReference> source;
    std::optional<OGRSpatialReference> target;
    Ogr::TransformationPtr transformation;
    QString coordinateSystemWkt;
    int width = 0;
    int height = 0;
};

void validate(const RasterPolygonizeRequest& request, bool needsOutput)
{
    if (request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("Raster path is required.");
    if (needsOutput && request.outputPath.trimmed().isEmpty())
        throw std::invalid_argument("Output path is required.");
    if (request.bandIndex < 1)
        throw std::invalid_argument("Band index must be at least 1.");
    if (request.connectivity != 4 && request.connectivity != 8)
        throw std::invalid_argument("Connectivity must be 4 or 8.");
}

GDALDriver* memDriver(const char* failure)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!driver)
        throw gdalFailure(failure);
    return driver;
}

void buildMask(Staged& staged, GDALRasterBand* band, const RasterPolygonizeRequest& request,
               const OperationCancellationToken& token)
{
    GDALDriver* driver = memDriver("GDAL MEM driver is unavailable.");
    staged.mask.reset(driver->Create("", staged.width, staged.height, 1, GDT_Byte, nullptr));
    if (!staged.mask)
        throw gdalFailure("Selection mask could not be created.");
    int hasNoData = FALSE;
    const double noData = band->GetNoDataValue(&hasNoData);
    const Raster::SelectionMask rule(hasNoData ? std::optional<double>(noData) : std::nullopt, request.selectedValues);
    GDALRasterBand* maskBand = staged.mask->GetRasterBand(1);
    std::vector<double> values(static_cast<std::size_t>(staged.width));
    std::vector<GByte> row(static_cast<std::size_t>(staged.width));
    for (int y = 0; y < staged.height; ++y) {
        if (token.isCancellationRequested())
            throw std::runtime_error("Raster polygonization was cancelled.");
        if (band->RasterIO(GF_Read, 0, y, staged.width, 1, values.data(), staged.width, 1, GDT_Float64, 0, 0,
                           nullptr) != CE_None)
            throw gdalFailure("Raster values could not be read.");
        for (int x = 0; x < staged.width; ++x)
            row[static_cast<std::size_t>(x)] = rule.selects(values[static_cast<std::size_t>(x)]) ? 255 : 0;
        if (maskBand->RasterIO(GF_Write, 0, y, staged.width, 1, row.data(), staged.width, 1, GDT_Byte, 0, 0,
                               nullptr) != CE_None)
            throw gdalFailure("Selection mask could not be written.");
    }
}

void prepareCoordinateSystems(Staged& staged, const RasterPolygonizeRequest& request)
{
    const char* projection = staged.raster->GetProjectionRef();
    const QString projectionText = QString::fromUtf8(projection ? projection : "");
    if (!projectionText.trimmed().isEmpty()) {
        staged.source.emplace();
        if (staged.source->SetFromUserInput(projectionText.toUtf8().constData()) != OGRERR_NONE)
            throw std::invalid_argument("Raster coordinate system is invalid.");
        staged.source->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
    if (request.targetCrs.trimmed().isEmpty()) {
        staged.coordinateSystemWkt = projectionText;
        return;
    }
    if (!staged.source)
        throw std::invalid_argument("Target CRS requires a source raster CRS.");
    staged.target.emplace();
    if (staged.target->SetFromUserInput(request.targetCrs.toUtf8().constData()) != OGRERR_NONE)
        throw std::invalid_argument("Target coordinate system is invalid.");
    staged.target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!staged.target->IsSame(&*staged.source)) {
        staged.transformation.reset(OGRCreateCoordinateTransformation(&*staged.source, &*staged.target));
        if (!staged.transformation)
            throw std::runtime_error("Coordinate transformation could not be created.");
    }
    char* wkt = nullptr;
    if (staged.target->exportToWkt(&wkt) == OGRERR_NONE && wkt)
        staged.coordinateSystemWkt = QString::fromUtf8(wkt);
    VSIFree(wkt);
}

Staged stage(const RasterPolygonizeRequest& request, const OperationCancellationToken& token, const Progress& progress,
             bool toMemory)
{
    GDALAllRegister();
    Staged staged;
    const QByteArray path = request.rasterPath.toUtf8();
    if (Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(request.rasterPath))
        staged.raster.reset(
            GDALDataset::FromHandle(GDALOpenEx(path.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr)));
    if (!staged.raster)
        throw gdalFailure("Raster could not be opened.");
    if (request.bandIndex > staged.raster->GetRasterCount())
        throw std::invalid_argument("Band index exceeds raster band count.");
    staged.width = staged.raster->GetRasterXSize();
    staged.height = staged.raster->GetRasterYSize();
    GDALRasterBand* band = staged.raster->GetRasterBand(request.bandIndex);

    buildMask(staged, band, request, token);
    prepareCoordinateSystems(staged, request);

    GDALDriver* driver = toMemory ? memDriver("GDAL MEM vector driver is unavailable.")
                                  : memDriver("GDAL MEM driver is unavailable.");
    // Before GDAL 3.11 the MEM driver holds rasters only; its vector twin is "Memory".
    if (!driver->GetMetadataItem(GDAL_DCAP_VECTOR)) {
        driver = GetGDALDriverManager()->GetDriverByName("Memory");
        if (!driver)
            throw gdalFailure(toMemory ? "GDAL MEM vector driver is unavailable." : "GDAL MEM driver is unavailable.");
    }
    staged.staging.reset(driver->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    if (!staged.staging)
        throw gdalFailure(toMemory ? "In-memory vector output could not be created."
                                   : "Polygon staging dataset could not be created.");
    const QByteArray layerName = toMemory ? request.layerName.toUtf8() : QByteArray("polygonized");
    staged.stagingLayer = staged.staging->CreateLayer(layerName.constData(), staged.source ? &*staged.source : nullptr,
                                                      wkbPolygon, nullptr);
    if (!staged.stagingLayer)
        throw gdalFailure(toMemory ? "In-memory vector output layer could not be created."
                                   : "Polygon staging layer could not be created.");
    OGRFieldDefn field(request.fieldName.toUtf8().constData(), OFTInteger64);
    if (staged.stagingLayer->CreateField(&field, TRUE) != OGRERR_NONE)
        throw gdalFailure("Polygon value field could not be created.");

    char** options = nullptr;
    if (request.connectivity == 8)
        options = CSLSetNameValue(options, "8CONNECTED", "8");
    ProgressContext context{&token, &progress};
    const CPLErr error = GDALPolygonize(GDALRasterBand::ToHandle(band),
                                        GDALRasterBand::ToHandle(staged.mask->GetRasterBand(1)),
                                        OGRLayer::ToHandle(staged.stagingLayer), 0, options, polygonizeProgress, &context);
    CSLDestroy(options);
    if (error != CE_None) {
        if (token.isCancellationRequested())
            throw std::runtime_error("Raster polygonization was cancelled.");
        throw gdalFailure("Raster polygonization failed.");
    }
    return staged;
}

template <typename Result>
void copyCounts(Result& result, const Raster::CleaningCounts& counts)
{
    result.invalidGeometryCount = counts.invalid;
    result.repairedGeometryCount = counts.repaired;
    result.skippedGeometryCount = counts.skipped;
    result.transformedGeometryCount = counts.transformed;
    result.warnings = counts.warnings;
}

} // namespace

RasterPolygonizeResult RasterPolygonizeAlgorithm::run(const RasterPolygonizeRequest& request,
                                                      const OperationCancellationToken& cancellation,
                                                      std::function<void(const AnalysisProgress&)> progress)
{
    validate(request, true);
    Staged staged = stage(request, cancellation, progress, false);
    RasterPolygonizeResult result;
    result.outputPath = request.outputPath;
    result.width = staged.width;
    result.height = staged.height;
    result.coordinateSystemWkt = staged.coordinateSystemWkt;

    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(request.driverName.toUtf8().constData());
    if (!driver)
        throw std::invalid_argument("Requested GDAL vector driver is unavailable.");
    const QByteArray outputPath = request.outputPath.toUtf8();
    if (QFileInfo::exists(request.outputPath)) {
        if (!request.overwrite)
            throw std::runtime_error("Output already exists.");
        driver->Delete(outputPath.constData());
    }
    Ogr::DatasetPtr output(driver->Create(outputPath.constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!output)
        throw gdalFailure("Vector output could not be created.");
    OGRSpatialReference* reference = staged.target ? &*staged.target : (staged.source ? &*staged.source : nullptr);
    OGRLayer* layer = output->CreateLayer(request.layerName.toUtf8().constData(), reference, wkbUnknown, nullptr);
    if (!layer)
        throw gdalFailure("Vector output layer could not be created.");
    OGRFieldDefn field(request.fieldName.toUtf8().constData(), OFTInteger64);
    if (layer->CreateField(&field, TRUE) != OGRERR_NONE)
        throw gdalFailure("Polygon value field could not be created.");

    const Raster::PolygonCleaner cleaner(request.validateGeometries, request.repairInvalidGeometries,
                                         staged.transformation.get());
    Raster::CleaningCounts counts;
    staged.stagingLayer->ResetReading();
    while (true) {
        if (cancellation.isCancellationRequested())
            throw std::runtime_error("Raster polygonization was cancelled.");
        Ogr::FeaturePtr feature(staged.stagingLayer->GetNextFeature());
        if (!feature)
            break;
        Ogr::GeometryPtr cleaned = cleaner.clean(feature->GetGeometryRef(), counts);
        if (!cleaned)
            continue;
        Ogr::FeaturePtr written(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        written->SetField(0, static_cast<GIntBig>(feature->GetFieldAsInteger64(0)));
        written->SetGeometryDirectly(cleaned.release());
        if (layer->CreateFeature(written.get()) != OGRERR_NONE)
            throw gdalFailure("A cleaned polygon could not be written.");
        ++result.polygonCount;
    }
    copyCounts(result, counts);
    output->FlushCache();
    return result;
}

RasterPolygonizeAlgorithm::MemoryResult RasterPolygonizeAlgorithm::runToMemory(
    const RasterPolygonizeRequest& request, const OperationCancellationToken& cancellation,
    std::function<void(const AnalysisProgress&)> progress)
{
    validate(request, false);
    Staged staged = stage(request, cancellation, progress, true);
    MemoryResult result;
    result.width = staged.width;
    result.height = staged.height;
    result.coordinateSystemWkt = staged.coordinateSystemWkt;
    result.layer = GisLayerVector::createInMemory(request.layerName, GisShapeType::Polygon, GisExtent::empty());
    result.layer->addAttributeDefinition(GisAttributeDefinition{request.fieldName, 1, 0, 0});

    const Raster::PolygonCleaner cleaner(request.validateGeometries, request.repairInvalidGeometries,
                                         staged.transformation.get());
    Raster::CleaningCounts counts;
    staged.stagingLayer->ResetReading();
    while (Ogr::FeaturePtr feature{staged.stagingLayer->GetNextFeature()}) {
        Ogr::GeometryPtr cleaned = cleaner.clean(feature->GetGeometryRef(), counts);
        if (!cleaned)
            continue;
        bool ok = false;
        const QByteArray wkb = Ogr::geometryToWkb(*cleaned, &ok);
        if (!ok) {
            counts.skip(QStringLiteral("A polygon could not be converted to WKB."));
            continue;
        }
        try {
            auto shape = GisWkbReader::read(wkb);
            shape->attributes().insert(request.fieldName,
                                       QVariant::fromValue<qint64>(feature->GetFieldAsInteger64(0)));
            if (result.layer->addShape(std::move(shape)))
                ++result.polygonCount;
        } catch (const std::exception& error) {
            counts.skip(QString::fromUtf8(error.what()));
        }
    }
    result.layer->open();
    copyCounts(result, counts);
    return result;
}

} // namespace Vantrel::Analysis
