#pragma once

// What a streamed vector layer does for one view: nothing, a status update,
// a cell view or an overview query; with the coverage and render tolerances
// the decision rests on. GUI thread only; no I/O.

#include "globe/tiles/SurfaceCamera.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

// Filled by the host from its camera and viewport.
struct VectorViewportSnapshot {
    SurfaceCamera camera;
    int width = 0;  // pixels
    int height = 0; // pixels
    std::optional<double> surfaceHeight; // metres, at the camera target
    std::optional<std::pair<double, double>> terrainHeightRange; // (lowest, highest) metres in view
    std::optional<std::pair<double, double>> footprintHeightRange; // first: close-up footprint height
};

struct VectorViewportPlan {
    enum Action : int {
        Nothing = 0,
        StatusOnly = 1, // the layer's status changed, its coverage stays
        CellView = 2,
        OverviewQuery = 3,
    };

    int action = Nothing;
    QJsonArray bounds; // west, south, east, north (cell view and overview)
    double toleranceMetres = 0.0;
    QList<QString> cellKeys; // empty for a close-up cell view, which works from `bounds`
    QJsonObject query;       // import settings of an overview query
};

struct ViewportCoverage {
    QJsonArray bounds; // empty when unavailable
    bool closeUp = false; // small enough for base cells
    bool horizon = false; // from the horizon/frustum test
    QString message;
};

// Plans `viewKey` for the layer, writing its planned key and status (and,
// when the view is already loaded, its loaded and cell view keys). Throws
// std::invalid_argument when the loaded cell list is too long to refine.
VANTREL_GLOBE_EXPORT VectorViewportPlan planVectorViewport(
    VectorLayerState& layer, const QString& viewKey, const VectorViewportSnapshot& snapshot);

VANTREL_GLOBE_EXPORT ViewportCoverage viewportCoverage(const VectorViewportSnapshot& snapshot, double aspect,
    double surfaceHeight, const std::optional<std::pair<double, double>>& terrainHeightRange,
    const std::optional<std::pair<double, double>>& footprintHeightRange);

// Render tolerances in metres: 0 (full detail) or a power of two.
// A quarter of a pixel's ground size at the view centre, at most 4096.
VANTREL_GLOBE_EXPORT double viewRenderTolerance(
    const VectorViewportSnapshot& snapshot, double heightPixels, double surfaceHeight);
// A quarter pixel at the highest terrain along a corner ray, at most 4.
VANTREL_GLOBE_EXPORT double cameraPixelTolerance(const VectorViewportSnapshot& snapshot);
// A quarter pixel of the box spread over the viewport, at most 4.
VANTREL_GLOBE_EXPORT double boundsRenderTolerance(const QJsonArray& bounds, int width, int height);

} // namespace Vantrel3D::GlobeRuntime
