#pragma once

#include "viewer/interop/HostLoadGate.h"
#include "viewer/interop/VantrelViewerCallbacks.h"
#include "vantrel.viewer_export.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace Vantrel::Viewer::Loading {
struct LayerLoadOptions;
} // namespace Vantrel::Viewer::Loading

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// Bridges between the load callbacks of the widget and the host's plain C
// callbacks, and the load toolbar's progress bar, label and cancel flag.
namespace Vantrel::Viewer::Interop {

// Fills the four callback slots of the options from the host's callbacks; a
// null host callback leaves its slot(s) empty. Percents arrive as (n, null),
// texts as (-1, text) with an empty text as (-1, null). Every slot calls the
// host through the returned gate (null when no callback was given): once the
// gate is closed, no slot reaches the host again.
VANTREL_VIEWER_EXPORT std::shared_ptr<HostLoadGate>
installHostLoadCallbacks(Loading::LayerLoadOptions& options, VantrelViewerProgressCallback progress,
                         VantrelViewerCancelCallback cancel, VantrelViewerIndexStateCallback indexState,
                         void* userData);

// The project opening progress: (percent, text or null when empty); does
// nothing without a host callback.
VANTREL_VIEWER_EXPORT std::function<void(int, const QString&)>
hostProjectProgress(VantrelViewerProgressCallback progress, void* userData);

// The load toolbar's cancel flag, shared by its actions and the cancel query.
using SharedCancelFlag = std::shared_ptr<std::atomic<bool>>;

// Fills the slots for a load that runs on the GUI thread: the bar gets the
// percent clamped to 0..100, the label the texts and index states, and each
// slot lets pending events run once so that Cancel can be pressed meanwhile.
VANTREL_VIEWER_EXPORT void installToolbarLoadCallbacks(Loading::LayerLoadOptions& options, QProgressBar* bar,
                                                       QLabel* label, SharedCancelFlag cancelFlag);

// The toolbar's "Cancel": raises the flag and says so in the label.
VANTREL_VIEWER_EXPORT void requestToolbarCancel(const SharedCancelFlag& cancelFlag, QLabel* label);
// The toolbar's "Clear": lowers the flag, clears the viewer's layers, resets
// the bar and says so in the label.
VANTREL_VIEWER_EXPORT void clearToolbarLoad(const SharedCancelFlag& cancelFlag, GisViewer* viewer, QProgressBar* bar,
                                            QLabel* label);

} // namespace Vantrel::Viewer::Interop
