#pragma once

#include "viewer/data/SpatialIndexPreparationState.h"

#include <QString>

class QLabel;

namespace Vantrel::Viewer::FeatureSources {

// The sentence the load toolbar shows for a preparation state.
QString spatialIndexStateText(SpatialIndexPreparationState state);

// Shows the state's sentence in the load toolbar's label and lets the GUI
// repaint once, since the load runs on the GUI thread.
void showSpatialIndexState(QLabel* label, SpatialIndexPreparationState state);

} // namespace Vantrel::Viewer::FeatureSources
