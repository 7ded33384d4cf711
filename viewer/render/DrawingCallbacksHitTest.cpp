// Hit-test callbacks: nearest editable segment or vertex, and the top hit.
#include "viewer/render/DrawingCallbacks.h"

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Viewer::Rendering {

using Core::Shapes::GisShapePoint;
using FeatureSources::FeatureHitTestResult;

namespace {

// Ties go to the later candidate.
void takeIfNearer(EditableCandidateState& state, double distanceSquared, const FeatureHitTestResult& hit, int part,
                  int vertex)
{
    if (distanceSquared > state.bestDistanceSquared)
        return;
    state.bestDistanceSquared = distanceSquared;
    state.bestHit = hit;
    state.bestPart = part;
    state.bestVertex = vertex;
    state.found = true;
}

bool layerIsEditing(const QList<LayerEntry>& layers, int index)
{
    if (index < 0 || index >= layers.size())
        return false;
    const auto* vector = dynamic_cast<const Core::Layers::GisLayerVector*>(layers.at(index).layer);
    return vector && vector->isEditing();
}

} // namespace

void considerEditableSegment(EditableCandidateState& state, const FeatureHitTestResult& hit,
                             const GisShapePoint& first, const GisShapePoint& second, int part, int vertex)
{
    if (!hit.layer)
        return;
    const GisShapePoint a = state.projectPoint(first, hit.layer);
    const GisShapePoint b = state.projectPoint(second, hit.layer);
    if (a.isEmpty() || b.isEmpty())
        return;
    const double d =
        state.distancePointToSegmentSquared(state.cursor, state.worldToScreen(a), state.worldToScreen(b));
    takeIfNearer(state, d, hit, part, vertex);
}

void considerEditableVertex(EditableCandidateState& state, const FeatureHitTestResult& hit,
                            const GisShapePoint& vertex, int part, int index)
{
    if (!hit.layer)
        return;
    const GisShapePoint projected = state.projectPoint(vertex, hit.layer);
    if (projected.isEmpty())
        return;
    const QPointF delta = state.worldToScreen(projected) - state.cursor;
    takeIfNearer(state, QPointF::dotProduct(delta, delta), hit, part, index);
}

FeatureHitTestResult chooseTopFeatureHit(const QList<FeatureHitTestResult>& hits, int activeEditLayerIndex,
                                         const QList<LayerEntry>& layers)
{
    const auto first = [&hits](const auto& rule) -> const FeatureHitTestResult* {
        for (const FeatureHitTestResult& hit : hits) {
            if (rule(hit))
                return &hit;
        }
        return nullptr;
    };
    const FeatureHitTestResult* chosen = nullptr;
    if (activeEditLayerIndex >= 0) {
        chosen = first([activeEditLayerIndex](const FeatureHitTestResult& hit) {
            return hit.layerIndex == activeEditLayerIndex && !hit.fromFeatureSource;
        });
        if (!chosen)
            chosen = first(
                [activeEditLayerIndex](const FeatureHitTestResult& hit) { return hit.layerIndex == activeEditLayerIndex; });
    }
    if (!chosen)
        chosen = first([&layers](const FeatureHitTestResult& hit) {
            return layerIsEditing(layers, hit.layerIndex) && !hit.fromFeatureSource;
        });
    if (!chosen)
        chosen = first([&layers](const FeatureHitTestResult& hit) { return layerIsEditing(layers, hit.layerIndex); });
    if (!chosen && !hits.isEmpty())
        chosen = &hits.front();
    return chosen ? *chosen : FeatureHitTestResult();
}

} // namespace Vantrel::Viewer::Rendering
