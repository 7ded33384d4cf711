#include "viewer/widget/GisViewer.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <atomic>
#include <cmath>

namespace Vantrel::Viewer {

namespace {

using ProgressCallback = std::function<void(int, const QString&)>;

std::function<void(int)> phaseAdapter(const ProgressCallback& progress, int start, int end, int index, int total,
                                      std::shared_ptr<const QString> displayName, const QString& text,
                                      int (*phaseProgress)(int, int, int, int, int))
{
    if (!progress)
        return {};
    return [progress, start, end, index, total, displayName, text, phaseProgress](int percent) {
        progress(phaseProgress(start, end, index, total, percent), text.arg(*displayName));
    };
}

} // namespace

bool GisViewer::openProject(const QString& path)
{
    return openProject(path, ProgressCallback());
}

bool GisViewer::openProject(const QString& path, const ProgressCallback& progress)
{
    QElapsedTimer clock;
    clock.start();
    emit projectOpening(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        writeProjectSerializationLog(QStringLiteral("open"), QStringLiteral("error"), path, clock.elapsed(), 0,
                                     file.errorString());
        return false;
    }

    // Both passes stream from the file, so memory does not grow with it.
    int total = 0;
    {
        QXmlStreamReader counter(&file);
        while (!counter.atEnd()) {
            if (counter.readNext() == QXmlStreamReader::StartElement && counter.name() == QLatin1String("Layer"))
                ++total;
        }
    }
    file.seek(0);

    SpatialIndexType indexType = m_spatialIndexType;
    bool hardware = m_useHardwareAcceleration;
    RenderBackendPreference backend = m_renderBackendPreference;
    bool hasExtent = true;
    GisExtent extent = GisExtent::empty();
    int epsg = 0;
    QString crsName;
    std::vector<std::unique_ptr<GisLayer>> loaded;

    QXmlStreamReader reader(&file);
    if (progress)
        progress(0, QStringLiteral("Project is loading..."));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("View")) {
            const QXmlStreamAttributes a = reader.attributes();
            indexType = parseSpatialIndexType(a, QStringLiteral("spatialIndexType"), indexType);
            hardware = parseBoolAttribute(a, QStringLiteral("useHardwareAcceleration"), hardware);
            if (!a.value(QLatin1String("renderBackendPreference")).isNull())
                backend = parseRenderBackendPreferenceText(
                    a.value(QLatin1String("renderBackendPreference")).toString(), backend);
            hasExtent = parseBoolAttribute(a, QStringLiteral("hasViewExtent"), hasExtent);
            const double nan = std::numeric_limits<double>::quiet_NaN();
            const double bounds[4] = {parseDoubleAttribute(a, QStringLiteral("xMin"), nan),
                                      parseDoubleAttribute(a, QStringLiteral("yMin"), nan),
                                      parseDoubleAttribute(a, QStringLiteral("xMax"), nan),
                                      parseDoubleAttribute(a, QStringLiteral("yMax"), nan)};
            // Infinite bounds count as absent, like unreadable ones.
            bool finite = true;
            for (double bound : bounds)
                finite = finite && std::isfinite(bound);
            extent = finite ? GisExtent(bounds[0], bounds[1], bounds[2], bounds[3]) : GisExtent::empty();
            epsg = parseIntAttribute(a, QStringLiteral("crsEpsg"), 0);
            crsName = parseStringAttribute(a, QStringLiteral("crsName"), QString());
        } else if (reader.name() == QLatin1String("Layer")) {
            const int index = static_cast<int>(loaded.size());
            auto displayName = std::make_shared<QString>(
                reader.attributes().value(QLatin1String("name")).toString().trimmed());
            const auto created = [displayName](const GisLayer& layer) {
                if (displayName->isEmpty())
                    *displayName = layerDisplayName(layer);
            };
            std::unique_ptr<GisLayer> layer =
                readProjectLayer(reader, path, indexType, created,
                                 phaseAdapter(progress, 0, 70, index, total, displayName,
                                              QStringLiteral("Layer is loading... %1"), &projectPhaseProgress));
            if (!layer)
                return false;
            if (progress)
                progress(projectPhaseProgress(0, 70, index, total, 100),
                         QStringLiteral("Layer is loaded... %1").arg(*displayName));
            loaded.push_back(std::move(layer));
        }
    }
    if (reader.hasError()) {
        writeProjectSerializationLog(QStringLiteral("open"), QStringLiteral("error"), path, clock.elapsed(),
                                     static_cast<int>(loaded.size()), reader.errorString());
        return false;
    }
    file.close();

    // Install: from here on nothing fails.
    const bool wasSuppressed = m_renderSuppressed;
    const bool wasRequested = m_suppressedRenderRequested;
    m_renderSuppressed = true;
    m_suppressedRenderRequested = false;
    closeProject();
    m_spatialIndexType = indexType;
    m_useHardwareAcceleration = hardware;
    m_renderBackendPreference = backend;
    m_currentRenderBackendName.clear();
    m_currentRenderBackendHardware = false;
    m_currentRenderBackendFallback = false;

    const int installedTotal = static_cast<int>(loaded.size());
    for (int index = 0; index < installedTotal; ++index) {
        std::unique_ptr<GisLayer>& layer = loaded[static_cast<std::size_t>(index)];
        auto displayName = std::make_shared<const QString>(layerDisplayName(*layer));
        emit layerAdding(*displayName);
        const auto* vector = dynamic_cast<const GisLayerVector*>(layer.get());
        const SpatialIndexType sourceType = vector ? vector->spatialIndexType() : m_spatialIndexType;
        std::shared_ptr<GisFeatureSource> source;
        if (dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(layer.get())) {
            // The relay may be called from the thread that prepares the index.
            QPointer<GisViewer> self(this);
            auto previous = std::make_shared<std::atomic<int>>(-1);
            const auto relay = [self, displayName, previous](SpatialIndexPreparationState state) {
                const int now = static_cast<int>(state);
                const int before = previous->exchange(now);
                if (!self)
                    return;
                if ((now == 2 || now == 3) && before != 2 && before != 3)
                    emit self->indexCreating(*displayName);
                else if (now == 4 && before == 1)
                    emit self->indexLoaded(*displayName);
                else if (now == 4)
                    emit self->indexCreated(*displayName);
            };
            source = createFeatureSourceForLayer(
                *layer, sourceType,
                phaseAdapter(progress, 70, 100, index, installedTotal, displayName,
                             QStringLiteral("Spatial Index is preparing... %1"), &projectPhaseProgress),
                relay);
        } else {
            source = createFeatureSourceForLayer(*layer, sourceType, {}, {});
        }
        GisLayer* raw = layer.get();
        m_layers.append(LayerEntry{raw, std::move(source)});
        m_ownedLayers.push_back(std::move(layer));
        emit layerAdded(raw);
    }

    if (epsg != 0 || !crsName.isEmpty()) {
        for (const LayerEntry& entry : m_layers) {
            const CoordinateSystem* system = entry.layer ? entry.layer->coordinateSystem() : nullptr;
            if (!system)
                continue;
            if ((epsg != 0 && system->epsgCode() == epsg)
                || (!crsName.isEmpty() && system->name().compare(crsName, Qt::CaseInsensitive) == 0)) {
                m_coordinateSystem = cloneCoordinateSystem(system);
                break;
            }
        }
    }
    if (!m_coordinateSystem)
        adoptFirstLayerCoordinateSystem();

    bool viewRestored = false;
    if (hasExtent && !extent.isEmpty()) {
        const GisExtent full = calculateFullExtent();
        const GisExtent fitted = adjustExtentToViewport(extent);
        if (!full.isEmpty() && fitted.intersects(full)) {
            m_viewExtent = fitted;
            m_hasViewExtent = true;
            viewRestored = true;
        }
    }
    if (!viewRestored) {
        m_viewExtent = GisExtent::empty();
        m_hasViewExtent = false;
        invalidateRenderCache(true, false);
        fullExtent();
    }
    invalidateRenderCache(true, true);

    const bool requestedWhileInstalling = m_suppressedRenderRequested;
    m_renderSuppressed = wasSuppressed;
    m_suppressedRenderRequested = wasRequested || requestedWhileInstalling;
    scheduleRender();
    m_suppressedRenderRequested = wasRequested;

    update();
    emit layersChanged();
    emit projectOpened(path);
    if (progress)
        progress(100, QStringLiteral("Project is ready."));
    writeProjectSerializationLog(QStringLiteral("open"), QStringLiteral("ok"), path, clock.elapsed(),
                                 static_cast<int>(m_layers.size()), QString());
    return true;
}

} // namespace Vantrel::Viewer
