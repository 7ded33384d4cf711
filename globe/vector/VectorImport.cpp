#include "globe/vector/VectorImport.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/gtfs/GisLayerGTFS.h"
#include "formats/gdal/vector/spreadsheet/GisLayerSpreadsheet.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "globe/vector/VectorGeometryAdmissionError.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorFeatureSourceStage.h"
#include "globe/vector/VectorImportDrawing.h"
#include "globe/vector/VectorImportSettings.h"
#include "globe/vector/VectorImportTestHooks.h"
#include "globe/vector/VectorRecordReading.h"
#include "globe/vector/VectorRecordSelection.h"
#include "globe/vector/VectorSourceRegistration.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"
#include "viewer/data/loading/LayerFormatRegistry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

std::function<void()> VectorImportTestHooks::beforeNewSession;

namespace {

using Vantrel::Core::CoordinateSystems::CoordinateSystem;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Formats::Vector::Gtfs::GisLayerGTFS;
using Vantrel::Formats::Vector::Spreadsheet::GisLayerSpreadsheet;

void throwIfCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

std::shared_ptr<CoordinateSystem> layerCoordinateSystem(OGRLayerH layer)
{
    OGRSpatialReferenceH reference = OGR_L_GetSpatialRef(layer);
    if (reference == nullptr) {
        return {};
    }
    char* wkt = nullptr;
    if (OSRExportToWkt(reference, &wkt) != OGRERR_NONE || wkt == nullptr) {
        VSIFree(wkt);
        return {};
    }
    const QString text = QString::fromUtf8(wkt);
    VSIFree(wkt);
    return CoordinateSystemFactory::fromUserInput(text);
}

// Sources whose format layer finds their points in columns, which a plain
// open of the dataset does not show as geometry.
bool geometryFromColumns(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0
        || GisLayerSpreadsheet::isSpreadsheetPath(path) || GisLayerGTFS::isGtfsPath(path);
}

// The CRS a format layer finds for sources that declare none.
std::shared_ptr<CoordinateSystem> formatLayerCoordinateSystem(const QString& path, int layerIndex)
{
    if (!geometryFromColumns(path)) {
        return {};
    }
    const auto layer = Vantrel::Viewer::Loading::LayerFormatRegistry::createLayerForPath(path);
    auto* vector = dynamic_cast<Vantrel::Formats::Common::Gdal::GisLayerGdalVector*>(layer.get());
    if (vector == nullptr) {
        return {};
    }
    vector->setSourceLayerIndex(layerIndex);
    vector->openMetadataOnly({});
    const CoordinateSystem* found = vector->coordinateSystem();
    return found != nullptr ? CoordinateSystemFactory::fromUserInput(found->definition()) : nullptr;
}

// Resolves the source CRS (the CRS text, else the layer's, else the format
// layer's), WGS84 and the session's transformer between them; false when the
// source has no CRS.
bool resolveCoordinateSystems(VectorSourceSession::State& state, OGRLayerH layer, const QString& path, int index)
{
    std::shared_ptr<CoordinateSystem> layerCrs = layerCoordinateSystem(layer);
    std::shared_ptr<CoordinateSystem> crs;
    if (!state.sourceCrs.isEmpty()) {
        crs = CoordinateSystemFactory::fromUserInput(state.sourceCrs);
        if (!crs) {
            throw std::runtime_error("Coordinate system not recognized.");
        }
    } else if (layerCrs) {
        crs = layerCrs;
    } else {
        crs = formatLayerCoordinateSystem(path, index);
    }
    if (!crs) {
        return false;
    }
    auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
    if (!wgs84) {
        throw std::runtime_error("Could not load WGS84; check the PROJ data directory.");
    }
    auto toWgs84 = std::make_unique<CoordinateTransformer>(*crs, *wgs84);
    state.resolvedCrs = std::move(crs);
    state.resolvedWgs84 = std::move(wgs84);
    state.transformer = std::move(toWgs84);
    return true;
}

// A budget refusal keeps the coverage shown so far and drops what the import built.
void failOnBudget(VectorImportResult& result, const std::exception& error, bool dropSimplified)
{
    result.budgetExceeded = true;
    result.error = QString::fromUtf8(error.what());
    result.mesh.reset();
    result.baseMesh.reset();
    result.attributes.clear();
    result.polygons.clear();
    if (dropSimplified) {
        result.lodPolygons.clear();
    }
    result.recordCount = 0;
}

} // namespace

VectorImportResult importVector(const QString& path, int layerIndex, const QString& sourceCrs,
    const std::atomic<bool>& cancel, const QJsonObject& settings, VectorProgressFunction progress,
    std::shared_ptr<VectorSourceSession> session, std::shared_ptr<VectorQueryCursor> cursor,
    VectorImportProfile* profile)
{
    // What GDAL says while the import reads the source goes to the log, each
    // distinct message once.
    const Vantrel::Formats::Common::Gdal::GdalErrorWatch messages(path);
    VectorImportResult result;
    result.path = path;
    result.name = QFileInfo(path).completeBaseName();
    const bool sessionGiven = session != nullptr;
    // Declared before the lock: the session outlives its locked mutex.
    std::shared_ptr<VectorSourceSession> active = session;
    std::unique_lock<std::mutex> lock;
    if (active) {
        lock = std::unique_lock<std::mutex>(active->state->mutex);
    }
    const bool retainSession = sessionGiven || settings.value(QStringLiteral("autoViewport")).toBool()
        || settings.contains(QStringLiteral("attributeFields"))
        || settings.value(QStringLiteral("deferPolygonRings")).toBool();

    try {
        reportProgress(progress, QStringLiteral("Reading source metadata"), 0, 0);
        throwIfCancelled(cancel);
        QString message;
        if (!validateVectorImportSettings(settings, &message)) {
            throw std::runtime_error(message.toStdString());
        }
        result.settings = settings;
        if (!QFileInfo::exists(path)) {
            throw std::runtime_error("File not found.");
        }
        if (!active) {
            // A given session's dataset is open, so its drivers are registered;
            // registering again scans the plugin folders on every page.
            Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
        }
        QString datasetPath = path;
        if (GisLayerSpreadsheet::isSpreadsheetPath(path)) {
            datasetPath = GisLayerSpreadsheet::virtualDatasetPath(path);
        } else if (!active && GisLayerGTFS::isGtfsPath(path)) {
            // Only an open reads the feed's name, and telling a feed probes the file system.
            datasetPath = GisLayerGTFS::gdalDatasetPath(path);
        }

        CPLErrorReset();
        if (!active) {
            // Behind the dataset guard: a FIFO or device at the name, beside
            // it or among a VRT's sources would block the open for good.
            Vantrel::Formats::Common::Gdal::GdalDatasetPtr opened;
            {
                // The open's own first failure says where a file is wrong.
                const Vantrel::Formats::Common::Gdal::GdalErrorWatch openMessages;
                opened = Vantrel::Formats::Common::Gdal::openGdalVectorDataset(datasetPath);
                if (!opened) {
                    throw std::runtime_error(
                        vectorOpenFailureMessage(path, openMessages.failureReason()).toStdString());
                }
            }
            // The handle stays ours until the session has taken it.
            if (VectorImportTestHooks::beforeNewSession) {
                VectorImportTestHooks::beforeNewSession();
            }
            active = std::make_shared<VectorSourceSession>(GDALDataset::ToHandle(opened.get()));
            opened.release();
            lock = std::unique_lock<std::mutex>(active->state->mutex);
        } else {
            const VectorSourceSession::State& state = *active->state;
            if (state.path != path || state.sourceCrs != sourceCrs) {
                throw std::runtime_error("Source session does not match the requested source.");
            }
        }
        VectorSourceSession::State& state = *active->state;
        state.path = path;
        state.sourceCrs = sourceCrs;

        GDALDatasetH dataset = active->dataset;
        const int layerCount = GDALDatasetGetLayerCount(dataset);
        if (layerIndex < 0 && layerCount > 1) {
            for (int i = 0; i < layerCount; ++i) {
                if (OGRLayerH listed = GDALDatasetGetLayer(dataset, i)) {
                    result.layerNames.append(QString::fromUtf8(OGR_L_GetName(listed)));
                    result.layerIndexes.push_back(i);
                }
            }
            return result;
        }
        const int index = std::max(layerIndex, 0);
        if (sessionGiven && state.layerIndex != index) {
            throw std::runtime_error("Source session layer mismatch.");
        }
        state.layerIndex = index;
        OGRLayerH layer = GDALDatasetGetLayer(dataset, index);
        if (layer == nullptr) {
            throw std::runtime_error("No vector layer found.");
        }
        if (layerCount > 1) {
            result.name += QStringLiteral(" \u00B7 ") + QString::fromUtf8(OGR_L_GetName(layer));
        }

        if (!sessionGiven) {
            active->featureCount = OGR_L_GetFeatureCount(layer, 0);
            active->fieldNames.clear();
            OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
            for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
                active->fieldNames.append(QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i))));
            }
        }
        // A table without a geometry column (attributes only) has nothing
        // to place, whatever its coordinate system: no mesh and no error.
        if (OGR_FD_GetGeomFieldCount(OGR_L_GetLayerDefn(layer)) == 0 && !geometryFromColumns(path)) {
            return result;
        }
        if ((!sessionGiven || !state.transformer) && !resolveCoordinateSystems(state, layer, path, index)) {
            result.coordinateSystemRequired = true;
            return result;
        }
        const std::shared_ptr<CoordinateSystem> crs = state.resolvedCrs;
        const std::shared_ptr<CoordinateSystem> wgs84 = state.resolvedWgs84;
        const CoordinateTransformer& toWgs84 = *state.transformer;
        result.epsgCode = crs->epsgCode();
        if (!sessionGiven) {
            active->sourceEpsg = result.epsgCode;
        }
        result.sourceKey = QString::fromUtf8(QJsonDocument(QJsonArray{QFileInfo(path).canonicalFilePath(), index,
                                                                sourceCrs, result.epsgCode})
                                                 .toJson(QJsonDocument::Compact));
        result.session = active;

        const bool autoViewport = settings.value(QStringLiteral("autoViewport")).toBool();
        if (settings.value(QStringLiteral("sourceOnly")).toBool()
            || (autoViewport && !settings.contains(QStringLiteral("bounds"))
                && !settings.value(QStringLiteral("overview")).toBool())) {
            registerVectorSourceOnly(result, active, layer, toWgs84, cancel, progress);
            return result;
        }

        const QString indexText = settings.contains(QStringLiteral("index"))
            ? settings.value(QStringLiteral("index")).toString()
            : QStringLiteral("rtree");
        reportProgress(progress, QStringLiteral("Preparing SDK spatial index"), 0, 0);
        const VectorActiveCallbacks callbacks(state, cancel, progress);
        prepareVectorFeatureSource(state, path, index, indexText, result);
        const unsigned long long failedReads = state.featureSource->readFailure().count;

        VectorSelectionContext selection{.settings = settings,
            .session = active,
            .sourceCrs = *crs,
            .wgs84 = *wgs84,
            .toWgs84 = toWgs84,
            .result = result,
            .cursor = std::move(cursor),
            .cancel = cancel,
            .progress = progress,
            .request = {},
            .workspace = {}};
        std::vector<int> ids;
        if (!selectVectorRecords(selection, ids)) {
            return result; // a density overview: nothing to read or draw
        }
        const auto& request = selection.request;
        const bool allAttributes = prepareVectorAttributeFields(settings, result);
        result.allAttributes = allAttributes; // styles load the other fields on demand
        SourceRecordReadContext context{.progress = progress,
            .recordIds = ids,
            .cancel = cancel,
            .result = result,
            .state = state,
            .allAttributes = allAttributes,
            .featureSource = *state.featureSource,
            .request = request,
            .transformer = toWgs84,
            .keptRecords = selection.keptRecords.get()};
        context.readFailures = failedReads;
        readVectorRecords(context, profile);
        // Records whose geometry draws nothing were counted as they were read.
        result.recordsWithoutGeometry = int(std::min<qint64>(
            state.featureSource->featuresWithoutGeometry(), std::numeric_limits<int>::max()));
        // A failure of the open's own read left records out as well; records
        // a failed read left out are the read error's.
        // The import read every record it selected, so it says how many of
        // them a failed read lost, beside GDAL's words.
        if (const auto failure = state.featureSource->readFailure();
            failure.count != failedReads || !failure.atOpen.isEmpty()) {
            result.readError = result.recordsUnread > 0
                ? QStringLiteral("%1 (%2 of %3 records could not be read)")
                      .arg(failure.message)
                      .arg(result.recordsUnread)
                      .arg(ids.size())
                : failure.message;
        }
        // What the query handed over is read; drawing does not need it.
        context.keptRecords = nullptr;
        selection.keptRecords.reset();
        buildVectorDrawing(context, settings, sessionGiven);
    } catch (const VectorBudgetExceeded& error) {
        failOnBudget(result, error, false);
    } catch (const VectorGeometryAdmissionError& error) {
        failOnBudget(result, error, true);
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
        result.mesh.reset();
    }
    // A layer refused for its size leaves nothing beside the user's file; a
    // session's later import that goes through writes the cache then.
    if (!result.budgetExceeded && active && active->state->featureSource) {
        active->state->featureSource->releaseIndexCacheWrite();
    }
    if (!retainSession && !result.sourceOnly) {
        result.session.reset();
    }
    return result;
}

} // namespace Vantrel3D::GlobeRuntime
