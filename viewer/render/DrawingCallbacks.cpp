#include "viewer/render/DrawingCallbacks.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/Logger.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/render/OsmRenderDiagnostic.h"

#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Rendering {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;

namespace {

constexpr double kHalfWorld = 20037508.342789244;
constexpr double kWorld = 40075016.68557849;

// Tile index of a position, clamped in double before the conversion so that
// huge or infinite positions stay defined.
std::int32_t tileIndex(double position, std::int32_t tiles)
{
    const double index = std::floor(position / kWorld * tiles);
    return static_cast<std::int32_t>(std::clamp(index, 0.0, double(tiles - 1)));
}

} // namespace

XyzTileRange xyzTileRangeForExtent(const GisExtent& extent, int zoom)
{
    XyzTileRange range;
    range.tilesPerAxis = std::int32_t(1) << std::clamp(zoom, 0, 30);
    if (std::isnan(extent.xMin()) || std::isnan(extent.yMin()) || std::isnan(extent.xMax())
        || std::isnan(extent.yMax()))
        return range;
    const std::int32_t n = range.tilesPerAxis;
    range.minColumn = tileIndex(extent.xMin() + kHalfWorld, n);
    range.maxColumn = tileIndex(extent.xMax() + kHalfWorld, n);
    range.minRow = tileIndex(kHalfWorld - extent.yMax(), n);
    range.maxRow = tileIndex(kHalfWorld - extent.yMin(), n);
    return range;
}

GisShapePoint transformPointOrKeep(const GisShapePoint& point,
                                   const Core::CoordinateSystems::CoordinateTransformer& transformer)
{
    try {
        return transformer.transform(point);
    } catch (...) {
        return point;
    }
}

LayerStepLogger::LayerStepLogger(const QString& layerName, const QString& layerPath, int generation)
    : gpx(layerPath.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive))
    , osm(FeatureSources::Paths::isOsmDataPath(layerPath))
    , layerName(layerName)
    , layerPath(layerPath)
    , generation(generation)
{
    timer.start();
}

void LayerStepLogger::log(const QString& step, const QString& detail, qint64 elapsedMs) const
{
    const qint64 elapsed = elapsedMs < 0 ? timer.elapsed() : elapsedMs;
    if (gpx) {
        Core::Common::Logger::writeEvent(QStringLiteral("gpx.render"), step, Core::Common::LogLevel::Warning, elapsed,
                                         {{QStringLiteral("layer"), layerName},
                                          {QStringLiteral("path"), layerPath},
                                          {QStringLiteral("generation"), QString::number(generation)},
                                          {QStringLiteral("details"), detail}});
    }
    if (osm)
        writeOsmRenderDiagnostic(step, generation, layerName, layerPath, detail, elapsed);
}

QString labelTextFromField(const QString& fieldName, bool dxfLayer,
                           const std::function<QVariant(const QString&)>& valueOf)
{
    const QString value = valueOf(fieldName).toString().simplified();
    if (dxfLayer && fieldName.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
        && value.compare(QLatin1String("SOLID"), Qt::CaseInsensitive) == 0) {
        // The fill marker of a hatch is not a label; a text entity reading
        // "SOLID" still is.
        const QString entity = valueOf(QStringLiteral("entity")).toString().trimmed();
        if (entity.compare(QLatin1String("HATCH"), Qt::CaseInsensitive) == 0)
            return QString();
    }
    return value;
}

void appendRequiredFieldName(QList<QString>& fields, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || fields.contains(trimmed, Qt::CaseInsensitive))
        return;
    fields.append(trimmed);
}

Core::Layers::GisLayerStyle
readNestedStyle(QXmlStreamReader& reader, const QString& elementName, Core::Layers::GisLayerStyle style,
                const std::function<void(QXmlStreamReader&, Core::Layers::GisLayerStyle&)>& readStyleElement)
{
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == elementName)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Style"))
            readStyleElement(reader, style);
        else
            reader.skipCurrentElement();
    }
    return style;
}

QString continuityExtentText(const GisExtent& extent)
{
    if (extent.isEmpty())
        return QStringLiteral("empty");
    const GisShapePoint centre = extent.center();
    return QStringLiteral("%1,%2").arg(QString::number(centre.x(), 'g', 17), QString::number(centre.y(), 'g', 17));
}

void drawEditVertexHandle(QPainter& painter, const QPointF& point, bool selected)
{
    QPen pen(selected ? QColor(255, 255, 255) : QColor(37, 50, 56));
    pen.setWidthF(1.2);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(selected ? QColor(245, 158, 11) : QColor(255, 255, 255));
    const double radius = selected ? 5.5 : 4.5;
    painter.drawEllipse(point, radius, radius);
}

} // namespace Vantrel::Viewer::Rendering
