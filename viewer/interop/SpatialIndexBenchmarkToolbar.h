#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QMainWindow;
class QProgressBar;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// A demonstration toolbar that loads one vector file without an index or with
// an R-tree and times 240 rectangle queries in each mode. GUI thread only.
namespace Vantrel::Viewer::Interop {

// What the toolbar's handlers share. benchmarkMode: 0 nothing loaded, 1 loaded
// without index, 2 loaded with the R-tree.
struct SpatialIndexBenchmarkState {
    GisViewer* viewer = nullptr;
    QString filePath;
    QJsonObject defaultStyle;
    QPointer<QLabel> noIndexLabel;
    QPointer<QLabel> rtreeLabel;
    QPointer<QLabel> statusLabel;
    QPointer<QProgressBar> progress;
    std::shared_ptr<int> benchmarkMode;
};

// {"filePath" (required), "defaultStyle"}; false, building nothing, otherwise.
VANTREL_VIEWER_EXPORT bool createSpatialIndexBenchmarkToolbar(QMainWindow* window, GisViewer* viewer,
                                                              const QString& json);
VANTREL_VIEWER_EXPORT void loadBenchmarkLayer(const SpatialIndexBenchmarkState& state, bool useRTree);
VANTREL_VIEWER_EXPORT void runBenchmarkQueries(const SpatialIndexBenchmarkState& state);

// The progress shown after the q-th of the 240 queries.
VANTREL_VIEWER_EXPORT int benchmarkQueryProgress(int query);

} // namespace Vantrel::Viewer::Interop
