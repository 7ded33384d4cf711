#pragma once

#include "viewer/draw/LabelPlacementAlternative.h"
#include "viewer/draw/LabelPlacementMode.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Labeling {

// One label proposed for one feature, in widget pixels. anchor, bounds,
// path, rotationDegrees, placementCost, position and alternativeIndex are
// the current placement.
struct VANTREL_VIEWER_EXPORT LabelCandidate {
    QString text;
    // Owner key (the viewer stores the feature's layer name).
    QString layerName;
    int featureId = -1;
    QPointF anchor;
    // The rectangle collision tests use.
    QRectF bounds;
    QRectF featureBounds;
    QFont font;
    QColor color = QColor(Qt::yellow);
    bool haloEnabled = false;
    QColor haloColor = QColor(Qt::black);
    double haloWidth = 0.0;
    bool allowOverlap = false;
    int priority = 0;
    double rotationDegrees = 0.0;
    double minimumScale = 0.0;
    double maximumScale = 0.0;
    double repeatDistance = 0.0;
    // Given by the engine on admission; last tie-break of the priority order.
    std::int64_t sequence = 0;
    int alternativeIndex = 0;
    double placementCost = 0.0;
    int position = 0;
    LabelPlacementMode placementMode = LabelPlacementMode::Automatic;
    QPolygonF path;
    QList<LabelPlacementAlternative> alternatives;

    // Non-blank text and bounds of positive size with finite edges.
    bool isValid() const;
    bool isVisibleAtScale(double scale) const;
    bool hasPlacementAlternatives() const;
    // Appends only alternatives that are valid; others are dropped silently.
    void addPlacementAlternative(const LabelPlacementAlternative& alternative);
    // A copy placed at the alternative; everything else, the alternatives
    // included, stays as it is.
    LabelCandidate withPlacementAlternative(
        const LabelPlacementAlternative& alternative, int alternativeIndex) const;
};

} // namespace Vantrel::Viewer::Labeling
