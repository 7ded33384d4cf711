#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/shapes/GisShape.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderJob.h"

#include <QStringList>

#include <algorithm>

namespace Vantrel::Viewer {

namespace {

// Keys are compared as texts: every number is written so that two
// different values never give the same text.
constexpr qsizetype MaxTilePixels = 4194304;
constexpr qsizetype MaxTileEntries = 192;
constexpr std::int64_t MaxTileCachePixels = 67108864;
constexpr qsizetype MaxLayerRenderEntries = 32;

QString keyNumber(double value)
{
    return QString::number(value, 'g', 17);
}

QString keyFloat(float value)
{
    return QString::number(static_cast<double>(value), 'g', 10);
}

QString keyFlag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString crsText(const Rendering::RenderContext& context)
{
    if (!context.coordinateSystem)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2").arg(context.coordinateSystem->epsgCode()).arg(context.coordinateSystem->name());
}

// The view part shared by the tile and layer keys: size, extent, scale.
QString viewText(const Rendering::RenderContext& context)
{
    return QStringLiteral("size=%1,%2;extent=%3,%4,%5,%6;scale=%7")
        .arg(QString::number(context.size.width()), QString::number(context.size.height()),
             keyNumber(context.extent.xMin()), keyNumber(context.extent.yMin()), keyNumber(context.extent.xMax()),
             keyNumber(context.extent.yMax()), keyNumber(context.scale));
}

QString backendText(const Rendering::RenderContext& context)
{
    return QStringLiteral("backend=%1;hardware=%2;crs=%3")
        .arg(Rendering::renderBackendPreferenceText(context.backendPreference), keyFlag(context.hardwareRequested),
             crsText(context));
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString layerStyleText(const Core::Layers::GisLayerStyle& s)
{
    const QStringList values{
        s.fillColor(),
        QString::number(s.fillOpacity()),
        s.lineColor(),
        keyFloat(s.lineWidth()),
        s.pointColor(),
        keyFloat(s.pointSize()),
        s.selectedLineColor(),
        keyFloat(s.selectedLineWidth()),
        keyFlag(s.showLabels()),
        s.labelField(),
        s.labelColor(),
        keyFloat(s.labelFontSize()),
        keyFlag(s.labelHaloEnabled()),
        s.labelHaloColor(),
        keyFloat(s.labelHaloWidth()),
        s.labelFontFamily(),
        keyFlag(s.labelBold()),
        keyFlag(s.labelItalic()),
        keyNumber(s.labelMinVisibleScale()),
        keyNumber(s.labelMaxVisibleScale()),
        keyFlag(s.labelAllowOverlap()),
        QString::number(s.labelPriority()),
        s.labelPriorityField(),
        QString::number(static_cast<int>(s.labelPlacementMode())),
        keyFloat(s.labelOffsetX()),
        keyFloat(s.labelOffsetY()),
        keyFloat(s.labelRotationDegrees()),
        keyNumber(s.labelRepeatDistance()),
    };
    return values.join(QLatin1Char(','));
}

QString shapeStyleText(const Core::Layers::GisLayerStyle& s)
{
    return QStringList{s.fillColor(),  QString::number(s.fillOpacity()), s.lineColor(), keyFloat(s.lineWidth()),
                       s.pointColor(), keyFloat(s.pointSize())}
        .join(QLatin1Char(','));
}

QString address(const void* object)
{
    return QString::number(static_cast<quint64>(reinterpret_cast<quintptr>(object)));
}

template <typename Entry>
qsizetype leastRecentlyUsed(const QList<Entry>& entries)
{
    qsizetype oldest = 0;
    for (qsizetype i = 1; i < entries.size(); ++i) {
        if (entries[i].lastUse < entries[oldest].lastUse)
            oldest = i;
    }
    return oldest;
}

} // namespace

QString GisViewer::renderLayerCacheSignature() const
{
    QStringList items;
    items.reserve(m_layers.size() + m_shapes.size());
    const double viewScale = scale();
    for (qsizetype i = 0; i < m_layers.size(); ++i) {
        const GisLayer* layer = m_layers[i].layer;
        if (!layer) {
            items.append(QStringLiteral("layer:%1:null").arg(i));
            continue;
        }
        const QString values = QStringList{keyNumber(layer->opacity()), keyNumber(layer->minVisibleScale()),
                                           keyNumber(layer->maxVisibleScale()), layerStyleText(layer->style())}
                                   .join(QLatin1Char(','));
        items.append(QStringLiteral("layer:%1:%2:%3:%4:%5:%6:%7:%8")
                         .arg(QString::number(i), address(layer), keyFlag(layer->visible()),
                              keyFlag(layer->isVisibleAtScale(viewScale)), layerDisplayName(*layer), layerPath(*layer),
                              QString::number(layer->contentRevision()), values));
    }
    for (qsizetype j = 0; j < m_shapes.size(); ++j) {
        const ShapeEntry& entry = m_shapes[j];
        items.append(QStringLiteral("shape:%1:%2:%3:%4")
                         .arg(QString::number(j), address(entry.shape),
                              entry.shape ? entry.shape->extent().toString() : QStringLiteral("null"),
                              shapeStyleText(entry.style)));
    }
    return items.join(QLatin1Char('|'));
}

QString GisViewer::renderTileCacheKey(const RenderContext& context, const QRect& tile) const
{
    return QStringLiteral("rect=%1;%2;dpr=%3;%4;layers=%5")
        .arg(rectText(tile), viewText(context), QString::number(1.0, 'g', 10), backendText(context),
             context.layerCacheSignature);
}

QString GisViewer::layerRenderCacheKey(const RenderContext& context, int layerIndex, const QRect& tile) const
{
    return QStringLiteral("layer=%1;tile=%2;%3;%4;layers=%5")
        .arg(QString::number(layerIndex), rectText(tile), viewText(context), backendText(context),
             context.layerCacheSignature);
}

void GisViewer::storeCachedRenderTile(const QString& key, const Rendering::RenderTile& tile)
{
    if (key.isEmpty() || tile.image.isNull())
        return;
    const std::int64_t pixels = static_cast<std::int64_t>(std::max(1, tile.image.width()))
        * std::max(1, tile.image.height());
    if (pixels > MaxTilePixels)
        return;
    std::lock_guard<std::mutex> lock(m_renderTileCacheMutex);
    auto found = std::find_if(m_renderTileCache.begin(), m_renderTileCache.end(),
                              [&key](const RenderTileCacheEntry& entry) { return entry.key == key; });
    if (found != m_renderTileCache.end()) {
        m_renderTileCachePixels -= static_cast<int>(found->pixels);
        found->rect = tile.rect;
        found->image = tile.image;
        found->generation = tile.generation;
        found->preview = tile.preview != 0;
        found->pixels = pixels;
        found->lastUse = ++m_renderTileCacheUseCounter;
    } else {
        m_renderTileCache.append({key, tile.rect, tile.image, tile.generation, tile.preview != 0, pixels,
                                  ++m_renderTileCacheUseCounter});
    }
    m_renderTileCachePixels += static_cast<int>(pixels);
    while (m_renderTileCache.size() > MaxTileEntries || m_renderTileCachePixels > MaxTileCachePixels) {
        const qsizetype oldest = leastRecentlyUsed(m_renderTileCache);
        m_renderTileCachePixels -= static_cast<int>(m_renderTileCache[oldest].pixels);
        m_renderTileCache.removeAt(oldest);
    }
    if (m_renderTileCachePixels < 0)
        m_renderTileCachePixels = 0;
}

bool GisViewer::tryGetCachedRenderTile(const QString& key, int generation, bool preview, Rendering::RenderTile& out)
{
    std::lock_guard<std::mutex> lock(m_renderTileCacheMutex);
    for (RenderTileCacheEntry& entry : m_renderTileCache) {
        if (entry.key != key)
            continue;
        entry.lastUse = ++m_renderTileCacheUseCounter;
        out.rect = entry.rect;
        out.image = entry.image;
        out.generation = generation;
        out.preview = preview ? 1 : 0;
        return true;
    }
    return false;
}

void GisViewer::storeCachedLayerRender(const QString& key, const QImage& image, int generation) const
{
    if (key.isEmpty() || image.isNull())
        return;
    std::lock_guard<std::mutex> lock(m_layerRenderCacheMutex);
    for (LayerRenderCacheEntry& entry : m_layerRenderCache) {
        if (entry.key != key)
            continue;
        entry.image = image;
        entry.generation = generation;
        entry.lastUse = ++m_layerRenderCacheUseCounter;
        return;
    }
    m_layerRenderCache.append({key, image, generation, ++m_layerRenderCacheUseCounter});
    while (m_layerRenderCache.size() > MaxLayerRenderEntries)
        m_layerRenderCache.removeAt(leastRecentlyUsed(m_layerRenderCache));
}

bool GisViewer::tryGetCachedLayerRender(const QString& key, int generation, QImage& out) const
{
    std::lock_guard<std::mutex> lock(m_layerRenderCacheMutex);
    for (LayerRenderCacheEntry& entry : m_layerRenderCache) {
        if (entry.key != key)
            continue;
        entry.lastUse = ++m_layerRenderCacheUseCounter;
        entry.generation = generation;
        out = entry.image;
        return true;
    }
    return false;
}

void GisViewer::storeCachedScreenGeometryPart(const QString& key, const QPolygonF& polygon) const
{
    if (key.isEmpty() || polygon.isEmpty())
        return;
    const qsizetype cost = std::max<qsizetype>(1, polygon.size());
    std::lock_guard<std::mutex> lock(m_screenGeometryCacheMutex);
    if (cost <= m_screenGeometryCache.maxCost())
        m_screenGeometryCache.insert(key, new QPolygonF(polygon), cost);
}

bool GisViewer::tryGetCachedScreenGeometryPart(const QString& key, QPolygonF& out) const
{
    if (key.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_screenGeometryCacheMutex);
    const QPolygonF* cached = m_screenGeometryCache.object(key);
    if (!cached)
        return false;
    out = *cached;
    return true;
}

} // namespace Vantrel::Viewer
