#include "formats/gdal/routing/GdalRoutingGraphBuilder.h"

#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/services/routing/RoutingPolylineBuilder.h"
#include "formats/gdal/common/GdalVectorShapeReader.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

namespace {

using Core::Routing::RoutingPoint;
using AttributeMap = QMap<QString, QVariant>;

const QString SpeedKey = QStringLiteral("SPEED");
const QString NameKey = QStringLiteral("AD");
const QString OneWayKey = QStringLiteral("ONEWAY");

void report(const std::function<void(int)>& progress, qint64 percent)
{
    if (progress)
        progress(static_cast<int>(std::clamp<qint64>(percent, 0, 100)));
}

void copyValidValue(AttributeMap& map, const QString& field, const QString& key)
{
    if (field.isEmpty())
        return;
    const auto it = map.constFind(field);
    if (it != map.constEnd() && it.value().isValid())
        map.insert(key, it.value());
}

// The graph build reads fixed keys; the user's fields are mapped onto them.
AttributeMap normalisedAttributes(const QHash<QString, QVariant>& source, const GdalRoutingGraphBuildOptions& options)
{
    AttributeMap map;
    for (auto it = source.constBegin(); it != source.constEnd(); ++it)
        map.insert(it.key(), it.value());

    copyValidValue(map, options.speedField, SpeedKey);
    if (!map.contains(SpeedKey))
        map.insert(SpeedKey, options.defaultSpeedKmh);
    bool ok = false;
    const double speed = map.value(SpeedKey).toDouble(&ok);
    if (!ok || !std::isfinite(speed) || speed <= 0.0)
        map.insert(SpeedKey, options.defaultSpeedKmh > 0.0 ? options.defaultSpeedKmh : 50.0);
    copyValidValue(map, options.nameField, NameKey);
    copyValidValue(map, options.oneWayField, OneWayKey);
    return map;
}

// Hands one two-point segment per pair of distinct consecutive vertices to
// the graph; returns how many.
qsizetype addSegments(const QList<Core::Shapes::GisShapePoint>& part, const AttributeMap& attributes,
                      Core::Routing::RoutingPolylineBuilder& builder)
{
    qsizetype added = 0;
    for (qsizetype k = 1; k < part.size(); ++k) {
        const RoutingPoint from(part.at(k - 1).x(), part.at(k - 1).y());
        const RoutingPoint to(part.at(k).x(), part.at(k).y());
        if (from.x == to.x && from.y == to.y)
            continue;
        builder.add(QList<RoutingPoint> { from, to }, attributes);
        ++added;
    }
    return added;
}

GdalRoutingGraphBuildResult buildGraph(const QString& path, const GdalRoutingGraphBuildOptions& options);

} // namespace

GdalRoutingGraphBuildResult GdalRoutingGraphBuilder::buildFromPath(const QString& path,
                                                                   const GdalRoutingGraphBuildOptions& options)
{
    // A file too large for memory is a failed import like any other, not an
    // exception the host does not expect.
    try {
        return buildGraph(path, options);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(
            QStringLiteral("Not enough memory to import the road graph: %1").arg(path).toStdString());
    }
}

namespace {

GdalRoutingGraphBuildResult buildGraph(const QString& path, const GdalRoutingGraphBuildOptions& options)
{
    GdalRoutingGraphBuildResult result;
    const std::function<void(int)>& progress = options.progress;
    report(progress, 0);

    std::function<void(int)> readerProgress;
    if (progress) {
        // Reading fills the first 70 per cent.
        readerProgress = [&progress](int percent) {
            report(progress, static_cast<qint64>(std::clamp(percent, 0, 100)) * 70 / 100);
        };
    }
    // Features are read one at a time and their segments go straight into the
    // graph: neither the layer's shapes nor a segment list are ever held whole.
    GdalVectorShapeReader reader(path, readerProgress);
    Core::Routing::RoutingPolylineBuilder builder(result.graph, options.snapTolerance, options.twoWayByDefault,
                                                  reader.facts().isGeographic, reader.facts().linearUnits);

    qint64 shapeCount = 0;
    while (const std::unique_ptr<Core::Shapes::GisShape> shape = reader.next()) {
        ++shapeCount;
        const auto* polyline = dynamic_cast<const Core::Shapes::GisShapePolyline*>(shape.get());
        if (polyline == nullptr) {
            ++result.skippedNonPolyline;
            continue;
        }
        // The same for every part of the shape; the segments share it.
        AttributeMap attributes;
        bool normalised = false;
        for (const Core::Shapes::GisShapePolyline::Part& part : polyline->parts()) {
            if (part.size() < 2) {
                ++result.skippedInvalidPolyline;
                continue;
            }
            if (!normalised) {
                attributes = normalisedAttributes(polyline->attributes(), options);
                normalised = true;
            }
            // A non-finite coordinate would snap every such end into one node.
            const bool finite = std::all_of(part.cbegin(), part.cend(), [](const Core::Shapes::GisShapePoint& p) {
                return std::isfinite(p.x()) && std::isfinite(p.y());
            });
            if (finite && addSegments(part, attributes, builder) > 0)
                ++result.polylinesAccepted;
            else
                ++result.skippedInvalidPolyline;
        }
    }
    result.featuresRead = reader.facts().featureCount;

    // Segmenting fills 70 to 90 per cent, one value per 256 shapes; the work
    // itself was done while reading.
    for (qint64 i = 0; i < shapeCount; i += 256)
        report(progress, 70 + i * 20 / shapeCount);
    report(progress, 100);
    return result;
}

} // namespace

} // namespace Vantrel::Formats::Common::Gdal
