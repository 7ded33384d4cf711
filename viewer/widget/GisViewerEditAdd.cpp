// Adding features to a layer in an edit session: new-feature attributes,
// point, polyline and polygon checks with their outcome messages, and the
// undoable add itself.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/EditRingGeometry.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

using Core::Common::LogField;
using Core::Common::Logger;
using Core::Common::LogLevel;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapeType;

namespace {

const QString EditChannel = QStringLiteral("viewer.edit");

enum class AddKind { Point, Polyline, Polygon };

// Shapefile codes: 8 multipoint, 11/13/15 with Z, 18 multipoint with Z.
bool acceptsKind(GisShapeType type, AddKind kind)
{
    switch (static_cast<int>(type)) {
    case 0:
        return true;
    case 1:
    case 8:
    case 11:
    case 18:
        return kind == AddKind::Point;
    case 3:
    case 13:
        return kind == AddKind::Polyline;
    case 5:
    case 15:
        return kind == AddKind::Polygon;
    default:
        return false;
    }
}

QString joinedSorted(QList<QString> names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names.join(QLatin1Char(','));
}

QList<QString> fieldNames(const GisViewer::GisLayerVector& layer)
{
    QList<QString> names;
    for (const auto& definition : layer.attributeDefinitions()) {
        if (!definition.name.trimmed().isEmpty())
            names.append(definition.name);
    }
    return names;
}

} // namespace

QHash<QString, QVariant> GisViewer::attributesForNewEditFeature(int index)
{
    const GisLayerVector* layer = layerAt(index);
    QHash<QString, QVariant> attributes = layer ? layer->defaultAttributes() : QHash<QString, QVariant>();
    for (auto it = m_newFeatureAttributes.cbegin(); it != m_newFeatureAttributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    if (layer) {
        Logger::writeEvent(EditChannel, QStringLiteral("edit.feature.defaultAttributes"), LogLevel::Info, -1,
                           {{QStringLiteral("layerIndex"), QString::number(index)},
                            {QStringLiteral("layer"), layer->name()},
                            {QStringLiteral("fieldCount"), QString::number(layer->attributeDefinitions().size())},
                            {QStringLiteral("fields"), joinedSorted(fieldNames(*layer))},
                            {QStringLiteral("attrCount"), QString::number(attributes.size())},
                            {QStringLiteral("attrs"), joinedSorted(attributes.keys())}});
    }
    return attributes;
}

bool GisViewer::sketchPartInLayer(const QList<GisShapePoint>& vertices, const GisLayer* layer,
                                  const QString& invalidMessage, QList<GisShapePoint>& part)
{
    for (const GisShapePoint& vertex : vertices) {
        const GisShapePoint local = mapPointToLayerCrs(vertex, layer);
        if (local.isEmpty()) {
            m_lastEditMessage = invalidMessage;
            return false;
        }
        if (!part.isEmpty() && EditRingGeometry::coincident(part.back(), local))
            continue;
        part.append(GisShapePoint(local.x(), local.y()));
    }
    return true;
}

bool GisViewer::addShapeToEditLayer(int index, std::unique_ptr<GisShape> shape)
{
    return addShapeToEditLayer(index, std::move(shape), attributesForNewEditFeature(index));
}

bool GisViewer::addShapeToEditLayer(int index, std::unique_ptr<GisShape> shape,
                                    const QHash<QString, QVariant>& attributes)
{
    GisLayerVector* layer = layerAt(index);
    if (!layer)
        return false;
    const int shapeId = shape ? shape->id() : -1;
    QHash<QString, QVariant> stored = layer->defaultAttributes();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        stored.insert(it.key(), it.value());
    const QString fields = joinedSorted(fieldNames(*layer));
    const QString fieldCount = QString::number(layer->attributeDefinitions().size());
    const QString attrs = joinedSorted(stored.keys());
    const auto failed = [&] {
        writeEditDiagnosticLog(QStringLiteral("edit.feature.add"), QStringLiteral("failed"),
                               QStringLiteral("layer=%1;fieldCount=%2;fields=%3;attrCount=%4;attrs=%5")
                                   .arg(layer->name(), fieldCount, fields)
                                   .arg(stored.size())
                                   .arg(attrs),
                               -1);
        return false;
    };
    if (!prepareForEditMutation(QStringLiteral("add_shape")))
        return failed();
    // Events ran during the preparation: the layer must still be there.
    if (layerAt(index) != layer)
        return false;
    if (!layer->addShapeEdit(std::move(shape), stored))
        return failed();
    Logger::writeEvent(EditChannel, QStringLiteral("edit.feature.add"), LogLevel::Info, -1,
                       {{QStringLiteral("status"), QStringLiteral("ok")},
                        {QStringLiteral("layerIndex"), QString::number(index)},
                        {QStringLiteral("layer"), layer->name()},
                        {QStringLiteral("shapeId"), QString::number(shapeId)},
                        {QStringLiteral("fieldCount"), fieldCount},
                        {QStringLiteral("fields"), fields},
                        {QStringLiteral("attrCount"), QString::number(stored.size())},
                        {QStringLiteral("attrs"), attrs}});
    update();
    emit layerEditStateChanged(layer);
    return true;
}

bool GisViewer::addPointToEditLayer(int index, const GisShapePoint& point)
{
    return addPointToEditLayer(index, point, attributesForNewEditFeature(index));
}

bool GisViewer::addPointToEditLayer(int index, const GisShapePoint& point, const QHash<QString, QVariant>& attributes)
{
    m_lastEditMessage.clear();
    const GisLayerVector* layer = layerAt(index);
    if (!layer || !layer->isEditing()) {
        m_lastEditMessage = QStringLiteral("No active editable point layer");
        return false;
    }
    if (!acceptsKind(layerShapeType(index), AddKind::Point)) {
        m_lastEditMessage = QStringLiteral("Active layer does not accept point geometries");
        return false;
    }
    const GisShapePoint local = mapPointToLayerCrs(point, layer);
    if (local.isEmpty()) {
        m_lastEditMessage = QStringLiteral("Point coordinate is invalid");
        return false;
    }
    const bool added = addShapeToEditLayer(index, std::make_unique<GisShapePoint>(local.x(), local.y()), attributes);
    m_lastEditMessage = added ? QStringLiteral("Point added") : QStringLiteral("Point could not be added");
    return added;
}

bool GisViewer::addPolylineToEditLayer(int index, const QList<GisShapePoint>& vertices)
{
    return addPolylineToEditLayer(index, vertices, attributesForNewEditFeature(index));
}

bool GisViewer::addPolylineToEditLayer(int index, const QList<GisShapePoint>& vertices,
                                       const QHash<QString, QVariant>& attributes)
{
    m_lastEditMessage.clear();
    if (vertices.size() < 2) {
        m_lastEditMessage = QStringLiteral("Polyline needs at least two vertices");
        return false;
    }
    const GisLayerVector* layer = layerAt(index);
    if (!layer || !layer->isEditing()) {
        m_lastEditMessage = QStringLiteral("No active editable polyline layer");
        return false;
    }
    if (!acceptsKind(layerShapeType(index), AddKind::Polyline)) {
        m_lastEditMessage = QStringLiteral("Active layer does not accept polyline geometries");
        return false;
    }
    QList<GisShapePoint> part;
    if (!sketchPartInLayer(vertices, layer, QStringLiteral("Polyline contains an invalid coordinate"), part))
        return false;
    bool distinct = false;
    for (qsizetype i = 1; i < part.size() && !distinct; ++i) {
        const double dx = part.at(i).x() - part.at(i - 1).x();
        const double dy = part.at(i).y() - part.at(i - 1).y();
        distinct = dx * dx + dy * dy > 1e-18;
    }
    if (part.size() < 2 || !distinct) {
        m_lastEditMessage = QStringLiteral("Polyline needs at least two distinct vertices");
        return false;
    }
    auto polyline = std::make_unique<GisShapePolyline>();
    polyline->parts().append(part);
    const bool added = addShapeToEditLayer(index, std::move(polyline), attributes);
    m_lastEditMessage = added ? QStringLiteral("Polyline added") : QStringLiteral("Polyline could not be added");
    return added;
}

bool GisViewer::addPolygonToEditLayer(int index, const QList<GisShapePoint>& vertices)
{
    return addPolygonToEditLayer(index, vertices, attributesForNewEditFeature(index));
}

bool GisViewer::addPolygonToEditLayer(int index, const QList<GisShapePoint>& vertices,
                                      const QHash<QString, QVariant>& attributes)
{
    m_lastEditMessage.clear();
    if (vertices.size() < 3) {
        m_lastEditMessage = QStringLiteral("Polygon needs at least three vertices");
        return false;
    }
    const GisLayerVector* layer = layerAt(index);
    if (!layer || !layer->isEditing()) {
        m_lastEditMessage = QStringLiteral("No active editable polygon layer");
        return false;
    }
    if (!acceptsKind(layerShapeType(index), AddKind::Polygon)) {
        m_lastEditMessage = QStringLiteral("Active layer does not accept polygon geometries");
        return false;
    }
    EditRingGeometry::Ring ring;
    if (!sketchPartInLayer(vertices, layer, QStringLiteral("Polygon contains an invalid coordinate"), ring))
        return false;
    if (ring.size() > 1 && EditRingGeometry::coincident(ring.back(), ring.front()))
        ring.removeLast();
    if (ring.size() < 3) {
        m_lastEditMessage = QStringLiteral("Polygon needs at least three distinct vertices");
        return false;
    }
    if (!EditRingGeometry::hasArea(ring)) {
        m_lastEditMessage = QStringLiteral("Polygon area is zero");
        return false;
    }
    bool repaired = false;
    if (EditRingGeometry::selfIntersects(ring)) {
        EditRingGeometry::Ring hull = EditRingGeometry::convexHull(ring);
        if (hull.size() < 3 || EditRingGeometry::selfIntersects(hull)) {
            m_lastEditMessage = QStringLiteral("Polygon self-intersection could not be repaired");
            return false;
        }
        ring = hull;
        repaired = true;
    }
    if (!EditRingGeometry::coincident(ring.back(), ring.front()))
        ring.append(ring.front());
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts().append(ring);
    const bool added = addShapeToEditLayer(index, std::move(polygon), attributes);
    if (!added)
        m_lastEditMessage = QStringLiteral("Polygon could not be added");
    else
        m_lastEditMessage = repaired ? QStringLiteral("Polygon added; self-intersection was repaired")
                                     : QStringLiteral("Polygon added");
    return added;
}

bool GisViewer::addPointToActiveEditLayer(const GisShapePoint& point)
{
    return addPointToEditLayer(m_activeEditLayerIndex, point);
}

bool GisViewer::addPointToActiveEditLayer(const GisShapePoint& point, const QHash<QString, QVariant>& attributes)
{
    return addPointToEditLayer(m_activeEditLayerIndex, point, attributes);
}

bool GisViewer::addPolylineToActiveEditLayer(const QList<GisShapePoint>& vertices)
{
    return addPolylineToEditLayer(m_activeEditLayerIndex, vertices);
}

bool GisViewer::addPolylineToActiveEditLayer(const QList<GisShapePoint>& vertices,
                                             const QHash<QString, QVariant>& attributes)
{
    return addPolylineToEditLayer(m_activeEditLayerIndex, vertices, attributes);
}

bool GisViewer::addPolygonToActiveEditLayer(const QList<GisShapePoint>& vertices)
{
    return addPolygonToEditLayer(m_activeEditLayerIndex, vertices);
}

bool GisViewer::addPolygonToActiveEditLayer(const QList<GisShapePoint>& vertices,
                                            const QHash<QString, QVariant>& attributes)
{
    return addPolygonToEditLayer(m_activeEditLayerIndex, vertices, attributes);
}

} // namespace Vantrel::Viewer
