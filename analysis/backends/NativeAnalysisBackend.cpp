#include "analysis/backends/NativeAnalysisBackend.h"

#include "analysis/backends/BackendProgress.h"
#include "analysis/backends/TopologyPredicate.h"
#include "analysis/engine/AnalysisPlanner.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/spatial/topology/GisTopology.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel::Analysis {

using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;
using Core::Operations::OperationCancellationToken;
using Core::Serialization::Wkb::GisWkbReader;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using Core::Shapes::GisShapeType;
using Core::Topology::GisTopology;

namespace {

using Shapes = std::vector<std::unique_ptr<GisShape>>;
using Output = QMap<QString, QVariant>;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

Shapes loadGeometries(const QMap<QString, QVariant>& options)
{
    const QVariantList list = options.value(QStringLiteral("geometries")).toList();
    if (list.isEmpty())
        fail(QStringLiteral("Native analysis requires a non-empty geometries WKB list."));
    Shapes shapes;
    shapes.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& element : list) {
        // A string element is taken as its UTF-8 bytes, with no hexadecimal decoding.
        std::unique_ptr<GisShape> shape = GisWkbReader::read(element.toByteArray());
        if (!shape)
            fail(QStringLiteral("A geometry contains invalid or unsupported WKB."));
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

Output singleGeometryOutput(std::unique_ptr<GisShape> shape)
{
    Output output;
    if (!shape || shape->isEmpty()) {
        output.insert(QStringLiteral("geometries"), QVariantList());
        output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(0));
    } else {
        output.insert(QStringLiteral("geometries"), QVariantList{shape->toWkb()});
        output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(1));
    }
    return output;
}

QList<GisShapePoint> transformPart(const QList<GisShapePoint>& part, const CoordinateTransformer& transformer)
{
    QList<GisShapePoint> out;
    out.reserve(part.size());
    for (const GisShapePoint& point : part)
        out.append(transformer.transform(point));
    return out;
}

std::unique_ptr<GisShape> reprojectShape(const GisShape& shape, const CoordinateTransformer& transformer)
{
    switch (shape.shapeType()) {
    case GisShapeType::Point:
        return std::make_unique<GisShapePoint>(transformer.transform(static_cast<const GisShapePoint&>(shape)));
    case GisShapeType::Polyline: {
        auto out = std::make_unique<GisShapePolyline>();
        for (const auto& part : static_cast<const GisShapePolyline&>(shape).parts())
            out->parts().append(transformPart(part, transformer));
        return out;
    }
    case GisShapeType::Polygon: {
        auto out = std::make_unique<GisShapePolygon>();
        for (const auto& ring : static_cast<const GisShapePolygon&>(shape).parts())
            out->parts().append(transformPart(ring, transformer));
        return out;
    }
    default:
        fail(QStringLiteral("The geometry type cannot be reprojected by the native backend."));
    }
}

double pointToSegment(const GisShapePoint& q, const GisShapePoint& a, const GisShapePoint& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (dx == 0.0 && dy == 0.0)
        return std::hypot(q.x() - a.x(), q.y() - a.y());
    const double t = std::clamp(((q.x() - a.x()) * dx + (q.y() - a.y()) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(q.x() - (a.x() + t * dx), q.y() - (a.y() + t * dy));
}

double distanceToParts(const GisShapePoint& q, const QList<QList<GisShapePoint>>& parts)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& part : parts) {
        for (qsizetype i = 1; i < part.size(); ++i)
            best = std::min(best, pointToSegment(q, part[i - 1], part[i]));
    }
    return best;
}

double candidateDistance(const GisShapePoint& q, const GisShape& candidate)
{
    if (candidate.contains(q, 0.0))
        return 0.0;
    switch (candidate.shapeType()) {
    case GisShapeType::Point: {
        const auto& p = static_cast<const GisShapePoint&>(candidate);
        return std::hypot(q.x() - p.x(), q.y() - p.y());
    }
    case GisShapeType::Polyline:
        return distanceToParts(q, static_cast<const GisShapePolyline&>(candidate).parts());
    case GisShapeType::Polygon:
        return distanceToParts(q, static_cast<const GisShapePolygon&>(candidate).parts());
    default: {
        const GisShapePoint c = candidate.extent().center();
        return std::hypot(q.x() - c.x(), q.y() - c.y());
    }
    }
}

// Reports per-item loop progress only when the percent moves; the load report is the first.
class LoopProgress {
public:
    explicit LoopProgress(const std::function<void(const AnalysisProgress&)>& callback) : m_callback(callback) {}

    void report(int percent, const QString& message)
    {
        if (percent == m_last)
            return;
        m_last = percent;
        reportExecuting(m_callback, AnalysisBackend::Native, percent, message);
    }

    void step(qint64 done, qint64 total, const QString& message)
    {
        report(20 + static_cast<int>((70 * done) / std::max<qint64>(total, 1)), message);
    }

private:
    const std::function<void(const AnalysisProgress&)>& m_callback;
    int m_last = -1;
};

void checkCancelled(const OperationCancellationToken& token)
{
    if (token.isCancellationRequested())
        fail(QStringLiteral("Native analysis was cancelled."));
}

Output spatialFilter(const Shapes& shapes, const QMap<QString, QVariant>& options,
                     const OperationCancellationToken& token, LoopProgress& progress)
{
    const QVariantList values = options.value(QStringLiteral("extent")).toList();
    if (values.size() != 4)
        fail(QStringLiteral("SpatialFilter requires extent [xmin, ymin, xmax, ymax]."));
    const GisExtent extent(values[0].toDouble(), values[1].toDouble(), values[2].toDouble(), values[3].toDouble());
    const qint64 n = static_cast<qint64>(shapes.size());
    QVariantList out;
    for (qint64 i = 1; i <= n; ++i) {
        checkCancelled(token);
        const GisShape& shape = *shapes[static_cast<std::size_t>(i - 1)];
        if (shape.intersects(extent))
            out.append(shape.toWkb());
        progress.step(i, n, QStringLiteral("Filtering geometry %1 of %2.").arg(i).arg(n));
    }
    Output output;
    output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(out.size()));
    output.insert(QStringLiteral("geometries"), out);
    return output;
}

Output spatialPredicate(const Shapes& shapes, const QMap<QString, QVariant>& options, const GisTopology& topology)
{
    if (shapes.size() < 2)
        fail(QStringLiteral("SpatialPredicate requires two geometries."));
    const GisShape& a = *shapes[0];
    const GisShape& b = *shapes[1];
    const QString pattern = options.value(QStringLiteral("pattern")).toString();
    bool matches = false;
    if (!pattern.isEmpty()) {
        matches = topology.Relate(a, b, pattern);
    } else {
        const QString predicate =
            options.value(QStringLiteral("predicate"), QStringLiteral("intersects")).toString().toLower();
        const std::optional<bool> answer = evaluateTopologyPredicate(topology, predicate, a, b);
        if (!answer)
            fail(QStringLiteral("Unsupported native spatial predicate: %1").arg(predicate));
        matches = *answer;
    }
    Output output;
    output.insert(QStringLiteral("matches"), matches);
    output.insert(QStringLiteral("relation"), topology.Relate(a, b));
    return output;
}

Output nearest(const Shapes& shapes, const OperationCancellationToken& token, LoopProgress& progress)
{
    if (shapes.size() < 2 || shapes[0]->shapeType() != GisShapeType::Point)
        fail(QStringLiteral("Nearest requires a point followed by candidate geometries."));
    const auto& query = static_cast<const GisShapePoint&>(*shapes[0]);
    const qint64 candidates = static_cast<qint64>(shapes.size()) - 1;
    double bestDistance = std::numeric_limits<double>::infinity();
    qint64 bestIndex = -1;
    for (qint64 i = 1; i <= candidates; ++i) {
        checkCancelled(token);
        const double d = candidateDistance(query, *shapes[static_cast<std::size_t>(i)]);
        if (d < bestDistance) {
            bestDistance = d;
            bestIndex = i - 1;
        }
        progress.step(i, candidates, QStringLiteral("Searching nearest geometry %1 of %2.").arg(i).arg(candidates));
    }
    Output output;
    output.insert(QStringLiteral("index"), QVariant::fromValue<qint64>(bestIndex));
    output.insert(QStringLiteral("distance"), bestDistance);
    // Without any finite candidate there is no geometry to name: an empty byte array.
    output.insert(QStringLiteral("geometry"),
                  bestIndex >= 0 ? shapes[static_cast<std::size_t>(bestIndex + 1)]->toWkb() : QByteArray());
    return output;
}

Output reproject(const Shapes& shapes, const QMap<QString, QVariant>& options, const OperationCancellationToken& token,
                 LoopProgress& progress)
{
    const int sourceEpsg = options.value(QStringLiteral("sourceEpsg")).toInt();
    const int targetEpsg = options.value(QStringLiteral("targetEpsg")).toInt();
    const auto source = CoordinateSystemFactory::fromEpsg(sourceEpsg);
    const auto target = CoordinateSystemFactory::fromEpsg(targetEpsg);
    if (!source || !target)
        fail(QStringLiteral("Reproject requires valid sourceEpsg and targetEpsg values."));
    const CoordinateTransformer transformer(*source, *target);
    const qint64 n = static_cast<qint64>(shapes.size());
    QVariantList out;
    for (const auto& shape : shapes) {
        checkCancelled(token);
        out.append(reprojectShape(*shape, transformer)->toWkb());
        const qint64 done = out.size();
        progress.step(done, n, QStringLiteral("Reprojecting geometry %1 of %2.").arg(done).arg(n));
    }
    Output output;
    output.insert(QStringLiteral("geometries"), out);
    output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(out.size()));
    output.insert(QStringLiteral("sourceEpsg"), sourceEpsg);
    output.insert(QStringLiteral("targetEpsg"), targetEpsg);
    return output;
}

Output validate(const Shapes& shapes, const QMap<QString, QVariant>& options, const GisTopology& topology,
                const OperationCancellationToken& token, LoopProgress& progress)
{
    const bool fixInvalid = options.value(QStringLiteral("fixInvalid"), false).toBool();
    bool allValid = true;
    QVariantList valid;
    QVariantList out;
    const qint64 n = static_cast<qint64>(shapes.size());
    for (const auto& shape : shapes) {
        checkCancelled(token);
        const bool ok = topology.CheckShape(*shape);
        valid.append(ok);
        allValid = allValid && ok;
        std::unique_ptr<GisShape> repaired;
        if (!ok && fixInvalid)
            repaired = topology.FixShape(*shape);
        // A null repair counts as no repair.
        out.append(repaired ? repaired->toWkb() : shape->toWkb());
        const qint64 done = out.size();
        progress.step(done, n, QStringLiteral("Validating geometry %1 of %2.").arg(done).arg(n));
    }
    Output output;
    output.insert(QStringLiteral("valid"), valid);
    output.insert(QStringLiteral("allValid"), allValid);
    output.insert(QStringLiteral("geometries"), out);
    output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(out.size()));
    return output;
}

} // namespace

NativeAnalysisBackend::~NativeAnalysisBackend() = default;

AnalysisBackendCapability NativeAnalysisBackend::capability() const
{
    AnalysisBackendCapability native = AnalysisPlanner::defaultCapabilities(true, true).first();
    native.available = true;
    return native;
}

QMap<QString, QVariant> NativeAnalysisBackend::execute(const AnalysisRequest& request,
                                                       const OperationCancellationToken& cancellationToken,
                                                       const std::function<void(const AnalysisProgress&)>& progress)
{
    const Shapes shapes = loadGeometries(request.options);
    LoopProgress loop(progress);
    loop.report(20, QStringLiteral("Loaded %1 in-memory geometries.").arg(shapes.size()));

    GisTopology topology;
    topology.SetBusyCallback([&cancellationToken](int, int) { return !cancellationToken.isCancellationRequested(); });

    switch (request.operation) {
    case AnalysisOperation::SpatialFilter:
        return spatialFilter(shapes, request.options, cancellationToken, loop);
    case AnalysisOperation::SpatialPredicate:
        return spatialPredicate(shapes, request.options, topology);
    case AnalysisOperation::Buffer:
        return singleGeometryOutput(
            topology.MakeBuffer(*shapes[0], request.options.value(QStringLiteral("distance"), 0.0).toDouble(),
                                request.options.value(QStringLiteral("pointsPerQuadrant"), 8).toInt()));
    case AnalysisOperation::Intersection:
        if (shapes.size() < 2)
            fail(QStringLiteral("Intersection requires two geometries."));
        return singleGeometryOutput(topology.Intersection(*shapes[0], *shapes[1]));
    case AnalysisOperation::Union: {
        QList<const GisShape*> list;
        list.reserve(static_cast<qsizetype>(shapes.size()));
        for (const auto& shape : shapes)
            list.append(shape.get());
        return singleGeometryOutput(topology.UnionOnList(list));
    }
    case AnalysisOperation::Nearest:
        return nearest(shapes, cancellationToken, loop);
    case AnalysisOperation::Reproject:
        return reproject(shapes, request.options, cancellationToken, loop);
    case AnalysisOperation::Validate:
        return validate(shapes, request.options, topology, cancellationToken, loop);
    default:
        fail(QStringLiteral("The native backend does not implement %1.").arg(analysisOperationName(request.operation)));
    }
}

} // namespace Vantrel::Analysis
