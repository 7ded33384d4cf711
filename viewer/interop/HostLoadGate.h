#pragma once

#include "viewer/interop/VantrelViewerCallbacks.h"
#include "vantrel.viewer_export.h"

#include <QString>

#include <memory>
#include <mutex>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// The host's load callbacks of one file load, shared by every adapter that
// the feature source keeps. Once closed (the layer left the viewer, or the
// viewer goes) no host function is called again: progress and state calls
// are dropped and the cancel query answers true. Closing waits for a call in
// flight, so after close() the host may free its userData.
class VANTREL_VIEWER_EXPORT HostLoadGate {
public:
    HostLoadGate(VantrelViewerProgressCallback progress, VantrelViewerCancelCallback cancel,
                 VantrelViewerIndexStateCallback indexState, void* userData);

    void progress(int percent);
    void message(const QString& text);
    bool cancelRequested();
    void indexState(int state);
    void close();
    bool isOpen();

private:
    // Recursive: a host callback on the GUI thread may remove the layer,
    // which closes this gate from inside the call.
    std::recursive_mutex m_mutex;
    bool m_open = true;
    VantrelViewerProgressCallback m_progress;
    VantrelViewerCancelCallback m_cancel;
    VantrelViewerIndexStateCallback m_indexState;
    void* m_userData;
};

// One call of the host's progress callback, counted as a host call, with a
// temporary wide copy of the text (null when the text is empty).
VANTREL_VIEWER_EXPORT void callHostProgress(VantrelViewerProgressCallback progress, int percent, const QString& text,
                                            void* userData);

// Ties the gate to the layer (null while the load runs, so that destroying
// the viewer closes it too): closed when the viewer removes the layer and by
// closeViewerLoadGates. Attaching again moves the gate to another layer.
VANTREL_VIEWER_EXPORT void attachLoadGate(GisViewer* viewer, const Core::Layers::GisLayer* layer,
                                          std::shared_ptr<HostLoadGate> gate);
// Forgets and closes the gate of a load that gave no layer.
VANTREL_VIEWER_EXPORT void detachLoadGate(GisViewer* viewer, const std::shared_ptr<HostLoadGate>& gate);
VANTREL_VIEWER_EXPORT void closeViewerLoadGates(GisViewer* viewer);

} // namespace Vantrel::Viewer::Interop
