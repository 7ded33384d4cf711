// Selection: adding and toggling entries, the same-feature rule, the editable
// vertex and segment searches over the selection, and the highlight.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/DrawingCallbacks.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePolyline;
using FeatureSources::FeatureHitTestResult;
using Core::Layers::GisLayerStyle;
using Core::Shapes::GisShapePolygon;

namespace {

bool sameCoordinates(const GisShapePoint& a, const GisShapePoint& b)
{
    return std::abs(a.x() - b.x()) <= 1e-12 && std::abs(a.y() - b.y()) <= 1e-12;
}

// The ring's points without the closing copy of vertex 0.
int ringEditableCount(const QList<GisShapePoint>& ring)
{
    const int n = static_cast<int>(ring.size());
    return n >= 2 && sameCoordinates(ring.front(), ring.back()) ? n - 1 : n;
}

} // namespace

bool GisViewer::sameFeatureHit(const FeatureHitTestResult& a, const FeatureHitTestResult& b)
{
    if (a.layer != b.layer || a.fromFeatureSource != b.fromFeatureSource)
        return false;
    if (a.fromFeatureSource)
        return a.featureId > 0 && a.featureId == b.featureId;
    if (a.featureId > 0 && b.featureId > 0)
        return a.featureId == b.featureId;
    return a.shape == b.shape;
}

void GisViewer::addSelectedFeature(const FeatureHitTestResult& hit)
{
    if (!hit.isValid())
        return;
    for (const FeatureHitTestResult& entry : m_selectedFeatures) {
        if (sameFeatureHit(entry, hit))
            return;
    }
    m_selectedFeatures.append(hit);
    emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
    update();
}

void GisViewer::toggleSelectedFeature(const FeatureHitTestResult& hit)
{
    if (!hit.isValid())
        return;
    const auto it = std::find_if(m_selectedFeatures.begin(), m_selectedFeatures.end(),
                                 [&hit](const FeatureHitTestResult& entry) { return sameFeatureHit(entry, hit); });
    if (it == m_selectedFeatures.end()) {
        m_selectedFeatures.append(hit);
    } else {
        if (sameFeatureHit(m_activeEditVertexHit, hit))
            clearActiveEditVertex();
        m_selectedFeatures.erase(it);
    }
    emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
    update();
}

int GisViewer::editableVertexCount(const GisShape& shape, int part)
{
    if (dynamic_cast<const GisShapePoint*>(&shape))
        return part == 0 ? 1 : 0;
    if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(&shape))
        return part >= 0 && part < polyline->parts().size() ? static_cast<int>(polyline->parts().at(part).size()) : 0;
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        return part >= 0 && part < polygon->parts().size() ? ringEditableCount(polygon->parts().at(part)) : 0;
    return 0;
}

namespace {

// The parts of a line or the rings of an area; null for other shapes.
const QList<QList<GisShapePoint>>* shapeParts(const Core::Shapes::GisShape& shape, bool& ring)
{
    ring = false;
    if (const auto* polyline = dynamic_cast<const Core::Shapes::GisShapePolyline*>(&shape))
        return &polyline->parts();
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        ring = true;
        return &polygon->parts();
    }
    return nullptr;
}

} // namespace

// The search state of the editable vertex and segment tests: squared screen
// distances, starting at the squared tolerance (below 2 pixels counts as 1).
Rendering::EditableCandidateState GisViewer::editableCandidateState(const QPointF& widgetPoint,
                                                                     int tolerancePixels) const
{
    Rendering::EditableCandidateState state;
    state.projectPoint = [this](const GisShapePoint& p, const GisLayer* layer) { return projectPoint(p, layer); };
    state.worldToScreen = [this](const GisShapePoint& p) { return worldToScreen(p); };
    state.distancePointToSegmentSquared = &GisViewer::distancePointToSegmentSquared;
    state.cursor = widgetPoint;
    const int t = tolerancePixels < 2 ? 1 : tolerancePixels;
    state.bestDistanceSquared = static_cast<double>(t) * t;
    return state;
}

bool GisViewer::isEditableSelectionEntry(const FeatureHitTestResult& entry) const
{
    if (!entry.isValid() || !entry.shape || entry.layerIndex < 0 || entry.layerIndex >= m_layers.size())
        return false;
    const auto* vector = dynamic_cast<const GisLayerVector*>(m_layers.at(entry.layerIndex).layer);
    return vector && vector->isEditing();
}

// The out-arguments are only written when something was found.
bool GisViewer::takeEditableCandidate(const Rendering::EditableCandidateState& state, FeatureHitTestResult& hit,
                                      int& part, int& vertex)
{
    if (!state.found)
        return false;
    hit = state.bestHit;
    part = state.bestPart;
    vertex = state.bestVertex;
    return true;
}

bool GisViewer::hitTestEditableVertexAt(const QPointF& widgetPoint, int tolerancePixels, FeatureHitTestResult& hit,
                                        int& part, int& vertex) const
{
    Rendering::EditableCandidateState state = editableCandidateState(widgetPoint, tolerancePixels);
    for (const FeatureHitTestResult& entry : m_selectedFeatures) {
        if (!isEditableSelectionEntry(entry))
            continue;
        if (const auto* point = dynamic_cast<const GisShapePoint*>(entry.shape)) {
            Rendering::considerEditableVertex(state, entry, *point, 0, 0);
            continue;
        }
        bool ring = false;
        const QList<QList<GisShapePoint>>* parts = shapeParts(*entry.shape, ring);
        if (!parts)
            continue;
        for (int p = 0; p < parts->size(); ++p) {
            const QList<GisShapePoint>& points = parts->at(p);
            const int n = ring ? ringEditableCount(points) : static_cast<int>(points.size());
            for (int i = 0; i < n; ++i)
                Rendering::considerEditableVertex(state, entry, points.at(i), p, i);
        }
    }
    return takeEditableCandidate(state, hit, part, vertex);
}

bool GisViewer::hitTestEditableSegmentAt(const QPointF& widgetPoint, int tolerancePixels, FeatureHitTestResult& hit,
                                         int& part, int& vertex) const
{
    Rendering::EditableCandidateState state = editableCandidateState(widgetPoint, tolerancePixels);
    for (const FeatureHitTestResult& entry : m_selectedFeatures) {
        if (!isEditableSelectionEntry(entry))
            continue;
        bool ring = false;
        const QList<QList<GisShapePoint>>* parts = shapeParts(*entry.shape, ring);
        if (!parts)
            continue;
        for (int p = 0; p < parts->size(); ++p) {
            const QList<GisShapePoint>& points = parts->at(p);
            const int n = editableVertexCount(*entry.shape, p);
            if (n < 2)
                continue;
            for (int i = 0; i + 1 < n; ++i)
                Rendering::considerEditableSegment(state, entry, points.at(i), points.at(i + 1), p, i + 1);
            if (ring && n > 2)
                Rendering::considerEditableSegment(state, entry, points.at(n - 1), points.at(0), p, n);
        }
    }
    return takeEditableCandidate(state, hit, part, vertex);
}

void GisViewer::drawSelectionOverlay(QPainter& painter, const RenderContext& context) const
{
    if (m_selectedFeatures.isEmpty())
        return;
    painter.save();
    {
        Rendering::QtPainterRenderBackend backend(painter);
        for (const FeatureHitTestResult& entry : m_selectedFeatures) {
            if (!entry.isValid())
                continue;
            GisLayerStyle style = entry.layer->style();
            style.setFillColor(style.selectedLineColor());
            style.setFillOpacity(48);
            style.setLineColor(style.selectedLineColor());
            style.setLineWidth(style.selectedLineWidth());
            style.setPointColor(style.selectedLineColor());
            style.setPointSize(std::max(10.0f, style.pointSize() + 4.0f));
            drawShapeIfVisible(backend, *entry.shape, style, entry.layer, context, nullptr, true);
        }
    }
    painter.restore();
}

} // namespace Vantrel::Viewer
