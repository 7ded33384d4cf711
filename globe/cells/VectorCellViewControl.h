#pragma once

// How a host drives the cell view of a streamed layer: install a refined
// plan, prepare a view, start it on the layer's stream, decide on each loaded
// page and finish a load. All run on the thread that owns the layer state and
// never block; stale calls (another generation or view, no stream, not a
// streaming layer) change nothing.

#include "globe/tiles/Vec3.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

enum class VectorCellFinishAction : int {
    Ignore = 0,  // another layer, view or generation, or nothing to redo
    Failed = 1,  // status set, previous coverage kept
    Refresh = 2, // loaded, but the layer's content is still partial
};

enum class VectorCellPageAction : int {
    Ignore = 0, // stale, or the stream no longer holds the page
    Accept = 1, // show it without batching
    PublishNow = 2,
    StartBatch = 3,    // first deferred page
    ContinueBatch = 4, // further deferred page
};

// Replaces the cell list of the running view (a refined plan of stream
// `generation`), resets the batch and lets the stream schedule again.
VANTREL_GLOBE_EXPORT bool applyVectorCellPlan(
    VectorLayerState& layer, std::uint64_t generation, const QStringList& cellKeys);

// Makes `viewKey` the layer's view over `cellKeys`, or over the cells of
// `bounds` when the list is empty; returns the settings to start it with.
VANTREL_GLOBE_EXPORT QJsonObject prepareVectorCellView(VectorLayerState& layer, const QString& viewKey,
    const QJsonArray& bounds, double renderToleranceMetres, const QStringList& cellKeys);

// Starts the prepared view on the layer's stream, nearest cells to
// `focusDirection` first; false when the view changed since it was prepared.
VANTREL_GLOBE_EXPORT bool startVectorCellView(VectorLayerState& layer, const QString& viewKey,
    const QString& currentViewKey, const QJsonObject& settings, Vec3 focusDirection);

// What to do with the page the stream just loaded for `cellKey`.
VANTREL_GLOBE_EXPORT VectorCellPageAction vectorCellPageReady(VectorLayerState& layer, std::uint64_t generation,
    const QString& viewKey, const QString& cellKey, bool allowBatch);

// The end of a load; `error` is empty on success.
VANTREL_GLOBE_EXPORT VectorCellFinishAction finishVectorCellLoad(
    VectorLayerState& layer, std::uint64_t generation, const QString& viewKey, const QString& error);

} // namespace Vantrel3D::GlobeRuntime
