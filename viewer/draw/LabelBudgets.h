#pragma once

#include <QSize>

namespace Vantrel::Viewer::Labeling {
class LabelSettings;
} // namespace Vantrel::Viewer::Labeling

// Library-internal: how many labels and label obstacles one layer pass or
// frame may collect. Pure functions, callable from any thread.
namespace Vantrel::Viewer {

// The number of labels a frame of this size may show: ceil(w * h / 1800)
// clamped to 48..700.
int labelLimitForViewport(const QSize& size);

// Candidate limit of a layer pass over `records` features; 0 means none.
int featureSourceLabelLimit(const QSize& viewport, int records, const Labeling::LabelSettings& settings);
// Obstacle limit of a layer pass; 0 means none.
int featureSourceObstacleLimit(const QSize& viewport);
// Label candidates per feature for a pass over `records` features.
int featureSourceCandidatesPerFeature(int records, const Labeling::LabelSettings& settings);

} // namespace Vantrel::Viewer
